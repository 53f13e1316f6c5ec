// The output panel's project-information button: the four-tab dialog and
// what accepting it refreshes.
#include "ui/dialogs/project_info_dialog.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <QComboBox>

namespace korvane {

void MainWindow::_edit_project_info() {
  const OutputPanelController::Widgets& out = _output->widgets();
  const std::string key = out.preset_combo ? out.preset_combo->currentData().toString().toStdString() : std::string();
  const OutputPreset& preset = FormatPresetManager::get_preset(key);
  ProjectInfoDialog dialog(_project_info, preset, this);
  if (prompter().exec_dialog(dialog) != QDialog::Accepted) return;
  _project_info = dialog.result(_project_info);

  // The municipality's area rounding becomes the list rounding only while
  // the quantity standard leaves the rounding to the user: a locked
  // standard keeps its own mode, which its disabled combo shows.
  const bool free_rounding =
      !out.sekisan_std_combo || out.sekisan_std_combo->currentData().toString() == QLatin1String("manual");
  if (out.rounding_mode_combo && free_rounding) {
    const MunicipalPreset& m = FormatPresetManager::get_municipality(_project_info.municipality);
    const QString mode = QString::fromStdString(FormatPresetManager::list_rounding_mode_for(m.area_round_mode));
    const int i = out.rounding_mode_combo->findData(mode);
    if (i >= 0) out.rounding_mode_combo->setCurrentIndex(i);
  }
  _output->_update_project_summary();
  _update_combined_total();
  _update_status(QStringLiteral("案件情報を更新しました（プリセット: ") + QString::fromStdString(preset.name) +
                 QStringLiteral(" / 自治体: ") + QString::fromStdString(_project_info.municipality) +
                 QStringLiteral("）"));
}

}  // namespace korvane
