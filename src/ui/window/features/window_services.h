// The few things the window's feature controllers ask of the window itself.
// A controller holds one of these instead of the window, so it can be read
// (and tested) without the window's other families.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace korvane {

class DrawingView;

class WindowServices {
 public:
  virtual ~WindowServices() = default;
  // The parent of the controller's dialogs and message boxes.
  virtual QWidget* window_widget() = 0;
  // The status line's permanent text, until the next one replaces it.
  virtual void window_status(const QString& text) = 0;
  // The folder a file dialog starts in, joined with `filename` when given.
  virtual QString window_default_dir(const QString& filename = {}) const = 0;
  // Any thread: runs `fn` later on the GUI thread, in event order.
  virtual void window_post(std::function<void()> fn) = 0;
  // The open drawing's path; empty when none is open.
  virtual QString window_drawing_path() const = 0;
  // Remembers the folder of `path` as the next dialogs' starting folder.
  virtual void window_remember_dir(const QString& path) = 0;
  // The canvas of the window.
  virtual DrawingView& window_canvas() = 0;
  // Marks the work as changed since the last project save.
  virtual void window_mark_changed() = 0;
};

}  // namespace korvane
