// The program's one main window: toolbar, the canvas beside a column of side
// panels, and the controllers of its features. Its method families live in separate files:
//   main_window.cpp           construction and the wiring of the controllers, the window's
//                             services, GUI-thread hand-off, drops, close
//   main_window_style.cpp     the dark style sheet
//   main_window_layout.cpp    the toolbar's and canvas's signal wiring, the panel column, status bar
//   window_toolbar.*          the toolbar, its actions and the tool list (WindowToolbar)
//   window_features.h         what the window builds and holds, one of each
//   wheel_blocker.*           the panel column's wheel filter
//   process_services.h        the services start-up attaches to the window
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
//                             reload, DWG, JWW, DXF) with the open drawing's record, the
//                             modes with their side panels and the canvas event filter
//   ui/panels/measure_panel.*          the measure panel (MeasurePanel: its widgets, label settings, purpose, sash unit)
//   ui/panels/measure_table_panel.*    the measure table (MeasureTablePanel: the measure selection, rows, totals, unit, selection refresh, row menu)
//   ui/panels/measure_groups.*         the measure group rows (MeasureGroups: the group operations)
//   ui/panels/manual_panel.*           the manual panel (ManualPanel: its widgets, table, group operations)
//   ui/panels/distance_panel.*         the distance panel (DistancePanel: its widgets, groups, table)
//   ui/panels/combined_panel.*         the combined total (CombinedPanel: its sums, floors, legal check)
//   ui/panels/edit_panel.*             the edit panel (EditPanel: its buttons, sub-modes, tolerances)
//   ui/panels/text_panel.*             the text panel (TextPanel: the notes' list and style)
//   ui/panels/group_addons.*           thickness, slope and repetition of groups, figures and shapes (GroupAddons)
#pragma once

#include "core/canvas/canvas_model.h"
#include "ui/canvas/canvas_host.h"
#include "ui/window/features/window_services.h"

#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class AiSuggestController;
class AutosaveController;
class BoundaryController;
class CombinedPanel;
class ComposeController;
class DimSnapController;
class DistancePanel;
class DrawingOpenController;
class DrawingTypeController;
class DrawingView;
class EditPanel;
class ExportsController;
class GroupAddons;
class GuidesController;
class KeysController;
class LayersController;
class LearningController;
class ManualPanel;
class MeasureGroups;
class MeasurePanel;
class MeasureTablePanel;
class MeasureTemplatesController;
class ModeController;
class OllamaStatus;
class OutputPanelController;
class ProjectController;
class PurposeController;
class RegionDetectController;
class ReplaceController;
class RoomCloserController;
class ScaleZonesController;
class SettingsController;
class StatusLine;
class SurveyImportController;
class TextPanel;
class ToolSwitchesController;
class ToolWindowsController;
class UndoController;
class UnfoldController;
class WindowToolbar;
struct ProcessServices;
struct WindowFeatures;

class MainWindow : public QMainWindow, public CanvasHost, public WindowServices {
  Q_OBJECT
 public:
  MainWindow();
  ~MainWindow() override;

  // ---- the parts, built with the window ----
  WindowToolbar& toolbar();
  StatusLine& status_line();
  // The status bar's LLM status label and its probe; null when it could not be made.
  OllamaStatus* ollama_status();
  ModeController& modes();
  GuidesController& guides();
  MeasureTemplatesController& templates();
  ToolWindowsController& tool_windows();
  AutosaveController& autosave();
  UnfoldController& unfold();
  LayersController& layers();
  LearningController& learning();
  PurposeController& purpose();
  OutputPanelController& output();
  ExportsController& exports();
  ScaleZonesController& scale_zones();
  AiSuggestController& ai_suggest();
  RoomCloserController& room_closer();
  RegionDetectController& region_detect();
  BoundaryController& boundary();
  ComposeController& compose();
  DimSnapController& dim_snap();
  DistancePanel& distance();
  CombinedPanel& combined();
  EditPanel& edit();
  TextPanel& text();
  ToolSwitchesController& tool_switches();
  ManualPanel& manual();
  ReplaceController& replace();
  SurveyImportController& survey();
  DrawingTypeController& drawing_type();
  ProjectController& project();
  SettingsController& settings();
  KeysController& keys();
  UndoController& undo();
  DrawingOpenController& drawing_open();
  GroupAddons& addons();
  MeasurePanel& measure();
  MeasureTablePanel& measure_table();
  MeasureGroups& measure_groups();
  // Process services that start-up attaches once the window is shown; the
  // window holds them for its lifetime and never reads them.
  ProcessServices& process_services();

  // The canvas, made with the window.
  DrawingView* const _view;

  // ---- WindowServices ----
  QWidget* window_widget() override { return this; }
  void window_status(const QString& text) override;
  QString window_default_dir(const QString& filename = {}) const override;
  void window_post(std::function<void()> fn) override { emit _mainThreadCall(fn); }
  QString window_drawing_path() const override;
  void window_remember_dir(const QString& path) override;
  DrawingView& window_canvas() override { return *_view; }
  void window_mark_changed() override;

  // ---- CanvasHost ----
  void canvas_status_message(const QString& text, int timeout_ms = 0) override;
  QString canvas_drawing_path() const override { return window_drawing_path(); }
  QString canvas_drawing_hash() const override;
  void canvas_request_mode(AppMode mode) override;
  // Switches to manual mode unless it is on; false (with a status text
  // naming `what`) when manual mode is not active afterwards.
  bool canvas_enter_manual_mode_for(const QString& what) override;
  std::optional<FloorSummary> canvas_floor_summary() const override;
  std::optional<int> canvas_label_decimals() const override;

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
  std::unique_ptr<WindowFeatures> _f;

  // Makes the controllers and wires them to the window and each other.
  void _build_controllers();
  void _build_ui();
  void _build_panels(QWidget* column);
};

}  // namespace korvane
