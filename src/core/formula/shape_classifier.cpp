/*
 * Picks a school formula for a traced outline and writes its name, expression, parameters and
 * worked steps around an area that the caller supplies. classify sends outlines with arc edges to
 * the arc branch first, then three-cornered ones to the triangle, and tries four-cornered ones as
 * rectangle, then as trapezoid; what is left gets the shoelace description. Triangle and trapezoid
 * heights are worked back from the given area, so the printed products return it. The functions
 * share no state, but their parameter names are an interface: the manual formula code looks values
 * up by those texts.
 */
#include "core/formula/shape_classifier.h"

#include "core/formula/formula_builder.h"
#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {

namespace {

std::string fx(double x, int decimals) { return format_fixed(x, decimals); }

std::string result_line(double area) { return "【結果】S = " + fx(area, 4) + " mm2"; }

double dist(const PointF& a, const PointF& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// One step line per edge of the shoelace sum; returns the signed sum.
double shoelace_term_steps(std::span<const PointF> v, std::vector<std::string>& steps) {
  // The sum is twice the signed area, its sign giving the direction of travel. For (0,0), (4,0),
  // (4,3), (0,3) the terms are 0, 12, 12 and 0, so the sum is 24 and the area 12.
  const std::size_t n = v.size();
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The modulo closes the outline from the last vertex to the first; with no vertices the loop
    // does not run and nothing is divided by zero.
    const std::size_t j = (i + 1) % n;
    const double t = v[i].x * v[j].y - v[j].x * v[i].y;
    sum += t;
    steps.push_back("  辺" + std::to_string(i + 1) + "→" + std::to_string(j + 1) + ": " + fx(v[i].x, 3) + "×" +
                    fx(v[j].y, 3) + " − " + fx(v[j].x, 3) + "×" + fx(v[i].y, 3) + " = " + fx(t, 4));
  }
  return sum;
}


}  // namespace

// The order matters. Arc edges come first because the vertices alone would describe just the
// chords, and the rectangle test precedes the trapezoid test because a rectangle also has parallel
// sides and would pass as one.
ShapeDescription ShapeClassifier::classify(std::span<const PointF> vertices, const ArcEdgeMap& arc_edges,
                                           double area) {
  if (!arc_edges.empty()) return _classify_arc_shape(vertices, arc_edges, area);
  if (vertices.size() == 3) return _classify_triangle(vertices, area);
  if (vertices.size() == 4) {
    if (auto r = _try_rectangle(vertices, area)) return *r;
    if (auto t = _try_trapezoid(vertices, area)) return *t;
  }
  return _general_polygon(vertices, area);
}

