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

// The arc edges that count, with their vertex indices.
template <class Fn>
void for_usable_arcs(std::span<const PointF> vertices, const ArcEdgeMap& arc_edges, Fn fn) {
  const int n = static_cast<int>(vertices.size());
  for (const auto& [edge, arc] : arc_edges) {
    if (!usable_arc(arc) || edge.first < 0 || edge.first >= n || edge.second != (edge.first + 1) % n) continue;
    fn(edge, arc, vertices[static_cast<std::size_t>(edge.first)], vertices[static_cast<std::size_t>(edge.second)]);
  }
}

double arc_path_length(PointF a, PointF b, const ArcEdge& arc) {
  const double rad = std::numbers::pi / 180.0;
  const PointF start = point_on_circle(arc.cx, arc.cy, arc.r, arc.sa);
  const PointF end = point_on_circle(arc.cx, arc.cy, arc.r, arc.ea);
  return std::hypot(start.x - a.x, start.y - a.y) + std::fabs(arc.r * (arc.ea - arc.sa) * rad) +
         std::hypot(b.x - end.x, b.y - end.y);
}

}  // namespace

ArcSplit split_arc_outline(std::span<const PointF> vertices, const ArcEdgeMap& arc_edges) {
  ArcSplit out;
  if (vertices.size() < 2) return out;
  const double chord = _precision_shoelace(vertices);
  double total = chord;
  const PointF origin = vertices.front();
  for_usable_arcs(vertices, arc_edges, [&](EdgeKey edge, const ArcEdge& arc, const PointF& a, const PointF& b) {
    ArcSegment seg;
    seg.edge = edge;
    seg.chord = std::hypot(b.x - a.x, b.y - a.y);
    seg.radius = arc.r;
    seg.sweep_deg = std::fabs(arc.ea - arc.sa);
    seg.length = arc_path_length(a, b, arc);
    seg.area = arc_excess({a.x - origin.x, a.y - origin.y}, {b.x - origin.x, b.y - origin.y}, arc, origin);
    total += seg.area;
    out.arcs.push_back(seg);
  });
  // Signs as the whole outline's: its area comes out positive.
  const double sign = total < 0.0 ? -1.0 : 1.0;
  out.chord_area = sign * chord;
  for (ArcSegment& seg : out.arcs) seg.area *= sign;
  return out;
}

std::vector<double> ManualShape::edge_lengths() const {
  const std::size_t n = vertices.size();
  std::vector<double> out;
  if (n < 2) return out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = vertices[i];
    const PointF& b = vertices[(i + 1) % n];
    out.push_back(std::hypot(b.x - a.x, b.y - a.y));
  }
  for_usable_arcs(vertices, arc_edges, [&](EdgeKey edge, const ArcEdge& arc, const PointF& a, const PointF& b) {
    out[static_cast<std::size_t>(edge.first)] = arc_path_length(a, b, arc);
  });
  return out;
}

double ManualShape::outline_length() const {
  double sum = 0.0;
  for (double l : edge_lengths()) sum += l;
  return sum;
}

DrawingEntity ManualShape::as_check_figure(long long id) const {
  DrawingEntity e("MANUAL", id);
  e.points = vertices;
  e.area = area;
  if (!arc_edges.empty() && vertices.size() >= 3) {
    // A bulge is tan(sweep / 4), positive for a counter-clockwise arc.
    std::vector<double> bulges(vertices.size(), 0.0);
    bool any = false;
    for_usable_arcs(vertices, arc_edges, [&](EdgeKey edge, const ArcEdge& arc, const PointF&, const PointF&) {
      bulges[static_cast<std::size_t>(edge.first)] = std::tan((arc.ea - arc.sa) * std::numbers::pi / 180.0 / 4.0);
      any = true;
    });
    if (any) e._bulge_vals = std::move(bulges);
  }
  return e;
}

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
  const ArcSplit split = arc_split();
  double sum = split.chord_area;
  for (const ArcSegment& seg : split.arcs) sum += seg.area;
  area = std::fabs(sum);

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
