#include "ui/window/main_window.h"

#include "core/picking/plan_rooms.h"
#include "core/platform/app_version.h"
#include "core/platform/free_memory.h"
#include "core/platform/freeze_watchdog.h"
#include "io/platform/atomic_file.h"
#include "io/platform/user_folders.h"
#include "ui/app/app_icon.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/group_addons.h"
#include "ui/panels/edit_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/measure_groups.h"
#include "ui/panels/measure_panel.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/panels/text_panel.h"
#include "io/project/project_serializer.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/features/autosave_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/drawing_type_controller.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/boundary_controller.h"
#include "ui/window/features/compose_controller.h"
#include "ui/window/features/dim_snap_controller.h"
#include "ui/window/features/region_detect_controller.h"
#include "ui/window/features/replace_controller.h"
#include "ui/window/features/room_closer_controller.h"
#include "ui/window/features/guides_controller.h"
#include "ui/window/features/keys_controller.h"
#include "ui/window/features/layers_controller.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/features/measure_templates_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/settings_controller.h"
#include "ui/window/features/survey_import_controller.h"
#include "ui/window/features/tool_switches_controller.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/features/undo_controller.h"
#include "ui/window/features/unfold_controller.h"
#include "ui/window/free_memory_after_paint.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window_style.h"
#include "ui/window/prompter.h"
#include "ui/window/status_line.h"
#include "ui/app/single_instance.h"
#include "ui/tools/case_dialog.h"
#include "ui/tools/drawing_compare_dialog.h"
#include "ui/tools/room_finish_dialog.h"
#include "ui/tools/symbol_count_dialog.h"

#include <QBuffer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QSpinBox>
#include <QPainter>
#include <QPolygonF>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QThread>
#include <QTextBrowser>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <set>

Q_LOGGING_CATEGORY(lcKorvane, "Korvane")

namespace korvane {

// ---- style sheet -----------------------------------------------------------------

const char* const SPINBOX_QSS =
    "QDoubleSpinBox, QSpinBox { background-color: #313244; color: #cdd6f4; border: 1px solid #45475a;"
    " border-radius: 4px; padding: 3px; padding-right: 2px; }"
    "QDoubleSpinBox::up-button, QSpinBox::up-button { subcontrol-origin: border;"
    " subcontrol-position: top right; width: 22px; background-color: #37475e;"
    " border-left: 1px solid #45475a; border-bottom: 1px solid #45475a; border-top-right-radius: 4px; }"
    "QDoubleSpinBox::down-button, QSpinBox::down-button { subcontrol-origin: border;"
    " subcontrol-position: bottom right; width: 22px; background-color: #37475e;"
    " border-left: 1px solid #45475a; border-bottom-right-radius: 4px; }"
    "QDoubleSpinBox::up-button:hover, QSpinBox::up-button:hover,"
    " QDoubleSpinBox::down-button:hover, QSpinBox::down-button:hover { background-color: #475a78; }"
    "QDoubleSpinBox::up-button:pressed, QSpinBox::up-button:pressed,"
    " QDoubleSpinBox::down-button:pressed, QSpinBox::down-button:pressed { background-color: #1abc9c; }";

QString _spinbox_arrow_qss() {
  try {
    // The user's own data folder, never a shared one: another user could
    // otherwise plant a link there that this write would follow.
    const QString folder = user_data_folder(QStringLiteral("ui"));
    if (folder.isEmpty()) return {};
    auto write = [&](const QString& name, const QPolygonF& tri) {
      QImage img(10, 8, QImage::Format_ARGB32);
      img.fill(Qt::transparent);
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(QStringLiteral("#cdd6f4")));
      p.drawPolygon(tri);
      p.end();
      const QString path = QDir(folder).filePath(name);
      QByteArray png;
      QBuffer buffer(&png);
      if (!buffer.open(QIODevice::WriteOnly) || !img.save(&buffer, "PNG")) return QString();
      // Written by replacing the name, not through whatever the name is.
      AtomicFileOptions options;
      options.sync = false;
      AtomicFile::write_bytes(QFile::encodeName(path).toStdString(), std::string_view(png.constData(), png.size()),
                              options);
      return QDir::fromNativeSeparators(path);
    };
    const QString up = write(QStringLiteral("spin_up.png"), QPolygonF({{5, 1}, {9, 7}, {1, 7}}));
    const QString dn = write(QStringLiteral("spin_dn.png"), QPolygonF({{1, 1}, {9, 1}, {5, 7}}));
    if (up.isEmpty() || dn.isEmpty()) return {};
    return QStringLiteral(
               "QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(%1); width: 10px; height: 8px; }"
               "QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(%2); width: 10px; height: 8px; }")
        .arg(up, dn);
  } catch (...) {
    return {};
  }
}

