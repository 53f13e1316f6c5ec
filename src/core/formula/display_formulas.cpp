// Display forms of the calculation basis: the formula name at real size
// and the digit checks that allow a shortened formula only where the shown
// numbers reproduce the shown area.
#include "core/formula/formula_builder.h"

#include "core/figures/effective_vertices.h"
#include "core/format/number_format.h"

#include <cmath>
#include <functional>

namespace korvane {

namespace {

bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// The loop shared by the product, trapezoid and sector checks: for each
// number of length decimals, `value_at(d)` gives the shown lengths and the
// value they multiply out to; the first whose value, rounded by the list
// rounding `mode`, shows as the figure's area does wins.
using DisplayTry = std::function<std::pair<std::vector<std::string>, Decimal>(int)>;

std::optional<std::vector<std::string>> first_matching(double area_m2, int len_dp, int area_dp, int max_len_dp,
                                                       std::string_view mode, const DisplayTry& value_at) {
  try {
    const std::string target = format_area(area_m2, area_dp, mode);
    for (int d = len_dp; d <= max_len_dp; ++d) {
      auto [texts, value] = value_at(d);
      if (format_area(value.to_double(), area_dp, mode) == target) {
        texts.push_back(target);
        return texts;
      }
    }
  } catch (const std::exception&) {
    // A value that is no finite number has no display form.
  }
  return std::nullopt;
}

// Writing the test as !(v > 0) turns away zero and negative values alike.
bool all_positive_finite(std::initializer_list<double> values) {
  for (double v : values) {
    if (!std::isfinite(v) || !(v > 0)) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::string>> FormulaBuilder::_display_product(const std::vector<double>& factors,
                                                                         int divisor, double area_m2,
                                                                         std::string_view mode, int len_dp,
                                                                         int area_dp, int max_len_dp) {
  if (factors.empty() || !all_positive_finite({area_m2}) || divisor == 0) return std::nullopt;
  for (double f : factors) {
    if (!all_positive_finite({f})) return std::nullopt;
  }
  // Lengths are rounded half-up whatever `mode` is; the mode applies only to the area. The lambda
  // may capture by reference because first_matching calls it before returning and does not keep
  // it.
  return first_matching(area_m2, len_dp, area_dp, max_len_dp, mode, [&](int d) {
    std::vector<std::string> texts;
    Decimal product = Decimal::from_int(1);
    for (double f : factors) {
      const Decimal r = _round_half_up(f, d);
      texts.push_back(r.str());
      product = product * r;
    }
    // The divisor is applied once, after the product of the rounded factors, so halving a triangle
    // adds no rounding step to its base or height.
    return std::pair{texts, product / Decimal::from_int(divisor)};
  });
}

std::optional<std::vector<std::string>> FormulaBuilder::rectangle_display(double w_m, double h_m, double area_m2,
                                                                          std::string_view mode, int len_dp,
                                                                          int area_dp, int max_len_dp) {
  return _display_product({w_m, h_m}, 1, area_m2, mode, len_dp, area_dp, max_len_dp);
}

std::optional<std::vector<std::string>> FormulaBuilder::triangle_display(double base_m, double height_m,
                                                                         double area_m2, std::string_view mode,
                                                                         int len_dp, int area_dp, int max_len_dp) {
  return _display_product({base_m, height_m}, 2, area_m2, mode, len_dp, area_dp, max_len_dp);
}

std::optional<std::vector<std::string>> FormulaBuilder::trapezoid_display(double a_m, double b_m, double h_m,
                                                                          double area_m2, std::string_view mode,
                                                                          int len_dp, int area_dp, int max_len_dp) {
  if (!all_positive_finite({a_m, b_m, h_m, area_m2})) return std::nullopt;
  return first_matching(area_m2, len_dp, area_dp, max_len_dp, mode, [&](int d) {
    const Decimal a = _round_half_up(a_m, d), b = _round_half_up(b_m, d), h = _round_half_up(h_m, d);
    // Works from the three rounded lengths, as a reader would: 2.000, 3.000 and 1.500 give (2 + 3)
    // × 1.5 ÷ 2 = 3.75.
    return std::pair{std::vector<std::string>{a.str(), b.str(), h.str()}, (a + b) * h / Decimal::from_int(2)};
  });
}

std::optional<SectorDisplay> FormulaBuilder::sector_display(double r_m, double theta_deg, double area_m2,
                                                            std::string_view mode, int len_dp, int area_dp,
                                                            int max_len_dp) {
  if (!std::isfinite(theta_deg)) return std::nullopt;
  // Negative angles take the full-circle path as well, not just 0.
  const double theta = theta_deg > 0 ? theta_deg : 360.0;
  if (!all_positive_finite({r_m, area_m2})) return std::nullopt;
  std::string kind, angle;
  Decimal fraction;
  try {
    // Angles near a quarter turn snap to it, here anything strictly between 82° and 98°. The snap
    // is only a proposal, since the area check below must still agree: at 92° with radius 2 the
    // area is about 3.2114, but π × 2² ÷ 4 shows 3.1416, so nothing is returned. The degree form
    // is not tried after a snap.
    if (std::fabs(theta - 90) < 8) {
      kind = "1/4", angle = "90", fraction = Decimal::from_int(1) / Decimal::from_int(4);
    } else if (std::fabs(theta - 180) < 8) {
      kind = "1/2", angle = "180", fraction = Decimal::from_int(1) / Decimal::from_int(2);
    } else if (std::fabs(theta - 270) < 8) {
      kind = "3/4", angle = "270", fraction = Decimal::from_int(3) / Decimal::from_int(4);
    } else if (std::fabs(theta - 360) < 10) {
      kind = "full", angle = "360", fraction = Decimal::from_int(1);
    } else {
      // The fraction comes from the angle as shown, to one decimal, not from the raw angle. For
      // 45° the text is "45.0" and the fraction 0.125.
      const Decimal t1 = _round_half_up(theta, 1);
      kind = "deg", angle = t1.str(), fraction = t1 / Decimal::from_int(360);
    }
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Kept as a Decimal so that the whole product stays in decimal arithmetic until first_matching
  // formats it.
  static const Decimal pi = *Decimal::parse("3.141592653589793");
  std::string r_text;
  const auto texts = first_matching(area_m2, len_dp, area_dp, max_len_dp, mode, [&](int d) {
    const Decimal r = _round_half_up(r_m, d);
    return std::pair{std::vector<std::string>{r.str()}, pi * r * r * fraction};
  });
  if (!texts) return std::nullopt;
  // For a sector the matched texts are exactly two: the radius, then the area appended by
  // first_matching.
  return SectorDisplay{(*texts)[0], kind, angle, (*texts)[1]};
}

std::string FormulaBuilder::sector_expr(const SectorDisplay& sd) {
  const std::string base = "π × " + sd.r + "²";
  if (sd.kind == "1/4") return base + " ÷ 4";
  if (sd.kind == "1/2") return base + " ÷ 2";
  if (sd.kind == "3/4") return base + " × 3/4";
  if (sd.kind == "full") return base;
  return base + " × " + sd.theta + "/360";
}

// Compares texts, not lengths: 1.00001 and 0.99999 both read "1.000" at three decimals and count
// as 正方形.
std::string FormulaBuilder::rectangle_word(const std::vector<std::string>& shown) {
  return shown.size() >= 2 && shown[0] == shown[1] ? "正方形" : "長方形";
}

std::string FormulaBuilder::display_formula_name(const DrawingEntity& ent, double sf, std::string_view mode) {
  if (!ent.formula || ent.formula->formula_name.empty()) return ent.formula ? ent.formula->formula_name : "";
  const std::string& name = ent.formula->formula_name;
  // Names containing one of these words belong to methods that are not width by height, and they
  // return before any geometry is examined. "LINE×" does not match "LINE自動接続", so automatically
  // connected polygons continue to the rectangle check.
  for (std::string_view keep : {"混合", "ARC", "円", "ハッチ", "三斜", "ヘロン", "手動", "LINE×"}) {
    if (contains(name, keep)) return name;
  }
  PointList verts = simplify_collinear_points(ent.points);
  if (verts.size() < 3) verts = ent.points;
  // A closing copy of the first vertex would make a four-sided outline count as five and miss the
  // test below.
  if (verts.size() == 5 && std::fabs(verts.back().x - verts.front().x) <= 1e-9 &&
      std::fabs(verts.back().y - verts.front().y) <= 1e-9) {
    verts.pop_back();
  }
  if (verts.size() != 4) return name;
  if (!std::isfinite(sf) || sf == 0.0) sf = 1.0;
  for (PointF& p : verts) {
    p.x *= sf;
    p.y *= sf;
  }
  // Area grows with the square of the length factor: at sf = 0.5 the vertices halve and the area
  // becomes a quarter. Both must be scaled alike or rectangle_dims would reject every real
  // rectangle.
  const double area = ent.area * sf * sf;
  const bool rect_name = contains(name, "矩形") || contains(name, "長方形") || contains(name, "正方形");
  // The width-by-height formula is the method only where its sides as the
  // basis shows them give the area as every list shows it; elsewhere the
  // basis works the area out by coordinates, and so does this name.
  std::optional<std::vector<std::string>> shown;
  // The shape test runs in drawing units; the display check needs m and m², hence 1000 and 1e6.
  // `shown` stays empty when either one fails.
  if (const auto dims = rectangle_dims(verts, area)) shown = rectangle_display(dims->w / 1000.0, dims->h / 1000.0, area / 1e6, mode);
  if (shown) {
    const bool plain = name == "正方形" || name == "矩形面積公式（幅 x 高さ）";
    // A rectangle name with extra wording is kept whole; only the two plain names are chosen
    // afresh. A coordinate-method name that passes the check also becomes a width-by-height name.
    if (rect_name && !plain) return name;
    return rectangle_word(*shown) == "正方形" ? "正方形" : "矩形面積公式（幅 x 高さ）";
  }
  // A rectangle name whose sides do not reproduce the area falls back to the coordinate method,
  // with the wording for connected lines when the name or the entity says so.
  if (rect_name) {
    return contains(name, "LINE自動接続") || ent.is_composed ? "LINE自動接続ポリゴン（シューレース公式）"
                                                          : "ガウスの面積公式（シューレース公式）";
  }
  return name;
}

}  // namespace korvane
