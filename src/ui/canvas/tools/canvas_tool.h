// One interaction of the canvas: its own state and its own handlers for the
// mouse, the keys and the marks it paints over the drawing. The canvas hands
// each event to the tool that is active and knows nothing of what the tool
// does; a tool sees the canvas only through ToolCanvas.
#pragma once

#include "core/canvas/canvas_types.h"
#include "core/figures/figure_model.h"
#include "core/figures/geometry_types.h"

#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>
#include <Qt>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

class QColor;
class QKeyEvent;
class QObject;
class QPainter;
class QRect;
class QWidget;

namespace korvane {

class CanvasHost;
class DrawingView;
struct CanvasModel;
struct FeedbackWrite;
class LearningDB;
class PlacedLabels;
struct SnapPoint;
class CanvasTool;

// The part of the canvas a tool works on: the canvas's model, its view
// transform, repaints, the cursor, the status bar, the window's signals of
// edits and learning, the composition of a region around edited lines, and
// what the measure click needs (the region at a click, its learning rows,
// the similar-shape highlights).
class ToolCanvas {
 public:
  explicit ToolCanvas(DrawingView& view) : view_(view) {}

  CanvasModel& model();
  const CanvasModel& model() const;
  // Widget point to drawing point and back; a global screen point to a
  // widget point.
  PointF to_dxf(QPointF pos) const;
  QPointF to_screen(PointF p) const;
  QPointF from_global(QPoint global) const;
  // The object snap at a widget point (whatever the snap switch says), and
  // the strong snap of the distance tools within 30 px.
  std::optional<SnapPoint> snap_at(QPointF pos) const;
  std::optional<PointF> strong_snap(QPointF pos) const;
  // The widget's size in pixels, and the mouse pointer in widget coordinates.
  QSize size() const;
  QPointF pointer() const;
  void repaint();
  // A debounced repaint after `delay_ms`.
  void schedule_repaint(int delay_ms = 16);
  void set_cursor(Qt::CursorShape shape);
  // A status-bar text through the window; nothing without one.
  void status(const QString& text, int timeout_ms = 0);
  // A short message at the top of the canvas.
  void toast(const QString& text);
  // The parent of the tool's questions and messages, and the context of
  // its menus' connections.
  QWidget* dialog_parent() const;
  // The context object of the timers a canvas helper starts: they end with
  // the canvas.
  QObject* timer_context() const;
  // The window that holds the canvas, through its canvas interface; null
  // without one.
  CanvasHost* host() const;
  // Tells the window a scale zone was added.
  void scale_zones_changed();
  // Tells the window the measured selection changed, or that figures or
  // lines were edited.
  void selection_changed();
  void entities_edited();
  // Marks a zoom, pan or drag step (one full repaint after the last).
  void begin_interaction();
  // The edit history: a snapshot before an edit, and one step back.
  void save_edit_snapshot();
  void edit_undo();
  // Tells the window the boundary picks changed.
  void boundary_changed(const EntityList& segments);
  // Lines for the program's log.
  void log_info(const std::string& text) const;
  void log_warning(const std::string& text) const;
  // Tells the window the manual shapes, the distance groups or the text
  // notes changed.
  void manual_shapes_changed();
  void distance_changed();
  void annotations_changed();
  // Repaints only the marks over the drawing that moved from `before` to
  // `after` (widget rectangles).
  void update_overlay(const QRect& before, const QRect& after);
  // Composes the room the edited seed line closes; the number of regions.
  int compose_connected(const EntityPtr& seed);
  // What learning records describe a region with: the drawing's path and
  // hash and its texts.
  std::string drawing_path() const;
  std::string drawing_hash() const;
  EntityList feedback_texts() const;
  // Stores one learning row through the canvas's writer (queued while
  // another writer holds the store) and tells the window; false without a
  // writer.
  bool write_learning(const FeedbackWrite& row);
  // Tells the window `count` learning rows of `label` were written from
  // `source`.
  void learning_recorded(const QString& label, int count, const QString& source);
  // Tells the window how many similar-shape highlights the canvas shows.
  void similar_highlights_changed(int count);
  // Makes `tool` the tool over the mode (the one before it ends), and takes
  // it off again when it is still there.
  void take_over(CanvasTool& tool);
  void hand_back(CanvasTool& tool);
  // Places a value label near `anchor` clear of `placed`, with a dotted
  // leader when it lands far away (the canvas's own label placer).
  void label_with_leader(QPainter& painter, QPointF anchor, const QString& text, const QColor& color,
                         PlacedLabels& placed, std::optional<QPointF> p1, std::optional<QPointF> p2, int font_size,
                         std::optional<QPointF> interior_hint);

  // ---- what the measure click needs of the canvas ----
  // The closed region around a widget point as a composed figure (an equal
  // one already there, or one appended), or null.
  EntityPtr compose_at_click(QPointF pos);
  // The drawing's type as the learning store names it (plan, …), kept per drawing.
  std::string drawing_type();
  // How many region-layer outlines lie inside `region`, counted up to `cap`.
  int region_child_count(const DrawingEntity& region, int cap) const;
  // Subtracts or releases the direct holes of a region outline after a toggle.
  void auto_subtract_region_holes(const EntityPtr& outer, bool selected_now);
  // Nested candidates in the order the learned accepts rank them.
  EntityList reorder_hits_by_learning(const EntityList& hits);
  // One region's learning row (and, for an accept, its template) in an open
  // store; true when the row was written.
  bool record_region_feedback(LearningDB& db, const EntityPtr& region, const std::string& label,
                              const EntityList& texts, const std::string& drawing_type, const std::string& hash);
  // Accept or reject rows for the composed regions of a list, with one signal.
  void record_entity_feedback(const EntityList& list, const std::string& label);
  // Highlights the composed regions shaped like an accepted one.
  void detect_similar_shapes(const EntityPtr& accepted, const std::string& purpose);

 private:
  DrawingView& view_;
};

// The rectangle with opposite corners `a` and `b`.
inline RectF rect_between(PointF a, PointF b) {
  return RectF{std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// A mouse event in widget coordinates.
struct ToolMouse {
  QPointF pos;
  Qt::MouseButton button = Qt::NoButton;
  Qt::MouseButtons buttons;
  Qt::KeyboardModifiers modifiers;
  QPoint global;
  // The event's time in milliseconds; 0 when it has none.
  std::uint64_t timestamp = 0;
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
  // A new drawing replaced the figures: nothing the tool holds of the old
  // one may reach the new one.
  virtual void new_drawing() { cancel(); }

 protected:
  ToolCanvas canvas_;
};

}  // namespace korvane
