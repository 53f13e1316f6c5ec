/*
 * Creates the main window's controllers and panels, connects them and forwards window events and
 * service calls to them. The parts live in one shared WindowFeatures object; a part gets
 * references to parts built before it and callbacks for what is built later, which look the target
 * up when they run. The constructor therefore follows a strict order: controllers, user interface,
 * initial size, saved settings, event filter. Later, drops go to the loaders by file suffix,
 * Escape goes to the mode controller, and closing asks first, then saves settings and stops the
 * workers. The canvas and window service functions at the end are thin bridges that let the parts
 * reach each other through the window.
 */
#include "ui/window/main_window.h"

#include "core/picking/plan_rooms.h"
#include "core/platform/app_version.h"
#include "core/platform/free_memory.h"
#include "core/platform/freeze_watchdog.h"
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
#include "ui/window/features/mode_controller.h"
#include "ui/window/ollama_status.h"
#include "ui/window/window_features.h"
#include "ui/window/window_toolbar.h"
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
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QSpinBox>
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

namespace {

// Runs a task posted to the GUI thread; a failure is logged, never thrown
// into the event loop.
void run_main_thread_call(const std::function<void()>& fn) {
  try {
    // An empty function is skipped; calling it would throw std::bad_function_call.
    if (fn) fn();
  } catch (const std::exception& e) {
    qCWarning(lcKorvane, "posted task failed: %s", e.what());
  } catch (...) {
    qCWarning(lcKorvane, "posted task failed with an unknown error");
  }
}

}  // namespace

// ---- construction -------------------------------------------------------------------

WindowFeatures::WindowFeatures() = default;
// Defined here, where the headers of the parts are included, because a unique_ptr needs the
// complete type to delete its object. The parts are destroyed in reverse order of their
// declaration in WindowFeatures, not in reverse order of _build_controllers.
WindowFeatures::~WindowFeatures() = default;

// The canvas and the feature holder exist before the body runs, since the callbacks made in
// _build_controllers reach both. The constructor of a part must not use a callback that leads to a
// part not built yet.
MainWindow::MainWindow() : QMainWindow(nullptr), _view(new DrawingView), _f(std::make_unique<WindowFeatures>()) {
  // A queued connection stores a copy of its argument in an event, and for that Qt has to know the
  // function type.
  qRegisterMetaType<std::function<void()>>();
  // Emitting the signal from a worker thread only queues the task. It runs later, in the thread of
  // the window, which is why posted tasks may touch widgets. The queued type also defers tasks
  // that are posted from the GUI thread itself.
  connect(this, &MainWindow::_mainThreadCall, this, &run_main_thread_call, Qt::QueuedConnection);
  setWindowTitle(QStringLiteral("Korvane  v") + QString::fromLatin1(APP_VERSION));
  resize(1400, 850);
  setAcceptDrops(true);
  if (const QIcon icon = _get_app_icon(); !icon.isNull()) setWindowIcon(icon);
  setStyleSheet(main_window_style_sheet());
  // The controllers come before the widgets and before the status line, so callbacks that may run
  // this early check for the status line themselves.
  _build_controllers();
  _build_ui();
  // The size is worked out again here because the toolbar's full width is known only once the
  // interface is built. A window without a screen of its own uses the primary one; with no screen
  // at all the 1400 x 850 from above stays.
  if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
    resize(WindowToolbar::_initial_window_size(size(), _f->toolbar->_toolbar_full_width(), screen->availableGeometry()));
  // Restoring needs the finished widgets: the settings controller gets them through
  // measure_widgets, which returns the pointers as they are at the time of the call.
  _f->settings->_restore_app_settings();
  // The mode controller sees the canvas's events before the canvas does and can hold them back.
  _view->installEventFilter(_f->modes.get());
  // Loads, classifications and the painting threads leave freed working
  // memory behind; it goes back to the system once the canvas rests.
  map_large_blocks_apart();
  new FreeMemoryAfterPaint(_view, 3000);
}

