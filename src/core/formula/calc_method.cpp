/*
 * Supplies the wording for a calculation method and swaps figures' formula records in place. The
 * record held before the first triangle switch is saved once behind a flag, so methods can follow
 * each other in any order and the first one can still be restored.
 */
#include "core/formula/calc_method.h"

#include "core/formula/formula_builder.h"

namespace korvane {

std::string excel_method_label(std::string_view method) {
  if (method == "sansa") return "三斜求積表付き";
  if (method == "heron") return "ヘロン求積表付き";
  return "座標求積表付き";
}

std::string excel_sheet_note(std::string_view method) {
  if (method == "sansa") {
    return "「計算根拠 — 三斜求積法」シートに三角形ごとの内訳（三斜求積表）を、\n"
           "「（参考）座標求積表」シートに座標求積表を含みます。";
  }
  if (method == "heron") {
    return "「計算根拠 — ヘロンの公式」シートに三角形ごとの内訳（3 辺と面積）を、\n"
           "「（参考）座標求積表」シートに座標求積表を含みます。";
  }
  return "「座標求積表」シートに求積表を含みます。";
}

void apply_calc_method(const EntityList& targets, std::string_view method) {
  if (method.empty() || method == "gauss") {
    for (const EntityPtr& e : targets) {
      if (e && e->_formula_gauss_kept) e->formula = e->extra()._formula_gauss_orig;
    }
    return;
  }
  if (method != "sansa" && method != "heron") return;
  for (const EntityPtr& e : targets) {
    // Written as a negated comparison so that a NaN area is skipped too.
    if (!e || e->points.size() < 3 || !(e->area > 0)) continue;
    if (e->entity_type == "CIRCLE" || e->entity_type == "HATCH") continue;
    if (e->formula && e->formula->formula_name.find("混合") != std::string::npos) continue;
    // Going from sansa to heron must not save again, or the sansa record would replace the kept
    // one.
    if (!e->_formula_gauss_kept) {
      e->extra_mut()._formula_gauss_orig = e->formula;
      e->_formula_gauss_kept = true;
    }
    const PointList pts = e->points;
    e->formula = method == "sansa" ? FormulaBuilder::for_sansa(pts, e->area) : FormulaBuilder::for_heron(pts, e->area);
  }
}

}  // namespace korvane
