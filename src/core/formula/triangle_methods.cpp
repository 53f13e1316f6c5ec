// Triangle methods of the calculation basis and the triangle tables that
// every report prints unchanged.
#include "core/formula/formula_builder.h"

#include "core/format/number_format.h"
#include "core/checks/recalc_check.h"

#include <cmath>

namespace korvane {

namespace {

std::string fx(double x, int decimals) { return format_fixed(x, decimals); }

double dist(const PointF& a, const PointF& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// Twice the signed area of the triangle P1, v[k], v[k+1]; the sign gives its turning direction.
// For (0,0), (4,0), (4,3) it is 4×3 − 4×0 = 12, so the area is 6. The caller must keep k + 1 below
// the vertex count.
double fan_cross(const PointList& v, std::size_t k) {
  const PointF& p1 = v[0];
  const PointF& a = v[k];
  const PointF& b = v[k + 1];
  return (a.x - p1.x) * (b.y - p1.y) - (b.x - p1.x) * (a.y - p1.y);
}

// The stored points without a closing point within 0.01 of the first.
PointList distinct_vertices(std::span<const PointF> pts) {
  PointList v(pts.begin(), pts.end());
  // The minimum of four points keeps a plain triangle from being cut down to two.
  if (v.size() >= 4 && dist(v.back(), v.front()) < 0.01) v.pop_back();
  return v;
}

// Turns the 0-based fan index into 1-based labels: k = 1 gives P1-P2-P3.
std::string vertex_text(int k) {
  return "P1-P" + std::to_string(k + 1) + "-P" + std::to_string(k + 2);
}

// The lines shared by both records: the tail with the total check.
void finish_steps(FormulaRecord& rec, bool any_deducted, double area, double total) {
  if (any_deducted) rec.steps.push_back("       ※ 凹多角形のため一部三角形は控除（負）として符号付きで合算");
  const double d = std::fabs(area - total);
  // The floor of 1.0 avoids dividing by zero for an empty area. A gap of 120 mm² on 12,000,000 mm²
  // prints as 0.0010%.
  rec.steps.push_back("【検算】ガウス公式との差: " + fx(d, 4) + " mm² (" + fx(d / std::max(area, 1.0) * 100, 4) + "%)");
}

// Splits the outline into a fan of n − 2 triangles from P1 and adds their signed areas. In a
// concave outline, triangles reaching outside carry the opposite sign and cancel the excess. Fewer
// than three distinct points are handed to the polygon method instead.
FormulaRecord triangle_record(std::span<const PointF> pts, double area, const std::string& unit, bool heron) {
  const PointList v = distinct_vertices(pts);
  if (v.size() < 3) return FormulaBuilder::for_polygon(pts, area, unit);
  const std::size_t n = v.size();
  const double orient = FormulaBuilder::_shoelace(v) >= 0 ? 1.0 : -1.0;
  const std::string base_pt = "P1(" + fx(v[0].x, 3) + ", " + fx(v[0].y, 3) + ")";
  FormulaRecord rec;
  rec.params = {{"頂点数", std::to_string(n)}, {"三角形数", std::to_string(n - 2)}};
  rec.steps = {"【基点】" + base_pt,
               "【三角形分割】" + std::to_string(n - 2) + (heron ? "個の三角形に分割しヘロンの公式を適用" : "個の三角形に分割"),
               ""};
  double sum = 0;
  bool any_deducted = false;
  std::vector<std::string> sum_terms;
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const double c = fan_cross(v, k);
    double signed_area = 0;
    std::vector<std::string> lines;
    if (heron) {
      const double a = dist(v[k], v[k + 1]), b = dist(v[0], v[k + 1]), e = dist(v[0], v[k]);
      const double s = (a + b + e) / 2;
      // For a nearly flat triangle, floating-point error can push the product slightly below zero;
      // the clamp keeps the root from becoming NaN.
      const double t = std::sqrt(std::max(s * (s - a) * (s - b) * (s - e), 0.0));
      // Heron's formula yields only a magnitude, so the sign comes from the cross product. Without
      // it, outside triangles would be added instead of subtracted.
      signed_area = c >= 0 ? t : -t;
      const double am = a / 1000, bm = b / 1000, cm = e / 1000, sm = (am + bm + cm) / 2;
      lines = {"     a = " + fx(am, 4) + " m,  b = " + fx(bm, 4) + " m,  c = " + fx(cm, 4) + " m",
               "     s = (" + fx(am, 4) + "+" + fx(bm, 4) + "+" + fx(cm, 4) + ")/2 = " + fx(sm, 4) + " m",
               "     S = √(" + fx(sm, 4) + "×" + fx(sm - am, 4) + "×" + fx(sm - bm, 4) + "×" + fx(sm - cm, 4) + ")",
               "       = " + fx(signed_area / 1e6, 6) + " m²"};
    } else {
      const double base = dist(v[0], v[k]);
      // The cross product equals base × height, so dividing by the base gives the height. The tiny
      // floor covers a vertex that coincides with P1.
      const double height = std::fabs(c) / std::max(base, 1e-12);
      signed_area = c / 2;
      lines = {"     底辺 = " + fx(base / 1000, 4) + " m,  高さ = " + fx(height / 1000, 4) + " m",
               "     面積 = " + fx(signed_area / 1e6, 6) + " m²"};
    }
    // Deduction is judged against the outline's own direction. In a clockwise outline with
    // negative orientation, negative triangles are the normal ones and positive ones are deducted.
    const bool deducted = signed_area * orient < 0;
    any_deducted = any_deducted || deducted;
    sum += signed_area;
    sum_terms.push_back("(" + fx(signed_area / 1e6, 6) + ")");
    rec.steps.push_back("  △" + std::to_string(k) + ": " + vertex_text(static_cast<int>(k)) + " " +
                        (deducted ? "（控除：凹部）" : ""));
    rec.steps.insert(rec.steps.end(), lines.begin(), lines.end());
  }
  rec.steps.push_back("");
  if (heron) {
    rec.steps.push_back("【合計】S = " + fx(std::fabs(sum) / 1e6, 6) + " m²");
  } else {
    std::string joined;
    for (std::size_t i = 0; i < sum_terms.size(); ++i) joined += (i ? " + " : "") + sum_terms[i];
    rec.steps.push_back("【合計】S = " + joined);
    rec.steps.push_back("       = " + fx(std::fabs(sum) / 1e6, 6) + " m²");
  }
  // The sign of the sum depends only on drawing direction, so its absolute value is compared with
  // the given area.
  finish_steps(rec, any_deducted, area, std::fabs(sum));
  if (heron) {
    rec.formula_name = "ヘロンの公式（三辺から面積算出）";
    rec.formula_expr = "S = √(s(s-a)(s-b)(s-c)),  s=(a+b+c)/2";
    rec.params.emplace_back("計算方式", "ヘロンの公式（3辺の長さから面積）");
    rec.notes = "ヘロンの公式: 各三角形の3辺の長さから面積を求めて合計する。";
    rec.triangle_method = "heron";
  } else {
    rec.formula_name = "三斜求積法（三角形分割）";
    rec.formula_expr = "S = Σ(底辺 × 高さ ÷ 2)";
    rec.params.emplace_back("基点", base_pt);
    rec.notes = "三斜求積法: 第1頂点を基点として三角形に分割し、各三角形の 底辺×高さ÷2 を合計する。";
    rec.triangle_method = "sansa";
  }
  // triangle_breakdown rebuilds its table from these vertices and the method key. The result stays
  // the area passed in, not the triangle sum.
  rec.triangle_vertices = v;
  rec.result = area;
  rec.unit = unit;
  return rec;
}

}  // namespace

FormulaRecord FormulaBuilder::for_sansa(std::span<const PointF> pts, double area, const std::string& unit) {
  return triangle_record(pts, area, unit, false);
}

FormulaRecord FormulaBuilder::for_heron(std::span<const PointF> pts, double area, const std::string& unit) {
  return triangle_record(pts, area, unit, true);
}

std::string FormulaBuilder::_dec_signed(const Decimal& d, int dp) {
  const Decimal q = d.quantize(dp, DecimalRounding::HalfUp);
  if (d.is_zero()) return q.str();
  return q.format({.sign = true});
}

// The order of tests matters: a curve explains the gap before its size is considered, and a gap
// within tolerance counts as rounding before any vertex cause is looked at.
std::string FormulaBuilder::_adopted_gap_kind(const DrawingEntity* ent, double sf, double adopted_m2, double poly_m2) {
  const double gap = std::fabs(adopted_m2 - poly_m2);
  if (!std::isfinite(gap)) return "other";
  RecalcVerification rv;
  if (ent) rv = _recalc_verification(*ent, sf);
  if (rv.has_curve) return "arc";
  if (gap <= RECALC_AREA_TOL_M2) return "rounding";
  if (rv.cause == "vertex" || rv.cause == "both") return "vertex";
  return "other";
}

// Recomputes the fan as a printable table in which each row's area follows from the rounded
// dimensions shown, so a reader can redo it by hand. Returns nothing for an unknown method or
// fewer than three vertices.
std::optional<TriangleTable> FormulaBuilder::triangle_breakdown(const FormulaRecord& f, std::string_view mode,
                                                                double sf,
                                                                std::optional<double> adopted_m2,
                                                                const DrawingEntity* ent) {
  const auto label = TRI_METHOD_LABEL.find(f.triangle_method);
  if (label == TRI_METHOD_LABEL.end() || f.triangle_vertices.size() < 3) return std::nullopt;
  const bool heron = f.triangle_method == "heron";
  const PointList& v = f.triangle_vertices;
  const std::size_t n = v.size();
  TriangleTable t;
  t.method = f.triangle_method;
  t.title = label->second;
  t.n_vertices = static_cast<int>(n);
  t.n_triangles = static_cast<int>(n) - 2;
  // Above the vertex limit the caller gets the title and counts, but no rows or totals.
  if (n > static_cast<std::size_t>(TRI_MAX_VERTICES)) {
    t.omitted = true;
    return t;
  }
  try {
    // A zero or non-finite factor is treated as 1, which keeps the lengths at drawing size.
    if (sf == 0.0 || !std::isfinite(sf)) sf = 1.0;
    const double sf2 = sf * sf;
    double twice = 0;
    // The whole outline must be summed before the rows, because both the deduction sign and the
    // collinearity threshold depend on it.
    for (std::size_t k = 1; k + 1 < n; ++k) twice += fan_cross(v, k);
    const double orient = twice >= 0 ? 1.0 : -1.0;
    t.header = heron ? std::vector<std::string>{"△", "頂点", "a (m)", "b (m)", "c (m)", "s (m)", "面積 (m²)", "備考"}
                     : std::vector<std::string>{"△", "頂点", "底辺 (m)", "高さ (m)", "面積 (m²)", "備考"};
    t.total = *Decimal::parse("0.0000");
    bool any_zeroed = false, any_deducted = false;
    const Decimal two = Decimal::from_int(2);
    const DecimalRounding row_rounding = area_decimal_rounding(mode);
    const std::string word(area_rounding_word(mode));
    for (std::size_t k = 1; k + 1 < n; ++k) {
      const double c = fan_cross(v, k);
      const double true_area = std::fabs(c) * sf2 / 2 / 1e6;
      // The threshold is relative to the outline. For 12,000,000 square units, twice is 24,000,000
      // and a cross product up to 0.024 counts as collinear.
      const bool collinear = std::fabs(c) <= 1e-9 * std::max(std::fabs(twice), 1e-12);
      TriangleRow row;
      row.no = static_cast<int>(k);
      row.verts = vertex_text(static_cast<int>(k));
      bool zeroed = false;
      Decimal area;
      if (heron) {
        // Sides are scaled and rounded to 0.001 m before Heron's formula is applied, so the area
        // belongs to the printed lengths.
        const Decimal a = _round_half_up(dist(v[k], v[k + 1]) * sf / 1000, 3);
        const Decimal b = _round_half_up(dist(v[0], v[k + 1]) * sf / 1000, 3);
        const Decimal cc = _round_half_up(dist(v[0], v[k]) * sf / 1000, 3);
        const Decimal s = (a + b + cc) / two;
        const Decimal prod = s * (s - a) * (s - b) * (s - cc);
        // Rounded sides may no longer close into a triangle, making the product zero or negative;
        // the area is then 0. Sides 3, 5 and 4 give s = 6, a product of 36 and an area of 6.0000.
        area = prod > Decimal() ? prod.sqrt(50).quantize(4, row_rounding) : *Decimal::parse("0.0000");
        // Rounding can inflate a flat triangle. Collinear lengths 4.9996, 10.0002 and 5.0006 round
        // to 5.000, 10.000 and 5.001, which Heron's formula turns into about 0.35 m². The area
        // from unrounded coordinates exposes this, and the row is set to 0.
        if (!area.is_zero() && true_area < 0.00005) {
          area = *Decimal::parse("0.0000");
          zeroed = true;
        }
        row.nums = {a, b, cc, s};
      } else {
        const double base = dist(v[0], v[k]) * sf;
        // The cross product grows with sf² and the base with sf, so the height comes out scaled by
        // sf. A zero base gives zero height and a zero area.
        const double height = base > 0 ? std::fabs(c) * sf2 / base : 0.0;
        const Decimal bb = _round_half_up(base / 1000, 3);
        const Decimal hh = _round_half_up(height / 1000, 3);
        area = (bb * hh / two).quantize(4, row_rounding);
        row.nums = {bb, hh};
      }
      // A row that rounds to zero is not marked as deducted, since it takes nothing off the total.
      row.deduct = c * orient < 0 && !area.is_zero();
      row.area = row.deduct ? -area : area;
      // Adds the rounded, signed row areas, so the total matches the printed column and may differ
      // slightly from the area of the unrounded outline.
      t.total = t.total + row.area;
      // The zeroed case comes first because such a row may also be collinear, and its note
      // explains why the printed sides do not yield 0.
      if (zeroed) {
        row.note = "丸め前の面積が 0.00005 m² 未満のため 0";
      } else if (collinear && area.is_zero()) {
        row.note = "3頂点が一直線上（面積 0）";
      } else if (row.deduct) {
        row.note = "控除（凹部）";
      }
      any_zeroed = any_zeroed || zeroed;
      any_deducted = any_deducted || row.deduct;
      // Cells must follow the header order: number, vertices, dimensions, area, note. That makes
      // eight columns for Heron and six for base and height.
      row.cells = {std::to_string(row.no), row.verts};
      for (std::size_t i = 0; i < row.nums.size(); ++i) {
        // Half the sum of three 0.001 m values can need a fourth decimal: (3.001 + 4.000 + 5.000)
        // ÷ 2 = 6.0005.
        const bool is_s = heron && i == 3;
        row.cells.push_back(is_s ? row.nums[i].quantize(4, DecimalRounding::HalfUp).str() : row.nums[i].str());
      }
      row.cells.push_back(row.area.str());
      row.cells.push_back(row.note);
      t.rows.push_back(std::move(row));
    }
    t.total_s = t.total.str();
    for (std::size_t j = 0; j < n; ++j) {
      t.vertices.push_back({"P" + std::to_string(j + 1), _round_half_up(v[j].x * sf / 1000, 3).str(),
                            _round_half_up(v[j].y * sf / 1000, 3).str()});
    }
    const double poly_m2 = std::fabs(twice) * sf2 / 2 / 1e6;
    // Area from the unrounded vertices, rounded only once; it separates dimension rounding from
    // other differences below.
    t.exact = area_decimal(poly_m2, 4, mode);
    if (heron) {
      t.notes = {"a＝2番目と3番目の頂点の間、b＝P1 と3番目の頂点の間、c＝P1 と2番目の頂点の間、s＝(a＋b＋c)÷2。",
                 "表示の桁: 3辺は 0.001 m に四捨五入。各行の面積は、表示した a・b・c・s から √(s(s−a)(s−b)(s−c)) を求めて "
                 "0.0001 m² に" + word + "。合計は各行の和。",
                 "ヘロンの公式は、細長い三角形ほど3辺の丸めの影響が面積に大きく出ます。"};
      if (any_zeroed) {
        t.notes.push_back("丸め前の面積が 0.00005 m² 未満の三角形は、丸めた3辺から計算すると見かけの面積が出るため 0 とします（備考に表示）。");
      }
    } else {
      t.notes = {"底辺＝P1 と2番目の頂点を結ぶ辺。高さ＝3番目の頂点から底辺（またはその延長）までの距離。",
                 "表示の桁: 底辺・高さは 0.001 m に四捨五入。各行の面積は、表示した 底辺×高さ÷2 を 0.0001 m² に" + word +
                     "。合計は各行の和。"};
    }
    if (any_deducted) t.notes.push_back("控除＝図形の外にはみ出す三角形（凹部）。面積を負の値として合計から差し引く。");
    t.notes.push_back(
        "頂点番号はこの表の分割用（図形の頂点を記録順に P1, P2, … と付番し、座標は頂点の表のとおり）。座標求積表の頂点番号とは異なる場合があります。");
    if (adopted_m2) {
      t.has_adopted = true;
      t.adopted = area_decimal(*adopted_m2, 4, mode);
      t.adopted_s = t.adopted.str();
      // The difference splits exactly into two parts. With total 12.0003, exact 12.0001 and
      // adopted 12.0000, +0.0003 is +0.0002 from rounding the dimensions and +0.0001 from other
      // causes.
      t.diff = t.total - t.adopted;
      t.diff_round = t.total - t.exact;
      t.diff_other = t.exact - t.adopted;
      t.diff_s = _dec_signed(t.diff);
      t.diff_round_s = _dec_signed(t.diff_round);
      t.diff_other_s = _dec_signed(t.diff_other);
      t.notes.push_back("採用面積は座標求積法で計算した値です（計算根拠の方式を変えても面積の値は変わりません）。");
      const std::string what = heron ? "3辺" : "底辺・高さ";
      // When the outline's area equals the adopted one at four decimals, dimension rounding
      // explains the whole difference, and no note is added if that is zero too.
      if (t.diff_other.is_zero()) {
        if (!t.diff.is_zero()) t.notes.push_back("差は、" + what + "を 0.001 m に丸めて表示したことによるものです。");
      } else {
        // The cause is judged from the unrounded areas, because two nearly equal values can still
        // round to different fourth decimals.
        const std::string kind = _adopted_gap_kind(ent, sf, *adopted_m2, poly_m2);
        std::string ending;
        if (kind == "arc") {
          ending = "円弧・スプライン区間の弓形補正（採用面積には含まれ、この表は頂点を直線で結んで計算）によるものです。";
        } else if (kind == "vertex") {
          ending = "採用面積と頂点の出どころの違い（採用面積は端点統合前の線分の座標から、この表は端点統合後の頂点から計算）によるものです。";
        } else if (kind == "rounding") {
          ending = "採用面積と、この表の頂点から求めた面積（差 " + fx(std::fabs(*adopted_m2 - poly_m2) * 1e6, 2) +
                   " mm²）を、それぞれ 0.0001 m² の桁に丸めて表示したことによるものです。";
        } else {
          ending = "採用面積と、この表の頂点から求めた面積の差によるものです（差の原因は面積照合を参照）。";
        }
        t.notes.push_back("差 " + t.diff_s + " m² のうち、" + t.diff_round_s + " m² は" + what + "の丸め、" +
                          t.diff_other_s + " m² は" + ending);
      }
    }
  } catch (const std::exception&) {
    return std::nullopt;  // a non-finite coordinate: no table
  }
  return t;
}

}  // namespace korvane
