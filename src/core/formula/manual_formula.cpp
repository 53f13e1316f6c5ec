/*
 * Turns the text parameters of a traced shape's record back into numbers, scales them to metres
 * and prints a short formula whose shown figures give the shown area. _build_simple_lines walks
 * the shapes, asks _simplify_formula for the lines of each counted one and sums the areas as
 * printed. _simplify_formula tries the words in the record's name in a fixed order and falls back
 * to the coordinate-method line when a formula does not reproduce the area. Composite records pass
 * through composite_parts, composite_shown and composite_sum_text in that order. The parameter
 * names looked up here must match the texts the shape descriptions write, blanks included where
 * the whole name is compared.
 */
#include "core/formula/manual_formula.h"

#include "core/format/number_format.h"
#include "core/formula/basis_text.h"
#include "core/formula/formula_builder.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace korvane {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// The number of the parameter called exactly `name`; 0 when it is missing.
double exact_param(const ParamList& params, const std::string& name) {
  const std::string* v = param_find(params, name);
  // Missing and unreadable differ: a missing parameter gives 0, which the callers' `> 0` tests
  // turn into "this formula does not apply", while a value that is present but no number throws.
  if (!v) return 0.0;
  auto x = param_number(*v);
  if (!x) throw std::invalid_argument("計算根拠のパラメータ「" + name + "」が数値ではありません: " + *v);
  return *x;
}

// Scans in record order and passes over a matching name whose value does not read, so an
// unreadable entry does not hide a later good one.
std::optional<double> first_readable(const ParamList& params, std::string_view part, std::string_view stop = {}) {
  for (const auto& [name, value] : params) {
    if (!contains(name, part)) continue;
    if (auto v = param_number(value, stop)) return v;
  }
  return std::nullopt;
}

// A later readable match replaces an earlier one; an unreadable one leaves the number found so
// far.
std::optional<double> last_readable(const ParamList& params, std::string_view part) {
  std::optional<double> out;
  for (const auto& [name, value] : params) {
    if (!contains(name, part)) continue;
    if (auto v = param_number(value)) out = v;
  }
  return out;
}

// "手動計測 — 半円（r=500）" → "半円".
std::string shape_word(const std::string& name) {
  std::string head = name.substr(0, name.find("（"));
  const std::string dash = "—";
  // rfind takes the last dash, and the cut skips dash.size() bytes because the dash is longer than
  // one byte.
  if (auto pos = head.rfind(dash); pos != std::string::npos) head = head.substr(pos + dash.size());
  return trim(head);
}

std::string angle_word(const SectorDisplay& sd) {
  if (sd.kind == "1/4") return "90° (1/4 円)";
  if (sd.kind == "1/2") return "180° (半円)";
  if (sd.kind == "3/4") return "270° (3/4 円)";
  if (sd.kind == "full") return "360° (円)";
  return sd.theta + "°";
}

}  // namespace

// The name alone is not enough: a record with neither a positive straight part nor a readable arc
// part gives nothing, and the caller goes on to the polygon lines.
std::optional<CompositeParts> composite_parts(const FormulaRecord& f) {
  if (!contains(f.formula_name, "＋") && !contains(f.formula_name, "複合")) return std::nullopt;
  CompositeParts out;
  out.straight = last_readable(f.params, "[直線部] 面積").value_or(0.0);
  for (const auto& [pname, value] : f.params) {
    if (!contains(pname, "円弧区分面積")) continue;
    if (auto v = param_number(value)) out.arcs.push_back(*v);
  }
  if (!(out.straight > 0) && out.arcs.empty()) return std::nullopt;
  return out;
}

CompositeShown composite_shown(const CompositeParts& m2, double total_m2, int dp, std::string_view mode) {
  CompositeShown out;
  std::vector<double> exact;
  std::vector<Decimal*> shown;
  out.has_straight = m2.straight > 0;
  if (out.has_straight) {
    out.straight = area_decimal(m2.straight, dp, mode);
    exact.push_back(m2.straight);
    shown.push_back(&out.straight);
  }
  out.arcs.reserve(m2.arcs.size());
  for (double a : m2.arcs) out.arcs.push_back(area_decimal(a, dp, mode));
  // Pointers into out.arcs are taken after the last push_back, since growth of the vector would
  // move the elements they point at.
  for (std::size_t i = 0; i < m2.arcs.size(); ++i) {
    exact.push_back(m2.arcs[i]);
    shown.push_back(&out.arcs[i]);
  }
  out.total = area_decimal(total_m2, dp, mode);
  if (shown.empty()) return out;
  const Decimal step = *Decimal::parse("1e-" + std::to_string(std::max(dp, 0)));
  Decimal sum;
  for (const Decimal* d : shown) sum = sum + *d;
  Decimal gap = out.total - sum;
  // Only a rounding gap is closed: at most one unit per part.
  Decimal limit;
  for (std::size_t i = 0; i < shown.size(); ++i) limit = limit + step;
  // With two parts at 2 places the limit is 0.02; a gap of 0.03 means the parts do not belong to
  // this total, so they stay as rounded.
  if (gap > limit || -gap > limit) return out;
  std::vector<double> left(shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) left[i] = exact[i] - shown[i]->to_double();
  // Each round moves the gap one step towards zero. This ends because the parts and the total are
  // rounded to the same places, which makes the gap a whole number of steps.
  while (!gap.is_zero()) {
    const bool up = !gap.is_negative();
    std::size_t pick = 0;
    // The comparisons are strict, so equal remainders favour the earlier part.
    for (std::size_t i = 1; i < shown.size(); ++i) {
      if (up ? left[i] > left[pick] : left[i] < left[pick]) pick = i;
    }
    *shown[pick] = (up ? *shown[pick] + step : *shown[pick] - step).quantize(dp, DecimalRounding::Down);
    // The remainder moves with the shown value, so a further unit goes to whichever part is now
    // furthest off.
    left[pick] += up ? -step.to_double() : step.to_double();
    gap = up ? gap - step : gap + step;
  }
  return out;
}

