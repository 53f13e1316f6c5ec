/*
 * Recovers circular arcs from an outline that holds just points and describes the shape through
 * them. analyze calls _segment, which cuts the outline into arcs and straight edges by testing
 * runs of vertices with _check_fit, and that in turn builds candidate circles with
 * _fit_circle_3pts. _build_result then writes either a sector or a chord polygon plus circular
 * segments. The fitted geometry yields a theoretical area for comparison, while the result stays
 * the area handed in. Outlines with fewer than five vertices or without an arc give nothing.
 */
#include "core/formula/shape_decomposer.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {

namespace {

std::string fx(double x, int decimals) { return format_fixed(x, decimals); }

double dist(const PointF& a, const PointF& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Plain Euclidean distance for the inner loops of the arc fit.
double fast_dist(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// Whether the smallest and largest edge of a run say it holds a corner.
bool breaks_smoothness(double dmin, double dmax) { return dmin > 0 && dmax > 3.5 * dmin; }

std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

// Name and angle expression of an arc by its sweep.
struct ArcKind {
  std::string name;
  // The angle as the steps print it: a fraction of π for the named sweeps, otherwise a decimal
  // number of radians.
  std::string texpr;
};

// Sweeps close to a full, half, three-quarter or quarter circle get that name. An arc of 93° is
// labelled 1/4円扇形 with "π/2", but the areas are computed from the measured 93°. A 60° arc of
// radius 500 matches no named sweep and reads "扇形（r=500, θ=60.0°）" with 1.047198.
ArcKind arc_kind(const ArcFit& a, bool composite) {
  const double t = a.theta_deg;
  const std::string r0 = fx(a.r, 0);
  if (std::fabs(t - 360) < 10) return {"円（r=" + r0 + "）", "2π"};
  if (std::fabs(t - 180) < 8) return {"半円（r=" + r0 + "）", "π"};
  if (std::fabs(t - 270) < 8) return {"3/4円扇形（r=" + r0 + "）", "3π/2"};
  if (std::fabs(t - 90) < 8) return {"1/4円扇形（r=" + r0 + "）", "π/2"};
  const std::string rad = fx(t * std::numbers::pi / 180.0, 6);
  return {"扇形（r=" + r0 + ", θ=" + fx(t, 1) + "°）", composite ? rad : rad + " rad"};
}


}  // namespace

// Solves for the point equally far from all three. (0,0), (2,0) and (0,2) give d = 8, centre (1,
// 1) and radius √2.
std::optional<CircleFit> ShapeDecomposer::_fit_circle_3pts(const PointF& a, const PointF& b, const PointF& c) {
  const double d = 2 * (a.x * (b.y - c.y) + b.x * (c.y - a.y) + c.x * (a.y - b.y));
  // d is four times the signed area of the triangle, so points on a line bring it to zero and have
  // no circle; the test also guards the divisions below.
  if (std::fabs(d) < 1e-8) return std::nullopt;
  const double a2 = a.x * a.x + a.y * a.y, b2 = b.x * b.x + b.y * b.y, c2 = c.x * c.x + c.y * c.y;
  const double ux = (a2 * (b.y - c.y) + b2 * (c.y - a.y) + c2 * (a.y - b.y)) / d;
  const double uy = (a2 * (c.x - b.x) + b2 * (a.x - c.x) + c2 * (b.x - a.x)) / d;
  return CircleFit{ux, uy, std::hypot(a.x - ux, a.y - uy)};
}

// Tries up to three circles through points of the run and keeps the one whose worst point lies
// nearest to it, provided that error, as a share of the radius, is under `tol`. It then measures
// the sweep around that centre.
std::optional<ArcFit> ShapeDecomposer::_check_fit(std::span<const PointF> pts, double tol) {
  const int m = static_cast<int>(pts.size());
  if (m < 3) return std::nullopt;
  double dmin = INFINITY, dmax = 0;
  for (int i = 0; i + 1 < m; ++i) {
    const PointF& a = pts[static_cast<std::size_t>(i)];
    const PointF& b = pts[static_cast<std::size_t>(i + 1)];
    const double d = fast_dist(b.x - a.x, b.y - a.y);
    dmin = std::min(dmin, d);
    dmax = std::max(dmax, d);
  }
  // A corner inside the run shows as one edge far longer than the others.
  if (breaks_smoothness(dmin, dmax)) return std::nullopt;
  // Three different spreads make the fit less dependent on one badly placed vertex. For ten points
  // the index triples are 0-1-9, 0-5-9 and 0-3-6.
  const int triples[3][3] = {{0, 1, m - 1}, {0, m / 2, m - 1}, {0, m / 3, std::min(2 * m / 3, m - 1)}};
  std::optional<CircleFit> best;
  double best_err = INFINITY;
  for (const auto& t : triples) {
    if (t[0] == t[1] || t[1] == t[2]) continue;
    const auto c = _fit_circle_3pts(pts[static_cast<std::size_t>(t[0])], pts[static_cast<std::size_t>(t[1])],
                                    pts[static_cast<std::size_t>(t[2])]);
    // Three points on a line and circles with a radius under one drawing unit are passed over; the
    // latter also keeps the division by the radius below sound.
    if (!c || c->r < 1) continue;
    double err = 0;
    for (const PointF& p : pts) {
      err = std::max(err, std::fabs(fast_dist(p.x - c->cx, p.y - c->cy) - c->r) / c->r);
      if (err >= tol) break;  // this circle can no longer be taken
    }
    if (err < tol && err < best_err) {
      best = c;
      best_err = err;
    }
  }
  if (!best) return std::nullopt;
  double prev = 0, first = 0;
  for (int i = 0; i < m; ++i) {
    const PointF& p = pts[static_cast<std::size_t>(i)];
    // atan2 jumps from 180° to -180°, so each angle is shifted by full turns until it lies within
    // 180° of the one before. Points at 170° and 190° come out as 170 and -170; the second becomes
    // 190 again and the sweep is 20°, not 340°.
    double a = std::atan2(p.y - best->cy, p.x - best->cx) * 180.0 / std::numbers::pi;
    if (i == 0) {
      first = a;
    } else {
      while (a - prev > 180) a -= 360;
      while (a - prev < -180) a += 360;
    }
    prev = a;
  }
  // The end angle is the unwrapped one and may lie outside ±180°. The sweep is the net turn from
  // first to last point, so a run that closes a circle measures about 360°.
  return ArcFit{best->cx, best->cy, best->r, first, prev, std::fabs(prev - first)};
}

// Works in two passes: first the longest arc starting at each vertex is found, then a walk from
// vertex 0 takes these arcs where it meets them and single straight edges elsewhere.
std::vector<DecomposedSegment> ShapeDecomposer::_segment(std::span<const PointF> v) {
  const int n = static_cast<int>(v.size());
  // Holds for each start the index of the run's last vertex and its fit; the index can be n,
  // meaning the run closes on vertex 0.
  std::vector<std::optional<std::pair<int, ArcFit>>> best(static_cast<std::size_t>(n));
  // For each start the longest fitting run wins, so runs are tried from the
  // longest down and the first that fits ends the search; runs holding a
  // corner (by their edge lengths, as the fit itself would judge) are
  // skipped without a fit.
  PointList run;
  std::vector<double> dmin, dmax;  // over the edges of run[0 … m − 1]
  for (int i = 0; i < n; ++i) {
    run.clear();
    // Entry 0 belongs to a run of one point, which has no edge; the infinite minimum and zero
    // maximum are neutral starting values for the running extremes.
    dmin.assign(1, INFINITY);
    dmax.assign(1, 0.0);
    // A run may end on vertex 0 but does not go past it, so an arc that spans the starting vertex
    // is cut there.
    for (int k = i; k <= n; ++k) {
      run.push_back(v[static_cast<std::size_t>(k % n)]);  // index n stands for vertex 0
      if (run.size() >= 2) {
        const PointF& a = run[run.size() - 2];
        const PointF& b = run.back();
        const double d = fast_dist(b.x - a.x, b.y - a.y);
        dmin.push_back(std::min(dmin.back(), d));
        dmax.push_back(std::max(dmax.back(), d));
      }
    }
    // The lower bound gives a run at least MIN_ARC_PTS + 1 points.
    for (int j = n; j >= i + MIN_ARC_PTS; --j) {
      const std::size_t m = static_cast<std::size_t>(j - i + 1);
      if (breaks_smoothness(dmin[m - 1], dmax[m - 1])) continue;
      const auto fit = _check_fit(std::span<const PointF>(run.data(), m));
      // A nearly straight run also fits a very large circle; the 10° minimum keeps it from being
      // taken as an arc.
      if (fit && fit->theta_deg > 10) {
        best[static_cast<std::size_t>(i)] = std::pair{j, *fit};
        break;
      }
    }
  }
  std::vector<DecomposedSegment> segs;
  for (int i = 0; i < n;) {
    if (const auto& b = best[static_cast<std::size_t>(i)]) {
      DecomposedSegment s;
      s.type = "arc";
      s.start = i;
      s.end = b->first % n;
      s.arc = b->second;
      for (int k = i; k <= b->first; ++k) s.pts.push_back(v[static_cast<std::size_t>(k % n)]);
      segs.push_back(std::move(s));
      // The arc's last vertex also starts the next segment, so neighbours share a point. With
      // eight vertices and an arc from 0 to 5, the walk continues with the edges 5–6, 6–7 and 7–0.
      i = b->first;
    } else {
      DecomposedSegment s;
      s.type = "line";
      s.start = i;
      s.end = (i + 1) % n;
      s.pts = {v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(s.end)]};
      s.length = dist(s.pts[0], s.pts[1]);
      segs.push_back(std::move(s));
      i += 1;
    }
  }
  return segs;
}

std::optional<ShapeDescription> ShapeDecomposer::analyze(std::span<const PointF> vertices, double area) {
  if (vertices.size() < 5) return std::nullopt;
  const auto segs = _segment(vertices);
  if (std::none_of(segs.begin(), segs.end(), [](const auto& s) { return s.type == "arc"; })) return std::nullopt;
  return _build_result(vertices, segs, area);
}

ShapeDescription ShapeDecomposer::_build_result(std::span<const PointF> vertices,
                                                const std::vector<DecomposedSegment>& segs, double area) {
  const auto arcs = std::count_if(segs.begin(), segs.end(), [](const auto& s) { return s.type == "arc"; });
  const auto lines = static_cast<long>(segs.size()) - arcs;
  // One arc with two straight edges is read as a sector with its two radii. Other mixes go to the
  // composite description, among them a half circle closed by a single edge.
  if (arcs == 1 && lines == 2) {
    for (const auto& s : segs) {
      if (s.type == "arc") return _build_sector_result(s, area);
    }
  }
  return _build_composite_result(vertices, segs, area);
}

ShapeDescription ShapeDecomposer::_build_sector_result(const DecomposedSegment& seg, double area) {
  const ArcFit& a = seg.arc;
  const double rad = a.theta_deg * std::numbers::pi / 180.0;
  const double theory = a.r * a.r * rad / 2;
  const double diff = std::fabs(area - theory);
  // The lower limit of 1.0 on the divisor avoids dividing by zero for a vanishing sector.
  const double pct = diff / std::max(theory, 1.0) * 100;
  const ArcKind kind = arc_kind(a, false);
  const std::string centre = "(" + fx(a.cx, 2) + ", " + fx(a.cy, 2) + ")";
  ShapeDescription d;
  d.shape_type = "sector";
  d.formula_name = kind.name;
  d.formula_expr = "S = r² × θ(rad) / 2  （r=" + fx(a.r, 0) + ", θ=" + fx(a.theta_deg, 1) + "°）";
  // The manual formula finds the radius and the angle by the words "半径" and "中心角" within these
  // names, so the number of blanks after them does not matter to it.
  d.params = {{"判定形状", kind.name},
              {"円弧中心", centre},
              {"半径  r", fx(a.r, 4)},
              {"中心角 θ", fx(a.theta_deg, 4) + "°  =  " + kind.texpr},
              {"θ (rad)", fx(rad, 6)},
              {"理論面積 S=r²θ/2", fx(theory, 4)},
              {"計測値", fx(area, 4)},
              {"理論との差", fx(diff, 2) + "  (" + fx(pct, 3) + "%)"}};
  d.steps = {"【" + kind.name + "の面積計算】",
             "  円弧中心  : " + centre,
             "  半径   r  = " + fx(a.r, 4),
             "  中心角 θ  = " + fx(a.theta_deg, 4) + "°  =  " + kind.texpr + "  (" + fx(rad, 6) + " rad)",
             "",
             "  公式: S = r² × θ(rad) / 2",
             "      = " + fx(a.r, 4) + "²  ×  " + kind.texpr + " / 2",
             "      = " + fx(a.r * a.r, 4) + "  ×  " + fx(rad, 6) + " / 2",
             "      = " + fx(theory, 4),
             "",
             "  " + repeat("─", 33),
             "  計測値（多角形近似）: " + fx(area, 4),
             "  理論値との差       : " + fx(diff, 2) + "  (" + fx(pct, 3) + "%)",
             "",
             "【結果】S = " + fx(area, 4) + " mm2"};
  d.area = area;
  return d;
}

// Replaces each arc by its chord: the first point of every segment becomes a corner, and since
// segments share end points the next corner is the arc's end. A point equal to the previous corner
// is not repeated.
PointList ShapeDecomposer::_straight_polygon(std::span<const PointF>, const std::vector<DecomposedSegment>& segs) {
  PointList out;
  for (const auto& s : segs) {
    if (!out.empty() && out.back() == s.pts.front()) continue;
    out.push_back(s.pts.front());
  }
  return out;
}

double ShapeDecomposer::_poly_area(std::span<const PointF> pts) {
  // Two corners remain when an arc is closed by one straight edge; they enclose nothing.
  if (pts.size() < 3) return 0.0;
  return std::fabs(FormulaBuilder::_shoelace(pts));
}

// Four corners are called a rectangle when all lie within 12° of square, wider than the 8° the
// classifier allows; otherwise the name is the plain 四角形.
std::string ShapeDecomposer::_poly_name(std::span<const PointF> pts) {
  if (pts.size() == 3) return "三角形";
  if (pts.size() == 4) {
    for (std::size_t i = 0; i < 4; ++i) {
      if (!(std::fabs(interior_angle_deg(pts, i) - 90.0) < 12.0)) return "四角形";
    }
    return "長方形";
  }
  return std::to_string(pts.size()) + "角形（直線部）";
}

ShapeDescription ShapeDecomposer::_build_composite_result(std::span<const PointF> vertices,
                                                          const std::vector<DecomposedSegment>& segs, double area) {
  struct ArcPart {
    // Points into `segs`, which the caller keeps alive for the whole call.
    const DecomposedSegment* seg;
    double rad, sector, tri, part;
    ArcKind kind;
  };
  std::vector<ArcPart> arcs;
  long lines = 0;
  for (const auto& s : segs) {
    if (s.type != "arc") {
      ++lines;
      continue;
    }
    const double rad = s.arc.theta_deg * std::numbers::pi / 180.0;
    const double sector = s.arc.r * s.arc.r * rad / 2;
    // The triangle between the centre and the chord. Beyond 180° the sine is negative, so
    // subtracting it adds the triangle: r = 100 and 270° give a sector of 23,561.94, a triangle of
    // -5,000 and a part of 28,561.94.
    const double tri = s.arc.r * s.arc.r * std::sin(rad) / 2;
    arcs.push_back({&s, rad, sector, tri, sector - tri, arc_kind(s.arc, true)});
  }
  // The chord polygon, remembering which segment each corner starts.
  PointList chord;
  std::vector<const DecomposedSegment*> chord_src;
  for (const auto& s : segs) {
    // Repeats the walk of _straight_polygon so that chord and chord_src grow together; entry k of
    // one must describe entry k of the other for the edge list in Step1.
    if (!chord.empty() && chord.back() == s.pts.front()) continue;
    chord.push_back(s.pts.front());
    chord_src.push_back(&s);
  }
  const double s_chord = _poly_area(chord);
  const std::string chord_name = _poly_name(chord);
  double theory = s_chord;
  for (const auto& a : arcs) theory += a.part;
  std::vector<std::string> name_parts;
  for (const auto& a : arcs) name_parts.push_back(a.kind.name);
  // A chord polygon of practically no area is left out of the name, so a half circle closed by its
  // diameter carries just the arc's name.
  if (s_chord > 0.01 && !chord.empty()) name_parts.push_back(chord_name);
  std::string name;
  // The parts are joined by "＋", for instance "半円（r=500） ＋ 長方形"; composite_parts looks for that
  // sign.
  for (const auto& p : name_parts) name += (name.empty() ? "" : " ＋ ") + p;
  if (name.empty()) name = "複合図形";
  // A lone arc is tagged 扇形, several are numbered from 円弧1. The parameters and the Step3 lines use
  // the same tag, so they can be matched by eye.
  auto tag = [&](std::size_t m) { return arcs.size() == 1 ? std::string("扇形") : "円弧" + std::to_string(m + 1); };

  ShapeDescription d;
  d.shape_type = "composite";
  d.formula_name = name;
  d.formula_expr = "S = S_弦多角形 ＋ Σ r²(θ−sinθ)/2";
  d.params = {{"判定形状", name}, {"分解結果", "円弧" + std::to_string(arcs.size()) + "本 ＋ 直線" + std::to_string(lines) + "辺"}};
  for (std::size_t m = 0; m < arcs.size(); ++m) {
    const auto& a = arcs[m];
    const std::string t = "  [" + tag(m) + "] ";
    d.params.emplace_back(t + "半径 r", fx(a.seg->arc.r, 4));
    d.params.emplace_back(t + "中心角 θ", fx(a.seg->arc.theta_deg, 4) + "°  (" + a.kind.texpr + ")");
    d.params.emplace_back(t + "中心座標", "(" + fx(a.seg->arc.cx, 2) + ", " + fx(a.seg->arc.cy, 2) + ")");
    d.params.emplace_back(t + "扇形面積 r²θ/2", fx(a.sector, 4));
    d.params.emplace_back(t + "弦三角形面積", fx(a.tri, 4));
    // composite_parts collects one arc area per entry with this wording, in the order written
    // here.
    d.params.emplace_back(t + "円弧区分面積", fx(a.part, 4));
  }
  // Without this entry composite_parts reads a straight part of 0 and works with the arcs alone.
  if (s_chord > 0.01) {
    d.params.emplace_back("  [直線部] 名称", chord_name);
    d.params.emplace_back("  [直線部] 面積", fx(s_chord, 4));
  }
  d.params.emplace_back("  理論合計", fx(theory, 4));
  d.params.emplace_back("  計測合計面積", fx(area, 4) + " mm2");

  const std::string double_rule = repeat("═", 56);
  auto& st = d.steps;
  st = {"【複合図形の分解と面積計算】",
        "  図形: " + name,
        "  ─ 計算手順 " + repeat("─", 33),
        "  Step1: 円弧を弦に置換した多角形の面積（Shoelace）",
        "  Step2: 各円弧の区分面積 S_区分 = r²(θ − sinθ)/2",
        "  Step3: 合計 = Step1 ＋ Step2",
        double_rule,
        "",
        "■ Step1  弦多角形の面積（円弧→弦で置換）── " + chord_name};
  // A closed circle leaves one corner and lists no edges. Two corners list the same length twice,
  // once there and once back, with the arc's side marked as 弦.
  if (chord.size() >= 2) {
    for (std::size_t k = 0; k < chord.size(); ++k) {
      const double len = dist(chord[k], chord[(k + 1) % chord.size()]);
      const bool is_chord = chord_src[k]->type == "arc";
      st.push_back("    辺" + std::to_string(k + 1) + (is_chord ? "（弦）" : "") + ": " + fx(len, 4));
    }
  }
  st.push_back("  Shoelace → S_弦多角形 = " + fx(s_chord, 4));
  st.push_back("");
  for (std::size_t m = 0; m < arcs.size(); ++m) {
    const auto& a = arcs[m];
    const double r = a.seg->arc.r;
    // The arc number follows the step number directly, so two arcs are headed Step21 and Step22
    // and a single arc plain Step2.
    const std::string num = arcs.size() > 1 ? std::to_string(m + 1) : "";
    st.insert(st.end(), {"■ Step2" + num + "  " + a.kind.name + " の円弧区分面積",
                         "  半径   r = " + fx(r, 4),
                         "  中心角 θ = " + fx(a.seg->arc.theta_deg, 4) + "° = " + a.kind.texpr + "  (" + fx(a.rad, 6) +
                             " rad)",
                         "",
                         "  S_扇形  = r² × θ(rad) / 2",
                         "         = " + fx(r, 4) + "² × " + fx(a.rad, 6) + " / 2",
                         "         = " + fx(a.sector, 4),
                         "",
                         "  S_弦三角形 = r² × sin(θ) / 2",
                         "            = " + fx(r, 4) + "² × sin(" + fx(a.seg->arc.theta_deg, 4) + "°) / 2",
                         "            = " + fx(r * r, 4) + " × " + fx(std::sin(a.rad), 6) + " / 2",
                         "            = " + fx(a.tri, 4),
                         "",
                         "  S_円弧区分 = S_扇形 − S_弦三角形",
                         "           = " + fx(a.sector, 4) + " − " + fx(a.tri, 4),
                         "           = " + fx(a.part, 4),
                         ""});
  }
  st.push_back(double_rule);
  st.push_back("■ Step3  面積の合算");
  st.push_back("    S_弦多角形   : " + fx(s_chord, 4));
  for (std::size_t m = 0; m < arcs.size(); ++m) st.push_back("    [" + tag(m) + "] 円弧区分: " + fx(arcs[m].part, 4));
  st.push_back("    " + repeat("─", 25));
  st.push_back("    理論合計  : " + fx(theory, 4));
  st.push_back("");
  const double diff = std::fabs(area - theory);
  st.push_back("    計測値  S = " + fx(area, 4) + " mm2");
  // The percentage here is relative to the measured area, whereas the sector description relates
  // it to the theoretical one; the divisor is again kept at 1.0 or more.
  st.push_back("    (理論との差: " + fx(diff, 2) + "  " + fx(diff / std::max(area, 1.0) * 100, 3) + "%)");
  st.push_back("");
  st.push_back("【結果】S = " + fx(area, 4) + " mm2");
  // The handed-in area is returned, not the theoretical total, which appears in the parameters and
  // steps for comparison.
  d.area = area;
  (void)vertices;
  return d;
}

}  // namespace korvane
