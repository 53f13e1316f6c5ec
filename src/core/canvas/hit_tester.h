// Which figures lie under a screen point, best first. Every pick on the
// canvas (measure click and context menu, delete mode, edit press, boundary
// segments) goes through here, so the fixed order below decides what a
// click measures, edits or deletes.
//
// All distances are screen pixels: points are mapped with the canvas's
// transform first, so the tolerance is the same at every zoom.
#pragma once

#include "core/figures/figure_model.h"

#include <functional>
#include <set>
#include <string>

namespace korvane {

class SpatialGrid;

// Drawing point → screen point, or the reverse.
using PointMap = std::function<PointF(double, double)>;

class HitTester {
 public:
  // Pick tolerance in pixels; lines and arcs get two more.
  static constexpr double TOL = 10.0;

  // The figures under `screen_pt`, sorted by (band, pixel distance, user
  // rank, area): user-added lines, drawing lines (nearest first), composed
  // regions (user-added first, then smallest), polylines and circles
  // (smallest first), other figures, room closures, solid fills. Equal keys
  // keep list order. `entities` is not changed.
  //
  // `hidden_layers` figures are never hit; `skip_solid` leaves solid fills
  // out altogether (measure mode). With a clean `grid` and `to_dxf` given,
  // only the grid's figures within 40 pixels of the click plus every selected
  // or highlighted figure are tested; otherwise (or when that lookup fails)
  // the whole list. Failures of the per-figure tests reach the caller.
  // `selected`, when given, holds the selected figures of `entities` in list
  // order: while no figure of the program is highlighted the list is then
  // not walked for them.
  static EntityList hit_entities(PointF screen_pt, const EntityList& entities, const PointMap& to_screen,
                                 const std::set<std::string>& hidden_layers = {}, bool skip_solid = false,
                                 const SpatialGrid* grid = nullptr, const PointMap& to_dxf = {},
                                 const EntityList* selected = nullptr);

  // Distance from p to segment ab (the projection clamped to the segment).
  static double _ds(PointF p, PointF a, PointF b);
  // Within tol of a segment between consecutive points (no closing edge).
  static bool _near_poly(PointF pt, const PointList& poly, double tol);
  // The same with the closing edge; false for fewer than 2 points.
  static bool _near_poly_closed(PointF pt, const PointList& poly, double tol);
  // Even-odd point in polygon, closing edge included.
  static bool _pip(PointF pt, const PointList& poly);
  // Whether a figure counts as a closed area.
  static bool _closed(const DrawingEntity& ent);
};

}  // namespace korvane
