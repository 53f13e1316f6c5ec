/*
 * Recomputes a figure's area from its vertices rounded as a table would print them and explains
 * any gap to the stored area. The gap is split in two: exact vertices against the stored area, and
 * rounded against exact vertices. Figures with rings take a path of their own that sums the rings,
 * while others go through their simplified vertex list. Both fill the same record, whose verdict
 * text and cause the summary then counts.
 */
#include "core/checks/recalc_check.h"

#include "core/figures/area_math.h"
#include "core/figures/effective_vertices.h"
#include "core/conversion/hatch_rings.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>

namespace korvane {

const char* const RECALC_METHOD_NOTE =
    "照合方法: 求積表に記載した座標（0.001 mm 丸め）から座標法で面積を再計算し採用面積と照合／"
    "円弧・スプラインは弦（直線）近似との差＝弓形補正量を明示／頂点列の自己交差を検査";
const char* const RECALC_SOURCE_NOTE =
    "面積と座標の出どころ: 採用面積は各線分の元の座標（端点統合前）から算出し、求積表に記載する座標は端点統合後の頂点"
    "（許容誤差内の端点をひとつのクラスタにまとめた重心／ほぼ矩形の四角形は軸並行に補正／共線頂点は簡約）です。"
    "端点統合が起きた図形では両者は原理的に一致しないため、差は「座標の丸め」と「頂点の統合・補正」に分けて実測し、"
    "判定欄に原因を表示します（丸めで説明できる差の上限は頂点数と図形寸法から算出し、備考に併記）。";

namespace {

// Which side of the line p→q the point r lies on; an exact zero counts
// with the negative side.
bool left_of(const PointF& p, const PointF& q, const PointF& r) {
  return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x) > 0;
}

// Each edge must have its ends on different sides of the other. Because zero counts as the
// negative side, an end exactly on the other line registers as a crossing only when its partner is
// on the positive side.
bool edges_cross(const PointF& a, const PointF& b, const PointF& c, const PointF& d) {
  return left_of(c, d, a) != left_of(c, d, b) && left_of(a, b, c) != left_of(a, b, d);
}

PointList printed(std::span<const PointF> pts, int decimals) {
  PointList out;
  out.reserve(pts.size());
  for (const PointF& p : pts) out.push_back({round_to_decimals(p.x, decimals), round_to_decimals(p.y, decimals)});
  return out;
}

// The absolute value drops the vertex direction, so callers must apply the sign of a hole
// themselves. sf2 is the squared length factor to millimetres, and 1e6 turns mm² into m²: 2000 ×
// 3000 units at factor 1 give 6.
double area_m2(std::span<const PointF> pts, double sf2) { return std::fabs(_precision_shoelace(pts)) * sf2 / 1e6; }

std::string signed4(double x) { return format_fixed(x, 4, {.sign = true}); }

// Expects adopted_m2 and has_curve to be set in `out` already. The ring and vertex counts are
// filled before the zero-area exit, so they are present even then.
void ring_variant(const RingList& rings, RecalcVerification& out, double sf2, double sf, int decimals, double tol) {
  int holes = 0, n = 0;
  for (const HatchRing& r : rings) {
    holes += r.is_hole ? 1 : 0;
    n += static_cast<int>(r.pts.size());
  }
  out.n_vertices = n;
  out.rings = static_cast<int>(rings.size());
  out.holes = holes;
  if (out.adopted_m2 <= 0) {
    out.note = "面積ゼロ";
    return;
  }
  double chord = 0, recalc = 0, bound = 0;
  bool crossing = false;
  for (const HatchRing& r : rings) {
    // Holes subtract: an outer ring of 10 m² with a hole of 2 m² gives 8 m². The rounding bounds
    // are added for holes as well, since the errors of separate rings can point the same way.
    const double sign = r.is_hole ? -1.0 : 1.0;
    const PointList pr = printed(r.pts, decimals);
    chord += sign * area_m2(r.pts, sf2);
    const double ra = area_m2(pr, sf2);
    recalc += sign * ra;
    out.ring_areas_m2.push_back(sign * ra);
    bound += _rounding_area_bound_m2(r.pts, decimals, sf);
    // Each ring is tested against itself only; two rings crossing one another do not set this.
    crossing = crossing || _polygon_self_intersects(r.pts);
  }
  out.chord_m2 = chord;
  out.recalc_m2 = recalc;
  out.arc_corr_m2 = out.adopted_m2 - chord;
  out.round_m2 = recalc - chord;
  out.round_bound_m2 = bound;
  out.self_intersect = crossing;
  const std::string h = holes > 0 ? "外側 " + std::to_string(out.rings - holes) + " 個 − 穴 " + std::to_string(holes) +
                                        " 個（輪郭ごとに座標法・穴は控除）"
                                  : "輪郭 " + std::to_string(out.rings) + " 個の合計（輪郭ごとに座標法）";
  const std::string b = format_fixed(bound, 6);
  if (crossing) {
    out.diff_m2 = recalc - out.adopted_m2;
    out.cause = "self_intersect";
    out.verdict = "× 要確認（自己交差）";
    out.note = "輪郭の頂点列が自己交差しています（頂点の順序・入力座標を確認してください）";
    return;
  }
  if (out.has_curve) {
    // Straight chords differ from a curved outline by the arc segments, so the stored area is no
    // yardstick here. Only the effect of rounding is judged, and the arc part is reported
    // separately.
    out.diff_m2 = recalc - chord;
    if (std::fabs(out.diff_m2) <= tol) {
      out.verdict = "◎ 弓形補正あり";
      out.note = h + "／円弧・スプライン区間を弓形面積で補正（" + signed4(out.arc_corr_m2) + " m²）";
    } else {
      out.cause = "rounding";
      out.verdict = "△ 差あり（座標の丸め）";
      out.note = h + "／座標の丸めによる差 " + _recalc_signed6(out.round_m2) + " m²（丸めの上限 ±" + b + " m²）";
    }
    return;
  }
  // The two parts add up to the whole: (chord − adopted) + (recalc − chord) = recalc − adopted.
  const double v = chord - out.adopted_m2, r = out.round_m2;
  out.vertex_m2 = v;
  out.diff_m2 = recalc - out.adopted_m2;
  if (std::fabs(out.diff_m2) <= tol) {
    out.verdict = "◎ 一致";
    out.note = h;
  } else if (std::fabs(v) > tol || std::fabs(v) >= std::fabs(r)) {
    out.cause = "mismatch";
    out.verdict = "△ 差あり（要確認）";
    out.note = h + "／記載座標からの再計算が採用面積と " + _recalc_signed6(v) +
               " m² 食い違います（座標の丸めでは説明できません・丸めの上限 ±" + b + " m²）";
  } else {
    out.cause = "rounding";
    out.verdict = "△ 差あり（座標の丸め）";
    out.note = h + "／座標の丸めによる差 " + _recalc_signed6(r) + " m²（丸めの上限 ±" + b + " m²）";
  }
}

}  // namespace

