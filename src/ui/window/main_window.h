// The program's one main window: toolbar, the canvas beside a column of side
// panels, and the controllers of its features. Its method families live in separate files:
//   main_window.cpp           construction, style sheet, folders, GUI-thread hand-off, drops
//   main_window_layout.cpp    toolbar, tool list, panels, wheel filter, status bar
//   main_window_modes.cpp     mode switching, the canvas event filter, window keys
//   features/                 the feature controllers the window builds (one class each):
//                             guides and help, tool windows, measure templates, autosave,
//                             unfold windows, layers, learning, measure purpose, the output
//                             panel and its calculation method, the exports with the print
//                             frame and the calculation-basis window, the scale zones with
//                             the scale confirmation and the two-point calibration, AI
//                             suggestion, room closer, region detection and comparison,
//                             boundary picking and selection clearing, forced composition,
//                             dimension snap, drawing replacement, survey
//                             coordinate import, drawing-type detection, project save and
//                             open with the panels' settings sync and the project information,
//                             the main settings store, the key bindings with the key dialog,
//                             the undo buttons with the edit counter and edit notifications,
//                             the panels' tool switches, the drawing-open road (dialog,
//                             reload, DWG, JWW, DXF)
//   ui/panels/measure_panel.*          the measure panel (MeasurePanel: its widgets, label settings, purpose, sash unit)
//   ui/panels/measure_table_panel.*    the measure table (MeasureTablePanel: rows, totals, unit, selection refresh, row menu)
//   ui/panels/measure_groups.*         the measure group rows (MeasureGroups: the group operations)
//   ui/panels/manual_panel.*           the manual panel (ManualPanel: its widgets, table, group operations)
//   ui/panels/distance_panel.*         the distance panel (DistancePanel: its widgets, groups, table)
//   ui/panels/combined_panel.*         the combined total (CombinedPanel: its sums, floors, legal check)
//   ui/panels/edit_panel.*             the edit panel (EditPanel: its buttons, sub-modes, tolerances)
//   ui/panels/text_panel.*             the text panel (TextPanel: the notes' list and style)
//   ui/panels/group_addons.*           thickness, slope and repetition of groups, figures and shapes (GroupAddons)
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/figures/figure_model.h"
#include "core/platform/key_bindings.h"
#include "core/format/output_presets.h"
#include "core/learning/learning_event.h"
#include "core/measure/combined_total.h"
#include "ui/canvas/canvas_host.h"
#include "ui/window/features/window_services.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QMainWindow>
#include <QTemporaryDir>
#include <nlohmann/json_fwd.hpp>
#include <QPointer>

#include <nlohmann/json.hpp>

#include <array>
#include <filesystem>
#include <set>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QButtonGroup;
class QGroupBox;
class QCheckBox;
class QComboBox;
class QDialog;
class QDoubleSpinBox;
class QFrame;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTableWidget;
class QMenu;
class QPushButton;
class QProgressDialog;
class QVBoxLayout;
class QSlider;
class QSpinBox;
class QThread;
class QTimer;
class QToolBar;
class QToolButton;
class QTextBrowser;
class QListWidget;

namespace korvane {

namespace dxf {
class Document;
}

class DrawingView;
class FreezeWatchdog;
class GuidesController;
class MeasureTemplatesController;
class ToolWindowsController;
class AutosaveController;
class UnfoldController;
class LayersController;
class LearningController;
class PurposeController;
class OutputPanelController;
class ExportsController;
class ScaleZonesController;
class AiSuggestController;
class RoomCloserController;
class RegionDetectController;
class BoundaryController;
class ComposeController;
class DimSnapController;
class DistancePanel;
class CombinedPanel;
class EditPanel;
class TextPanel;
class ToolSwitchesController;
class ManualPanel;
class ReplaceController;
class GroupAddons;
class MeasurePanel;
class MeasureTablePanel;
class MeasureGroups;
class LlmAbortToken;
class TrackedThreads;
class SurveyImportController;
class DrawingTypeController;
class ProjectController;
class SettingsController;
class KeysController;
class UndoController;
class DrawingOpenController;
class OllamaStatus;
class SingleInstanceServer;
class StatusLine;
class LearningDB;
struct PlanRoomsNow;
namespace jww {
struct JwwStats;
struct JwwHiddenSummary;
}

// Passes wheel events of unfocused combo and spin boxes on to their parents,
// so the panel column scrolls instead of the value changing.
class WheelBlocker : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
};

// The open drawing and the window's per-drawing state.
struct WindowFields {
  EntityList _entities;
  EntityList _selected;
  std::shared_ptr<dxf::Document> _dxf_doc;
  QString _dxf_path;
  std::optional<std::string> _dxf_encoding;
  // True when the drawing's load needed a repair rung: its DXF output is
  // written from the repaired document, never copied.
  bool _dxf_loaded_by_repair = false;
  QString _last_dir;
  ProjectInfo _project_info = FormatPresetManager::default_project_info();