QString main_window_style_sheet() {
  return QStringLiteral(
             "QMainWindow, QWidget { background-color: #1e1e2e; color: #cdd6f4; }"
             "QToolBar { background-color: #181825; border-bottom: 1px solid #313244; spacing: 2px; }"
             "QToolBar QToolButton { color: #cdd6f4; padding: 4px 8px; border-radius: 4px; }"
             "QToolBar QToolButton:checked { background-color: #4ECDC4; color: #1e1e2e; font-weight: bold; }"
             "QToolBar QToolButton:hover { background-color: #313244; }"
             // The toolbar's own overflow button at its right end (a narrow window):
             // a framed button that stands out on the dark bar.
             "QToolBar QToolButton#qt_toolbar_ext_button { background-color: #313244; border: 1px solid #4ECDC4;"
             " border-radius: 3px; padding: 0px; margin-right: 2px; }"
             "QToolBar QToolButton#qt_toolbar_ext_button:hover { background-color: #45475a; }"
             "QTableWidget { background-color: #181825; color: #cdd6f4; gridline-color: #313244;"
             " border: 1px solid #313244; }"
             "QTableWidget::item:selected { background-color: #4ECDC4; color: #1e1e2e; }"
             "QHeaderView::section { background-color: #313244; color: #4ECDC4; padding: 4px;"
             " border: 1px solid #45475a; font-weight: bold; }"
             "QGroupBox { border: 1px solid #4ECDC4; border-radius: 6px; margin-top: 8px; padding-top: 12px;"
             " color: #4ECDC4; font-weight: bold; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #4ECDC4; }"
             "QLabel { color: #cdd6f4; }"
             "QPushButton { background-color: #4ECDC4; color: #1e1e2e; padding: 6px 12px; border-radius: 4px;"
             " font-weight: bold; border: none; }"
             "QPushButton:hover { background-color: #5ED5CD; }"
             "QPushButton:pressed { background-color: #3DBDB5; }"
             "QComboBox { background-color: #313244; color: #cdd6f4; border: 1px solid #45475a;"
             " border-radius: 4px; padding: 3px 8px; }"
             "QComboBox::drop-down { border: none; }"
             "QComboBox QAbstractItemView { background-color: #313244; color: #cdd6f4;"
             " selection-background-color: #4ECDC4; }"
             "QRadioButton { color: #cdd6f4; spacing: 6px; }"
             "QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px; }"
             "QRadioButton::indicator:checked { background-color: #4ECDC4; border: 2px solid #4ECDC4; }"
             "QRadioButton::indicator:unchecked { background-color: #313244; border: 2px solid #45475a; }"
             "QCheckBox { color: #cdd6f4; }"
             "QCheckBox::indicator:checked { background-color: #4ECDC4; border: 1px solid #4ECDC4; }"
             "QCheckBox::indicator:unchecked { background-color: #313244; border: 1px solid #45475a; }") +
         QString::fromLatin1(SPINBOX_QSS) + _spinbox_arrow_qss() +
         QStringLiteral(
             "QStatusBar { background-color: #181825; color: #a6adc8; border-top: 1px solid #313244; }"
             "QScrollBar:vertical { background-color: #181825; width: 10px; }"
             "QScrollBar::handle:vertical { background-color: #45475a; border-radius: 5px; min-height: 20px; }"
             "QSplitter::handle { background-color: #313244; }"
             "QMenu { background-color: #313244; color: #cdd6f4; border: 1px solid #45475a; }"
             "QMenu::item:selected { background-color: #4ECDC4; color: #1e1e2e; }"
             "QTextEdit { background-color: #181825; color: #cdd6f4; border: 1px solid #313244; }");
}

// ---- construction -------------------------------------------------------------------

MainWindow::MainWindow() : QMainWindow(nullptr) {
  qRegisterMetaType<std::function<void()>>();
  setWindowTitle(QStringLiteral("Korvane  v") + QString::fromLatin1(APP_VERSION));
  resize(1400, 850);
  setAcceptDrops(true);
  if (const QIcon icon = _get_app_icon(); !icon.isNull()) setWindowIcon(icon);
  setStyleSheet(main_window_style_sheet());
  _build_controllers();
  _build_ui();
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    resize(_initial_window_size(size(), _toolbar_full_width(), screen->availableGeometry()));
  _settings->_restore_app_settings();
  _view->installEventFilter(this);
  // Loads, classifications and the painting threads leave freed working
  // memory behind; it goes back to the system once the canvas rests.
  map_large_blocks_apart();
  new FreeMemoryAfterPaint(_view, 3000);
}

