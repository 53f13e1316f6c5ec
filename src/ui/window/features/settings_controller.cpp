// The main settings store ("Tovenar", "Tovenar"): saved when the window
// closes, restored at the end of construction, keys in a fixed order.
#include "ui/window/features/settings_controller.h"

#include "core/format/output_presets.h"
#include "core/format/project_info_json.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/layers_controller.h"

#include "ui/dialogs/print_frame_dialog.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/window_services.h"

#include <QCheckBox>

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QMainWindow>
#include <QSlider>
#include <QSpinBox>

namespace korvane {

namespace {

// Rule A: a stored boolean as it is; any other value is true unless its
// text is "false" in any letter case.
bool rule_a(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  return v.toString().compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// Rule B: true only for true, "true", "True" and 1.
bool rule_b(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Double) {
    return v.toDouble() == 1.0;
  }
  const QString t = v.toString();
  return t == QLatin1String("true") || t == QLatin1String("True") || t == QLatin1String("1");
}

std::optional<int> as_int(const QVariant& v) {
  bool ok = false;
  const double d = v.toString().toDouble(&ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return static_cast<int>(d);
}

std::optional<double> as_real(const QVariant& v) {
  bool ok = false;
  const double d = v.toString().toDouble(&ok);
  if (!ok || !std::isfinite(d)) return std::nullopt;
  return d;
}

void set_combo_data(QComboBox* combo, const QVariant& stored, std::initializer_list<const char*> allowed = {}) {
  const QString key = stored.toString();
  if (allowed.size() > 0) {
    bool known = false;
    for (const char* a : allowed) known = known || key == QLatin1String(a);
    if (!known) return;
  }
  const int i = combo->findData(key);
  if (i >= 0) combo->setCurrentIndex(i);
}

}  // namespace

SettingsController::SettingsController(WindowServices& window, QMainWindow& frame, OutputPanelController& output,
                                       LayersController& layers, ExportsController& exports, ManualPanel& manual,
                                       DistancePanel& distance, Sources sources, Panels panels)
    : _window(window),
      _frame(frame),
      _output(output),
      _layers(layers),
      _exports(exports),
      _manual(manual),
      _distance(distance),
      _sources(std::move(sources)),
      _panels(std::move(panels)) {}

void SettingsController::_save_app_settings() {
  const DistancePanel::Widgets& dw = _distance.widgets();
  const MeasureSettingWidgets mw = _panels.measure_widgets();
  SettingsStore s(SettingsScope::Main);
  s.set_value(QStringLiteral("geometry"), _frame.saveGeometry());
  s.set_value(QStringLiteral("window_state"), _frame.saveState());
  s.set_value(QStringLiteral("label_font_size"), mw.label_size->value());
  s.set_value(QStringLiteral("label_decimals"), mw.label_decimals->value());
  s.set_value(QStringLiteral("label_vis_thr"), mw.label_visibility->value());
  s.set_value(QStringLiteral("vertex_marker_pct"), mw.vertex_marker->value());
  s.set_value(QStringLiteral("manual_dp"), _manual.widgets()._manual_dp_spin->value());
  s.set_value(QStringLiteral("dist_dp"), dw._dist_decimal_spin->value());
  s.set_value(QStringLiteral("dist_unit"), dw._dist_unit_combo->currentIndex());
  s.set_value(QStringLiteral("dist_label_mode"), dw._dist_lbl_mode->currentIndex());
  s.set_value(QStringLiteral("dist_font_size"), dw._dist_fs_spin->value());
  s.set_value(QStringLiteral("connect_tol"), mw.connect_tol->value());
  s.set_value(QStringLiteral("closure_tol"), mw.closure_tol->value());
  s.set_value(QStringLiteral("color_dim"), mw.dim_slider->value());
  s.set_value(QStringLiteral("preset_key"), _output.widgets().preset_combo->currentData());
  s.set_value(QStringLiteral("rounding_mode"), _output.widgets().rounding_mode_combo->currentData());
  s.set_value(QStringLiteral("sekisan_standard"), _output.widgets().sekisan_std_combo->currentData());
  s.set_value(QStringLiteral("show_area_labels"), mw.area_labels->isChecked());
  s.set_value(QStringLiteral("show_edge_labels"), mw.edge_labels->isChecked());
  s.set_value(QStringLiteral("show_figure_labels"), mw.figure_labels->isChecked());
  s.set_value(QStringLiteral("jww_read_hidden"), _layers.widgets().read_hidden_cb->isChecked());
  // "print_show_floor_info" only while the print-frame window is open, from its box.
  if (const PrintFrameDialog* frame = _exports.print_frame_dialog()) {
    s.set_value(QStringLiteral("print_show_floor_info"), frame->_chk_floor_info->isChecked());
  }
  s.set_value(QStringLiteral("project_info"),
              QString::fromStdString(project_info_to_json(_sources.project_info()).dump(-1, ' ', false)));
  if (!_last_dir.isEmpty()) s.set_value(QStringLiteral("last_dir"), _last_dir);
  s.sync();
}

void SettingsController::_restore_app_settings() {
  const DistancePanel::Widgets& dw = _distance.widgets();
  const MeasureSettingWidgets mw = _panels.measure_widgets();
  SettingsStore s(SettingsScope::Main);
  auto has = [&](const char* key) { return s.contains(QString::fromLatin1(key)); };
  auto get = [&](const char* key) { return s.value(QString::fromLatin1(key)); };

  if (has("geometry")) _frame.restoreGeometry(get("geometry").toByteArray());
  if (has("window_state")) _frame.restoreState(get("window_state").toByteArray());

  const std::pair<const char*, QSpinBox*> ints[] = {
      {"label_font_size", mw.label_size}, {"label_decimals", mw.label_decimals},
      {"label_vis_thr", mw.label_visibility}, {"vertex_marker_pct", mw.vertex_marker},
      {"manual_dp", _manual.widgets()._manual_dp_spin}, {"dist_dp", dw._dist_decimal_spin}};
  for (const auto& [key, box] : ints) {
    if (!has(key)) continue;
    if (auto v = as_int(get(key))) box->setValue(*v);
  }
  const std::pair<const char*, QComboBox*> indexes[] = {{"dist_unit", dw._dist_unit_combo},
                                                        {"dist_label_mode", dw._dist_lbl_mode}};
  for (const auto& [key, combo] : indexes) {
    if (!has(key)) continue;
    if (auto v = as_int(get(key)); v && *v >= 0 && *v < combo->count()) combo->setCurrentIndex(*v);
  }
  if (has("dist_font_size")) {
    if (auto v = as_int(get("dist_font_size"))) dw._dist_fs_spin->setValue(*v);
  }
  if (has("connect_tol")) {
    if (auto v = as_real(get("connect_tol"))) mw.connect_tol->setValue(*v > 0.3 ? 0.2 : *v);
  }
  if (has("closure_tol")) {
    if (auto v = as_real(get("closure_tol"))) {
      mw.closure_tol->setValue(*v);
      _window.window_canvas().CLOSURE_TOL = mw.closure_tol->value();
    }
  }
  if (has("color_dim")) {
    if (auto v = as_int(get("color_dim"))) mw.dim_slider->setValue(*v);
  }
  if (has("preset_key")) set_combo_data(_output.widgets().preset_combo, get("preset_key"));
  if (has("rounding_mode")) {
    set_combo_data(_output.widgets().rounding_mode_combo, get("rounding_mode"), {"truncate", "ceil", "round"});
  }
  if (has("sekisan_standard")) {
    set_combo_data(_output.widgets().sekisan_std_combo, get("sekisan_standard"), {"manual", "kenchiku", "mlit"});
    try {
      _output._on_sekisan_std_changed();
    } catch (...) {
    }
  }
  if (has("show_area_labels")) mw.area_labels->setChecked(rule_a(get("show_area_labels")));
  if (has("show_edge_labels")) mw.edge_labels->setChecked(rule_a(get("show_edge_labels")));
  if (has("show_figure_labels")) mw.figure_labels->setChecked(rule_a(get("show_figure_labels")));
  if (has("jww_read_hidden")) _layers.widgets().read_hidden_cb->setChecked(rule_b(get("jww_read_hidden")));
  _exports.set_print_floor_info(has("print_show_floor_info") ? rule_a(get("print_show_floor_info")) : true);
  if (has("project_info")) {
    try {
      const auto j = nlohmann::ordered_json::parse(get("project_info").toString().toStdString());
      if (j.is_object()) _sources.project_info() = project_info_from_json(j);
    } catch (...) {
      // Text that is no JSON map keeps the defaults.
    }
  }
  if (has("last_dir")) {
    const QString d = get("last_dir").toString();
    if (!d.isEmpty() && QFileInfo(d).isDir()) _last_dir = d;
  }
}

QString SettingsController::_default_dir(const QString& filename) const {
  QString folder;
  const QString drawing = _window.window_drawing_path();
  if (!_last_dir.isEmpty()) {
    folder = _last_dir;
  } else if (!drawing.isEmpty()) {
    folder = QFileInfo(drawing).absolutePath();
  } else {
    folder = QDir(QDir::homePath()).filePath(QStringLiteral("Desktop"));
  }
  return filename.isEmpty() ? folder : QDir(folder).filePath(filename);
}

void SettingsController::_update_last_dir(const QString& path) {
  if (path.isEmpty()) return;
  _last_dir = QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
}

}  // namespace korvane
