// The quick area comparison of the measure panel: the closed figures of an
// older version of the drawing paired with those of the open one by their
// centroids, and the pairs whose area changed, the figures added and the
// figures removed. Areas are real-size m², given by the caller for each
// figure (through the open drawing's scale zones); without that, the
// figures' `area` (drawing units²) ÷ 1,000,000. Pure logic; nothing here
// changes a figure.
#pragma once

#include "core/figures/figure_model.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace korvane::area_compare {

// Centroids closer than this (drawing units) make a pair.
inline constexpr double PAIR_DISTANCE = 2000.0;
// A pair whose areas differ by no more than this (m²) is no difference.
inline constexpr double CHANGE_TOLERANCE_M2 = 0.01;
// Colours given to the open drawing's figures by the window.
inline constexpr Color CHANGED_COLOR{255, 165, 0};
inline constexpr Color ADDED_COLOR{0, 200, 0};
// Records the result box lists one by one.
inline constexpr std::size_t LISTED_RECORDS = 20;

enum class Kind { Changed, Added, Removed };

struct Record {
  Kind kind = Kind::Changed;
  EntityPtr old_figure;  // changed and removed
  EntityPtr new_figure;  // changed and added
  double diff_m2 = 0.0;  // real m²; changed: new − old; added: + new; removed: − old
};

struct Result {
  // Changed pairs in the open drawing's order, then the added figures, then
  // the removed ones in the old file's order.
  std::vector<Record> records;
  long long changed = 0, added = 0, removed = 0;
  double total_diff_m2 = 0.0;
};

// For each point of `news` in order, the position in `olds` of the nearest
// point not taken by an earlier one (straight distance; equal distances go
// to the earlier old point), when it lies closer than `max_distance`; else
// nothing. Points with a non-finite coordinate pair with nothing. The same
// answer as trying every free old point for each new one, found through a
// grid of cells at least `max_distance` wide.
std::vector<std::optional<std::size_t>> pair_nearest(const std::vector<PointF>& news, const std::vector<PointF>& olds,
                                                     double max_distance = PAIR_DISTANCE);

// The figures that take part: area above 0 and, in the open drawing, not
// deleted.
EntityList comparable_old(const EntityList& figures);
EntityList comparable_new(const EntityList& figures);

// A figure's area in real m².
using RealAreaFn = std::function<double(const DrawingEntity&)>;

// Compares the comparable figures (see above) of both lists; `real_m2`
// gives each figure's area (old and new alike), by default `area` ÷
// 1,000,000. The tolerance, the differences and the sum are in its m².
Result compare(const EntityList& old_figures, const EntityList& new_figures, const RealAreaFn& real_m2 = {});

// "変更", "追加", "削除".
const char* kind_label(Kind kind);

// The result box's text: the three counts, the signed sum and the first
// LISTED_RECORDS records "  {kind} [{layer}]: {diff} m2".
std::string report_text(const Result& result);

}  // namespace korvane::area_compare