void MainWindow::_build_controllers() {
  // A timed status text, skipped before the status line is made.
  auto timed_status = [this](const QString& text, int timeout_ms) {
    if (_status_line) canvas_status_message(text, timeout_ms);
  };

  OutputPanelController::Sources output_sources;
  output_sources.project_info = [this]() -> const ProjectInfo& { return _project_info; };
  output_sources.refresh_tables = [this] { _refresh_tables_for_rounding_v614(); };
  output_sources.edit_project_info = [this] { _project->_edit_project_info(); };
  output_sources.show_message = [this](const QString& text) {
    if (statusBar()) statusBar()->showMessage(text);
  };
  _output = std::make_unique<OutputPanelController>(*this, std::move(output_sources));

  ExportsController::Sources export_sources;
  export_sources.ordered_targets = [this] { return _meas_table->_ordered_targets(); };
  export_sources.selected = [this]() -> const EntityList& { return _selected; };
  export_sources.list_rounding_mode = [this] { return _output->_list_rounding_mode(); };
  export_sources.combined_totals = [this] { return _combined->_combined_totals(); };
  export_sources.floor_summary = [this] { return _combined->_calc_floor_summary(); };
  export_sources.project_info = [this]() -> const ProjectInfo& { return _project_info; };
  export_sources.document = [this] { return _dxf_doc; };
  export_sources.encoding = [this] { return _dxf_encoding; };
  export_sources.loaded_by_repair = [this] { return _dxf_loaded_by_repair; };
  export_sources.edits_written = [this] { _undo->_edits_written_to_dxf(); };
  export_sources.distance_format = [this] {
    const DistancePanel::Widgets& dw = _distance->widgets();
    return std::pair<int, int>{dw._dist_unit_combo ? dw._dist_unit_combo->currentIndex() : 1,
                               dw._dist_decimal_spin ? dw._dist_decimal_spin->value() : 3};
  };
  export_sources.manual_format = [this] {
    const ManualPanel::Widgets& mw = _manual->widgets();
    return std::pair<int, int>{mw._manual_unit_combo ? mw._manual_unit_combo->currentIndex() : 1,
                               mw._manual_dp_spin ? mw._manual_dp_spin->value() : 4};
  };
  _exports = std::make_unique<ExportsController>(*this, *_output, std::move(export_sources));

  // The work as a project file naming the open drawing.
  auto write_project = [this](const QString& target) {
    std::optional<std::string> preset;
    if (const QComboBox* combo = _output->widgets().preset_combo; combo && !combo->currentData().toString().isEmpty()) {
      preset = combo->currentData().toString().toStdString();
    }
    ProjectSerializer::save(target.toStdString(), _dxf_path.toStdString(), _dxf_encoding.value_or(""), *_view,
                            _project_info, preset, false);
  };

  LearningController::Sources learning_sources;
  learning_sources.drawing_hash = [this] { return _dxf_hash; };
  learning_sources.counter_labels = [this] {
    return std::vector<QLabel*>{_measure->widgets()._meas_learn_label,
                                _manual ? _manual->widgets()._manual_learn_label : nullptr};
  };
  learning_sources.timed_status = timed_status;
  _learning = std::make_unique<LearningController>(*this, std::move(learning_sources));

  ScaleZonesController::Sources scale_sources;
  scale_sources.refresh_combined_total = [this] { _combined->_update_combined_total(); };
  scale_sources.refresh_measure_table = [this] { _meas_table->_update_table(_selected); };
  scale_sources.refresh_manual_and_distance_tables = [this] {
    if (_manual->widgets()._manual_table) _manual->_on_manual_changed(_view->_manual_shapes);
    if (_distance->widgets()._dist_table) _distance->_on_distance_changed(_view->_dist_groups);
  };
  _scale_zones = std::make_unique<ScaleZonesController>(*this, *_learning, std::move(scale_sources));

  SurveyImportController::Panels survey_panels;
  survey_panels.manual_group_combo = [this] { return _manual->widgets()._manual_grp_combo; };
  _survey = std::make_unique<SurveyImportController>(*this, std::move(survey_panels));

  _drawing_type = std::make_unique<DrawingTypeController>(*this);

  PurposeController::Panels purpose_panels;
  purpose_panels.measure_combo = [this] { return _measure->widgets()._meas_purpose_combo; };
  purpose_panels.manual_combo = [this] { return _manual ? _manual->widgets()._manual_purpose_combo : nullptr; };
  purpose_panels.nudge = [this] { return _measure->widgets()._purpose_nudge; };
  purpose_panels.nudge_label = [this] { return _measure->widgets()._purpose_nudge_label; };
  purpose_panels.ai_suggest_button = [this] { return _ai->widgets().suggest_btn; };
  purpose_panels.room_region_row = [this] { return _room_closer->widgets().region_row; };
  purpose_panels.sync_sash_unit = [this](const QString& purpose) { _measure->_sync_sash_unit_enabled(purpose); };
  purpose_panels.room_closer_enabled = [] { return RoomCloserController::_room_closer_enabled(); };
  purpose_panels.timed_status = timed_status;
  _purpose = std::make_unique<PurposeController>(*this, *_learning, std::move(purpose_panels));

  AiSuggestController::Sources ai_sources;
  ai_sources.check_loaded = [this] { return _exports->_check_loaded(); };
  ai_sources.drawing_hash = [this] { return _dxf_hash; };
  ai_sources.purge_huge_selections = [this] { return _drawing_open->_purge_huge_selections(); };
  ai_sources.room_closer_enabled = [] { return RoomCloserController::_room_closer_enabled(); };
  ai_sources.suggest_plan_rooms = [this] { _room_closer->_room_closer_suggest_impl(); };
  ai_sources.timed_status = [this](const QString& text, int timeout_ms) { canvas_status_message(text, timeout_ms); };
  _ai = std::make_unique<AiSuggestController>(*this, *_learning, *_purpose, std::move(ai_sources));

  // The window's copies of the canvas's list and of the measure selection,
  // and the tables that show that selection.
  auto window_entities = [this]() -> EntityList& { return _entities; };
  auto window_selection = [this]() -> EntityList& { return _selected; };
  auto refresh_tables = [this] {
    _meas_table->_update_table(_selected);
    _combined->_update_combined_total();
  };

  ComposeController::Sources compose_sources;
  compose_sources.window_entities = window_entities;
  compose_sources.window_selection = window_selection;
  compose_sources.refresh_tables = refresh_tables;
  compose_sources.reload_drawing = [this] { _drawing_open->_reload_dxf(); };
  compose_sources.snap_tolerance = [this] {
    const QDoubleSpinBox* spin = _edit->widgets()._snap_tol_spin;
    return spin ? spin->value() : 20.0;
  };
  _compose = std::make_unique<ComposeController>(*this, std::move(compose_sources));

  RoomCloserController::Sources room_sources;
  room_sources.check_loaded = [this] { return _exports->_check_loaded(); };
  room_sources.document = [this]() -> const dxf::Document* { return _dxf_doc.get(); };
  room_sources.plan_rooms_waited = [this] { return _compose->_plan_rooms_waited(); };
  room_sources.timed_status = [this](const QString& text, int timeout_ms) { canvas_status_message(text, timeout_ms); };
  _room_closer = std::make_unique<RoomCloserController>(*this, *_ai, std::move(room_sources));

  RegionDetectController::Sources region_sources;
  region_sources.window_entities = window_entities;
  region_sources.window_selection = window_selection;
  region_sources.refresh_tables = refresh_tables;
  _region_detect = std::make_unique<RegionDetectController>(*this, std::move(region_sources));

  BoundaryController::Sources boundary_sources;
  boundary_sources.sync_entities = [this] { _entities = _view->entities; };
  boundary_sources.switch_mode = [this](AppMode mode) { _switch_mode(mode); };
  boundary_sources.on_selection = [this](const EntityList& selected) { _meas_table->_on_selection(selected); };
  boundary_sources.update_undo_buttons = [this] { _undo->_update_all_undo_buttons(); };
  _boundary = std::make_unique<BoundaryController>(*this, std::move(boundary_sources));

  DimSnapController::Sources dim_snap_sources;
  dim_snap_sources.tool_status = [this](const QString& text) { _switches->_tool_status(text); };
  _dim_snap = std::make_unique<DimSnapController>(*this, std::move(dim_snap_sources));

  ReplaceController::Sources replace_sources;
  replace_sources.has_document = [this] { return _dxf_doc != nullptr; };
  replace_sources.drawing_bbox = [this] { return _drawing_open->_drawing_bbox(); };
  replace_sources.sync_panels = [this] { _project->_sync_ui_to_view(); };
  replace_sources.write_project = write_project;
  replace_sources.open_replacement_project = [this](const QString& path) { _project->_load_replacement_project(path); };
  _replace = std::make_unique<ReplaceController>(*this, std::move(replace_sources));

  AutosaveController::Sources autosave_sources;
  autosave_sources.has_document = [this] { return _dxf_doc != nullptr; };
  autosave_sources.unsaved = [this] { return _project_dirty; };
  autosave_sources.geometry_edits = [this] { return _drawing_open->_count_geometry_edits(); };
  autosave_sources.sync_panels = [this] { _project->_sync_ui_to_view(); };
  autosave_sources.write_project = write_project;
  autosave_sources.open_project = [this](const QString& path) { _project->_load_project(path); };
  autosave_sources.last_dir = [this] { return _last_dir; };
  _autosave = std::make_unique<AutosaveController>(*this, std::move(autosave_sources));

  LayersController::Sources layer_sources;
  layer_sources.last_jww_path = [this] { return _drawing_open->last_jww_path(); };
  layer_sources.load_jww = [this](const QString& path) { _drawing_open->_load_jww(path); };
  _layers = std::make_unique<LayersController>(*this, std::move(layer_sources));

  _unfold = std::make_unique<UnfoldController>(*this);

  DistancePanel::Sources distance_sources;
  distance_sources.new_aux_hl_button = [this] { return _switches->_new_aux_hl_button(); };
  distance_sources.write_dxf = [this] { _exports->_write_dxf(); };
  distance_sources.update_combined_total = [this] { _combined->_update_combined_total(); };
  distance_sources.label_font_size_changed = [this](int size) {
    QSpinBox* label_size = _measure->widgets()._lbl_size_spin;
    if (label_size && label_size->value() != size) {
      const QSignalBlocker block(label_size);
      label_size->setValue(size);
    }
  };
  _distance = std::make_unique<DistancePanel>(*this, *_unfold, std::move(distance_sources));

  ManualPanel::Sources manual_sources;
  manual_sources.new_aux_hl_button = [this] { return _switches->_new_aux_hl_button(); };
  manual_sources.wire_tool_toggles = [this] { _switches->_wire_manual_tool_toggles(); };
  manual_sources.import_survey_coords = [this] { _survey->_import_survey_coords(); };
  manual_sources.show_formula = [this] { _exports->_show_formula(); };
  manual_sources.measure_purpose_index = [this] {
    return _measure->widgets()._meas_purpose_combo
               ? std::max(0, _measure->widgets()._meas_purpose_combo->currentIndex())
               : -1;
  };
  manual_sources.manual_dp_changed = [this] { _measure->_on_manual_dp_changed(); };
  manual_sources.vertex_marker_spin = [this] { return _measure->widgets()._vtx_marker_spin; };
  manual_sources.update_label_settings = [this] { _measure->_update_label_settings(); };
  manual_sources.list_rounding_mode = [this] { return _output->_list_rounding_mode(); };
  manual_sources.update_combined_total = [this] { _combined->_update_combined_total(); };
  manual_sources.set_grp_thickness = [this] { _addons->_manual_set_grp_thickness(); };
  manual_sources.set_grp_slope = [this] { _addons->_manual_set_grp_slope(); };
  manual_sources.set_grp_repeat = [this] { _addons->_manual_set_grp_repeat(); };
  manual_sources.set_shape_thickness = [this](const std::shared_ptr<ManualShape>& shape) {
    _addons->_set_manual_shape_thickness(shape);
  };
  manual_sources.set_shape_slope = [this](const std::shared_ptr<ManualShape>& shape) {
    _addons->_set_manual_shape_slope(shape);
  };
  _manual = std::make_unique<ManualPanel>(*this, *_purpose, *_unfold, std::move(manual_sources));

  CombinedPanel::Sources combined_sources;
  combined_sources.selected = [this]() -> const EntityList& { return _selected; };
  combined_sources.project_info = [this]() -> const ProjectInfo& { return _project_info; };
  combined_sources.measure_unit_index = [this] {
    return _meas_table->widgets()._unit_combo ? _meas_table->widgets()._unit_combo->currentIndex() : -1;
  };
  _combined = std::make_unique<CombinedPanel>(*this, *_output, *_manual, std::move(combined_sources));

  _text = std::make_unique<TextPanel>(*this, *_exports);

  ToolSwitchesController::Panels switch_panels;
  switch_panels.measure_buttons = [this] {
    const MeasurePanel::Widgets& mp = _measure->widgets();
    return ToolSwitchesController::MeasureButtons{mp._btn_snap_toggle, mp._btn_rect_tool, mp._btn_rect_tile,
                                                  mp._btn_delete_mode, mp._btn_aux_hl};
  };
  switch_panels.status = [this](const QString& text) {
    if (_status_line) _update_status(text);
  };
  _switches = std::make_unique<ToolSwitchesController>(*this, *_manual, *_distance, std::move(switch_panels));

  GroupAddons::Sources addon_sources;
  addon_sources.refresh_measure_table = [this] { _meas_table->_update_table(_selected); };
  _addons = std::make_unique<GroupAddons>(*this, *_manual, std::move(addon_sources));

  auto canvas_selection = [this] { return _canvas_selection(); };
  auto update_combined_total = [this] { _combined->_update_combined_total(); };
  auto list_rounding_mode = [this] { return _output->_list_rounding_mode(); };
  MeasureTablePanel::Sources table_sources;
  table_sources.selection = window_selection;
  table_sources.canvas_selection = canvas_selection;
  table_sources.update_combined_total = update_combined_total;
  table_sources.update_undo_buttons = [this] { _undo->_update_meas_undo_buttons(); };
  table_sources.list_rounding_mode = list_rounding_mode;
  table_sources.enter_manual_mode_for = [this](const QString& what) { return canvas_enter_manual_mode_for(what); };
  _meas_table = std::make_unique<MeasureTablePanel>(*this, *_output, *_addons, std::move(table_sources));

  MeasureGroups::Sources group_sources;
  group_sources.selection = window_selection;
  group_sources.canvas_selection = canvas_selection;
  group_sources.update_combined_total = update_combined_total;
  group_sources.list_rounding_mode = list_rounding_mode;
  group_sources.floor_changed = [this](int floor) { _combined->_on_floor_changed(floor); };
  _meas_groups = std::make_unique<MeasureGroups>(*this, *_meas_table, *_addons, std::move(group_sources));

  MeasurePanel::Sources measure_sources;
  measure_sources.attach_undo_buttons = [this](QPushButton* undo, QPushButton* redo) {
    _undo->attach_measure_buttons(undo, redo);
  };
  measure_sources.rect_tool_toggled = [this](bool on) { _switches->_on_rect_tool_toggle(on); };
  measure_sources.rect_tile_toggled = [this](bool on) { _switches->_on_rect_tile_toggle(on); };
  measure_sources.delete_mode_toggled = [this](bool on) { _switches->_on_delete_mode_toggle(on); };
  measure_sources.stored_aux_highlights = [] { return ToolSwitchesController::_stored_aux_highlights(); };
  measure_sources.wire_tool_toggles = [this] { _switches->_wire_measure_tool_toggles(); };
  measure_sources.update_combined_total = update_combined_total;
  _measure = std::make_unique<MeasurePanel>(
      *this,
      MeasurePanel::Parts{*_purpose, *_boundary, *_ai, *_dim_snap, *_region_detect, *_room_closer, *_distance, *_manual,
                          *_meas_table, *_meas_groups},
      std::move(measure_sources));

  GuidesController::Sources guide_sources;
  guide_sources.bundled_learning_samples = [this] { return _learning->_get_bundled_learning_samples(); };
  guide_sources.learning_status_html = [this] { return _learning->_build_learning_status_html(); };
  guide_sources.show_learning_page = [this](QTextBrowser* page) { _learning->set_learning_status_view(page); };
  guide_sources.keymap = [this] { return _keys->keymap(); };
  KeysController::Sources key_sources;
  key_sources.actions = [this]() -> KeysController::ActionList {
    return {{"save_project", _act_save},       {"open_project", _act_open_project},
            {"open_drawing", _act_open_dxf},   {"replace_drawing", _act_replace_drawing},
            {"mode_measure", _act_measure},    {"mode_edit", _act_edit},
            {"mode_manual", _act_manual},      {"mode_text", _act_text},
            {"mode_distance", _act_distance},  {"show_formula", _act_formula},
            {"export_image", _act_export_img}, {"help", _act_help}};
  };
  _keys = std::make_unique<KeysController>(*this, std::move(key_sources));

  _guides = std::make_unique<GuidesController>(*this, std::move(guide_sources));

  MeasureTemplatesController::Panels template_panels;
  template_panels.combos = [this]() -> MeasureTemplatesController::Combos {
    const OutputPanelController::Widgets& out = _output->widgets();
    return {{"rounding_mode", out.rounding_mode_combo},
            {"sekisan_std", out.sekisan_std_combo},
            {"calc_method", out.calc_method_combo},
            {"preset_key", out.preset_combo},
            {"measure_purpose", _measure->widgets()._meas_purpose_combo}};
  };
  template_panels.unit_combos = [this]() -> MeasureTemplatesController::Combos {
    return {{"unit", _meas_table->widgets()._unit_combo}, {"manual_unit", _manual->widgets()._manual_unit_combo}};
  };
  template_panels.groups_replaced = [this] {
    _meas_groups->_rebuild_meas_grp_combo();
    _meas_groups->_meas_switch_grp(_view->_measure_cur_grp);
  };
  template_panels.standard_changed = [this] { _output->_on_sekisan_std_changed(); };
  template_panels.refresh_tables = [this] {
    _meas_table->_update_table(_selected);
    _manual->_on_manual_changed(_view->_manual_shapes);
    _combined->_update_combined_total();
  };
  _templates = std::make_unique<MeasureTemplatesController>(*this, std::move(template_panels));

  ToolWindowsController::Sources tool_sources;
  tool_sources.make_window = [this](const std::string& key) -> QDialog* {
    const ToolHost& host = _tool_windows->tool_host();
    if (key == "symbol") return new SymbolCountDialog(host);
    if (key == "room_finish") return new RoomFinishDialog(host);
    if (key == "compare") return new DrawingCompareDialog(host);
    return new CaseDialog(*this);
  };
  tool_sources.tool_host.window = this;
  tool_sources.tool_host.rounding_mode = [this] { return _output->_list_rounding_mode(); };
  tool_sources.tool_host.figures = [this]() -> const EntityList& { return _entities; };
  tool_sources.tool_host.document = [this]() -> const dxf::Document* { return _dxf_doc.get(); };
  tool_sources.has_document = [this] { return _dxf_doc != nullptr; };
  tool_sources.menu_button = [this]() -> QWidget* {
    return _toolbar && _act_tools ? _toolbar->widgetForAction(_act_tools) : nullptr;
  };
  _tool_windows = std::make_unique<ToolWindowsController>(*this, *_templates, std::move(tool_sources));

  // The measure panel's widgets that saved settings and projects bind.
  auto measure_widgets = [this] {
    const MeasurePanel::Widgets& mp = _measure->widgets();
    MeasureSettingWidgets w;
    w.label_size = mp._lbl_size_spin;
    w.label_decimals = mp._lbl_dp_spin;
    w.label_visibility = mp._lbl_vis_thr_spin;
    w.vertex_marker = mp._vtx_marker_spin;
    w.connect_tol = _edit->widgets()._tol_spin;
    w.closure_tol = _edit->widgets()._closure_tol_spin;
    w.dim_slider = mp._dim_slider;
    w.dim_label = mp._dim_label;
    w.area_labels = mp._chk_area_lbl;
    w.edge_labels = mp._chk_edge_lbl;
    w.figure_labels = mp._chk_fig_lbl;
    return w;
  };

  UndoController::Sources undo_sources;
  undo_sources.selection = window_selection;
  undo_sources.update_table = [this](const EntityList& figures) { _meas_table->_update_table(figures); };
  undo_sources.update_combined_total = [this] { _combined->_update_combined_total(); };
  undo_sources.timed_status = [this](const QString& text, int timeout_ms) { canvas_status_message(text, timeout_ms); };
  _undo = std::make_unique<UndoController>(*this, *_manual, *_distance, std::move(undo_sources));

  _edit = std::make_unique<EditPanel>(*this, *_boundary, *_compose, *_exports, *_undo);

  ProjectController::Sources project_sources;
  project_sources.selection = window_selection;
  project_sources.canvas_selection = [this] { return _canvas_selection(); };
  project_sources.encoding = [this] { return _dxf_encoding; };
  project_sources.project_info = [this]() -> ProjectInfo& { return _project_info; };
  project_sources.unsaved = [this] { return _project_dirty; };
  project_sources.set_unsaved = [this](bool unsaved) { _project_dirty = unsaved; };
  project_sources.load_drawing_file = [this](const QString& path) { return _drawing_open->_load_drawing_file(path); };
  project_sources.confirm_discard = [this](const QString& consequence) {
    return _drawing_open->_confirm_discard_measurements(consequence);
  };
  project_sources.purge_huge_selections = [this] { return _drawing_open->_purge_huge_selections(); };
  project_sources.edits_saved = [this] { _undo->_edits_saved_to_project(); };
  project_sources.update_undo_buttons = [this] { _undo->_update_all_undo_buttons(); };
  project_sources.reset_tool_switches = [this] { _switches->_reset_rect_tool_state(); };
  ProjectController::Panels project_panels;
  project_panels.measure_widgets = measure_widgets;
  project_panels.update_table = [this](const EntityList& figures) { _meas_table->_update_table(figures); };
  project_panels.update_combined_total = [this] { _combined->_update_combined_total(); };
  project_panels.rebuild_group_combo = [this] { _meas_groups->_rebuild_meas_grp_combo(); };
  _project = std::make_unique<ProjectController>(*this, *_output, *_scale_zones, *_tool_windows, *_manual, *_distance,
                                                 std::move(project_sources), std::move(project_panels));

  SettingsController::Sources settings_sources;
  settings_sources.project_info = [this]() -> ProjectInfo& { return _project_info; };
  settings_sources.last_dir = [this]() -> QString& { return _last_dir; };
  SettingsController::Panels settings_panels;
  settings_panels.measure_widgets = measure_widgets;
  _settings = std::make_unique<SettingsController>(*this, *this, *_output, *_layers, *_exports, *_manual, *_distance,
                                                   std::move(settings_sources), std::move(settings_panels));

  DrawingOpenController::Sources open_sources;
  open_sources.entities = window_entities;
  open_sources.selection = window_selection;
  open_sources.document = [this]() -> std::shared_ptr<dxf::Document>& { return _dxf_doc; };
  open_sources.drawing_path = [this]() -> QString& { return _dxf_path; };
  open_sources.encoding = [this]() -> std::optional<std::string>& { return _dxf_encoding; };
  open_sources.loaded_by_repair = [this]() -> bool& { return _dxf_loaded_by_repair; };
  open_sources.drawing_hash = [this]() -> QString& { return _dxf_hash; };
  open_sources.project_info = [this]() -> ProjectInfo& { return _project_info; };
  open_sources.set_unsaved = [this](bool unsaved) { _project_dirty = unsaved; };
  open_sources.connect_tol_spin = [this] { return _edit->widgets()._tol_spin; };
  open_sources.update_table = [this](const EntityList& figures) { _meas_table->_update_table(figures); };
  open_sources.reset_tool_switches = [this] { _switches->_reset_rect_tool_state(); };
  _drawing_open = std::make_unique<DrawingOpenController>(*this, *_project, *_scale_zones, *_layers, *_drawing_type,
                                                          *_learning, *_purpose, *_exports, *_tool_windows, *_compose,
                                                          *_undo, std::move(open_sources));
}

