// The main settings store ("Tovenar", "Tovenar") on the window side: the
// window's size and bars, the panels' settings, the output choices, the
// project information and the last folder, saved when the window closes and
// restored at the end of its construction, keys in a fixed order. The last
// folder is kept here: the file dialogs start in it.
#pragma once

#include "ui/window/features/measure_setting_widgets.h"

#include <QString>

#include <functional>

class QMainWindow;

namespace korvane {

class DistancePanel;
class ExportsController;
class LayersController;
class ManualPanel;
class OutputPanelController;
class WindowServices;
struct ProjectInfo;

class SettingsController {
 public:
  static constexpr const char* _SETTINGS_ORG = "Tovenar";
  static constexpr const char* _SETTINGS_APP = "Tovenar";

  // The window's own state the store keeps.
  struct Sources {
    // The work's project information.
    std::function<ProjectInfo&()> project_info;
  };
  struct Panels {
    std::function<MeasureSettingWidgets()> measure_widgets;
  };

  SettingsController(WindowServices& window, QMainWindow& frame, OutputPanelController& output, LayersController& layers,
                     ExportsController& exports, ManualPanel& manual, DistancePanel& distance, Sources sources,
                     Panels panels);

  void _save_app_settings();
  void _restore_app_settings();

  // The folder of the last file dialog; empty before one (and setting it).
  const QString& last_dir() const { return _last_dir; }
  void set_last_dir(const QString& folder) { _last_dir = folder; }
  // Remembers the folder of `path` as the next dialogs' starting folder.
  void _update_last_dir(const QString& path);
  // The folder a file dialog starts in: the last one, else the open
  // drawing's, else the desktop; joined with `filename` when given.
  QString _default_dir(const QString& filename = {}) const;

 private:
  WindowServices& _window;
  QMainWindow& _frame;
  OutputPanelController& _output;
  LayersController& _layers;
  ExportsController& _exports;
  ManualPanel& _manual;
  DistancePanel& _distance;
  Sources _sources;
  Panels _panels;
  QString _last_dir;
};

}  // namespace korvane
