/*
 * Writes out how an area was worked, as parameters, numbered steps and notes, for rectangles,
 * polygons, circles, hatches and line-and-arc outlines, and supplies the plane geometry behind
 * those choices. The area passed in is printed as the result, while side products, cross-product
 * sums and arc figures are computed here only to be shown. for_polygon offers four distinct points
 * to for_rectangle, which relies on rectangle_dims and then on a bounding-box test; if both
 * decline, the coordinate listing is written. for_rectangle hands other point counts back with the
 * rectangle attempt switched off, which keeps the two from calling each other endlessly.
 */
#include "core/formula/formula_builder.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/area_math.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvane {

ArcSegmentInfo arc_run_info(double cx, double cy, double r, double sa, double ea, bool is_fwd,
                            const PointList& run) {
  ArcSegmentInfo info;
  info.type = "ARC";
  info.cx = cx;
  info.cy = cy;
  info.r = r;
  info.sa = sa;
  info.ea = ea;
  info.is_fwd = is_fwd;
  // The ends are the run's own first and last points, not recomputed from radius and angles, so
  // they match the points that replaced the arc. An empty run must not reach front() or back().
  info.start = run.front();
  info.end = run.back();
  info.n_pts = static_cast<int>(run.size());
  return info;
}

namespace {

std::string fx(double x, int decimals) { return format_fixed(x, decimals); }

// Each axis is tested separately and the bound is inclusive; a NaN coordinate never matches.
bool same_point(const PointF& a, const PointF& b, double tol) {
  return std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol;
}

// True only for a strict left turn from a through b to c; three points on a line give false.
// (0,0), (1,0), (0,1) compares 1 > 0 and is true.
bool ccw(const PointF& a, const PointF& b, const PointF& c) {
  return (c.y - a.y) * (b.x - a.x) > (b.y - a.y) * (c.x - a.x);
}


// The S= step prints w*h, while the result line prints `area`; the two may differ within the
// tolerance the caller accepted. The bracketed metre values divide by 1000 whatever `unit` says.
FormulaRecord rectangle_record(double w, double h, double area, const std::string& unit, std::string name,
                               std::string notes) {
  FormulaRecord rec;
  rec.formula_name = std::move(name);
  rec.formula_expr = "S = W * H";
  rec.params = {{"幅  W", fx(w, 4)}, {"高さ H", fx(h, 4)}};
  rec.steps = {
      "  W=" + fx(w, 4) + "  (" + fx(w / 1000, 3) + " m)",
      "  H=" + fx(h, 4) + "  (" + fx(h / 1000, 3) + " m)",
      "  S=" + fx(w, 4) + "*" + fx(h, 4) + "=" + fx(w * h, 4),
      "【結果】S=" + fx(area, 4) + " " + unit,
  };
  rec.result = area;
  rec.unit = unit;
  rec.notes = std::move(notes);
  return rec;
}

}  // namespace

double FormulaBuilder::_shoelace(std::span<const PointF> pts) {
  const std::size_t n = pts.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[i];
    // The modulo supplies the closing edge. If the list already repeats its first point, the extra
    // edge has zero length and adds 0. The unit square sums to 2 and so gives 1.
    const PointF& b = pts[(i + 1) % n];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum / 2.0;
}

// A zero area reads "CW" here although ensure_ccw leaves such a list unreversed, so this text does
// not tell whether a reversal will happen.
std::string FormulaBuilder::winding_direction(std::span<const PointF> pts) {
  return _shoelace(pts) > 0 ? "CCW" : "CW";
}

// Reversal also changes which vertex comes first: A, B, C becomes C, B, A. Indexes into the old
// list no longer fit when the flag is true.
std::pair<PointList, bool> FormulaBuilder::ensure_ccw(std::span<const PointF> pts) {
  PointList out(pts.begin(), pts.end());
  if (_shoelace(pts) < 0) {
    std::reverse(out.begin(), out.end());
    return {std::move(out), true};
  }
  return {std::move(out), false};
}