std::string _recalc_signed6(double x) {
  std::string t = format_fixed(x, 6, {.sign = true});
  // A tiny negative such as -0.0000004 rounds to a signed zero, which is shown with a plus.
  if (t == "-0.000000") t = "+0.000000";
  return t;
}

std::string _classify_shape(const DrawingEntity& ent) {
  if (ent.entity_type == "SPLINE") return "スプライン含有";
  // A manual shape's arc edges come as bulges of its check figure.
  if ((ent.entity_type == "LWPOLYLINE" || ent.entity_type == "MANUAL") && ent._bulge_vals) {
    for (double b : *ent._bulge_vals) {
      if (std::fabs(b) > 1e-10) return "円弧含有";
    }
  }
  if (ent.is_composed && ent.entity_type.find("ARC") != std::string::npos) return "円弧含有";
  if (ent.entity_type == "CIRCLE" || ent.entity_type == "ARC") return "円弧含有";
  return "直線のみ";
}

bool _polygon_self_intersects(std::span<const PointF> pts) {
  const std::size_t n = pts.size();
  // In a triangle all edges are neighbours, so nothing could cross. The outline closes itself: the
  // last edge runs from point n − 1 back to point 0.
  if (n < 4) return false;
  // Two edges can only cross where their boxes meet, so edges are swept in
  // order of their left end and compared with the ones still open.
  struct Edge {
    double x0, x1, y0, y1;
    std::size_t i;
  };
  std::vector<Edge> edges(n);
  std::vector<std::size_t> order;
  order.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % n];
    edges[i] = {std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), i};
    // An edge with a NaN coordinate crosses nothing (every side test of it
    // is false), and a NaN key would break the ordering the sort needs.
    if (!std::isnan(a.x) && !std::isnan(a.y) && !std::isnan(b.x) && !std::isnan(b.y)) order.push_back(i);
  }
  std::sort(order.begin(), order.end(), [&](std::size_t l, std::size_t r) { return edges[l].x0 < edges[r].x0; });
  std::vector<std::size_t> open;
  for (std::size_t oi : order) {
    const Edge& e = edges[oi];
    // Edges arrive by ascending left end, so one that ends left of this edge cannot reach any
    // later edge either and may leave for good.
    std::erase_if(open, [&](std::size_t k) { return edges[k].x1 < e.x0; });
    for (std::size_t k : open) {
      const Edge& f = edges[k];
      if (f.y1 < e.y0 || e.y1 < f.y0) continue;
      // The sweep order is unrelated to the outline order; sorting the two indexes lets the
      // neighbour test look for j = i + 1 or the pair 0 and n − 1.
      const std::size_t i = std::min(e.i, f.i), j = std::max(e.i, f.i);
      if (j == i + 1 || (i == 0 && j == n - 1)) continue;  // neighbours share a vertex
      if (edges_cross(pts[i], pts[(i + 1) % n], pts[j], pts[(j + 1) % n])) return true;
    }
    open.push_back(oi);
  }
  return false;
}