// Order matters in this function. A part passed as *_f->name is dereferenced at once, so it must
// have been created further up; a part used inside a lambda may come later. The exports controller
// shows both: it takes the output controller by reference, but reads the measure table, created
// much further down, through callbacks. When two parts need each other, one direction has to be a
// callback.
void MainWindow::_build_controllers() {
  // A timed status text, skipped before the status line is made.
  auto timed_status = [this](const QString& text, int timeout_ms) {
    if (_f->status_line) canvas_status_message(text, timeout_ms);
  };

  _f->toolbar = std::make_unique<WindowToolbar>(*this);

  OutputPanelController::Sources output_sources;
  // The written return type makes this a reference to the live project info; without it the lambda
  // would return a copy.
  output_sources.project_info = [this]() -> const ProjectInfo& { return _f->project->project_info(); };
  // Rebuilds the measure table (and so the combined total) and tells the
  // manual table, so every table shows the output rounding at once.
  output_sources.refresh_tables = [this] {
    try {
      // The panel may exist without its table, so the table pointer is tested too. The current
      // selection is passed back in unchanged, which rebuilds the rows with the new rounding.
      if (_f->meas_table->widgets()._table && _view) _f->meas_table->_update_table(_f->meas_table->selection());
      // The shapes have not changed; the signal is sent so that its listeners show them again with
      // the new rounding.
      if (_view) emit _view->manualShapesChanged(_view->_manual_shapes);
    } catch (...) {
    }
  };
  output_sources.edit_project_info = [this] { _f->project->_edit_project_info(); };
  output_sources.show_message = [this](const QString& text) {
    if (statusBar()) statusBar()->showMessage(text);
  };
  _f->output = std::make_unique<OutputPanelController>(*this, std::move(output_sources));

  ExportsController::Sources export_sources;
  export_sources.ordered_targets = [this] { return _f->meas_table->_ordered_targets(); };
  export_sources.selected = [this]() -> const EntityList& { return _f->meas_table->selection(); };
  export_sources.list_rounding_mode = [this] { return _f->output->_list_rounding_mode(); };
  export_sources.combined_totals = [this] { return _f->combined->_combined_totals(); };
  export_sources.floor_summary = [this] { return _f->combined->_calc_floor_summary(); };
  export_sources.project_info = [this]() -> const ProjectInfo& { return _f->project->project_info(); };
  // The document pointer is returned by value, so an export holds its own copy of it while it
  // works.
  export_sources.document = [this] { return _f->drawing_open->drawing().document; };
  export_sources.encoding = [this] { return _f->drawing_open->drawing().encoding; };
  export_sources.loaded_by_repair = [this] { return _f->drawing_open->drawing().loaded_by_repair; };
  export_sources.edits_written = [this] { _f->undo->_edits_written_to_dxf(); };
  // The pair holds the index of the unit combo, not a unit value, and the number of decimals.
  // While the widgets are missing, the result is {1, 3}.
  export_sources.distance_format = [this] {
    const DistancePanel::Widgets& dw = _f->distance->widgets();
    return std::pair<int, int>{dw._dist_unit_combo ? dw._dist_unit_combo->currentIndex() : 1,
                               dw._dist_decimal_spin ? dw._dist_decimal_spin->value() : 3};
  };
  // Same layout as the distance format, but with four decimals as the fallback: {1, 4} without
  // widgets.
  export_sources.manual_format = [this] {
    const ManualPanel::Widgets& mw = _f->manual->widgets();
    return std::pair<int, int>{mw._manual_unit_combo ? mw._manual_unit_combo->currentIndex() : 1,
                               mw._manual_dp_spin ? mw._manual_dp_spin->value() : 4};
  };
  _f->exports = std::make_unique<ExportsController>(*this, *_f->output, std::move(export_sources));

  // The work as a project file naming the open drawing.
  auto write_project = [this](const QString& target) {
    // The preset stays unset both when the combo is missing and when its current entry carries
    // empty data. The lambda is copied into the replace and the autosave controller, so both write
    // project files in the same way.
    std::optional<std::string> preset;
    if (const QComboBox* combo = _f->output->widgets().preset_combo; combo && !combo->currentData().toString().isEmpty()) {
      preset = combo->currentData().toString().toStdString();
    }
    // Path and encoding are read at the moment of writing, so the file names the drawing that is
    // open then. An unknown encoding is passed as an empty text.
    const OpenDrawing& drawing = _f->drawing_open->drawing();
    ProjectSerializer::save(target.toStdString(), drawing.path.toStdString(), drawing.encoding.value_or(""), *_view,
                            _f->project->project_info(), preset, false);
  };

  LearningController::Sources learning_sources;
  learning_sources.drawing_hash = [this] { return _f->drawing_open->drawing().hash; };
  learning_sources.counter_labels = [this] {
    // Entries can be null while a panel has not made its label, so whoever uses the list has to
    // skip those. The manual panel itself is tested because it is created after the learning
    // controller.
    return std::vector<QLabel*>{_f->measure->widgets()._meas_learn_label,
                                _f->manual ? _f->manual->widgets()._manual_learn_label : nullptr};
  };
  learning_sources.timed_status = timed_status;
  _f->learning = std::make_unique<LearningController>(*this, std::move(learning_sources));

  ScaleZonesController::Sources scale_sources;
  scale_sources.refresh_combined_total = [this] { _f->combined->_update_combined_total(); };
  scale_sources.refresh_measure_table = [this] { _f->meas_table->_update_table(_f->meas_table->selection()); };
  scale_sources.refresh_manual_and_distance_tables = [this] {
    // The panels' own change handlers are called with the current data, which refreshes the tables
    // although no shape or distance was edited. A panel without its table is passed over.
    if (_f->manual->widgets()._manual_table) _f->manual->_on_manual_changed(_view->_manual_shapes);
    if (_f->distance->widgets()._dist_table) _f->distance->_on_distance_changed(_view->_dist_groups);
  };
  _f->scale_zones = std::make_unique<ScaleZonesController>(*this, *_f->learning, std::move(scale_sources));

  SurveyImportController::Panels survey_panels;
  // The combo is looked up on each call, because at this point neither the manual panel nor its
  // widgets exist. A pointer taken here would be of no use later.
  survey_panels.manual_group_combo = [this] { return _f->manual->widgets()._manual_grp_combo; };
  _f->survey = std::make_unique<SurveyImportController>(*this, std::move(survey_panels));

  _f->drawing_type = std::make_unique<DrawingTypeController>(*this);

  PurposeController::Panels purpose_panels;
  purpose_panels.measure_combo = [this] { return _f->measure->widgets()._meas_purpose_combo; };
  purpose_panels.manual_combo = [this] { return _f->manual ? _f->manual->widgets()._manual_purpose_combo : nullptr; };
  purpose_panels.nudge = [this] { return _f->measure->widgets()._purpose_nudge; };
  purpose_panels.nudge_label = [this] { return _f->measure->widgets()._purpose_nudge_label; };
  purpose_panels.ai_suggest_button = [this] { return _f->ai->widgets().suggest_btn; };
  purpose_panels.room_region_row = [this] { return _f->room_closer->widgets().region_row; };
  purpose_panels.sync_sash_unit = [this](const QString& purpose) { _f->measure->_sync_sash_unit_enabled(purpose); };
  // The switch is a static function, so it can be asked before the room closer is created, and the
  // lambda needs no capture.
  purpose_panels.room_closer_enabled = [] { return RoomCloserController::_room_closer_enabled(); };
  purpose_panels.timed_status = timed_status;
  _f->purpose = std::make_unique<PurposeController>(*this, *_f->learning, std::move(purpose_panels));

  AiSuggestController::Sources ai_sources;
  ai_sources.check_loaded = [this] { return _f->exports->_check_loaded(); };
  ai_sources.drawing_hash = [this] { return _f->drawing_open->drawing().hash; };
  ai_sources.purge_huge_selections = [this] { return _f->drawing_open->_purge_huge_selections(); };
  ai_sources.room_closer_enabled = [] { return RoomCloserController::_room_closer_enabled(); };
  // The suggestion controller reaches the room closer by callback because the room closer, built
  // later, takes the suggestion controller by reference.
  ai_sources.suggest_plan_rooms = [this] { _f->room_closer->_room_closer_suggest_impl(); };
  // Unlike timed_status above, this one does not test for the status line, so it may run only
  // after the interface is built. The room closer and the undo controller get the same form.
  ai_sources.timed_status = [this](const QString& text, int timeout_ms) { canvas_status_message(text, timeout_ms); };
  _f->ai = std::make_unique<AiSuggestController>(*this, *_f->learning, *_f->purpose, std::move(ai_sources));

  // The window's copy of the measure selection, and the tables that show it.
  auto window_selection = [this]() -> EntityList& { return _f->meas_table->selection(); };
  // This refresh covers the measure table and the combined total. It does not send
  // manualShapesChanged, as the output controller's refresh does, so it suits changes to the
  // measure selection.
  auto refresh_tables = [this] {
    _f->meas_table->_update_table(_f->meas_table->selection());
    _f->combined->_update_combined_total();
  };

  ComposeController::Sources compose_sources;
  // The list is handed out as a writable reference: what a controller changes in it is what the
  // tables and exports read next. After a change the caller still has to refresh the tables, since
  // the list itself announces nothing.
  compose_sources.window_selection = window_selection;
  compose_sources.refresh_tables = refresh_tables;
  compose_sources.reload_drawing = [this] { _f->drawing_open->_reload_dxf(); };
  compose_sources.snap_tolerance = [this] {
    const QDoubleSpinBox* spin = _f->edit->widgets()._snap_tol_spin;
    // The edit panel's spin box decides; 20.0 stands in while that box has not been made.
    return spin ? spin->value() : 20.0;
  };
  _f->compose = std::make_unique<ComposeController>(*this, std::move(compose_sources));

  RoomCloserController::Sources room_sources;
  room_sources.check_loaded = [this] { return _f->exports->_check_loaded(); };
  // A plain pointer without ownership, null while no drawing is open. It stays valid only as long
  // as the open drawing keeps its document, so it should be fetched again after anything that can
  // load another one.
  room_sources.document = [this]() -> const dxf::Document* { return _f->drawing_open->drawing().document.get(); };
  room_sources.plan_rooms_waited = [this] { return _f->compose->_plan_rooms_waited(); };
  room_sources.timed_status = [this](const QString& text, int timeout_ms) { canvas_status_message(text, timeout_ms); };
  _f->room_closer = std::make_unique<RoomCloserController>(*this, *_f->ai, std::move(room_sources));

  RegionDetectController::Sources region_sources;
  region_sources.window_selection = window_selection;
  region_sources.refresh_tables = refresh_tables;
  _f->region_detect = std::make_unique<RegionDetectController>(*this, std::move(region_sources));

  BoundaryController::Sources boundary_sources;
  // The mode controller is the last part to be built, so this callback works only once
  // _build_controllers has finished.
  boundary_sources.switch_mode = [this](AppMode mode) { _f->modes->_switch_mode(mode); };
  boundary_sources.on_selection = [this](const EntityList& selected) { _f->meas_table->_on_selection(selected); };
  boundary_sources.update_undo_buttons = [this] { _f->undo->_update_all_undo_buttons(); };
  _f->boundary = std::make_unique<BoundaryController>(*this, std::move(boundary_sources));

  DimSnapController::Sources dim_snap_sources;
  dim_snap_sources.tool_status = [this](const QString& text) { _f->switches->_tool_status(text); };
  _f->dim_snap = std::make_unique<DimSnapController>(*this, std::move(dim_snap_sources));

  ReplaceController::Sources replace_sources;
  replace_sources.has_document = [this] { return _f->drawing_open->drawing().document != nullptr; };
  replace_sources.drawing_bbox = [this] { return _f->drawing_open->_drawing_bbox(); };
  // write_project takes its content from the canvas and the project info, and from the panels only
  // the preset. The panels therefore have their own sync step, offered here beside the writer; the
  // autosave controller gets the same pair.
  replace_sources.sync_panels = [this] { _f->project->_sync_ui_to_view(); };
  replace_sources.write_project = write_project;
  replace_sources.open_replacement_project = [this](const QString& path) { _f->project->_load_replacement_project(path); };
  _f->replace = std::make_unique<ReplaceController>(*this, std::move(replace_sources));

  AutosaveController::Sources autosave_sources;
  autosave_sources.has_document = [this] { return _f->drawing_open->drawing().document != nullptr; };
  // This reads the flag that window_mark_changed raises, so a part that changes the work without
  // calling that function goes unnoticed here.
  autosave_sources.unsaved = [this] { return _f->project->unsaved(); };
  autosave_sources.geometry_edits = [this] { return _f->drawing_open->_count_geometry_edits(); };
  autosave_sources.sync_panels = [this] { _f->project->_sync_ui_to_view(); };
  autosave_sources.write_project = write_project;
  autosave_sources.open_project = [this](const QString& path) { _f->project->_load_project(path); };
  autosave_sources.last_dir = [this] { return _f->settings->last_dir(); };
  _f->autosave = std::make_unique<AutosaveController>(*this, std::move(autosave_sources));

  LayersController::Sources layer_sources;
  layer_sources.last_jww_path = [this] { return _f->drawing_open->last_jww_path(); };
  layer_sources.load_jww = [this](const QString& path) { _f->drawing_open->_load_jww(path); };
  _f->layers = std::make_unique<LayersController>(*this, std::move(layer_sources));

  // Built before the distance and the manual panel, which both keep it by reference.
  _f->unfold = std::make_unique<UnfoldController>(*this);

  DistancePanel::Sources distance_sources;
  distance_sources.new_aux_hl_button = [this] { return _f->switches->_new_aux_hl_button(); };
  distance_sources.write_dxf = [this] { _f->exports->_write_dxf(); };
  distance_sources.update_combined_total = [this] { _f->combined->_update_combined_total(); };
  distance_sources.label_font_size_changed = [this](int size) {
    QSpinBox* label_size = _f->measure->widgets()._lbl_size_spin;
    // Keeps the measure panel's label size equal to the one chosen in the distance panel. If that
    // changes from 12 to 14, the box here is set to 14 with its signals blocked, so its
    // valueChanged handlers do not run and cannot answer back to the distance panel.
    if (label_size && label_size->value() != size) {
      const QSignalBlocker block(label_size);
      label_size->setValue(size);
    }
  };
  _f->distance = std::make_unique<DistancePanel>(*this, *_f->unfold, std::move(distance_sources));

  ManualPanel::Sources manual_sources;
  manual_sources.new_aux_hl_button = [this] { return _f->switches->_new_aux_hl_button(); };
  manual_sources.wire_tool_toggles = [this] { _f->switches->_wire_manual_tool_toggles(); };
  manual_sources.import_survey_coords = [this] { _f->survey->_import_survey_coords(); };
  manual_sources.show_formula = [this] { _f->exports->_show_formula(); };
  manual_sources.measure_purpose_index = [this] {
    // The result -1 is reserved for a missing combo. A combo without a current entry reports -1 as
    // well, so max lifts that to 0, and the caller can tell the two cases apart.
    return _f->measure->widgets()._meas_purpose_combo
               ? std::max(0, _f->measure->widgets()._meas_purpose_combo->currentIndex())
               : -1;
  };
  manual_sources.manual_dp_changed = [this] { _f->measure->_on_manual_dp_changed(); };
  manual_sources.vertex_marker_spin = [this] { return _f->measure->widgets()._vtx_marker_spin; };
  manual_sources.update_label_settings = [this] { _f->measure->_update_label_settings(); };
  manual_sources.list_rounding_mode = [this] { return _f->output->_list_rounding_mode(); };
  // The combined panel takes the manual panel by reference further down, so the way back has to be
  // a callback.
  manual_sources.update_combined_total = [this] { _f->combined->_update_combined_total(); };
  manual_sources.set_grp_thickness = [this] { _f->addons->_manual_set_grp_thickness(); };
  manual_sources.set_grp_slope = [this] { _f->addons->_manual_set_grp_slope(); };
  manual_sources.set_grp_repeat = [this] { _f->addons->_manual_set_grp_repeat(); };
  manual_sources.set_shape_thickness = [this](const std::shared_ptr<ManualShape>& shape) {
    _f->addons->_set_manual_shape_thickness(shape);
  };
  manual_sources.set_shape_slope = [this](const std::shared_ptr<ManualShape>& shape) {
    _f->addons->_set_manual_shape_slope(shape);
  };
  _f->manual = std::make_unique<ManualPanel>(*this, *_f->purpose, *_f->unfold, std::move(manual_sources));

  CombinedPanel::Sources combined_sources;
  combined_sources.selected = [this]() -> const EntityList& { return _f->meas_table->selection(); };
  combined_sources.project_info = [this]() -> const ProjectInfo& { return _f->project->project_info(); };
  combined_sources.measure_unit_index = [this] {
    // Here -1 stands for both cases, a missing combo and one without a current entry.
    return _f->meas_table->widgets()._unit_combo ? _f->meas_table->widgets()._unit_combo->currentIndex() : -1;
  };
  _f->combined = std::make_unique<CombinedPanel>(*this, *_f->output, *_f->manual, std::move(combined_sources));

  _f->text = std::make_unique<TextPanel>(*this, *_f->exports);

  ToolSwitchesController::Panels switch_panels;
  switch_panels.measure_buttons = [this] {
    const MeasurePanel::Widgets& mp = _f->measure->widgets();
    // The list fills MeasureButtons by position, so it has to follow the member order of that
    // struct. The buttons are read anew on each call and can be null before the measure panel has
    // made them.
    return ToolSwitchesController::MeasureButtons{mp._btn_snap_toggle, mp._btn_rect_tool, mp._btn_rect_tile,
                                                  mp._btn_delete_mode, mp._btn_aux_hl};
  };
  switch_panels.status = [this](const QString& text) {
    // A switch may report while the interface is still being built; without this test
    // window_status would dereference a missing status line.
    if (_f->status_line) window_status(text);
  };
  _f->switches = std::make_unique<ToolSwitchesController>(*this, *_f->manual, *_f->distance, std::move(switch_panels));

  GroupAddons::Sources addon_sources;
  // The add-ons reach the measure table by callback because the table, created next, takes the
  // add-ons by reference.
  addon_sources.refresh_measure_table = [this] { _f->meas_table->_update_table(_f->meas_table->selection()); };
  _f->addons = std::make_unique<GroupAddons>(*this, *_f->manual, std::move(addon_sources));

  // This and the next two lambdas are shared by several of the parts below. It returns the
  // selection as the canvas has it, in contrast to window_selection, which gives access to the
  // list kept for the window; the measure groups receive both and must not mix them up.
  auto canvas_selection = [this] { return _f->meas_table->canvas_selection(); };
  auto update_combined_total = [this] { _f->combined->_update_combined_total(); };
  auto list_rounding_mode = [this] { return _f->output->_list_rounding_mode(); };
  MeasureTablePanel::Sources table_sources;
  table_sources.update_combined_total = update_combined_total;
  table_sources.update_undo_buttons = [this] { _f->undo->_update_meas_undo_buttons(); };
  table_sources.list_rounding_mode = list_rounding_mode;
  // The answer tells whether manual mode is really active afterwards, so the table must check it
  // before it goes on. The user has then already been told about a refusal.
  table_sources.enter_manual_mode_for = [this](const QString& what) { return canvas_enter_manual_mode_for(what); };
  _f->meas_table = std::make_unique<MeasureTablePanel>(*this, *_f->output, *_f->addons, std::move(table_sources));

  MeasureGroups::Sources group_sources;
  group_sources.selection = window_selection;
  group_sources.canvas_selection = canvas_selection;
  group_sources.update_combined_total = update_combined_total;
  group_sources.list_rounding_mode = list_rounding_mode;
  group_sources.floor_changed = [this](int floor) { _f->combined->_on_floor_changed(floor); };
  _f->meas_groups = std::make_unique<MeasureGroups>(*this, *_f->meas_table, *_f->addons, std::move(group_sources));

  MeasurePanel::Sources measure_sources;
  measure_sources.attach_undo_buttons = [this](QPushButton* undo, QPushButton* redo) {
    // The measure panel makes the undo and redo buttons, but the undo controller, which is built
    // later, looks after them. Handing them over by callback lets the panel be created first.
    _f->undo->attach_measure_buttons(undo, redo);
  };
  measure_sources.rect_tool_toggled = [this](bool on) { _f->switches->_on_rect_tool_toggle(on); };
  measure_sources.rect_tile_toggled = [this](bool on) { _f->switches->_on_rect_tile_toggle(on); };
  measure_sources.delete_mode_toggled = [this](bool on) { _f->switches->_on_delete_mode_toggle(on); };
  measure_sources.stored_aux_highlights = [] { return ToolSwitchesController::_stored_aux_highlights(); };
  measure_sources.wire_tool_toggles = [this] { _f->switches->_wire_measure_tool_toggles(); };
  measure_sources.update_combined_total = update_combined_total;
  // The parts are references filled in by position, and all of them exist by now. That is why the
  // measure panel comes so late, although many callbacks above already mention it.
  _f->measure = std::make_unique<MeasurePanel>(
      *this,
      MeasurePanel::Parts{*_f->purpose, *_f->boundary, *_f->ai, *_f->dim_snap, *_f->region_detect, *_f->room_closer, *_f->distance, *_f->manual,
                          *_f->meas_table, *_f->meas_groups},
      std::move(measure_sources));

  GuidesController::Sources guide_sources;
  guide_sources.bundled_learning_samples = [this] { return _f->learning->_get_bundled_learning_samples(); };
  guide_sources.learning_status_html = [this] { return _f->learning->_build_learning_status_html(); };
  guide_sources.show_learning_page = [this](QTextBrowser* page) { _f->learning->set_learning_status_view(page); };
  // Asked anew each time, so the help shows the bindings in force when it is opened and not those
  // at start-up.
  guide_sources.keymap = [this] { return _f->keys->keymap(); };
  KeysController::Sources key_sources;
  key_sources.actions = [this]() -> KeysController::ActionList {
    // The list is put together on each call, since it copies the toolbar's action pointers as they
    // are at that moment. The text on the left is the id under which the action is known to the
    // key controller.
    const WindowToolbar::Widgets& t = _f->toolbar->widgets();
    return {{"save_project", t._act_save},       {"open_project", t._act_open_project},
            {"open_drawing", t._act_open_dxf},   {"replace_drawing", t._act_replace_drawing},
            {"mode_measure", t._act_measure},    {"mode_edit", t._act_edit},
            {"mode_manual", t._act_manual},      {"mode_text", t._act_text},
            {"mode_distance", t._act_distance},  {"show_formula", t._act_formula},
            {"export_image", t._act_export_img}, {"help", t._act_help}};
  };
  _f->keys = std::make_unique<KeysController>(*this, std::move(key_sources));

  _f->guides = std::make_unique<GuidesController>(*this, std::move(guide_sources));

  MeasureTemplatesController::Panels template_panels;
  template_panels.combos = [this]() -> MeasureTemplatesController::Combos {
    const OutputPanelController::Widgets& out = _f->output->widgets();
    // The names identify the fields independently of the widgets, so a combo can be replaced here
    // without touching the name it goes by.
    return {{"rounding_mode", out.rounding_mode_combo},
            {"sekisan_std", out.sekisan_std_combo},
            {"calc_method", out.calc_method_combo},
            {"preset_key", out.preset_combo},
            {"measure_purpose", _f->measure->widgets()._meas_purpose_combo}};
  };
  template_panels.unit_combos = [this]() -> MeasureTemplatesController::Combos {
    return {{"unit", _f->meas_table->widgets()._unit_combo}, {"manual_unit", _f->manual->widgets()._manual_unit_combo}};
  };
  template_panels.groups_replaced = [this] {
    // The combo is rebuilt first, so that the new groups are listed before the switch selects the
    // canvas's current one. In the other order the switch would work on the old entries.
    _f->meas_groups->_rebuild_meas_grp_combo();
    _f->meas_groups->_meas_switch_grp(_view->_measure_cur_grp);
  };
  template_panels.standard_changed = [this] { _f->output->_on_sekisan_std_changed(); };
  template_panels.refresh_tables = [this] {
    // Applying a template can touch units and rounding alike, so the measure table, the manual
    // table and the total are all brought up to date. The manual panel is called directly here,
    // without the canvas signal.
    _f->meas_table->_update_table(_f->meas_table->selection());
    _f->manual->_on_manual_changed(_view->_manual_shapes);
    _f->combined->_update_combined_total();
  };
  _f->templates = std::make_unique<MeasureTemplatesController>(*this, std::move(template_panels));

  ToolWindowsController::Sources tool_sources;
  tool_sources.make_window = [this](const std::string& key) -> QDialog* {
    // The host belongs to the controller that is being set up here, so this callback can run only
    // after that controller has been stored in the feature holder.
    const ToolHost& host = _f->tool_windows->tool_host();
    if (key == "symbol") return new SymbolCountDialog(host);
    if (key == "room_finish") return new RoomFinishDialog(host);
    if (key == "compare") return new DrawingCompareDialog(host);
    // Whatever key is not named above opens the case dialog, so a further tool needs its own
    // branch before this line, or it would silently get the wrong window.
    return new CaseDialog(*this);
  };
  tool_sources.tool_host.window = this;
  tool_sources.tool_host.rounding_mode = [this] { return _f->output->_list_rounding_mode(); };
  tool_sources.tool_host.figures = [this]() -> const EntityList& { return _f->drawing_open->figures(); };
  tool_sources.tool_host.document = [this]() -> const dxf::Document* { return _f->drawing_open->drawing().document.get(); };
  tool_sources.has_document = [this] { return _f->drawing_open->drawing().document != nullptr; };
  tool_sources.menu_button = [this]() -> QWidget* {
    const WindowToolbar::Widgets& t = _f->toolbar->widgets();
    // The toolbar returns the button it shows for the action. Without a toolbar or without the
    // action the result is null, and the caller has to do without a button to place its menu by.
    return t._toolbar && t._act_tools ? t._toolbar->widgetForAction(t._act_tools) : nullptr;
  };
  _f->tool_windows = std::make_unique<ToolWindowsController>(*this, *_f->templates, std::move(tool_sources));

  // The measure panel's widgets that saved settings and projects bind.
  auto measure_widgets = [this] {
    const MeasurePanel::Widgets& mp = _f->measure->widgets();
    // The project and the settings controller both receive this lambda, so they bind the same
    // widgets. The struct is filled on each call, because the pointers are null until the panels
    // have been built.
    MeasureSettingWidgets w;
    w.label_size = mp._lbl_size_spin;
    w.label_decimals = mp._lbl_dp_spin;
    w.label_visibility = mp._lbl_vis_thr_spin;
    w.vertex_marker = mp._vtx_marker_spin;
    // The two tolerances belong to the edit panel and not to the measure panel. That panel is
    // created only further down, which works because this body runs later.
    w.connect_tol = _f->edit->widgets()._tol_spin;
    w.closure_tol = _f->edit->widgets()._closure_tol_spin;
    w.dim_slider = mp._dim_slider;
    w.dim_label = mp._dim_label;
    w.area_labels = mp._chk_area_lbl;
    w.edge_labels = mp._chk_edge_lbl;
    w.figure_labels = mp._chk_fig_lbl;
    return w;
  };

  UndoController::Sources undo_sources;
  undo_sources.selection = window_selection;
  undo_sources.update_table = [this](const EntityList& figures) { _f->meas_table->_update_table(figures); };
  undo_sources.update_combined_total = [this] { _f->combined->_update_combined_total(); };
  undo_sources.timed_status = [this](const QString& text, int timeout_ms) { canvas_status_message(text, timeout_ms); };
  _f->undo = std::make_unique<UndoController>(*this, *_f->manual, *_f->distance, std::move(undo_sources));

  // Created after the undo controller, which it takes by reference together with the boundary,
  // compose and exports controllers.
  _f->edit = std::make_unique<EditPanel>(*this, *_f->boundary, *_f->compose, *_f->exports, *_f->undo);

  ProjectController::Sources project_sources;
  project_sources.selection = window_selection;
  project_sources.canvas_selection = [this] { return _f->meas_table->canvas_selection(); };
  project_sources.encoding = [this] { return _f->drawing_open->drawing().encoding; };
  // Opening a project also loads its drawing, while the drawing controller, built later, holds the
  // project controller by reference. The callback closes that circle.
  project_sources.load_drawing_file = [this](const QString& path) { return _f->drawing_open->_load_drawing_file(path); };
  project_sources.confirm_discard = [this](const QString& consequence) {
    return _f->drawing_open->_confirm_discard_measurements(consequence);
  };
  project_sources.purge_huge_selections = [this] { return _f->drawing_open->_purge_huge_selections(); };
  project_sources.edits_saved = [this] { _f->undo->_edits_saved_to_project(); };
  project_sources.update_undo_buttons = [this] { _f->undo->_update_all_undo_buttons(); };
  project_sources.reset_tool_switches = [this] { _f->switches->_reset_rect_tool_state(); };
  ProjectController::Panels project_panels;
  project_panels.measure_widgets = measure_widgets;
  project_panels.update_table = [this](const EntityList& figures) { _f->meas_table->_update_table(figures); };
  project_panels.update_combined_total = [this] { _f->combined->_update_combined_total(); };
  project_panels.rebuild_group_combo = [this] { _f->meas_groups->_rebuild_meas_grp_combo(); };
  _f->project = std::make_unique<ProjectController>(*this, *_f->output, *_f->scale_zones, *_f->tool_windows, *_f->manual, *_f->distance,
                                                 std::move(project_sources), std::move(project_panels));

  SettingsController::Sources settings_sources;
  // A writable reference, unlike the const ones given to the output, exports and combined parts,
  // so the settings controller can put values into the project info directly.
  settings_sources.project_info = [this]() -> ProjectInfo& { return _f->project->project_info(); };
  SettingsController::Panels settings_panels;
  settings_panels.measure_widgets = measure_widgets;
  _f->settings = std::make_unique<SettingsController>(*this, *this, *_f->output, *_f->layers, *_f->exports, *_f->manual, *_f->distance,
                                                   std::move(settings_sources), std::move(settings_panels));

  DrawingOpenController::Sources open_sources;
  open_sources.selection = window_selection;
  // The spin box itself is passed on and not its value, so the drawing controller can read or set
  // the tolerance. It is null until the edit panel has made it.
  open_sources.connect_tol_spin = [this] { return _f->edit->widgets()._tol_spin; };
  open_sources.update_table = [this](const EntityList& figures) { _f->meas_table->_update_table(figures); };
  open_sources.reset_tool_switches = [this] { _f->switches->_reset_rect_tool_state(); };
  _f->drawing_open = std::make_unique<DrawingOpenController>(*this, *_f->project, *_f->scale_zones, *_f->layers, *_f->drawing_type,
                                                          *_f->learning, *_f->purpose, *_f->exports, *_f->tool_windows, *_f->compose,
                                                          *_f->undo, std::move(open_sources));

  // The last part, because it takes references to the toolbar, the panels and several controllers.
  // Callbacks that switch modes, such as those of the boundary controller and
  // canvas_enter_manual_mode_for, depend on it and must not run earlier.
  _f->modes = std::make_unique<ModeController>(
      *this,
      ModeController::Parts{*_f->toolbar, *_f->guides, *_f->region_detect, *_f->exports, *_f->output, *_f->measure,
                            *_f->manual, *_f->distance, *_f->meas_table, *_f->combined},
      [this](const QString& text) { statusBar()->showMessage(text); });
}

