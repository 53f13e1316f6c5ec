#include "core/figures/manual_shape.h"

#include "core/figures/area_math.h"
#include "core/formula/shape_classifier.h"
#include "core/formula/shape_decomposer.h"

#include <algorithm>
#include <cmath>

namespace korvane {

PointList ManualShape::outline_points() const {
  if (arc_edges.empty()) return vertices;
  PointList out;
  const int n = static_cast<int>(vertices.size());
  for (int i = 0; i < n; ++i) {
    out.push_back(vertices[static_cast<std::size_t>(i)]);
    const ArcEdge* arc = arc_edges.find({i, (i + 1) % n});
    if (!arc) continue;
    const double sweep = std::fabs(arc->ea - arc->sa);
    if (!(sweep <= MAX_ARC_SWEEP_DEG) || !std::isfinite(arc->sa) || !std::isfinite(arc->cx) ||
        !std::isfinite(arc->cy) || !std::isfinite(arc->r)) {
      continue;
    }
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
  area = std::fabs(_precision_shoelace(outline_points()));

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