double _rounding_area_bound_m2(std::span<const PointF> pts, int decimals, double sf) {
  const std::size_t n = pts.size();
  if (n < 3) return 0.0;
  if (sf == 0.0 || !std::isfinite(sf)) sf = 1.0;
  // Rounding moves a coordinate by at most half a unit of its last decimal, 0.0005 for three
  // decimals.
  const double delta = 0.5 * std::pow(10.0, -decimals);
  double s = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& prev = pts[(i + n - 1) % n];
    const PointF& next = pts[(i + 1) % n];
    s += std::fabs(prev.x - next.x) + std::fabs(next.y - prev.y);
  }
  // The first term is the linear effect of moving each vertex, whose weight is the distance
  // between its neighbours; the second covers products of two errors. A 1000 × 1000 square at
  // three decimals has s = 8000, so the bound is 0.00025 × 8000 + 4 × 0.0005² = 2.000001 mm², or
  // about 0.000002 m² at factor 1.
  const double bound = delta / 2 * s + static_cast<double>(n) * delta * delta;
  return bound * sf * sf / 1e6;
}

RecalcVerification _recalc_verification(const DrawingEntity& ent, double sf, int decimals, double tol) {
  RecalcVerification out;
  try {
    // A zero or non-finite factor is replaced by 1, as in the rounding bound, so both work in the
    // same scale.
    if (sf == 0.0 || !std::isfinite(sf)) sf = 1.0;
    const double sf2 = sf * sf;
    out.adopted_m2 = ent.area * sf2 / 1e6;
    out.shape_class = _classify_shape(ent);
    out.has_curve = out.shape_class == "円弧含有" || out.shape_class == "スプライン含有";
    // Must come after the adopted area and the curve flag, which the ring path reads from `out`.
    if (const auto rings = entity_ring_display(ent)) {
      ring_variant(*rings, out, sf2, sf, decimals, tol);
      return out;
    }
    const PointList u = simplify_collinear_points(ent.points);
    out.n_vertices = static_cast<int>(u.size());
    // This exit and the next leave the verdict empty and only explain themselves in the note.
    if (u.size() < 3) {
      out.note = "頂点不足";
      return out;
    }
    if (out.adopted_m2 <= 0) {
      out.note = "面積ゼロ";
      return out;
    }
    out.chord_m2 = area_m2(u, sf2);
    out.recalc_m2 = area_m2(printed(u, decimals), sf2);
    out.arc_corr_m2 = out.adopted_m2 - out.chord_m2;
    out.round_m2 = out.recalc_m2 - out.chord_m2;
    out.round_bound_m2 = _rounding_area_bound_m2(u, decimals, sf);
    out.self_intersect = _polygon_self_intersects(u);
    const std::string b = format_fixed(out.round_bound_m2, 6);
    if (out.self_intersect) {
      out.diff_m2 = out.recalc_m2 - out.adopted_m2;
      out.cause = "self_intersect";
      out.verdict = "× 要確認（自己交差）";
      out.note = "頂点列が自己交差しています（頂点の順序・入力座標を確認してください）";
      return out;
    }
    if (out.has_curve) {
      // As with rings, a curved figure is judged on rounding alone, because its chord area is
      // expected to differ from the stored one.
      out.diff_m2 = out.recalc_m2 - out.chord_m2;
      if (std::fabs(out.diff_m2) <= tol) {
        out.verdict = "◎ 弓形補正あり";
        out.note = "円弧/スプライン区間を弓形面積で補正（" + signed4(out.arc_corr_m2) + " m²／頂点の統合がある場合はその分を含む）";
      } else {
        out.cause = "rounding";
        out.verdict = "△ 差あり（座標の丸め）";
        out.note = "座標の丸めによる差 " + _recalc_signed6(out.round_m2) + " m² が許容差を超過（丸めの上限 ±" + b + " m²）";
      }
      return out;
    }
    const double v = out.chord_m2 - out.adopted_m2, r = out.round_m2;
    out.vertex_m2 = v;
    out.diff_m2 = out.recalc_m2 - out.adopted_m2;
    // The sum decides, so opposite parts may cancel: with a tolerance of 0.001, a vertex part of
    // +0.005 and a rounding part of -0.0045 still match.
    if (std::fabs(out.diff_m2) <= tol) {
      out.verdict = "◎ 一致";
      return out;
    }
    // When the sum is over the tolerance but neither part is, the larger one is named. With a
    // tolerance of 0.001, parts of 0.0007 and 0.0006 add up to 0.0013 and give "vertex"; a tie
    // goes to "vertex" as well.
    const bool big_r = std::fabs(r) > tol, big_v = std::fabs(v) > tol;
    std::string cause = big_r && big_v ? "both"
                        : big_v        ? "vertex"
                        : big_r        ? "rounding"
                        : std::fabs(v) >= std::fabs(r) ? "vertex"
                                                       : "rounding";
    // Merging of end points can explain a vertex difference only in a composed figure; in any
    // other the same gap has no known source.
    if ((cause == "vertex" || cause == "both") && !ent.is_composed) cause = "mismatch";
    out.cause = cause;
    const std::string sv = _recalc_signed6(v), sr = _recalc_signed6(r);
    if (cause == "both") {
      out.verdict = "△ 差あり（統合・補正＋丸め）";
      out.note = "頂点の統合・補正 " + sv + " m² と座標の丸め " + sr + " m² の両方が許容差を超過（丸めの上限 ±" + b + " m²）";
    } else if (cause == "vertex") {
      out.verdict = "△ 差あり（頂点の統合・補正）";
      out.note = "頂点の統合・補正による差 " + sv + " m² が主因（座標の丸めは " + sr + " m²・丸めの上限 ±" + b + " m²）";
    } else if (cause == "mismatch") {
      out.verdict = "△ 差あり（要確認）";
      out.note = "記載座標からの再計算が採用面積と " + sv + " m² 食い違います（座標の丸めでは説明できません・丸めの上限 ±" + b +
                 " m²）。この図形は端点統合を経ていないため、採用面積の由来をご確認ください";
    } else {
      out.verdict = "△ 差あり（座標の丸め）";
      out.note = "座標の丸めによる差 " + sr + " m² が主因（頂点の統合・補正は " + sv + " m²・丸めの上限 ±" + b + " m²）";
    }
  } catch (const std::exception& e) {
    // A standard exception becomes a note instead of reaching the caller, and the fields filled
    // before it keep their values.
    out.note = std::string("照合不能: ") + e.what();
  }
  return out;
}

RecalcSummary _recalc_summary(const std::vector<RecalcVerification>& rv_list) {
  RecalcSummary s;
  for (const RecalcVerification& r : rv_list) {
    ++s.total;
    const std::string& v = r.verdict;
    // Verdicts are recognised by how their text begins, so rewording them in the functions above
    // requires the same change here. An empty verdict counts towards the total only.
    if (v.starts_with("◎ 一致")) ++s.match;
    if (v.starts_with("◎ 弓形")) ++s.curve;
    if (v.starts_with("△")) {
      ++s.diff;
      if (r.cause == "vertex") ++s.diff_vertex;
      if (r.cause == "rounding") ++s.diff_round;
      if (r.cause == "both") ++s.diff_both;
      if (r.cause == "mismatch") ++s.diff_mismatch;
    }
    if (v.starts_with("×")) ++s.self_intersect;
  }
  // Carries every △ result whatever its cause; diff_round is the count limited to the rounding
  // cause.
  s.rounding = s.diff;
  return s;
}

}  // namespace korvane