MainWindow::~MainWindow() {
  // A window can be destroyed without ever being closed, so the workers are stopped here too.
  // After a normal close both calls run a second time and have to cope with that. They come first,
  // while the parts and the canvas that the workers may report to still exist.
  _f->drawing_type->_stop_drawing_type_detection();
  _f->compose->_stop_compose_worker();
  // The heartbeat stops before the watchdog it beats.
  if (_f->process.freeze_watchdog_timer) _f->process.freeze_watchdog_timer->stop();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The question comes before anything is saved or stopped, so a refused close leaves the window
  // working exactly as before.
  if (!_f->autosave->_confirm_close()) {
    event->ignore();
    return;
  }
  try {
    // Saved while the widgets still exist, since the values are read from them.
    _f->settings->_save_app_settings();
  } catch (...) {
    // A widget already gone must not keep the window open.
  }
  // Stopped only after the close is certain; a worker ended earlier would be missing if the user
  // chose to stay.
  _f->compose->_stop_compose_worker();
  _f->drawing_type->_stop_drawing_type_detection();
  // The drawing decoded from a project's embedded copy goes with the window.
  _f->project->_drop_embedded_drawing_unless({});
  event->accept();
}

// ---- drops ---------------------------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Suffixes are stored in lower case and compared after toLower, so "PLAN.DXF" is accepted. The
  // set is built once, on the first drag.
  static const std::set<QString> accepted{QStringLiteral("dxf"), QStringLiteral("dwg"), QStringLiteral("jww"),
                                          QStringLiteral("dxfprj")};
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls()) {
    const QString local = url.toLocalFile();
    // A web address has no local path and is skipped. One fitting file among those dragged is
    // enough to accept the drag.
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
    // One drop opens one file: the first in the list decides and the others are ignored.
    const QString path = urls.front().toLocalFile();
    // Only the part after the last dot counts, so "plan.v2.DWG" gives "dwg". A suffix without a
    // branch below does nothing.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("dwg")) {
      _f->drawing_open->_load_dwg(path);
    } else if (ext == QLatin1String("jww")) {
      _f->drawing_open->_load_jww(path);
    } else if (ext == QLatin1String("dxf")) {
      _f->drawing_open->_load_dxf(path);
    } else if (ext == QLatin1String("dxfprj")) {
      _f->project->_load_project(path);
    }
  } catch (const std::exception& e) {
    // The failure ends here in the log, because an exception must not travel from an event handler
    // into Qt's event loop.
    qWarning("drop failed: %s", e.what());
  }
}