MainWindow::~MainWindow() {
  _drawing_type->_stop_drawing_type_detection();
  _compose->_stop_compose_worker();
  // The heartbeat stops before the watchdog it beats.
  if (_freeze_watchdog_timer) _freeze_watchdog_timer->stop();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!_autosave->_confirm_close()) {
    event->ignore();
    return;
  }
  try {
    _settings->_save_app_settings();
  } catch (...) {
    // A widget already gone must not keep the window open.
  }
  _compose->_stop_compose_worker();
  _drawing_type->_stop_drawing_type_detection();
  // The drawing decoded from a project's embedded copy goes with the window.
  _project->_drop_embedded_drawing_unless({});
  event->accept();
}

// ---- drops ---------------------------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  static const std::set<QString> accepted{QStringLiteral("dxf"), QStringLiteral("dwg"), QStringLiteral("jww"),
                                          QStringLiteral("dxfprj")};
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls()) {
    const QString local = url.toLocalFile();
    if (!local.isEmpty() && accepted.count(QFileInfo(local).suffix().toLower())) {
      event->acceptProposedAction();
      return;
    }
  }
}

void MainWindow::dropEvent(QDropEvent* event) {
  try {
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty()) return;
    const QString path = urls.front().toLocalFile();
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("dwg")) {
      _drawing_open->_load_dwg(path);
    } else if (ext == QLatin1String("jww")) {
      _drawing_open->_load_jww(path);
    } else if (ext == QLatin1String("dxf")) {
      _drawing_open->_load_dxf(path);
    } else if (ext == QLatin1String("dxfprj")) {
      _project->_load_project(path);
    }
  } catch (const std::exception& e) {
    qWarning("drop failed: %s", e.what());
  }
}