  QString _dxf_hash;
  bool _project_dirty = false;
};


struct DistanceSegment;
struct DistanceGroup;

class MainWindow : public QMainWindow, public WindowFields, public CanvasHost, public WindowServices {
  Q_OBJECT
 public:
  MainWindow();
  ~MainWindow() override;

  // ---- the feature controllers, built with the window ----
  GuidesController& guides() { return *_guides; }
  MeasureTemplatesController& templates() { return *_templates; }
  ToolWindowsController& tool_windows() { return *_tool_windows; }
  AutosaveController& autosave() { return *_autosave; }
  UnfoldController& unfold() { return *_unfold; }
  LayersController& layers() { return *_layers; }
  LearningController& learning() { return *_learning; }
  PurposeController& purpose() { return *_purpose; }
  OutputPanelController& output() { return *_output; }
  ExportsController& exports() { return *_exports; }
  ScaleZonesController& scale_zones() { return *_scale_zones; }
  AiSuggestController& ai_suggest() { return *_ai; }
  RoomCloserController& room_closer() { return *_room_closer; }
  RegionDetectController& region_detect() { return *_region_detect; }
  BoundaryController& boundary() { return *_boundary; }
  ComposeController& compose() { return *_compose; }
  DimSnapController& dim_snap() { return *_dim_snap; }
  DistancePanel& distance() { return *_distance; }
  CombinedPanel& combined() { return *_combined; }
  EditPanel& edit() { return *_edit; }
  TextPanel& text() { return *_text; }
  ToolSwitchesController& tool_switches() { return *_switches; }
  ManualPanel& manual() { return *_manual; }
  ReplaceController& replace() { return *_replace; }
  SurveyImportController& survey() { return *_survey; }
  DrawingTypeController& drawing_type() { return *_drawing_type; }
  ProjectController& project() { return *_project; }
  SettingsController& settings() { return *_settings; }
  KeysController& keys() { return *_keys; }
  UndoController& undo() { return *_undo; }
  DrawingOpenController& drawing_open() { return *_drawing_open; }
  GroupAddons& addons() { return *_addons; }
  MeasurePanel& measure() { return *_measure; }
  MeasureTablePanel& measure_table() { return *_meas_table; }
  MeasureGroups& measure_groups() { return *_meas_groups; }

  // ---- shell (main_window.cpp) ----
  QString _default_dir(const QString& filename = {}) const;
  // The width the toolbar needs to show every button without its overflow
  // arrow, and the window's first size from it: wide enough for that where
  // `available` (the screen's free area) allows, never larger than it.
  int _toolbar_full_width() const;
  static QSize _initial_window_size(QSize current, int toolbar_width, QRect available);
  void _update_last_dir(const QString& path);
  // The status line's permanent text, until the next one replaces it.
  void _update_status(const QString& msg);
  // Any thread: runs `fn` later on the GUI thread, in event order.
  void _post_to_main(std::function<void()> fn);
  void _run_main_thread_call(const std::function<void()>& fn);

  // ---- layout (main_window_layout.cpp) ----
  void _populate_overflow_menu();
  void _toggle_single_instance(bool checked);
  void _toggle_scale_confirm(bool checked);
  void _install_no_wheel_filter(QWidget* parent_widget);
  // Rebuilds the measure table (and so the combined total) and tells the
  // manual table, so every table shows the output rounding at once.
  void _refresh_tables_for_rounding_v614();
  // Slot of the output action: the output panel in place of the mode panel,
  // or back to the current mode's panel.
  void _toggle_output_panel(bool on);


  // ---- modes and window keys (main_window_modes.cpp) ----
  // Switches the canvas to `mode` with its panel, cursor, status text and,
  // the first time, its guide.
  void _switch_mode(AppMode mode);
  // The canvas's selected figures that are not deleted, in list order.
  EntityList _canvas_selection() const;
  bool eventFilter(QObject* obj, QEvent* event) override;




  // ---- WindowServices ----
  QWidget* window_widget() override { return this; }
  void window_status(const QString& text) override { _update_status(text); }
  QString window_default_dir(const QString& filename = {}) const override { return _default_dir(filename); }
  void window_post(std::function<void()> fn) override { _post_to_main(std::move(fn)); }
  QString window_drawing_path() const override { return _dxf_path; }
  void window_remember_dir(const QString& path) override { _update_last_dir(path); }
  DrawingView& window_canvas() override { return *_view; }
  void window_mark_changed() override { _project_dirty = true; }