std::string composite_sum_text(const CompositeShown& shown) {
  std::string sum;
  if (shown.has_straight) sum = shown.straight.str();
  for (const Decimal& a : shown.arcs) {
    // An arc that cuts into the polygon is taken off.
    if (sum.empty()) sum = a.str();
    else sum += a.is_negative() ? " − " + (-a).str() : " + " + a.str();
  }
  return sum;
}

std::vector<std::string> _simplify_formula(const ManualShape& shape, const FormulaRecord* f, std::string_view mode,
                                           const CanvasModel* view) {
  const int D = formula_display_dp();
  auto fmt = [D, mode](double x) { return format_area(x, D, mode); };
  const double s = view ? view->get_scale_factor_for_manual(shape) : 1.0;
  // The zone factor applies once to lengths and squared to areas: 12,000,000 square units are 12
  // m² at factor 1 and 48 m² at factor 2.
  const double A = shape.area * s * s / 1'000'000.0;
  auto len = [s](double v) { return v * s / 1000.0; };
  auto part_area = [s](double v) { return v * s * s / 1'000'000.0; };
  const std::string name = f ? f->formula_name : std::string();
  // A named empty list lets the conditional below yield a reference in both cases, without copying
  // the parameters.
  static const ParamList kNone;
  const ParamList& params = f ? f->params : kNone;
  const std::string coord_area = "面積 = " + fmt(A) + " m²  (座標法)";

  if (contains(name, "長方形") || contains(name, "正方形") || contains(name, "矩形")) {
    // The two blanks in this name are part of the key that _try_rectangle writes.
    const double w = exact_param(params, "幅  W");
    const double h = exact_param(params, "高さ H");
    if (w > 0 && h > 0) {
      const double wm = len(w), hm = len(h);
      // The slack is 1e-7 of the area but at least 1e-6 m², so 4 × 3 for an area of 11.9 m² goes
      // to the coordinate method.
      if (std::fabs(wm * hm - A) <= std::max(1e-7 * A, 1e-6)) {
        if (auto t = FormulaBuilder::rectangle_display(wm, hm, A, mode)) {
          return {"形状: " + FormulaBuilder::rectangle_word(*t), "幅  = " + (*t)[0] + " m", "高さ = " + (*t)[1] + " m",
                  "面積 = " + (*t)[0] + " × " + (*t)[1] + " = " + (*t)[2] + " m²"};
        }
      }
      return {"形状: 四角形（幅×高さの式が面積と一致しないため座標法で計算）", coord_area};
    }
  }
  if (contains(name, "三角形")) {
    const double b = exact_param(params, "底辺（最長辺）");
    const double h = exact_param(params, "高さ（2S/底辺）");
    if (b > 0 && h > 0) {
      if (auto t = FormulaBuilder::triangle_display(len(b), len(h), A, mode)) {
        return {"形状: 三角形", "底辺 = " + (*t)[0] + " m", "高さ = " + (*t)[1] + " m",
                "面積 = " + (*t)[0] + " × " + (*t)[1] + " ÷ 2 = " + (*t)[2] + " m²"};
      }
      return {"形状: 三角形（底辺×高さ÷2の式が面積と一致しないため座標法で計算）", coord_area};
    }
  }
  if (contains(name, "台形")) {
    const double a = exact_param(params, "上底 a");
    const double b = exact_param(params, "下底 b");
    const double h = exact_param(params, "高さ h");
    if (a > 0 && b > 0 && h > 0) {
      auto t = FormulaBuilder::trapezoid_display(len(a), len(b), len(h), A, mode, 3, D);
      if (!t) return {"形状: 台形（(上底+下底)×高さ÷2 の式が面積と一致しないため座標法で計算）", coord_area};
      return {"形状: 台形", "上底 = " + (*t)[0] + " m", "下底 = " + (*t)[1] + " m", "高さ = " + (*t)[2] + " m",
              "面積 = (" + (*t)[0] + " + " + (*t)[1] + ") × " + (*t)[2] + " ÷ 2 = " + (*t)[3] + " m²"};
    }
  }
  if (contains(name, "扇形") || contains(name, "円")) {
    const std::optional<double> r = first_readable(params, "半径");
    if (r && *r > 0) {
      const double theta = first_readable(params, "中心角", "°").value_or(0.0);
      const std::string word = shape_word(name);
      auto sd = FormulaBuilder::sector_display(len(*r), theta, A, mode, 3, D);
      if (!sd) return {"形状: " + word + "（円弧の式が面積と一致しないため座標法で計算）", coord_area};
      return {"形状: " + word, "半径 r = " + sd->r + " m", "角度 = " + angle_word(*sd),
              "面積 = " + FormulaBuilder::sector_expr(*sd) + " = " + sd->area + " m²"};
    }
  }
  std::vector<std::string> lines;
  if (contains(name, "＋") || contains(name, "複合")) {
    lines.push_back("形状: 複合図形");
    if (f) {
      if (std::optional<CompositeParts> parts = composite_parts(*f)) {
        // Parts are scaled to m² before they are rounded; s² is not negative, so an arc that cuts
        // in keeps its sign.
        CompositeParts m2{part_area(parts->straight), {}};
        for (double a : parts->arcs) m2.arcs.push_back(part_area(a));
        const CompositeShown shown = composite_shown(m2, A, D, mode);
        if (m2.straight > 0) lines.push_back("  直線部分 = " + shown.straight.str() + " m²");
        for (std::size_t i = 0; i < shown.arcs.size(); ++i) {
          lines.push_back("  弧部分" + std::to_string(i + 1) + " = " + shown.arcs[i].str() + " m²");
        }
        lines.push_back("面積 = " + composite_sum_text(shown) + " = " + shown.total.str() + " m²");
        return lines;
      }
    }
  }
  // A composite record without usable parts also arrives here, with its heading already in
  // `lines`.
  const std::string* nv = param_find(params, "頂点数");
  lines.push_back(nv && !nv->empty() ? "形状: " + *nv + "角形" : "形状: 多角形");
  if (auto perim = last_readable(params, "周長"); perim && *perim > 0) {
    lines.push_back("周長 = " + format_fixed(len(*perim), 3) + " m");
  }
  std::vector<std::string> sides;
  for (const auto& [pname, value] : params) {
    // Both words are needed: this picks "辺1の長さ" and leaves out an arc's "辺" entry, which holds
    // vertex names.
    if (!contains(pname, "辺") || !contains(pname, "長さ")) continue;
    if (auto v = param_number(value)) sides.push_back("  " + trim(pname) + " = " + format_fixed(len(*v), 3) + " m");
  }
  // The list is shown whole or not at all: eight sides are printed, nine are dropped.
  if (!sides.empty() && sides.size() <= 8) lines.insert(lines.end(), sides.begin(), sides.end());
  lines.push_back(coord_area);
  return lines;
}

