#include "core/figures/manual_shape.h"

#include "core/figures/area_math.h"
#include "core/formula/shape_classifier.h"
#include "core/formula/shape_decomposer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {

namespace {

bool usable_arc(const ArcEdge& arc) {
  const double sweep = std::fabs(arc.ea - arc.sa);
  return sweep <= ManualShape::MAX_ARC_SWEEP_DEG && std::isfinite(arc.sa) && std::isfinite(arc.cx) &&
         std::isfinite(arc.cy) && std::isfinite(arc.r);
}

double cross(PointF a, PointF b) { return a.x * b.y - b.x * a.y; }

// What an arc edge from `a` to `b` adds to the signed area beyond its chord:
// the straight pieces from `a` to the arc's start and from its end to `b`
// (nothing when the arc meets its vertices) and the circular piece, all by
// Green's theorem, minus the chord. Coordinates relative to `origin`.
double arc_excess(PointF a, PointF b, const ArcEdge& arc, PointF origin) {
  const double rad = std::numbers::pi / 180.0;
  const PointF c{arc.cx - origin.x, arc.cy - origin.y};
  const double s0 = std::sin(arc.sa * rad), c0 = std::cos(arc.sa * rad);
  const double s1 = std::sin(arc.ea * rad), c1 = std::cos(arc.ea * rad);
  const PointF start{c.x + arc.r * c0, c.y + arc.r * s0};
  const PointF end{c.x + arc.r * c1, c.y + arc.r * s1};
  const double circular =
      arc.r * arc.r * (arc.ea - arc.sa) * rad + arc.r * (c.x * (s1 - s0) - c.y * (c1 - c0));
  return 0.5 * (cross(a, start) + circular + cross(end, b) - cross(a, b));
}

}  // namespace

PointList ManualShape::outline_points() const {
  if (arc_edges.empty()) return vertices;
  PointList out;
  const int n = static_cast<int>(vertices.size());
  for (int i = 0; i < n; ++i) {
    out.push_back(vertices[static_cast<std::size_t>(i)]);
    const ArcEdge* arc = arc_edges.find({i, (i + 1) % n});
    if (!arc) continue;
    if (!usable_arc(*arc)) continue;
    // Angles are not normalised: the sign of ea − sa alone gives the
    // direction, and the end points are the vertices themselves.
    const double step = arc->ea > arc->sa ? 1.0 : -1.0;
    for (int k = 1; k <= static_cast<int>(MAX_ARC_SWEEP_DEG); ++k) {
      const double a = arc->sa + step * k;
      if (!(std::min(arc->sa, arc->ea) < a && a < std::max(arc->sa, arc->ea))) break;
      out.push_back(point_on_circle(arc->cx, arc->cy, arc->r, a));
    }
  }
  return out;
}

double ManualShape::compute_area() {
  if (!closed || vertices.size() < 3) return 0.0;
  // The chord polygon plus each arc's segment, exactly (the 1° outline
  // would fall short of the circle by up to 5e-5 of the segment).
  double signed_area = _precision_shoelace(vertices);
  const PointF origin = vertices.front();
  const int n = static_cast<int>(vertices.size());
  for (const auto& [edge, arc] : arc_edges) {
    if (!usable_arc(arc) || edge.first < 0 || edge.first >= n || edge.second != (edge.first + 1) % n) continue;
    const PointF& a = vertices[static_cast<std::size_t>(edge.first)];
    const PointF& b = vertices[static_cast<std::size_t>(edge.second)];
    signed_area += arc_excess({a.x - origin.x, a.y - origin.y}, {b.x - origin.x, b.y - origin.y}, arc, origin);
  }
  area = std::fabs(signed_area);

  std::optional<ShapeDescription> desc;
  if (vertices.size() >= 5 && arc_edges.empty()) desc = ShapeDecomposer::analyze(vertices, area);
  if (!desc) desc = ShapeClassifier::classify(vertices, arc_edges, area);

  FormulaRecord rec;
  rec.formula_name = "手動計測 — " + desc->formula_name;
  rec.formula_expr = desc->formula_expr;
  rec.params = {{"図形ラベル", label}, {"頂点数", std::to_string(vertices.size())}};
  for (auto& [key, value] : desc->params) param_set(rec.params, key, value);
  rec.steps = desc->steps;
  if (subtract) rec.steps.push_back("※ この図形は「除外」設定のため計算対象外です");
  rec.notes = "形状自動判定: " + desc->shape_type + "  / 手動計測（頂点クリック指定）";
  rec.unit = "mm2";
  rec.result = area;
  formula = std::move(rec);
  return area;
}

}  // namespace korvane
