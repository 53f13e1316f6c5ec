// One interaction of the canvas: its own state and its own handlers for the
// mouse, the keys and the marks it paints over the drawing. The canvas hands
// each event to the tool that is active and knows nothing of what the tool
// does; a tool sees the canvas only through ToolCanvas.
#pragma once

#include "core/canvas/canvas_types.h"
#include "core/figures/geometry_types.h"

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <Qt>

#include <optional>

class QKeyEvent;
class QPainter;

namespace korvane {

class DrawingView;
struct CanvasModel;
struct SnapPoint;
class CanvasTool;

// The part of the canvas a tool works on: the canvas's model, its view
// transform, repaints, the cursor and the status bar.
class ToolCanvas {
 public:
  explicit ToolCanvas(DrawingView& view) : view_(view) {}

  CanvasModel& model();
  const CanvasModel& model() const;
  // Widget point to drawing point and back.
  PointF to_dxf(QPointF pos) const;
  QPointF to_screen(PointF p) const;
  // The object snap at a widget point (whatever the snap switch says), and
  // the strong snap of the distance tools within 30 px.
  std::optional<SnapPoint> snap_at(QPointF pos) const;
  std::optional<PointF> strong_snap(QPointF pos) const;
  // The widget's size in pixels.
  QSize size() const;
  void repaint();
  // A debounced repaint after `delay_ms`.
  void schedule_repaint(int delay_ms = 16);
  void set_cursor(Qt::CursorShape shape);
  // A status-bar text through the window; nothing without one.
  void status(const QString& text, int timeout_ms = 0);
  // Tells the window the measured selection changed.
  void selection_changed();
  // Makes `tool` the tool over the mode (the one before it ends), and takes
  // it off again when it is still there.
  void take_over(CanvasTool& tool);
  void hand_back(CanvasTool& tool);

 private:
  DrawingView& view_;
};

// A mouse event in widget coordinates.
struct ToolMouse {
  QPointF pos;
  Qt::MouseButton button = Qt::NoButton;
  Qt::MouseButtons buttons;
  Qt::KeyboardModifiers modifiers;
  QPoint global;
};

class CanvasTool {
 public:
  explicit CanvasTool(ToolCanvas canvas) : canvas_(canvas) {}
  virtual ~CanvasTool() = default;
  CanvasTool(const CanvasTool&) = delete;
  CanvasTool& operator=(const CanvasTool&) = delete;

  // The canvas made the tool active, or ended it for another one; ending a
  // tool ends its interaction, so nothing of it reaches the next tool.
  virtual void activate() {}
  virtual void deactivate() { cancel(); }
  // Each handler answers whether the tool took the event; an event not
  // taken goes on to the canvas's next handler.
  virtual bool press(const ToolMouse&) { return false; }
  virtual bool move(const ToolMouse&) { return false; }
  // The release of a press the tool took comes to the tool, even when the
  // tool ended in that press.
  virtual bool release(const ToolMouse&) { return false; }
  virtual bool double_click(const ToolMouse&) { return false; }
  virtual bool key(QKeyEvent&) { return false; }
  // The tool's marks over the drawing (screen paints only).
  virtual void paint_overlay(QPainter&) {}
  // Drops the interaction under way and its state.
  virtual void cancel() {}

 protected:
  ToolCanvas canvas_;
};

}  // namespace korvane