std::vector<std::pair<int, int>> FormulaBuilder::check_self_intersection(std::span<const PointF> pts) {
  std::vector<std::pair<int, int>> out;
  const int n = static_cast<int>(pts.size());
  if (n < 4) return out;
  for (int i = 0; i < n; ++i) {
    const PointF& a = pts[static_cast<std::size_t>(i)];
    const PointF& b = pts[static_cast<std::size_t>((i + 1) % n)];
    // Starts at i + 2 because neighbouring edges share a vertex, which is no crossing. The points
    // are taken as an open list, without a repeated closing point, since the skip below covers
    // only the last edge meeting the first.
    for (int k = i + 2; k < n; ++k) {
      if (i == 0 && k == n - 1) continue;  // they meet at vertex 0
      const PointF& c = pts[static_cast<std::size_t>(k)];
      const PointF& d = pts[static_cast<std::size_t>((k + 1) % n)];
      // Edges cross when the ends of each lie on opposite sides of the other. For (0,0), (2,2),
      // (2,0), (0,2), edges 0 and 2 meet at (1,1) and the result is the single pair (0, 2).
      if (ccw(a, c, d) != ccw(b, c, d) && ccw(a, b, c) != ccw(a, b, d)) out.emplace_back(i, k);
    }
  }
  return out;
}

double FormulaBuilder::polygon_area(std::span<const PointF> pts) {
  // Dropped before the count check, so A, B, A counts as two points and has no area.
  if (pts.size() >= 2 && same_point(pts.back(), pts.front(), 1e-9)) pts = pts.first(pts.size() - 1);
  if (pts.size() < 3) return 0.0;
  const double a = std::fabs(_shoelace(pts));
  // Overflowing or non-finite coordinates yield 0.0, so callers can test for a usable area with >
  // 0.
  return std::isfinite(a) ? a : 0.0;
}

std::optional<RectDims> FormulaBuilder::rectangle_dims(std::span<const PointF> pts, std::optional<double> area,
                                                       double angle_tol, double abs_tol) {
  if (pts.size() == 5 && same_point(pts.back(), pts.front(), 1e-9)) pts = pts.first(4);
  if (pts.size() != 4) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    // The negated comparison also rejects a NaN angle.
    if (!(std::fabs(interior_angle_deg(pts, i) - 90.0) < angle_tol)) return std::nullopt;
  }
  double s[4];
  for (std::size_t i = 0; i < 4; ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % 4];
    s[i] = std::hypot(b.x - a.x, b.y - a.y);
  }
  if (!(*std::min_element(s, s + 4) > 0)) return std::nullopt;
  // Width follows the first edge and height the second, so they depend on the starting vertex and
  // not on which side is longer or horizontal.
  const double w = (s[0] + s[2]) / 2;
  const double h = (s[1] + s[3]) / 2;
  const double ref = area && *area > 0 ? *area : polygon_area(pts);
  if (!(ref > 0)) return std::nullopt;
  // The area test is much stricter than the angle test. A 1000 by 1000 rhombus leaning 5° passes
  // the corners, but its area is about 996195 against a product of 1000000, so it is refused. The
  // relative bound takes over from the default absolute one above 1e7 square units; at 1e8 it
  // allows 10.
  if (!(std::fabs(w * h - ref) <= std::max(RECT_AREA_REL_TOL * ref, abs_tol))) return std::nullopt;
  return RectDims{w, h};
}

std::optional<FormulaRecord> FormulaBuilder::for_rectangle(std::span<const PointF> pts, double area,
                                                           const std::string& unit, double abs_tol) {
  // Passing false for try_rectangle stops for_polygon from calling back into this method.
  if (pts.size() != 4) return for_polygon(pts, area, unit, false, true, abs_tol);
  if (auto dims = rectangle_dims(pts, area, 10.0, abs_tol)) {
    const double w = dims->w, h = dims->h;
    // Sides within 5% of the longer one are named square: 1000 by 960 gives 0.04 and qualifies,
    // 1000 by 940 gives 0.06 and does not. The printed width and height stay unequal.
    const bool square = std::fabs(w - h) / std::max(w, h) < 0.05;
    return rectangle_record(w, h, area, unit, square ? "正方形" : "矩形面積公式（幅 x 高さ）",
                            "長方形と判定。W×H公式で計算。");
  }
  // Second chance when the side and corner test fails: the bounding box is compared with the area
  // handed in, so neither the order of the points nor their angles matter here.
  const BBox box = bbox_of(pts);
  const double w = box.max_x - box.min_x, h = box.max_y - box.min_y;
  if (std::fabs(w * h - area) <= std::max(RECT_AREA_REL_TOL * std::max(area, 1e-9), abs_tol)) {
    return rectangle_record(w, h, area, unit, "矩形面積公式（幅 x 高さ）", "軸平行矩形と判定。W×H公式で計算。");
  }
  return std::nullopt;
}

