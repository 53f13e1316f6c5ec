// Symbol categories for counting: which kind of fitting a block name stands
// for (outlets, lights, doors, windows, sanitary fittings, furniture), the
// per-category totals of counted rows, and the containment test of a count
// region. No drawing document here: the counting itself lives with the DXF
// reader (io/tools/symbol_count.h).
#pragma once

#include "core/figures/geometry_types.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::size_t SHORT_TOKEN_MAX_LEN = 3;
inline constexpr std::string_view CATEGORY_OTHER = "その他";
// The category of texts counted by pattern.
inline constexpr std::string_view TEXT_SYMBOL_CATEGORY = "文字で数えた記号";

struct SymbolCategoryRule {
  std::string_view category;
  std::vector<std::string_view> keywords;
};

// The six categories in priority order, then the generic door rule.
const std::vector<SymbolCategoryRule>& symbol_category_rules();
// The first six categories in priority order.
const std::array<std::string_view, 6>& symbol_category_priority();

// The category of a block name; その他 when nothing matches.
std::string categorize(std::string_view block_name);

// One counted row as the category totals see it: its label (block name or
// text pattern), its category when known (else worked out from the label),
// its count and, with nested counting, its nested count.
struct SymbolTally {
  std::string label;
  std::optional<std::string> category;
  long long count = 0;
  std::optional<long long> nested;
};

struct SymbolCategoryRow {
  std::string category;
  long long count = 0;
  std::vector<std::string> names;  // distinct labels in row order
  std::optional<long long> nested;  // set in every row when any input had one
};

// Category totals, most counted first; equal counts by priority, categories
// outside the six after them, その他 last, then by name.
std::vector<SymbolCategoryRow> summarize_by_category(const std::vector<SymbolTally>& rows);

// A polygon prepared for containment tests. Points on an edge or a vertex
// count as inside (doors stand on the wall line that bounds a room).
class SymbolRegion {
 public:
  explicit SymbolRegion(const std::vector<PointF>& polygon);
  // False for every point when fewer than 3 usable vertices remain.
  bool contains(const PointF& p) const;
  bool usable() const { return pts_.size() >= 3; }

 private:
  struct Edge {
    PointF a, b;
    double x0, y0, x1, y1;
    double length;
  };
  std::vector<PointF> pts_;
  std::vector<Edge> edges_;
  double minx_ = 0, miny_ = 0, maxx_ = 0, maxy_ = 0;
  double eps_ = 0;
};

bool point_in_polygon(const PointF& p, const std::vector<PointF>& polygon);

}  // namespace korvane
