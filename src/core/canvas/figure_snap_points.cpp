/*
 * Chooses the snap points by entity type. The tests run from arcs and circles with a radius,
 * through other curves and composed outlines, to plain vertices, and each case returns once
 * served, so their order matters.
 */
#include "core/canvas/figure_snap_points.h"

#include "core/canvas/snap_engine.h"

#include <cmath>
#include <numbers>

namespace korvane {

void figure_snap_points(const DrawingEntity& e, std::vector<FigureSnapPoint>& out) {
  if (e.points.empty()) return;
  const std::string_view t = e.entity_type.view();
  const FigureArc& arc = e.arc();
  if ((t == "ARC" || t == "CIRCLE") && arc.arc_r > 0.0) {
    out.push_back({{arc.arc_cx, arc.arc_cy}, FIGURE_SNAP_CENTER});
    if (t == "CIRCLE") return;
    constexpr double deg = std::numbers::pi / 180.0;
    // The sweep runs from start to end angle and is brought into 0 to 360. From 350 to 10 it is
    // -340 + 360 = 20, with the middle at 360; equal angles make a full turn.
    double sweep = std::fmod(arc.arc_ea - arc.arc_sa, 360.0);
    if (sweep <= 0.0) sweep += 360.0;
    auto at = [&](double a) {
      return PointF{arc.arc_cx + arc.arc_r * std::cos(a * deg), arc.arc_cy + arc.arc_r * std::sin(a * deg)};
    };
    out.push_back({at(arc.arc_sa), SnapEngine::KIND_ENDPOINT});
    out.push_back({at(arc.arc_sa + sweep), SnapEngine::KIND_ENDPOINT});
    out.push_back({at(arc.arc_sa + sweep / 2.0), SnapEngine::KIND_MIDPOINT});
    return;
  }
  if (t == "CIRCLE") return;
  // An arc arrives here only without a positive radius, so its ends come from the point list.
  if (t == "ARC" || t == "ELLIPSE" || t == "SPLINE") {
    out.push_back({e.points.front(), SnapEngine::KIND_ENDPOINT});
    if (e.points.size() > 1) out.push_back({e.points.back(), SnapEngine::KIND_ENDPOINT});
    return;
  }
  if (e.is_composed && t.find("ARC") != std::string_view::npos) return;
  // A separate list of bulge points replaces the drawn points, which may hold flattened curves.
  const PointList& vertices = e._bulge_pts && !e._bulge_pts.shares_with(e.points) ? *e._bulge_pts : e.points.list();
  for (const PointF& p : vertices) out.push_back({p, SnapEngine::KIND_ENDPOINT});
}

std::string figure_snap_label(std::string_view kind) {
  if (kind == FIGURE_SNAP_CENTER) return "中心";
  return SnapEngine::kind_label(kind);
}

}  // namespace korvane
