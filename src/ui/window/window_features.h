// What the main window builds and holds: the toolbar, the status line and
// the LLM status label, the feature controllers and the panels, one of each.
// Only the window's own files include this; everyone else reaches a part
// through the window's accessor for it.
#pragma once

#include "ui/window/process_services.h"

#include <memory>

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

struct WindowFeatures {
  // Gone last: start-up's services outlive every family.
  ProcessServices process;

  std::unique_ptr<WindowToolbar> toolbar;
  // Children of the window (the status bar and its label's probe).
  StatusLine* status_line = nullptr;
  OllamaStatus* ollama_status = nullptr;

  std::unique_ptr<GuidesController> guides;
  std::unique_ptr<MeasureTemplatesController> templates;
  std::unique_ptr<ToolWindowsController> tool_windows;
  std::unique_ptr<AutosaveController> autosave;
  std::unique_ptr<UnfoldController> unfold;
  std::unique_ptr<LayersController> layers;
  std::unique_ptr<LearningController> learning;
  std::unique_ptr<PurposeController> purpose;
  std::unique_ptr<OutputPanelController> output;
  std::unique_ptr<ExportsController> exports;
  std::unique_ptr<ScaleZonesController> scale_zones;
  std::unique_ptr<AiSuggestController> ai;
  std::unique_ptr<RoomCloserController> room_closer;
  std::unique_ptr<RegionDetectController> region_detect;
  std::unique_ptr<BoundaryController> boundary;
  std::unique_ptr<ComposeController> compose;
  std::unique_ptr<DimSnapController> dim_snap;
  std::unique_ptr<DistancePanel> distance;
  std::unique_ptr<CombinedPanel> combined;
  std::unique_ptr<EditPanel> edit;
  std::unique_ptr<TextPanel> text;
  std::unique_ptr<ToolSwitchesController> switches;
  std::unique_ptr<ManualPanel> manual;
  std::unique_ptr<ReplaceController> replace;
  std::unique_ptr<SurveyImportController> survey;
  std::unique_ptr<DrawingTypeController> drawing_type;
  std::unique_ptr<ProjectController> project;
  std::unique_ptr<SettingsController> settings;
  std::unique_ptr<KeysController> keys;
  std::unique_ptr<UndoController> undo;
  std::unique_ptr<DrawingOpenController> drawing_open;
  std::unique_ptr<GroupAddons> addons;
  std::unique_ptr<MeasureTablePanel> meas_table;
  std::unique_ptr<MeasureGroups> meas_groups;
  std::unique_ptr<MeasurePanel> measure;
  std::unique_ptr<ModeController> modes;

  WindowFeatures();
  ~WindowFeatures();
};

}  // namespace korvane
