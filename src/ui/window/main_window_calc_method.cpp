// The calculation method's effect on the outputs (MainWindow): switching the
// figures' calculation-basis records before a workbook, report or check is
// written, the workbook button's label and the completion note naming the
// method's sheets. The method is the output panel's choice (copied into the
// canvas's _calc_method); no area ever depends on it.
#include "core/formula/formula_builder.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"

#include <QPushButton>

#include <map>

namespace korvane {

void MainWindow::_apply_calc_method(const EntityList& targets) {
  const std::string method = _calc_method().toStdString();
  if (method != "sansa" && method != "heron") {
    for (const EntityPtr& e : targets) {
      if (!e) continue;
      if (e->_formula_gauss_orig) {
        e->formula = e->_formula_gauss_orig;
      } else if (e->formula && !e->formula->triangle_method.empty()) {
        // Measured without a record: back to none.
        e->formula = std::nullopt;
      }
    }
    return;
  }
  for (const EntityPtr& e : targets) {
    if (!e || e->points.size() < 3 || e->area <= 0.0) continue;
    if (e->entity_type == "CIRCLE" || e->entity_type == "HATCH") continue;
    if (e->formula && e->formula->formula_name.find("混合") != std::string::npos) continue;
    if (!e->_formula_gauss_orig && e->formula && e->formula->triangle_method.empty()) {
      e->_formula_gauss_orig = e->formula;
    }
    const PointList pts = e->points;
    e->formula = method == "sansa" ? FormulaBuilder::for_sansa(pts, e->area) : FormulaBuilder::for_heron(pts, e->area);
  }
}

void MainWindow::_update_excel_button_label() {
  if (!_btn_excel_export) return;
  static const std::map<std::string, QString> labels = {{"gauss", QStringLiteral("座標求積表付き")},
                                                       {"sansa", QStringLiteral("三斜求積表付き")},
                                                       {"heron", QStringLiteral("ヘロン求積表付き")}};
  const auto it = labels.find(_calc_method().toStdString());
  const QString label = it == labels.end() ? QStringLiteral("座標求積表付き") : it->second;
  _btn_excel_export->setText(QStringLiteral("📊   Excel出力（") + label + QStringLiteral("）"));
}

QString MainWindow::_excel_sheet_note(const QString& method) {
  if (method == QLatin1String("sansa")) {
    return QStringLiteral("「計算根拠 — 三斜求積法」シートに三角形ごとの内訳（三斜求積表）を、\n"
                          "「（参考）座標求積表」シートに座標求積表を含みます。");
  }
  if (method == QLatin1String("heron")) {
    return QStringLiteral("「計算根拠 — ヘロンの公式」シートに三角形ごとの内訳（3 辺と面積）を、\n"
                          "「（参考）座標求積表」シートに座標求積表を含みます。");
  }
  return QStringLiteral("「座標求積表」シートに求積表を含みます。");
}

}  // namespace korvane