// ---- folders ------------------------------------------------------------------------

QString MainWindow::_default_dir(const QString& filename) const {
  QString folder;
  if (!_last_dir.isEmpty()) {
    folder = _last_dir;
  } else if (!_dxf_path.isEmpty()) {
    folder = QFileInfo(_dxf_path).absolutePath();
  } else {
    folder = QDir(QDir::homePath()).filePath(QStringLiteral("Desktop"));
  }
  return filename.isEmpty() ? folder : QDir(folder).filePath(filename);
}

int MainWindow::_toolbar_full_width() const {
  if (!_toolbar) return 0;
  const QLayout* lay = _toolbar->layout();
  const int spacing = lay ? std::max(0, lay->spacing()) : 0;
  const QMargins m = lay ? lay->contentsMargins() : QMargins();
  int width = m.left() + m.right() + 2 * _toolbar->style()->pixelMetric(QStyle::PM_ToolBarHandleExtent);
  for (QAction* a : _toolbar->actions()) {
    if (!a->isVisible()) continue;
    if (const QWidget* w = _toolbar->widgetForAction(a)) width += w->sizeHint().width() + spacing;
  }
  return width;
}

QSize MainWindow::_initial_window_size(QSize current, int toolbar_width, QRect available) {
  int w = std::max(current.width(), toolbar_width + 16);  // the window frame
  int h = current.height();
  if (available.isValid() && !available.isEmpty()) {
    w = std::min(w, available.width());
    h = std::min(h, available.height() - 32);  // the title bar
  }
  return QSize(w, std::max(h, 200));
}