std::vector<std::string> _build_simple_lines(const ManualShapeList& shapes, std::string_view mode,
                                             const CanvasModel* view) {
  const int D = formula_display_dp();
  auto fmt = [D, mode](double x) { return format_area(x, D, mode); };
  std::vector<std::string> lines;
  double total = 0.0;
  int included = 0;
  for (const auto& sp : shapes) {
    // Null entries and shapes marked subtract are passed over; the latter are not taken off the
    // total either.
    if (!sp || sp->subtract) continue;
    if (included == 0) lines.insert(lines.end(), {"■ 加算図形", ""});
    ++included;
    const double a = view ? view->get_manual_shape_area_m2(*sp) : sp->area / 1'000'000.0;
    // With digits cut at 2 places, two shapes of 1.239 m² total 2.46, not 2.47.
    total += _truncate_area(a, D, mode);  // the total is the sum of the rows shown
    lines.push_back("  [" + sp->label + "] " + repeat_text("━", 14));
    for (const std::string& l : _simplify_formula(*sp, sp->formula ? &*sp->formula : nullptr, mode, view)) {
      lines.push_back("    " + l);
    }
    lines.push_back("    面積 = " + fmt(a) + " m²");
    lines.emplace_back();
  }
  // With a single shape the subtotal would only repeat the total, so it is left out.
  if (included > 1) {
    lines.push_back("  加算 小計 = " + fmt(total) + " m²");
    lines.emplace_back();
  }
  lines.push_back(repeat_text("━", 40));
  lines.push_back(" 合計面積 = " + fmt(total) + " m²");
  lines.emplace_back();
  // One tsubo is 3.305785 m², so 33.05785 m² is 10 坪. The already rounded total is divided, not
  // the exact areas.
  lines.push_back(" " + fmt(total) + " m² ÷ 3.305785 = " + fmt(total / 3.305785) + " 坪");
  return lines;
}

}  // namespace korvane
