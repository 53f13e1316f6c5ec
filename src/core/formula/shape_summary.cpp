/*
 * Builds a figure's one-line shape text from the first source that yields one: a ready text, the
 * formula record, or the figure's own points. A record that gives no text, for instance because
 * its sides do not reproduce the area, falls through to the geometry. Both routes put rectangle
 * sides through the same display check, so printed sides agree with the area under the rounding
 * mode.
 */
#include "core/formula/shape_summary.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/effective_vertices.h"
#include "core/format/number_format.h"
#include "core/formula/basis_text.h"
#include "core/formula/formula_builder.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace korvane {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The value of the last parameter whose name contains `part` and reads as
// a number.
std::optional<double> last_param(const ParamList& params, std::string_view part) {
  std::optional<double> out;
  for (const auto& [name, value] : params) {
    if (!contains(name, part)) continue;
    if (auto v = param_number(value)) out = v;
  }
  return out;
}

std::string rectangle_text(const std::string& w, const std::string& h) {
  return FormulaBuilder::rectangle_word({w, h}) + "  " + w + "m × " + h + "m";
}

std::optional<std::string> from_record(const std::string& name, const ParamList& params,
                                       const DrawingEntity& ent, std::string_view mode, double sf) {
  if (contains(name, "矩形") || contains(name, "長方形") || contains(name, "正方形")) {
    auto w = last_param(params, "幅");
    auto h = last_param(params, "高さ");
    if (w && h && *w > 0 && *h > 0) {
      // Areas scale by sf squared and lengths by sf; the divisors turn mm² into m² and mm into m.
      double a = ent.area * sf * sf / 1'000'000.0;
      double w_m = *w * sf / 1000.0;
      double h_m = *h * sf / 1000.0;
      // With no positive area there is nothing to check the sides against, so they are shown as
      // recorded.
      if (a <= 0) return rectangle_text(format_fixed(w_m, 3), format_fixed(h_m, 3));
      // Recorded sides count only if their product matches the area. For 4000 × 3000 and sf 1 that
      // is 12 m², with a tolerance of 1.2e-6 m².
      if (std::abs(*w * sf * *h * sf / 1'000'000.0 - a) <= std::max(1e-7 * a, 1e-6)) {
        if (auto texts = FormulaBuilder::rectangle_display(w_m, h_m, a, mode)) return rectangle_text((*texts)[0], (*texts)[1]);
      }
    }
  }
  if (contains(name, "円の面積")) {
    for (const auto& [pname, value] : params) {
      if (!contains(pname, "半径")) continue;
      if (auto r = param_number(value)) return "円  半径" + format_fixed(*r * sf / 1000.0, 3) + "m";
    }
  }
  if (contains(name, "混合") || contains(name, "LINE×")) return "混合図形 (" + ent.entity_type + ")";
  return std::nullopt;
}

std::string from_geometry(const DrawingEntity& ent, std::string_view mode, double sf) {
  try {
    if (auto rings = entity_shape_ring_summary(ent)) return *rings;
  } catch (const std::exception&) {
    // An unreadable ring layout reads as a plain outline.
  }
  // Dropping collinear points first lets a rectangle with an extra click halfway along a side
  // still count as four corners.
  PointList eff = simplify_collinear_points(ent.points);
  if (eff.size() == 3) return "三角形";
  if (eff.size() == 4) {
    PointList scaled;
    scaled.reserve(4);
    for (const auto& p : eff) scaled.push_back(PointF{p.x * sf, p.y * sf});
    std::optional<double> area;
    if (ent.area > 0) area = ent.area * sf * sf;
    if (auto dims = FormulaBuilder::rectangle_dims(scaled, area)) {
      double a_m2 = (area ? *area : FormulaBuilder::polygon_area(scaled)) / 1'000'000.0;
      if (auto texts = FormulaBuilder::rectangle_display(dims->w / 1000.0, dims->h / 1000.0, a_m2, mode))
        return rectangle_text((*texts)[0], (*texts)[1]);
    }
    // Reached when the four corners form no rectangle, or when no sides could be displayed that
    // agree with the area.
    return "四角形";
  }
  if (eff.size() >= 5) return std::to_string(eff.size()) + "角形";
  return ent.entity_type;
}

}  // namespace

std::string _shape_summary(const FormulaRecord* f, const DrawingEntity& ent, std::string_view mode, double sf) {
  if (f) {
    if (auto text = from_record(f->formula_name, f->params, ent, mode, sf)) return *text;
  }
  return from_geometry(ent, mode, sf);
}

std::string _shape_summary(std::string_view text, const DrawingEntity& ent, std::string_view mode, double sf) {
  if (!text.empty()) return std::string(text);
  // The typed null selects the record overload, which then goes straight to the geometry.
  return _shape_summary(static_cast<const FormulaRecord*>(nullptr), ent, mode, sf);
}

}  // namespace korvane