ShapeDescription ShapeClassifier::_classify_arc_shape(std::span<const PointF> vertices, const ArcEdgeMap& arc_edges,
                                                      double area) {
  if (arc_edges.empty()) return _general_polygon(vertices, area);
  const ArcSplit split = split_arc_outline(vertices, arc_edges);
  // Arc edges may be given and still yield no usable segment; the outline is then described as a
  // plain polygon.
  if (split.arcs.empty()) return _general_polygon(vertices, area);
  const ArcEdge& arc = arc_edges.begin()->second;
  // The absolute value makes the sweep independent of the direction in which the arc was drawn;
  // the angles are in degrees.
  const double theta = std::fabs(arc.ea - arc.sa);
  const double rad = theta * std::numbers::pi / 180.0;
  const double r = arc.r;
  // For r = 1000 and θ = 90° this is 1,000,000 × 1.570796 / 2, about 785,398.
  const double sector = r * r * rad / 2;
  // Only a shape that is the sector (or half circle) of its arc is
  // described by r²θ/2; any other outline with arc edges is its chord
  // polygon plus the arcs' segments, which gives its area back.
  if (split.arcs.size() > 1 || !(std::fabs(area - sector) <= std::max(1e-6 * area, 1e-6))) {
    return _polygon_with_segments(vertices, split, area);
  }
  const double arc_len = r * rad;
  // Sweeps between 175° and 185° are named half circle, and θ then drops out of the printed
  // formula.
  const bool semi = std::fabs(theta - 180) < 5;
  const std::string name = semi ? "半円" : "扇形（円弧＋直線）";
  ShapeDescription d;
  d.shape_type = "sector";
  d.formula_name = name;
  d.formula_expr = semi ? "S = π × r² / 2" : "S = (θ/360) × π × r²  または  S = r²θ(rad)/2";
  d.params = {{"判定形状", name},
              {"円弧中心", "(" + fx(arc.cx, 3) + ", " + fx(arc.cy, 3) + ")"},
              {"半径 r", fx(r, 4)},
              {"弧角 θ", fx(theta, 4) + "° = " + fx(rad, 6) + " rad"},
              {"弧長", fx(arc_len, 4)},
              {"扇形理論面積", "r²θ/2 = " + fx(sector, 4)},
              {"手動計測面積", fx(area, 4)}};
  d.steps = {"【" + name + "の面積計算】", "  半径           r  = " + fx(r, 4),
             "  中心角         θ  = " + fx(theta, 4) + "°", "                 θ  = " + fx(rad, 6) + " rad", ""};
  if (semi) {
    d.steps.insert(d.steps.end(), {"  S = π × r² / 2", "    = π × " + fx(r, 4) + "² / 2", "    = π × " + fx(r * r, 4) + " / 2",
                                   "    = " + fx(std::numbers::pi * r * r / 2, 4)});
  } else {
    const double diff = std::fabs(area - sector);
    const double pct = sector != 0 ? diff / sector * 100 : 0.0;  // a zero sector has no relative difference
    // The theoretical sector value and its difference from the measured area are both listed,
    // while the result line keeps the measured one.
    d.steps.insert(d.steps.end(),
                   {"  S = r² × θ(rad) / 2", "    = " + fx(r, 4) + "² × " + fx(rad, 6) + " / 2",
                    "    = " + fx(r * r, 4) + " × " + fx(rad, 6) + " / 2", "    = " + fx(sector, 4), "",
                    "  ※手動計測値（多角形近似）: " + fx(area, 4),
                    "  ※理論値との差: " + fx(diff, 4) + " (" + fx(pct, 3) + "%)"});
  }
  d.steps.push_back(result_line(area));
  d.area = area;
  return d;
}