// ---- the parts ---------------------------------------------------------------------

WindowToolbar& MainWindow::toolbar() { return *_f->toolbar; }
// This and the accessors around it dereference their part without a test, so they may be used only
// after the part has been created. The status line is not among the parts made in
// _build_controllers and so becomes available later than those.
StatusLine& MainWindow::status_line() { return *_f->status_line; }
// Returned as a plain pointer without a test, so the caller gets null if none has been set.
OllamaStatus* MainWindow::ollama_status() { return _f->ollama_status; }
ModeController& MainWindow::modes() { return *_f->modes; }
GuidesController& MainWindow::guides() { return *_f->guides; }
MeasureTemplatesController& MainWindow::templates() { return *_f->templates; }
ToolWindowsController& MainWindow::tool_windows() { return *_f->tool_windows; }
AutosaveController& MainWindow::autosave() { return *_f->autosave; }
UnfoldController& MainWindow::unfold() { return *_f->unfold; }
LayersController& MainWindow::layers() { return *_f->layers; }
LearningController& MainWindow::learning() { return *_f->learning; }
PurposeController& MainWindow::purpose() { return *_f->purpose; }
OutputPanelController& MainWindow::output() { return *_f->output; }
ExportsController& MainWindow::exports() { return *_f->exports; }
ScaleZonesController& MainWindow::scale_zones() { return *_f->scale_zones; }
AiSuggestController& MainWindow::ai_suggest() { return *_f->ai; }
RoomCloserController& MainWindow::room_closer() { return *_f->room_closer; }
RegionDetectController& MainWindow::region_detect() { return *_f->region_detect; }
BoundaryController& MainWindow::boundary() { return *_f->boundary; }
ComposeController& MainWindow::compose() { return *_f->compose; }
DimSnapController& MainWindow::dim_snap() { return *_f->dim_snap; }
DistancePanel& MainWindow::distance() { return *_f->distance; }
CombinedPanel& MainWindow::combined() { return *_f->combined; }
EditPanel& MainWindow::edit() { return *_f->edit; }
TextPanel& MainWindow::text() { return *_f->text; }
ToolSwitchesController& MainWindow::tool_switches() { return *_f->switches; }
ManualPanel& MainWindow::manual() { return *_f->manual; }
ReplaceController& MainWindow::replace() { return *_f->replace; }
SurveyImportController& MainWindow::survey() { return *_f->survey; }
DrawingTypeController& MainWindow::drawing_type() { return *_f->drawing_type; }
ProjectController& MainWindow::project() { return *_f->project; }
SettingsController& MainWindow::settings() { return *_f->settings; }
KeysController& MainWindow::keys() { return *_f->keys; }
UndoController& MainWindow::undo() { return *_f->undo; }
DrawingOpenController& MainWindow::drawing_open() { return *_f->drawing_open; }
GroupAddons& MainWindow::addons() { return *_f->addons; }
MeasurePanel& MainWindow::measure() { return *_f->measure; }
MeasureTablePanel& MainWindow::measure_table() { return *_f->meas_table; }
MeasureGroups& MainWindow::measure_groups() { return *_f->meas_groups; }
// The services are a direct member of the feature holder and not a separately created part, so
// this reference is valid from the start of the constructor's body.
ProcessServices& MainWindow::process_services() { return _f->process; }