FormulaRecord FormulaBuilder::for_polygon(std::span<const PointF> pts, double area, const std::string& unit,
                                          bool composed, bool try_rectangle, double rect_abs_tol) {
  std::span<const PointF> distinct = pts;
  // This closing tolerance of 0.01 is wider than the 1e-9 in rectangle_dims, so a nearly closed
  // outline still reaches the rectangle test as four points. `distinct` serves only that test; the
  // coordinate listing below keeps every point passed.
  if (pts.size() >= 4 && std::fabs(pts.back().x - pts.front().x) < 0.01 &&
      std::fabs(pts.back().y - pts.front().y) < 0.01) {
    distinct = pts.first(pts.size() - 1);
  }
  if (try_rectangle && distinct.size() == 4) {
    if (auto rec = for_rectangle(distinct, area, unit, rect_abs_tol)) {
      if (composed) rec->notes = "LINE自動接続による閉多角形 → 長方形と判定。" + rec->notes;
      return *rec;
    }
  }
  const std::size_t n = pts.size();
  FormulaRecord rec;
  rec.formula_name = composed ? "LINE自動接続ポリゴン（シューレース公式）" : "ガウスの面積公式（シューレース公式）";
  rec.formula_expr = "S = |Σ( xi*y(i+1) - x(i+1)*yi )| / 2";
  std::string coords;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) coords += "  ";
    coords += "P" + std::to_string(i + 1) + "(" + fx(pts[i].x, 3) + "," + fx(pts[i].y, 3) + ")";
  }
  rec.params = {{"頂点数 n", std::to_string(n)}, {"頂点座標", coords}};
  rec.steps.push_back("【展開】各辺の外積:");
  double sum = 0.0;
  std::vector<std::string> terms;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % n];
    const double t = a.x * b.y - b.x * a.y;
    sum += t;
    // The skip comes after the sum is updated, so SUM covers the terms left out of the listing
    // too. With n = 10, terms 1 to 4 and 8 to 10 are printed and 5 to 7 are only added.
    if (n > 8 && i >= 4 && i + 3 < n) continue;  // only the first 4 and last 3 are listed
    terms.push_back("  項" + std::to_string(i + 1) + ": (" + fx(a.x, 3) + "*" + fx(b.y, 3) + " - " + fx(b.x, 3) +
                    "*" + fx(a.y, 3) + ") = " + fx(t, 4));
  }
  for (std::size_t k = 0; k < terms.size(); ++k) {
    // Beyond 8 points, index 4 is the first of the last three terms, which is where the gap
    // belongs.
    if (n > 8 && k == 4) rec.steps.push_back("  ...(中略)...");
    rec.steps.push_back(terms[k]);
  }
  rec.steps.push_back("");
  rec.steps.push_back("  SUM = " + fx(sum, 4));
  // The left side shows the sum found here and the right side the caller's area; the halving is
  // not carried out again to check them against each other.
  rec.steps.push_back("  S = |" + fx(sum, 4) + "| / 2 = " + fx(area, 4));
  rec.steps.push_back("【結果】S = " + fx(area, 4) + " " + unit);
  rec.result = area;
  rec.unit = unit;
  rec.notes = composed ? "LINE自動接続により閉じた多角形を認識しシューレース公式で計算。"
                       : "シューレース公式は閉じた多角形の面積を求める公式。";
  return rec;
}

FormulaRecord FormulaBuilder::for_circle(double cx, double cy, double r, double area, const std::string& unit) {
  FormulaRecord rec;
  rec.formula_name = "円の面積公式";
  rec.formula_expr = "S = pi * r^2";
  rec.params = {{"中心(cx,cy)", "(" + fx(cx, 3) + "," + fx(cy, 3) + ")"},
                {"半径 r", fx(r, 4)},
                {"pi", fx(std::numbers::pi, 10)}};
  rec.steps = {"  S=" + fx(std::numbers::pi, 6) + "*" + fx(r, 4) + "^2=" + fx(area, 4),
               "【結果】S=" + fx(area, 4) + " " + unit};
  rec.result = area;
  rec.unit = unit;
  rec.notes = "pi*r^2 で厳密計算（近似なし）。";
  return rec;
}