ShapeDescription ShapeClassifier::_polygon_with_segments(std::span<const PointF> v, const ArcSplit& split,
                                                         double area) {
  const std::size_t n = v.size();
  const std::string ns = std::to_string(n);
  // A pentagon with one arc is named "5角形＋弓形", with two "5角形＋弓形2個". The "＋" is what
  // composite_parts recognises a composite by.
  const std::string name = ns + "角形＋弓形" + (split.arcs.size() > 1 ? std::to_string(split.arcs.size()) + "個" : "");
  double perimeter = 0.0;
  {
    std::vector<double> lengths(n);
    for (std::size_t i = 0; i < n; ++i) lengths[i] = dist(v[i], v[(i + 1) % n]);
    // Chord lengths are filled in for all edges first, then the arc edges are overwritten with
    // their arc lengths, so the perimeter follows the curves. edge.first must be a valid vertex
    // index, as it is used unchecked.
    for (const ArcSegment& s : split.arcs) lengths[static_cast<std::size_t>(s.edge.first)] = s.length;
    for (double l : lengths) perimeter += l;
  }
  const auto edge_name = [n](const ArcSegment& s) {
    // The end index may be n or 0 for the closing edge; with four vertices both read "P4→P1".
    return "P" + std::to_string(s.edge.first + 1) + "→P" + std::to_string(static_cast<std::size_t>(s.edge.second) % n + 1);
  };
  ShapeDescription d;
  d.shape_type = "composite";
  d.formula_name = name;
  d.formula_expr = "S = 多角形（弦）の面積 + Σ 弓形の面積（弓形 = r²(θ − sinθ)/2）";
  d.params = {{"判定形状", name},
              {"頂点数", ns},
              {"周長", fx(perimeter, 4)},
              {"  [直線部] 名称", ns + "角形（弦）"},
              {"  [直線部] 面積", fx(split.chord_area, 4)}};
  d.steps = {"【" + name + "の面積計算】", "  S0 = 頂点 P1…P" + ns + " を弦で結んだ" + ns + "角形の面積（シューレース公式）"};
  // Appends its edge lines straight to d.steps, so it has to run after the S0 heading is in place
  // and before the S0 result is pushed.
  const double sum = shoelace_term_steps(v, d.steps);
  // The sum is printed as the working, but the value shown for S0 is the split's own chord area.
  d.steps.push_back("  S0 = |" + fx(sum, 4) + "| / 2 = " + fx(split.chord_area, 4));
  d.steps.emplace_back();
  std::string total = "  S = " + fx(split.chord_area, 4);
  for (std::size_t k = 0; k < split.arcs.size(); ++k) {
    const ArcSegment& s = split.arcs[k];
    const std::string tag = "  [弓形" + std::to_string(k + 1) + "] ";
    const double rad = s.sweep_deg * std::numbers::pi / 180.0;
    d.params.emplace_back(tag + "辺", edge_name(s));
    d.params.emplace_back(tag + "弦長", fx(s.chord, 4));
    d.params.emplace_back(tag + "半径", fx(s.radius, 4));
    d.params.emplace_back(tag + "中心角", fx(s.sweep_deg, 4) + "°");
    d.params.emplace_back(tag + "弧長", fx(s.length, 4));
    // Stored with its sign, unlike the step texts, because composite_parts reads it back and a
    // negative value marks an arc that cuts into the polygon.
    d.params.emplace_back(tag + "円弧区分面積", fx(s.area, 4));
    d.steps.push_back("  弓形" + std::to_string(k + 1) + "（辺 " + edge_name(s) + "）: 弦 c = " + fx(s.chord, 4) +
                      "  半径 r = " + fx(s.radius, 4) + "  中心角 θ = " + fx(s.sweep_deg, 4) + "° = " + fx(rad, 6) +
                      " rad  弧長 = " + fx(s.length, 4));
    // A segment is the sector less its triangle: r = 1000 and θ = 90° give 1,000,000 × (1.570796 −
    // 1) / 2, about 285,398. The magnitude is shown and the words beside it tell whether it is
    // added or taken off.
    d.steps.push_back("    弓形面積 = r²(θ − sinθ)/2 = " + fx(std::fabs(s.area), 4) +
                      (s.area < 0 ? "（内側へ入る弧: 差し引き）" : "（外側へ張り出す弧: 加算）"));
    total += (s.area < 0 ? " − " : " + ") + fx(std::fabs(s.area), 4);
  }
  d.steps.emplace_back();
  d.steps.push_back(total + " = " + fx(area, 4));
  d.steps.push_back(result_line(area));
  d.area = area;
  return d;
}

ShapeDescription ShapeClassifier::_classify_triangle(std::span<const PointF> v, double area) {
  // Protects the direct reads of v[2] below.
  if (v.size() < 3) return _general_polygon(v, area);
  const double s1 = dist(v[0], v[1]), s2 = dist(v[1], v[2]), s3 = dist(v[2], v[0]);
  const double base = std::max({s1, s2, s3});
  // Worked back from the area: sides 3, 4, 5 with area 6 give base 5 and height 2.4, and 5 × 2.4 /
  // 2 returns 6.
  const double height = base > 0 ? 2 * area / base : 0.0;  // coinciding vertices: no height
  double q[3] = {s1 * s1, s2 * s2, s3 * s3};
  std::sort(q, q + 3);
  // Pythagoras on the sorted squares with a slack of 2% of the largest. Sides 3, 4 and 5.05 miss
  // by 0.5025 against 0.51 allowed and still count as right-angled.
  const bool right = std::fabs(q[0] + q[1] - q[2]) < 0.02 * q[2];
  const std::string name = right ? "直角三角形" : "三角形";
  ShapeDescription d;
  d.shape_type = "triangle";
  d.formula_name = name;
  d.formula_expr = "S = 底辺 × 高さ / 2";
  // The manual formula looks up the names of the base and the height as whole texts; changing
  // either text here breaks that lookup.
  d.params = {{"判定形状", name},           {"辺a", fx(s1, 4)},
              {"辺b", fx(s2, 4)},           {"辺c", fx(s3, 4)},
              {"底辺（最長辺）", fx(base, 4)}, {"高さ（2S/底辺）", fx(height, 4)}};
  auto pt = [](const PointF& p) { return "(" + fx(p.x, 3) + ", " + fx(p.y, 3) + ")"; };
  d.steps = {"【" + name + "の面積計算】",
             "  頂点座標:",
             "    P1 = " + pt(v[0]),
             "    P2 = " + pt(v[1]),
             "    P3 = " + pt(v[2]),
             "",
             "  各辺の長さ:",
             "    a = P1→P2 = " + fx(s1, 4),
             "    b = P2→P3 = " + fx(s2, 4),
             "    c = P3→P1 = " + fx(s3, 4),
             "",
             "  S = 底辺 × 高さ / 2",
             "    底辺 = " + fx(base, 4),
             "    高さ = 2 × S / 底辺 = 2 × " + fx(area, 4) + " / " + fx(base, 4) + " = " + fx(height, 4),
             "  S = " + fx(base, 4) + " × " + fx(height, 4) + " / 2 = " + fx(area, 4),
             result_line(area)};
  d.area = area;
  return d;
}