// ---- window services ------------------------------------------------------------------

void MainWindow::window_status(const QString& text) { _f->status_line->show_permanent(text); }

// The window implements this service for the parts, so a part that needs a folder for a file
// dialog does not have to know the settings controller.
QString MainWindow::window_default_dir(const QString& filename) const { return _f->settings->_default_dir(filename); }

QString MainWindow::window_drawing_path() const { return _f->drawing_open->drawing().path; }

void MainWindow::window_remember_dir(const QString& path) { _f->settings->_update_last_dir(path); }

// Raises the flag that the autosave controller reads through its "unsaved" callback. Nothing is
// written at this point.
void MainWindow::window_mark_changed() { _f->project->set_unsaved(true); }

QString MainWindow::canvas_drawing_hash() const { return _f->drawing_open->drawing().hash; }

void MainWindow::canvas_request_mode(AppMode mode) { _f->modes->_switch_mode(mode); }

bool MainWindow::canvas_enter_manual_mode_for(const QString& what) {
  // In manual mode already, nothing is switched, so a running manual measurement is not disturbed
  // by a needless mode change.
  if (_view->app_mode != AppMode::MANUAL) _f->modes->_switch_mode(AppMode::MANUAL);
  // The mode is read again because a switch can be refused; the canvas's own state decides, not
  // the fact that the switch was asked for.
  if (_view->app_mode == AppMode::MANUAL) return true;
  // The caller's text goes into the middle of the sentence, so it has to be a noun phrase that
  // fits before "できません".
  window_status(QStringLiteral("手動計測モードに切り替えられないため、") + what + QStringLiteral("できません"));
  return false;
}