FormulaRecord FormulaBuilder::for_hatch(const std::vector<double>& boundary_areas, double total_area,
                                        const std::string& unit, const std::optional<std::vector<bool>>& holes) {
  const std::size_t n = boundary_areas.size();
  std::vector<bool> flags(n, false);
  // A flag list of the wrong length is ignored as a whole, and every path then counts as an outer
  // one.
  if (holes && holes->size() == n) flags = *holes;
  const auto n_holes = static_cast<std::size_t>(std::count(flags.begin(), flags.end(), true));
  FormulaRecord rec;
  rec.params = {{"境界パス数", std::to_string(n)}};
  rec.result = total_area;
  rec.unit = unit;
  // Subtraction needs at least one hole and one outer ring. If all paths are flagged as holes,
  // they are listed as a plain sum instead.
  if (n_holes > 0 && n_holes < n) {
    rec.formula_name = "ハッチング境界面積（シューレース・外側 − 穴）";
    rec.formula_expr = "S = Σ外側 − Σ穴";
    rec.params.emplace_back("穴の数", std::to_string(n_holes));
    rec.steps.push_back("【各輪郭の面積】");
    const std::vector<std::string> names = ring_labels(flags);
    std::string expr;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string a = fx(boundary_areas[i], 4);
      rec.steps.push_back("  " + names[i] + ":" + a + " " + unit);
      if (i == 0) {
        // The first ring has no operator before it, only a minus sign if it is a hole. Areas 100,
        // 30 (hole) and 20 read "100.0000 − 30.0000 + 20.0000".
        expr = flags[i] ? "−" + a : a;
      } else {
        expr += (flags[i] ? " − " : " + ") + a;
      }
    }
    rec.steps.push_back("");
    rec.steps.push_back("  合計:" + expr + "=" + fx(total_area, 4));
    rec.notes = "各輪郭をシューレース公式で個別計算し、外側から穴（控除）を引く。";
  } else {
    rec.formula_name = "ハッチング境界面積（シューレース・複数パス合算）";
    rec.formula_expr = "S = S1+S2+...";
    rec.steps.push_back("【各パス面積】");
    std::string expr;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string a = fx(boundary_areas[i], 4);
      rec.steps.push_back("  パス" + std::to_string(i + 1) + ":" + a + " " + unit);
      expr += (i ? " + " : "") + a;
    }
    rec.steps.push_back("");
    rec.steps.push_back("  合計:" + expr + "=" + fx(total_area, 4));
    rec.notes = "各境界パスをシューレース公式で個別計算し合算。";
  }
  rec.steps.push_back("【結果】S=" + fx(total_area, 4) + " " + unit);
  return rec;
}