std::optional<ShapeDescription> ShapeClassifier::_try_rectangle(std::span<const PointF> v, double area) {
  if (v.size() != 4) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    // With the 8° tolerance a corner may measure between 82° and 98°. The negated test also
    // rejects an angle that is NaN.
    if (!(std::fabs(interior_angle_deg(v, i) - 90.0) < RIGHT_ANGLE_TOL)) return std::nullopt;
  }
  const double s1 = dist(v[0], v[1]), s2 = dist(v[1], v[2]), s3 = dist(v[2], v[3]), s4 = dist(v[3], v[0]);
  // Opposite sides are averaged, which evens out small errors in the clicked corners.
  const double w = (s1 + s3) / 2, h = (s2 + s4) / 2;
  // Corners within tolerance can still give an averaged product that misses the area; such an
  // outline is left to the trapezoid and polygon descriptions. An area of zero or less skips this
  // check.
  if (area > 0 && std::fabs(w * h - area) > std::max(FormulaBuilder::RECT_AREA_REL_TOL * area,
                                                      FormulaBuilder::RECT_AREA_ABS_TOL_MM2)) {
    return std::nullopt;
  }
  const double longer = std::max(w, h);
  // 1000 by 960 differs by 4% and is a square, 1000 by 940 by 6% and is not. Width and height keep
  // their own values in either case.
  const bool square = longer > 0 ? std::fabs(w - h) / longer < LENGTH_RATIO_TOL : true;
  const std::string name = square ? "正方形" : "長方形";
  ShapeDescription d;
  d.shape_type = "rectangle";
  d.formula_name = name;
  d.formula_expr = square ? "S = 辺 × 辺" : "S = 幅 × 高さ";
  d.params = {{"判定形状", name},
              {"幅  W", fx(w, 4)},
              {"高さ H", fx(h, 4)},
              {"S = W × H", fx(w, 4) + " × " + fx(h, 4) + " = " + fx(w * h, 4)}};
  d.steps = {"【" + name + "の面積計算】",
             "  幅  W = (辺1 + 辺3) / 2 = (" + fx(s1, 4) + " + " + fx(s3, 4) + ") / 2 = " + fx(w, 4),
             "  高さ H = (辺2 + 辺4) / 2 = (" + fx(s2, 4) + " + " + fx(s4, 4) + ") / 2 = " + fx(h, 4),
             "",
             "  S = W × H",
             "    = " + fx(w, 4) + " × " + fx(h, 4),
             "    = " + fx(w * h, 4),
             result_line(area)};
  d.area = area;
  return d;
}