void MainWindow::canvas_status_message(const QString& text, int timeout_ms) {
  // Needs the status line; callers that may run before it is made have to test for it first, as
  // timed_status does in _build_controllers.
  _f->status_line->show_timed(text, timeout_ms);
}

// What the canvas's print image asks of the window: the floor areas and the
// label decimals.
std::optional<FloorSummary> MainWindow::canvas_floor_summary() const {
  // The spin box is used here only as a sign that the measure panel's widgets are there; its value
  // is not read. An empty result tells the canvas that there is no summary to print, which is
  // different from a summary with zero areas.
  if (!_view || !_f->measure->widgets()._lbl_dp_spin) return std::nullopt;
  return _f->combined->_calc_floor_summary();
}

std::optional<int> MainWindow::canvas_label_decimals() const {
  // An empty result leaves the number of decimals to the caller, whereas 0 is a real setting and
  // means whole numbers.
  if (!_f->measure->widgets()._lbl_dp_spin) return std::nullopt;
  return _f->measure->widgets()._lbl_dp_spin->value();
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Keys arrive here only when the focused widget did not use them. Anything but Escape goes to
  // the base class, so the usual handling stays intact.
  if (event->key() != Qt::Key_Escape || !_view) {
    QMainWindow::keyPressEvent(event);
    return;
  }
  // The modifiers are passed along, so the mode controller can tell a plain Escape from one
  // pressed with Shift or Ctrl.
  _f->modes->_escape_to_canvas(event->modifiers());
  event->accept();
}

}  // namespace korvane
