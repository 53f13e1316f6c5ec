/*
 * Carries the calls of the canvas tools to the drawing view and its parts, so that a tool needs no
 * knowledge of the view itself. Positions change between Qt points and drawing points on the way.
 * Edits go to the edit history, composing to the click composer, and feedback to the click
 * learning, while reports leave as the view's signals. A tool that edits line work saves a
 * snapshot first, changes the model, then reports the edit and asks for a repaint, since changing
 * the model does neither by itself.
 */
#include "ui/canvas/tools/canvas_tool.h"

#include "core/learning/learning_writer.h"
#include "ui/canvas/drawing_view.h"

#include <QCursor>

namespace korvane {

// This is the live view seen as its model, not a copy, so a tool's change takes effect at once.
CanvasModel& ToolCanvas::model() { return view_; }

const CanvasModel& ToolCanvas::model() const { return view_; }

PointF ToolCanvas::to_dxf(QPointF pos) const { return view_._to_dxf(pos.x(), pos.y()); }

QPointF ToolCanvas::to_screen(PointF p) const {
  const PointF s = view_._to_screen(p.x, p.y);
  return {s.x, s.y};
}

QPointF ToolCanvas::from_global(QPoint global) const { return view_.mapFromGlobal(global).toPointF(); }

std::optional<SnapPoint> ToolCanvas::snap_at(QPointF pos) const { return view_._snap_at(PointF{pos.x(), pos.y()}); }

std::optional<PointF> ToolCanvas::strong_snap(QPointF pos) const { return view_._distance_snap_strong(PointF{pos.x(), pos.y()}); }

QSize ToolCanvas::size() const { return view_.size(); }

// Reads the pointer at the time of the call, not that of an event; outside the widget the result
// can be negative or exceed its size.
QPointF ToolCanvas::pointer() const { return view_.mapFromGlobal(QCursor::pos()).toPointF(); }

// Qt gathers such requests into one paint event, so several calls in a row cost a single paint.
void ToolCanvas::repaint() { view_.update(); }

void ToolCanvas::schedule_repaint(int delay_ms) { view_._schedule_update(delay_ms); }

void ToolCanvas::begin_interaction() { view_._begin_interaction(); }

// Call it before the change: the step holds the line work as it is now, and the redo steps end
// with it.
void ToolCanvas::save_edit_snapshot() { view_._edit_history.save_snapshot(); }

// The history sends entitiesEdited and repaints on its own, so the tool need not report the undo
// again.
void ToolCanvas::edit_undo() { view_._edit_history.undo(); }

void ToolCanvas::boundary_changed(const EntityList& segments) { emit view_.boundaryChanged(segments); }

void ToolCanvas::log_info(const std::string& text) const { view_._log_info(text); }

void ToolCanvas::log_warning(const std::string& text) const { view_._log_warning(text); }

void ToolCanvas::set_cursor(Qt::CursorShape shape) { view_.setCursor(shape); }

void ToolCanvas::status(const QString& text, int timeout_ms) { view_._status(text, timeout_ms); }

void ToolCanvas::toast(const QString& text) { view_._overlays->show_toast(text); }

QWidget* ToolCanvas::dialog_parent() const { return &view_; }

// A timer bound to the view as its context does not fire once the view is destroyed.
QObject* ToolCanvas::timer_context() const { return &view_; }

CanvasHost* ToolCanvas::host() const { return view_._main_window_ref; }

void ToolCanvas::scale_zones_changed() { emit view_.scaleZonesChanged(); }

void ToolCanvas::selection_changed() { view_._emit_selection_changed(); }

// Outside an undo or redo the view's _edit_history_step is 0 here, which tells listeners that this
// is a new edit.
void ToolCanvas::entities_edited() { emit view_.entitiesEdited(); }

void ToolCanvas::manual_shapes_changed() { view_._emit_manual_shapes_changed(); }

void ToolCanvas::distance_changed() { view_._emit_distance_changed(); }

void ToolCanvas::annotations_changed() { emit view_.annotationsChanged(view_._annotations); }

void ToolCanvas::update_overlay(const QRect& before, const QRect& after) { view_._update_overlay(before, after); }

int ToolCanvas::compose_connected(const EntityPtr& seed) { return view_.click_composer().compose_connected(seed); }

std::string ToolCanvas::drawing_path() const { return view_.click_composer().current_dxf_path(); }

std::string ToolCanvas::drawing_hash() const { return view_.click_composer().window_drawing_hash(); }

EntityList ToolCanvas::feedback_texts() const { return view_.click_learning().feedback_texts(); }

bool ToolCanvas::write_learning(const FeedbackWrite& row) {
  const std::shared_ptr<LearningWriter>& writer = view_.click_learning().learning_writer();
  // Without a writer nothing is stored and no signal goes out; false tells the caller so.
  if (!writer) return false;
  writer->write(row);
  // One row is written per call, hence the count of 1. The signal follows the write, so an
  // exception from it leaves the row unreported.
  emit view_.learningRecorded(QString::fromStdString(row.label), 1, QString::fromStdString(row.source));
  return true;
}

void ToolCanvas::learning_recorded(const QString& label, int count, const QString& source) {
  emit view_.learningRecorded(label, count, source);
}

void ToolCanvas::similar_highlights_changed(int count) { emit view_.similarHighlightsChanged(count); }

// The view is given the tool's address, so the tool has to exist until it is handed back.
void ToolCanvas::take_over(CanvasTool& tool) { view_.set_overlay_tool(&tool); }

// Must also accept a tool that has not taken over: the calibration's start() cancels first and so
// comes here before its take_over.
void ToolCanvas::hand_back(CanvasTool& tool) { view_.drop_overlay_tool(&tool); }

// `placed` is passed on by reference, so the labels of one paint share one set of boxes.
void ToolCanvas::label_with_leader(QPainter& painter, QPointF anchor, const QString& text, const QColor& color,
                                   PlacedLabels& placed, std::optional<QPointF> p1, std::optional<QPointF> p2,
                                   int font_size, std::optional<QPointF> interior_hint) {
  view_._overlays->labels().draw_label_with_leader(painter, anchor, text, color, placed, p1, p2, font_size,
                                                   interior_hint);
}

EntityPtr ToolCanvas::compose_at_click(QPointF pos) { return view_.click_composer().compose_at_click(pos); }

std::string ToolCanvas::drawing_type() { return view_.click_composer().drawing_type_cached(); }

int ToolCanvas::region_child_count(const DrawingEntity& region, int cap) const {
  return view_.click_composer().pelmora_region_child_count(region, cap);
}

void ToolCanvas::auto_subtract_region_holes(const EntityPtr& outer, bool selected_now) {
  view_.click_composer().auto_subtract_region_holes(outer, selected_now);
}

EntityList ToolCanvas::reorder_hits_by_learning(const EntityList& hits) { return view_.click_learning().reorder_hits_by_learning(hits); }

bool ToolCanvas::record_region_feedback(LearningDB& db, const EntityPtr& region, const std::string& label,
                                        const EntityList& texts, const std::string& drawing_type,
                                        const std::string& hash) {
  return view_.click_learning().record_region_feedback(db, region, label, texts, drawing_type, hash);
}

void ToolCanvas::record_entity_feedback(const EntityList& list, const std::string& label) {
  view_.click_learning().record_entity_feedback(list, label);
}

void ToolCanvas::detect_similar_shapes(const EntityPtr& accepted, const std::string& purpose) {
  view_.click_learning().detect_similar_shapes(accepted, purpose);
}

}  // namespace korvane
