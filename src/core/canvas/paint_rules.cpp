/*
 * Decides which entities a paint covers and in which colours, without drawing anything. For the
 * screen, the grid or the whole list supplies candidates, the skip test drops those not worth
 * painting, and the style function picks pen and brush or declines. Output paints take a similar
 * path with their own candidate and style rules. Both style paths send ordinary drawing colours
 * through the same dimming function, which reads the canvas's print flag and dim percentage.
 */
#include "core/canvas/paint_rules.h"

#include "core/canvas/canvas_model.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace korvane {

double color_luma(const Color& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

Color lift_dark(const Color& c) {
  const double luma = color_luma(c);
  if (luma >= CanvasModel::DARK_BG_MIN_LUMA) return c;
  // The luma weights add up to 1, so mixing every channel towards 220 by k moves the luma by the
  // same share of its distance. Luma 20 with a target of 120 gives k = 100 / 200 = 0.5. The lower
  // bound on the divisor rules out a division by zero.
  double k = (CanvasModel::DARK_BG_TARGET_LUMA - luma) / std::max(220.0 - luma, 0.000001);
  k = std::clamp(k, 0.0, 1.0);
  auto mix = [k](int ch) { return static_cast<int>(ch + (220 - ch) * k); };
  return {mix(c.r), mix(c.g), mix(c.b), c.a};
}

Color dim_color(const Color& c, bool print_rendering, int color_dim) {
  const double luma = color_luma(c);
  auto times = [&c](double f) {
    return Color{static_cast<int>(c.r * f), static_cast<int>(c.g * f), static_cast<int>(c.b * f), c.a};
  };
  // On paper the bright colours are the ones that vanish, so the brightest are darkened most:
  // white 255 becomes 63. Neither lifting nor `color_dim` applies here.
  if (print_rendering) {
    if (luma > 180) return times(0.25);
    if (luma > 100) return times(0.45);
    return c;
  }
  // This comes before the `color_dim` test, so dark colours are lifted even when dimming is off.
  if (luma < CanvasModel::DARK_BG_MIN_LUMA) return lift_dark(c);
  if (color_dim <= 0) return c;
  if (luma < 80) return c;
  // Brighter colours lose more. White at `color_dim` 50 is multiplied by 1 - 0.5 × 1 × 0.7 = 0.65,
  // and even at 100 it keeps 0.3 of its value.
  return times(1.0 - color_dim / 100.0 * std::min(luma / 255.0, 1.0) * 0.7);
}

std::optional<std::vector<std::pair<int, int>>> hatch_ring_spans(const DrawingEntity& e) {
  if (!e.extra().hatch_ring_ends || e.extra().hatch_ring_ends->size() < 2 || e.points.empty()) return std::nullopt;
  const std::vector<int>& ends = *e.extra().hatch_ring_ends;
  // The ends are running totals, so the last one has to equal the point count; otherwise the spans
  // would cut the points in the wrong places.
  if (ends.back() != static_cast<int>(e.points.size())) return std::nullopt;
  std::vector<std::pair<int, int>> spans;
  int start = 0;
  for (int end : ends) {
    if (end < start) return std::nullopt;
    // A ring too short to draw is dropped, but `start` still moves past its points. Ends {4, 5, 9}
    // give (0, 4) and (5, 9).
    if (end - start >= 2) spans.emplace_back(start, end);
    start = end;
  }
  if (spans.empty()) return std::nullopt;
  return spans;
}

bool paints_closed(const DrawingEntity& e) {
  if (e.entity_type == "CIRCLE" || e.entity_type == "HATCH") return true;
  if (e.is_composed || e.is_measured_region) return true;
  // A polyline whose closed state is unset counts as open.
  if (e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE") return e.is_closed.value_or(false);
  return false;
}

// ---- screen paint decisions of the canvas ----

namespace {

bool is_text(const DrawingEntity& e) { return e.entity_type == "TEXT" || e.entity_type == "MTEXT"; }

constexpr PaintStyle style(Color pen, double width, bool dashed = false, std::optional<Color> brush = {}) {
  return PaintStyle{pen, width, dashed, brush};
}

// Appends, in list order, the entities of `all` that `wanted` picks and that
// `cand` does not hold yet.
template <class Pred>
void append_missing(PaintList& cand, const EntityList& all, Pred wanted) {
  // Collects the wanted entities, strikes out those already in `cand`, then walks the list again,
  // because the set itself has no order to append in.
  std::unordered_set<const DrawingEntity*> extras;
  for (const EntityPtr& e : all) {
    if (wanted(*e)) extras.insert(e.get());
  }
  if (extras.empty()) return;
  for (const DrawingEntity* e : cand) extras.erase(e);
  for (const EntityPtr& e : all) {
    if (extras.count(e.get())) cand.push_back(e.get());
  }
}

PaintList whole_list(const EntityList& all) {
  PaintList out;
  out.reserve(all.size());
  for (const EntityPtr& e : all) out.push_back(e.get());
  return out;
}

}  // namespace

ScreenCandidates screen_candidates(const EntityList& entities, const SpatialGrid* grid, const BBox& viewport) {
  ScreenCandidates out;
  // Without a grid the whole list is already in `in_view`, so `beyond` stays empty and nothing is
  // painted twice.
  if (!grid) {
    out.in_view = whole_list(entities);
    return out;
  }
  out.in_view = grid->query_raw(viewport.min_x, viewport.min_y, viewport.max_x, viewport.max_y);
  for (std::size_t i = 0; i < entities.size(); ++i) {
    if (painted_beyond_view(*entities[i])) out.beyond.emplace_back(i, entities[i].get());
  }
  if (out.beyond.empty()) return out;
  // The set only answers whether the grid missed an entity. Filtering `beyond` by it, rather than
  // copying from the set, keeps list order and the recorded places.
  std::unordered_set<const DrawingEntity*> left_out;
  for (const auto& [pos, e] : out.beyond) left_out.insert(e);
  for (const DrawingEntity* e : out.in_view) left_out.erase(e);
  std::erase_if(out.beyond, [&left_out](const auto& b) { return !left_out.count(b.second); });
  return out;
}

PaintList CanvasModel::_screen_paint_candidates(const BBox& viewport) const {
  ScreenCandidates parts = screen_candidates(entities, _grid_serves_painting() ? _spatial_grid.get() : nullptr, viewport);
  PaintList cand = std::move(parts.in_view);
  for (const auto& [pos, e] : parts.beyond) cand.push_back(e);

  if (_interacting && cand.size() > kMaxInteractiveEntities) {
    // Selected and user-added entities are all painted; the rest thinned.
    PaintList keep, rest;
    rest.reserve(cand.size());
    for (DrawingEntity* e : cand) (e->selected || e->is_user_added ? keep : rest).push_back(e);
    // Keeps every stride-th ordinary entity: 50000 of them give stride 3 and 16667 painted. When
    // `rest` alone is below the limit the stride is 1 and nothing is dropped, but the selected and
    // user-added entities still move to the front of the paint order.
    const std::size_t stride = rest.size() / kMaxInteractiveEntities + 1;
    if (stride > 1) {
      for (std::size_t i = 0; i < rest.size(); i += stride) keep.push_back(rest[i]);
      return keep;
    }
    keep.insert(keep.end(), rest.begin(), rest.end());
    return keep;
  }
  return cand;
}

// The tests run from plain flags to geometry, so the box is only asked for once an entity has
// passed the flags. Selected and user-added entities are exempt from the view and size culling at
// the end, apart from a selected measured region, which must still touch the viewport.
bool CanvasModel::_screen_skips(DrawingEntity& e, const BBox& viewport, double lod,
                                const std::unordered_set<const DrawingEntity*>& similar) const {
  if (e.points.empty() || e.deleted) return true;
  // Hiding a layer does not hide user-added entities on it.
  if (!e.is_user_added && _hidden_layers.count(e.layer)) return true;
  if (e.is_composed && !e.selected && app_mode == AppMode::MEASURE && !similar.count(&e)) return true;
  if (e.is_measured_region && !e.selected) return true;
  const BBox& box = ensure_bbox(e);
  if (e.is_measured_region && e.selected && !_bbox_intersects_viewport(box, viewport)) return true;
  if (!e.selected && !e.is_user_added) {
    if (!_bbox_intersects_viewport(box, viewport)) return true;
    // Both sides must be below the limit, so a long thin line survives. At scale 0.01 a 40 by 40
    // figure measures 0.4 pixels and is skipped under a limit of 0.5. Text is exempt from this
    // size test.
    if (!is_text(e) && (box.max_x - box.min_x) * _scale < lod && (box.max_y - box.min_y) * _scale < lod)
      return true;
  }
  return false;
}

// The first matching rule wins, so the order is part of the behaviour; an empty result means the
// entity is not painted at all.
std::optional<PaintStyle> CanvasModel::_screen_style(const DrawingEntity& e, bool in_edit_selection) const {
  const bool measure = app_mode == AppMode::MEASURE;
  const bool hidden_hint_mode =
      (app_mode == AppMode::MANUAL || app_mode == AppMode::DISTANCE) && !_show_similar_highlights;
  // Tested before any selection rule, so a user-added line keeps this pen even when selected.
  if (e.is_user_added && !e.is_composed) return style({0, 220, 220}, 2.0);
  if (e.is_user_added && e.is_composed) {
    // Has to precede the plain selected case, which would otherwise also catch subtracted figures;
    // the same holds for the pair further down.
    if (measure && e.selected && e.subtract) return style({80, 80, 80}, 1.5, false, Color{60, 60, 60, 30});
    if (measure && e.selected) return style({255, 140, 0}, 2.5, false, Color{255, 140, 0, 60});
    if (hidden_hint_mode) return std::nullopt;
    return style({0, 220, 220}, 1.5, true);
  }
  if (measure && e.selected && e.subtract) return style({80, 80, 80}, 1.0, false, Color{60, 60, 60, 20});
  if (measure && e.selected) return style({255, 200, 0}, 2.5, false, Color{255, 200, 0, 35});
  if (measure) return style(_dim_color(e.color), 1.0);
  // Reached only outside measure mode, since the line above returns for everything left in it.
  if (in_edit_selection) return style({255, 120, 0}, 2.5, false, Color{255, 120, 0, 30});
  if (e.is_composed) {
    if (hidden_hint_mode) return std::nullopt;
    return style({80, 200, 80}, 1.0, true);
  }
  return style(_dim_color(e.color), 1.0);
}

// Takes no account of the canvas mode. Noise is tested first, so a selected noise entity still
// gets the faint pen.
PaintStyle CanvasModel::_output_style(const DrawingEntity& e) const {
  if (e.is_noise) return style({80, 80, 80, 60}, 0.5);
  if (e.selected) return style({255, 200, 0}, 2.5, false, Color{255, 200, 0, 35});
  if (e.is_composed) return style({80, 200, 80}, 1.0, true, Color{80, 200, 80, 20});
  return style(_dim_color(e.color), 1.0);
}

PaintList CanvasModel::_output_paint_candidates(const BBox& viewport) const {
  if (!_grid_serves_painting()) return whole_list(entities);
  PaintList cand = _spatial_grid->query_raw(viewport.min_x, viewport.min_y, viewport.max_x, viewport.max_y);
  // Only selected entities are added back here; user-added ones outside the viewport are not,
  // unlike in the screen candidates.
  append_missing(cand, entities, [](const DrawingEntity& e) { return e.selected; });
  return cand;
}

bool CanvasModel::_grid_serves_painting() const {
  // A missing or dirty grid, or one with 500 entities or fewer, makes the callers use the whole
  // list.
  return _spatial_grid && !_spatial_grid->_dirty && _spatial_grid->_n_entities > kGridPaintMin;
}

Color CanvasModel::_dim_color(const Color& c) const { return dim_color(c, _print_rendering, _color_dim); }

}  // namespace korvane
