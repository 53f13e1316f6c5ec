// The print frame from the window's side: what the canvas's print image asks
// of the window (the floor areas and the label decimals) and the opener of
// the print-frame output window.
#include "ui/window/main_window.h"

#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/print_frame_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

namespace korvane {

std::optional<FloorSummary> MainWindow::canvas_floor_summary() const {
  if (!_view || !_lbl_dp_spin) return std::nullopt;
  return _calc_floor_summary();
}

std::optional<int> MainWindow::canvas_label_decimals() const {
  if (!_lbl_dp_spin) return std::nullopt;
  return _lbl_dp_spin->value();
}

void MainWindow::_show_print_frame_dialog(const QString& initial_fmt) {
  if (_pf_dialog && _pf_dialog->isVisible()) {
    _pf_dialog->raise();
    _pf_dialog->activateWindow();
    return;
  }
  if (!_view) return;
  PrintFrameServices services;
  services.default_path = [this](const QString& name) { return _default_dir(name); };
  services.drawing_path = [this] { return _dxf_path; };
  services.ordered_targets = [this] { return _ordered_targets(); };
  services.rounding_mode = [this] { return _list_rounding_mode(); };
  services.apply_calc_method = [this](const EntityList& figures) { _apply_calc_method(figures); };
  auto* dlg = new PrintFrameDialog(_view, this, initial_fmt == QStringLiteral("pdf") ? QStringLiteral("pdf")
                                                                                     : QStringLiteral("png"),
                                   std::move(services));
  dlg->_chk_floor_info->setChecked(_qs_print_floor_info);
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  _pf_dialog = dlg;
  connect(dlg, &QDialog::finished, this, [this, dlg] {
    if (_pf_dialog == dlg) _pf_dialog.clear();
  });
  dlg->show();
}

}  // namespace korvane