  // ---- CanvasHost ----
  void canvas_status_message(const QString& text, int timeout_ms = 0) override;
  QString canvas_drawing_path() const override { return _dxf_path; }
  QString canvas_drawing_hash() const override { return _dxf_hash; }
  void canvas_request_mode(AppMode mode) override { _switch_mode(mode); }
  // Switches to manual mode unless it is on; false (with a status text
  // naming `what`) when manual mode is not active afterwards.
  bool canvas_enter_manual_mode_for(const QString& what) override;
  std::optional<FloorSummary> canvas_floor_summary() const override;
  std::optional<int> canvas_label_decimals() const override;

  // Process services that start-up attaches once the window is shown; the
  // window holds them for its lifetime and never reads them.
  std::unique_ptr<SingleInstanceServer> _single_instance_server;
  std::unique_ptr<FreezeWatchdog> _freeze_watchdog;
  QTimer* _freeze_watchdog_timer = nullptr;

  // ---- widgets made by _build_ui ----
  QToolBar* _toolbar = nullptr;
  std::vector<QAction*> _toolbar_actions;
  QAction* _act_open_dxf = nullptr;
  QAction* _act_replace_drawing = nullptr;
  QAction* _act_save = nullptr;
  QAction* _act_open_project = nullptr;
  QAction* _act_measure = nullptr;
  QAction* _act_edit = nullptr;
  QAction* _act_manual = nullptr;
  QAction* _act_text = nullptr;
  QAction* _act_distance = nullptr;
  QAction* _act_export_img = nullptr;
  QAction* _act_formula = nullptr;
  QAction* _act_tools = nullptr;
  QAction* _act_output = nullptr;
  QAction* _act_help = nullptr;
  QAction* _act_keys = nullptr;
  QAction* _act_force_compose = nullptr;
  QActionGroup* _mode_grp = nullptr;
  QToolButton* _overflow_btn = nullptr;
  QMenu* _overflow_menu = nullptr;
  DrawingView* _view = nullptr;
  QWidget* _panel_measure = nullptr;
  QWidget* _panel_edit = nullptr;
  QWidget* _panel_manual = nullptr;
  QWidget* _panel_text = nullptr;
  QWidget* _panel_distance = nullptr;
  QWidget* _panel_output = nullptr;
  QWidget* _panel_layers = nullptr;
  QWidget* _panel_scale = nullptr;
  StatusLine* _status_line = nullptr;
  QLabel* _lbl_ollama_status = nullptr;
  WheelBlocker* _wheel_blocker = nullptr;
  QTimer* _ollama_status_timer = nullptr;
  OllamaStatus* _ollama_status = nullptr;  // the label's probe and menu

 signals:
  void _mainThreadCall(const std::function<void()>& fn);

 public:
  // Drops of drawings and projects; public so tests can deliver them.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Escape from anywhere in the window goes to the canvas.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::unique_ptr<GuidesController> _guides;
  std::unique_ptr<MeasureTemplatesController> _templates;
  std::unique_ptr<ToolWindowsController> _tool_windows;
  std::unique_ptr<AutosaveController> _autosave;
  std::unique_ptr<UnfoldController> _unfold;
  std::unique_ptr<LayersController> _layers;
  std::unique_ptr<LearningController> _learning;
  std::unique_ptr<PurposeController> _purpose;
  std::unique_ptr<OutputPanelController> _output;
  std::unique_ptr<ExportsController> _exports;
  std::unique_ptr<ScaleZonesController> _scale_zones;
  std::unique_ptr<AiSuggestController> _ai;
  std::unique_ptr<RoomCloserController> _room_closer;
  std::unique_ptr<RegionDetectController> _region_detect;
  std::unique_ptr<BoundaryController> _boundary;
  std::unique_ptr<ComposeController> _compose;
  std::unique_ptr<DimSnapController> _dim_snap;
  std::unique_ptr<DistancePanel> _distance;
  std::unique_ptr<CombinedPanel> _combined;
  std::unique_ptr<EditPanel> _edit;
  std::unique_ptr<TextPanel> _text;
  std::unique_ptr<ToolSwitchesController> _switches;
  std::unique_ptr<ManualPanel> _manual;
  std::unique_ptr<ReplaceController> _replace;
  std::unique_ptr<SurveyImportController> _survey;
  std::unique_ptr<DrawingTypeController> _drawing_type;
  std::unique_ptr<ProjectController> _project;
  std::unique_ptr<SettingsController> _settings;
  std::unique_ptr<KeysController> _keys;
  std::unique_ptr<UndoController> _undo;
  std::unique_ptr<DrawingOpenController> _drawing_open;
  std::unique_ptr<GroupAddons> _addons;
  std::unique_ptr<MeasureTablePanel> _meas_table;
  std::unique_ptr<MeasureGroups> _meas_groups;
  std::unique_ptr<MeasurePanel> _measure;

  // Makes the controllers and wires them to the window and each other.
  void _build_controllers();
  void _build_ui();
  void _build_panels(QWidget* column);
  QAction* add_toolbar_action(const QString& text, const QString& menu_label, const QString& tip);
};

}  // namespace korvane