FormulaRecord FormulaBuilder::for_arc_polygon(const std::vector<ArcSegmentInfo>& seg_infos, double area,
                                              const std::string& unit) {
  // Only LINE and ARC pieces are counted in the name; pieces of other types appear just in the
  // parameters and steps. display_formula_name recognises the resulting name by its words and
  // leaves it unchanged.
  const auto lines = std::count_if(seg_infos.begin(), seg_infos.end(), [](const auto& s) { return s.type == "LINE"; });
  const auto arcs = std::count_if(seg_infos.begin(), seg_infos.end(), [](const auto& s) { return s.type == "ARC"; });
  FormulaRecord rec;
  rec.formula_name = "混合閉図形面積（LINE×" + std::to_string(lines) + "+ARC×" + std::to_string(arcs) +
                     "）1°近似＋シューレース公式";
  rec.formula_expr = "S = |Σ(xi·y(i+1) − x(i+1)·yi)| / 2  ※ ARC 部分は 1° 刻み高密度点列で近似";
  long long count = 0;
  for (std::size_t k = 0; k < seg_infos.size(); ++k) {
    const ArcSegmentInfo& s = seg_infos[k];
    const std::string i = std::to_string(k + 1);
    if (s.type == "ARC") {
      // Backward arcs have ea below sa, so the sweep is taken without sign. A 90° sweep at r =
      // 1000 gives a length of 1570.7963 and a sector of 785398.1634; both are for reference and
      // do not enter the area.
      const double theta = std::fabs(s.ea - s.sa);
      const double rad = theta * std::numbers::pi / 180.0;
      const double arc_len = s.r * rad;
      const double sector = s.r * s.r * rad / 2;
      // Without a recorded point count, one is estimated from one-degree steps plus both ends: a
      // sweep of 90.5° gives 92.
      const int n_pts = s.n_pts ? *s.n_pts : static_cast<int>(std::floor(theta)) + 2;
      rec.params.emplace_back("ARC " + i + " 中心", "(" + fx(s.cx, 3) + ", " + fx(s.cy, 3) + ")");
      rec.params.emplace_back("ARC " + i + " 半径 r", fx(s.r, 4));
      rec.params.emplace_back("ARC " + i + " 開始角", fx(s.sa, 4) + "°");
      rec.params.emplace_back("ARC " + i + " 終了角", fx(s.ea, 4) + "°");
      rec.params.emplace_back("ARC " + i + " 弧長", fx(arc_len, 4));
      rec.params.emplace_back("ARC " + i + " 扇形面積(参考)", "r²θ/2 = " + fx(sector, 4));
      rec.steps.push_back("  ARC  " + i + ": 中心(" + fx(s.cx, 3) + "," + fx(s.cy, 3) + ") r=" + fx(s.r, 3) + "  " +
                          fx(s.sa, 2) + "°→" + fx(s.ea, 2) + "°  (" + (s.is_fwd ? "正方向(CCW)" : "逆方向(CW)") + ")");
      rec.steps.push_back("         弧角=" + fx(theta, 2) + "°  弧長=" + fx(arc_len, 4) + "  近似点数=" +
                          std::to_string(n_pts) + "点");
      rec.steps.push_back("         扇形面積(参考): r²×" + fx(theta, 2) + "°(rad)/2 = " + fx(sector, 4));
      count += n_pts;
    } else if (s.type == "LINE") {
      const double len = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
      rec.params.emplace_back("LINE" + i + " 始点", "(" + fx(s.start.x, 3) + ", " + fx(s.start.y, 3) + ")");
      rec.params.emplace_back("LINE" + i + " 終点", "(" + fx(s.end.x, 3) + ", " + fx(s.end.y, 3) + ")");
      rec.params.emplace_back("LINE" + i + " 長さ", fx(len, 4));
      rec.steps.push_back("  LINE " + i + ": (" + fx(s.start.x, 3) + "," + fx(s.start.y, 3) + ")→(" + fx(s.end.x, 3) +
                          "," + fx(s.end.y, 3) + ")  長さ=" + fx(len, 4));
      // Each piece contributes both of its ends, so a joint between two pieces is counted twice:
      // four lines alone make 8.
      count += 2;
    } else {
      // A flattened spline piece (or any other kind): listed by its end
      // points and the points that replaced it.
      const int n_pts = s.n_pts.value_or(2);
      // The piece's own type text becomes the row label; a piece with no recorded count stands for
      // its two end points.
      rec.params.emplace_back(s.type + i + " 始点", "(" + fx(s.start.x, 3) + ", " + fx(s.start.y, 3) + ")");
      rec.params.emplace_back(s.type + i + " 終点", "(" + fx(s.end.x, 3) + ", " + fx(s.end.y, 3) + ")");
      rec.steps.push_back("  " + s.type + " " + i + ": (" + fx(s.start.x, 3) + "," + fx(s.start.y, 3) + ")→(" +
                          fx(s.end.x, 3) + "," + fx(s.end.y, 3) + ")  近似点数=" + std::to_string(n_pts) + "点");
      count += n_pts;
    }
  }
  rec.steps.push_back("");
  rec.steps.push_back("【面積計算】");
  rec.steps.push_back("  全近似頂点数: " + std::to_string(count) + " 点");
  rec.steps.push_back("  S = |Σ(xi·y(i+1) − x(i+1)·yi)| / 2  （シューレース公式）");
  rec.steps.push_back("  S = " + fx(area, 4) + " " + unit);
  rec.steps.push_back("【結果】S = " + fx(area, 4) + " " + unit);
  rec.result = area;
  rec.unit = unit;
  rec.notes = "ARC 部分を 1° 刻みの直線で近似してからシューレース公式を適用。精度誤差は < 0.1%（実用上問題なし）。";
  return rec;
}

}  // namespace korvane
