// The calculation method of the output panel and the calculation-basis
// window: switching the figures' records to the chosen method before
// anything shows or exports them, the window over everything measured, and
// the workbook button's label.
#include "ui/window/main_window.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/manual_shape.h"
#include "core/formula/basis_panes.h"
#include "core/formula/calc_method.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/formula_dialog.h"
#include "ui/window/prompter.h"

#include <QComboBox>
#include <QPushButton>

namespace korvane {

const std::map<std::string, std::string> MainWindow::_EXCEL_METHOD_LABEL = {
    {"gauss", excel_method_label("gauss")},
    {"sansa", excel_method_label("sansa")},
    {"heron", excel_method_label("heron")},
};

void MainWindow::_apply_calc_method(const EntityList& targets) {
  apply_calc_method(targets, _calc_method().toStdString());
}

QString MainWindow::_excel_sheet_note(const QString& method) {
  return QString::fromStdString(excel_sheet_note(method.toStdString()));
}

// Does nothing before the button exists. Any exception is swallowed, and the button then keeps its
// former label.
void MainWindow::_update_excel_button_label() {
  try {
    if (!_btn_excel_export) return;
    // Uses find because the method's name may not be in the table; the label for an empty name
    // then stands in.
    const auto it = _EXCEL_METHOD_LABEL.find(_calc_method().toStdString());
    const std::string label = it != _EXCEL_METHOD_LABEL.end() ? it->second : excel_method_label("");
    _btn_excel_export->setText(QStringLiteral("📊   Excel出力（%1）").arg(QString::fromStdString(label)));
  } catch (...) {
  }
}

// Gathers what the window shows and opens it. In manual mode the figures are the selected ones
// with a positive area and a formula; in the other modes they are the ordered targets, switched to
// the chosen method first.
void MainWindow::_show_formula() {
  if (!_view) return;
  DrawingView& view = *_view;
  BasisPaneInput in;
  in.dp = AREA_DETAIL_DP;
  for (const auto& s : view._manual_shapes) {
    if (s && s->closed) in.manual_shapes.push_back(s);
  }
  in.dist_groups = real_size_distance_groups(view);
  // A perimeter already on the canvas wins. Otherwise the selected figures are added up, and
  // subtracted ones are left out rather than deducted: 4000 and 6000 with a subtracted 1000 give
  // 10000.
  if (view._lbl_perimeter_mm) {
    in.perim_mm = *view._lbl_perimeter_mm;
  } else {
    for (const EntityPtr& e : _selected) {
      if (e && !e->subtract && !e->deleted) in.perim_mm += entity_perimeter_mm(*e);
    }
  }
  in.measure_groups = view._measure_groups;
  in.manual_groups = view._manual_groups;
  in.canvas = &view;
  in.rounding_mode = _list_rounding_mode();

  QString title;
  if (view.app_mode == AppMode::MANUAL) {
    for (const EntityPtr& e : _selected) {
      if (e && e->area > 0 && !e->deleted && e->formula) in.entities.push_back(e);
    }
    if (in.manual_shapes.empty() && in.entities.empty()) {
      prompter().information(this, QStringLiteral("計算根拠"),
                             QStringLiteral("確定済みの手動計測図形がありません。\n図形を閉じて確定してから表示してください。"));
      return;
    }
  } else {
    in.entities = _ordered_targets();
    try {
      _apply_calc_method(in.entities);
    } catch (...) {
      // The window opens with the records as they are.
    }
    // Outside manual mode, measured distances alone are enough to open the window; manual mode
    // requires a closed shape or a figure.
    if (in.entities.empty() && in.manual_shapes.empty() && view._dist_groups.empty()) {
      prompter().information(
          this, QStringLiteral("計算根拠"),
          QStringLiteral("計算対象がありません。\n\n・計測モードで図形を選択する\n・手動計測モードで図形を確定する\n・距離計測モードで距離を計測する\nのいずれかを行ってから再度開いてください。"));
      return;
    }
    if (_calc_method_combo && !_calc_method_combo->currentText().isEmpty()) {
      title = QStringLiteral("Korvane — 計算根拠（%1）").arg(_calc_method_combo->currentText());
    }
  }
  // The input is moved into the dialog and must not be read after this line. An empty title, as in
  // manual mode, leaves the dialog's own title in place.
  FormulaDialog dlg(std::move(in), _view, this);
  if (!title.isEmpty()) dlg.setWindowTitle(title);
  prompter().exec_dialog(dlg);
}

}  // namespace korvane
