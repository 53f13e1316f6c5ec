// The project commands of the window: "💾 保存" writes the working state to
// a project file, "📁 復元" (and a dropped project) brings the drawing back
// by its path, its embedded copy or a file the user picks, restores the
// state, puts the measured figures back and refreshes every panel; the
// settings sync between the panels and the canvas around both; the drawing
// decoded from a project's embedded copy; the work's project information
// with its dialog of the output panel; and the flag of work not yet saved.
#pragma once

#include "core/figures/figure_model.h"
#include "core/format/output_presets.h"
#include "ui/window/features/measure_setting_widgets.h"

#include <QString>
#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QTemporaryDir;

namespace korvane {

class DistancePanel;
class ManualPanel;
class OutputPanelController;
class ScaleZonesController;
class ToolWindowsController;
class WindowServices;
class ProjectController {
 public:
  // What the project commands need of the window's other families.
  struct Sources {
    // The window's measure selection (the figures the measure table shows).
    std::function<EntityList&()> selection;
    // The canvas's selected figures that are not deleted, in list order.
    std::function<EntityList()> canvas_selection;
    // The open drawing's text encoding; none when it was not read as text.
    std::function<std::optional<std::string>()> encoding;
    // Opens a drawing file of any kind by the open road; true when it opened.
    std::function<bool(const QString& path)> load_drawing_file;
    // The open road's question before measurements are replaced; true when
    // the user goes on.
    std::function<bool(const QString& consequence)> confirm_discard;
    // Drops selections too large to keep; how many were dropped.
    std::function<int()> purge_huge_selections;
    // The drawing's edits are kept in the saved project: the edit counter
    // starts again.
    std::function<void()> edits_saved;
    // Every undo pair's buttons, with the warning near an undo cap.
    std::function<void()> update_undo_buttons;
    // Every tool switch off and its half-done canvas state forgotten.
    std::function<void()> reset_tool_switches;
  };
  // The measure panel's side of a restore.
  struct Panels {
    std::function<MeasureSettingWidgets()> measure_widgets;
    // The measure table from the given figures.
    std::function<void(const EntityList& figures)> update_table;
    std::function<void()> update_combined_total;
    // Refills the measure group choice from the canvas's groups.
    std::function<void()> rebuild_group_combo;
  };

  ProjectController(WindowServices& window, OutputPanelController& output, ScaleZonesController& scale_zones,
                    ToolWindowsController& tool_windows, ManualPanel& manual, DistancePanel& distance, Sources sources,
                    Panels panels);
  ~ProjectController();

  void _save_project();
  // Opens a project (asks for the file when `path` is empty).
  void _load_project(const QString& path = {});
  // Opens the temporary project of a drawing replacement: no discard
  // question, no report of its own.
  void _load_replacement_project(const QString& path);
  // The drawing path a save names: the project's own path of a drawing
  // opened from its embedded copy, else the open drawing's.
  QString _drawing_path_to_record() const;
  // Drops the embedded drawing's temporary folder unless `path` lies in it
  // (an empty path always drops it).
  void _drop_embedded_drawing_unless(const QString& path);
  // Removes embedded-drawing folders that this user's earlier runs left in
  // the temporary folder (their program is no longer running); returns how many.
  static int _remove_stale_embedded_drawings();
  // The panels' settings into the canvas before a save.
  void _sync_ui_to_view();
  // A restored settings record into the panels, their change signals blocked.
  void _sync_view_to_ui(const nlohmann::ordered_json& settings);
  // A restored rounding record into both rounding choices; false when the
  // record is none of the known form.
  bool _restore_rounding(const nlohmann::ordered_json& rounding);
  // Where the save errors are logged.
  static QString _save_error_log_path();
  // The output panel's project-information dialog and what accepting it refreshes.
  void _edit_project_info();

  // The work's project information: a new drawing starts with the defaults,
  // a restore and the information dialog replace it, the saved settings
  // bring back the last one.
  ProjectInfo& project_info() { return _project_info; }
  const ProjectInfo& project_info() const { return _project_info; }
  // True when there is work not saved to a project; and setting it.
  bool unsaved() const { return _unsaved; }
  void set_unsaved(bool unsaved) { _unsaved = unsaved; }

  // True while a project restore opens its drawing (the open road then asks
  // no scale question and offers no learning restore).
  bool restoring() const { return _restoring_project; }
  // True while a drawing replacement restores its temporary project (the
  // open road then asks nothing before replacing the measurements).
  bool replacing() const { return _replacing_drawing; }
  // Sets those states by hand, for a road taken as a restore or a replacement.
  void set_restoring(bool on) { _restoring_project = on; }
  void set_replacing(bool on) { _replacing_drawing = on; }

 private:
  WindowServices& _window;
  OutputPanelController& _output;
  ScaleZonesController& _scale_zones;
  ToolWindowsController& _tool_windows;
  ManualPanel& _manual;
  DistancePanel& _distance;
  Sources _sources;
  Panels _panels;
  ProjectInfo _project_info = FormatPresetManager::default_project_info();
  bool _unsaved = false;
  bool _replacing_drawing = false;
  bool _restoring_project = false;
  // The temporary folder of a drawing decoded from a project's embedded
  // copy, while that drawing is open (removed with it), and the drawing path
  // the project named, which the next save names again.
  std::shared_ptr<QTemporaryDir> _embedded_drawing_dir;
  QString _embedded_drawing_recorded;
};

}  // namespace korvane