std::optional<ShapeDescription> ShapeClassifier::_try_trapezoid(std::span<const PointF> v, double area) {
  if (v.size() != 4) return std::nullopt;
  auto parallel = [&](int i, int j) {
    const PointF d1{v[static_cast<std::size_t>((i + 1) % 4)].x - v[static_cast<std::size_t>(i)].x,
                    v[static_cast<std::size_t>((i + 1) % 4)].y - v[static_cast<std::size_t>(i)].y};
    const PointF d2{v[static_cast<std::size_t>((j + 1) % 4)].x - v[static_cast<std::size_t>(j)].x,
                    v[static_cast<std::size_t>((j + 1) % 4)].y - v[static_cast<std::size_t>(j)].y};
    const double cross = std::fabs(d1.x * d2.y - d1.y * d2.x);
    // Cross product over lengths is the sine of the angle between the edges. Taking its absolute
    // value lets opposite directions count as parallel, the tiny addend prevents division by zero
    // for an edge of no length, and the cap keeps rounding from pushing asin out of its domain.
    // Edges (1000, 0) and (-1000, 50) are about 2.9° apart and just pass.
    const double s = std::min(1.0, cross / (std::hypot(d1.x, d1.y) * std::hypot(d2.x, d2.y) + 1e-12));
    return std::asin(s) * 180.0 / std::numbers::pi < 3.0;
  };
  double a = 0, b = 0;
  // Edges 0 and 2 are tested first, so a parallelogram takes that pair as its bases.
  if (parallel(0, 2)) {
    a = dist(v[0], v[1]), b = dist(v[2], v[3]);
  } else if (parallel(1, 3)) {
    a = dist(v[1], v[2]), b = dist(v[3], v[0]);
  } else {
    return std::nullopt;
  }
  // Sides 3 and 5 with area 16 give a height of 4, and (3 + 5) × 4 / 2 returns 16.
  const double h = a + b > 0 ? 2 * area / (a + b) : 0.0;  // parallel edges of no length: no height
  // The shorter parallel side becomes 上底, whichever comes first in the outline.
  const double lo = std::min(a, b), hi = std::max(a, b);
  ShapeDescription d;
  d.shape_type = "trapezoid";
  d.formula_name = "台形";
  d.formula_expr = "S = (a + b) × h / 2";
  d.params = {{"判定形状", "台形"}, {"上底 a", fx(lo, 4)}, {"下底 b", fx(hi, 4)}, {"高さ h", fx(h, 4)}};
  d.steps = {"【台形の面積計算】",
             "  上底 a = " + fx(lo, 4),
             "  下底 b = " + fx(hi, 4),
             "  高さ h = 2S / (a+b) = 2×" + fx(area, 4) + " / (" + fx(a, 4) + "+" + fx(b, 4) + ") = " + fx(h, 4),
             "",
             "  S = (a + b) × h / 2",
             "    = (" + fx(lo, 4) + " + " + fx(hi, 4) + ") × " + fx(h, 4) + " / 2",
             "    = " + fx(a + b, 4) + " × " + fx(h, 4) + " / 2",
             "    = " + fx(area, 4),
             result_line(area)};
  d.area = area;
  return d;
}

// Takes any number of vertices, so the other branches can fall back on it; the sides and the
// perimeter include the closing edge.
ShapeDescription ShapeClassifier::_general_polygon(std::span<const PointF> v, double area) {
  const std::size_t n = v.size();
  std::vector<double> sides;
  double perimeter = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sides.push_back(dist(v[i], v[(i + 1) % n]));
    perimeter += sides.back();
  }
  const std::string ns = std::to_string(n);
  ShapeDescription d;
  d.shape_type = "polygon";
  d.formula_name = ns + "角形";
  d.formula_expr = "S = |Σ(xi·y(i+1)−x(i+1)·yi)| / 2";
  d.params = {{"判定形状", ns + "角形（一般多角形）"}, {"頂点数", ns}, {"周長", fx(perimeter, 4)}};
  // The manual formula finds these entries by the words "辺" and "長さ" in their names and lists them
  // as the side lengths.
  for (std::size_t i = 0; i < n; ++i) d.params.emplace_back("  辺" + std::to_string(i + 1) + "の長さ", fx(sides[i], 4));
  d.steps = {"【一般多角形 — シューレース公式】", "  頂点数: " + ns, "  S = |Σ(xi·y(i+1) − x(i+1)·yi)| / 2", ""};
  const double sum = shoelace_term_steps(v, d.steps);
  d.steps.push_back("");
  d.steps.push_back("  Σ = " + fx(sum, 4));
  d.steps.push_back("  S = |" + fx(sum, 4) + "| / 2 = " + fx(area, 4));
  d.steps.push_back(result_line(area));
  d.area = area;
  return d;
}

}  // namespace korvane