void MainWindow::_update_last_dir(const QString& path) {
  if (path.isEmpty()) return;
  _last_dir = QFileInfo(QFileInfo(path).absoluteFilePath()).absolutePath();
}

void MainWindow::_update_status(const QString& msg) { _status_line->show_permanent(msg); }

void MainWindow::canvas_status_message(const QString& text, int timeout_ms) {
  _status_line->show_timed(text, timeout_ms);
}

// What the canvas's print image asks of the window: the floor areas and the
// label decimals.
std::optional<FloorSummary> MainWindow::canvas_floor_summary() const {
  if (!_view || !_measure->widgets()._lbl_dp_spin) return std::nullopt;
  return _combined->_calc_floor_summary();
}

std::optional<int> MainWindow::canvas_label_decimals() const {
  if (!_measure->widgets()._lbl_dp_spin) return std::nullopt;
  return _measure->widgets()._lbl_dp_spin->value();
}

// ---- GUI-thread hand-off ------------------------------------------------------------

void MainWindow::_post_to_main(std::function<void()> fn) { emit _mainThreadCall(fn); }

void MainWindow::_run_main_thread_call(const std::function<void()>& fn) {
  try {
    if (fn) fn();
  } catch (const std::exception& e) {
    qCWarning(lcKorvane, "posted task failed: %s", e.what());
  } catch (...) {
    qCWarning(lcKorvane, "posted task failed with an unknown error");
  }
}

}  // namespace korvane
