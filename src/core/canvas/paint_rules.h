// What the canvas paints and how, decided without a painter: display
// colours for the dark screen and for print, the pen and brush of each
// entity, the candidates of a screen paint with their culling and thinning,
// and the rings of a hatch with holes. The widget's painters apply these.
#pragma once

#include "core/figures/figure_model.h"

#include <optional>
#include <utility>
#include <vector>

namespace korvane {

struct CanvasModel;
class SpatialGrid;

// Entities of one paint, in paint order; they live in the canvas's list or
// its grid for the duration of the paint.
using PaintList = std::vector<DrawingEntity*>;

struct PaintStyle {
  Color pen;
  double width = 1.0;
  bool dashed = false;
  std::optional<Color> brush;
  friend bool operator==(const PaintStyle&, const PaintStyle&) = default;
};

// 0.299 R + 0.587 G + 0.114 B
double color_luma(const Color& c);
// Mixes a colour darker than luma 60 towards grey 220 until it reaches luma
// 120, keeping a trace of its hue; lighter colours come back unchanged.
Color lift_dark(const Color& c);
// The display colour of a drawing line: darkened on white paper while
// printing, otherwise lifted or dimmed by `color_dim` percent for the dark
// background.
Color dim_color(const Color& c, bool print_rendering, int color_dim);

// Level-of-detail limit in screen pixels.
inline constexpr double kLodAtRest = 0.5;
inline constexpr double kLodInteracting = 1.5;
// Ordinary entities painted per frame while zooming or panning.
inline constexpr std::size_t kMaxInteractiveEntities = 24000;
// The grid serves painting above this many indexed entities.
inline constexpr long long kGridPaintMin = 500;

// The candidates of a screen paint at rest, in paint order: the entities
// the grid answers for the visible area (the whole list without a grid), in
// the grid's order, then every selected and every undeleted user-added
// entity that answer left out, in list order, each with its place in the
// list.
struct ScreenCandidates {
  PaintList in_view;
  std::vector<std::pair<std::size_t, DrawingEntity*>> beyond;
};
ScreenCandidates screen_candidates(const EntityList& entities, const SpatialGrid* grid, const BBox& viewport);
// Whether an entity the grid leaves out is still a screen candidate.
inline bool painted_beyond_view(const DrawingEntity& e) { return e.selected || (e.is_user_added && !e.deleted); }

// (start, end) index pairs into `points`, one per ring of at least two
// points, or nothing when the entity is not a multi-ring hatch or an edit
// changed its point count.
std::optional<std::vector<std::pair<int, int>>> hatch_ring_spans(const DrawingEntity& e);

// Whether an open-looking point list is painted as a closed outline.
bool paints_closed(const DrawingEntity& e);

}  // namespace korvane
