// Protecting unsaved work at the edges of the window's life: the close
// question that lists what is not saved, the automatic project save beside
// the drawing (or in the per-user folder when the drawing's folder cannot be
// written) every 90 seconds, and the start-up offer of the newest one.
#pragma once

#include <QString>

#include <functional>

class QTimer;

namespace korvane {

class WindowServices;

class AutosaveController {
 public:
  static constexpr int _AUTOSAVE_INTERVAL_MS = 90'000;

  // What the automatic save needs of the other families.
  struct Sources {
    // True while a drawing document is open.
    std::function<bool()> has_document;
    // True when there is work not saved to a project since the last save.
    std::function<bool()> unsaved;
    // The edits of the drawing's own lines (the close question counts them).
    std::function<int()> geometry_edits;
    // The panels' settings into the canvas, before the canvas is written.
    std::function<void()> sync_panels;
    // Writes the working state as a project file at `path` (throws on failure).
    std::function<void(const QString& path)> write_project;
    // Opens a project file.
    std::function<void(const QString& path)> open_project;
    // The folder of the last file dialog; empty before one.
    std::function<QString()> last_dir;
  };

  AutosaveController(WindowServices& window, Sources sources);

  // Starts the timer of the automatic save (the window does this once its
  // canvas exists).
  void start_timer();
  QTimer* timer() const { return _autosave_timer; }

  // The question of a close with unsaved work; true when the window may close.
  bool _confirm_close();
  // "<drawing name>.dxfprj_autosave" beside the open drawing; empty without one.
  QString _autosave_path() const;
  // The timer's slot: saves the working state when there are unsaved changes.
  void _autosave_recovery();
  // Offers the newest automatic save of the last day at start-up.
  void _check_autosave_on_startup();

 private:
  WindowServices& _window;
  Sources _sources;
  QTimer* _autosave_timer = nullptr;
};

}  // namespace korvane
