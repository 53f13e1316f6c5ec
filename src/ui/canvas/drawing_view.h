// The drawing canvas: shows the open drawing and everything measured on it.
// Its state and the operations that need no widget live in CanvasModel; this
// class adds the repaint timers, the painters and the signals, and routes
// input to the tools (src/ui/canvas/tools), each of which holds its own
// interaction. Method families are defined in separate files
// (canvas_painting.cpp, …).
#pragma once

#include "core/canvas/annotation_undo.h"
#include "core/canvas/canvas_model.h"
#include "core/canvas/distance_records.h"
#include "core/canvas/print_frame.h"
#include "ui/canvas/canvas_images.h"
#include "ui/canvas/canvas_overlays.h"
#include "ui/canvas/click_composer.h"
#include "ui/canvas/click_learning.h"
#include "ui/canvas/drawing_layer_painter.h"
#include "ui/canvas/edit_history.h"
#include "ui/canvas/placed_labels.h"
#include "ui/canvas/tools/canvas_tools.h"
#include "ui/canvas/tools/measure_tool.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class QKeyEvent;
class QMenu;
class QMouseEvent;
class QPainter;
class QThreadPool;
class QPen;
class QTimer;
class QWheelEvent;

namespace korvane {

class CanvasHost;

class DrawingView : public QWidget, public CanvasModel {
  Q_OBJECT
  // The tools' view of the canvas.
  friend class ToolCanvas;
  // The painter of the drawing layer reads the canvas's own state.
  friend class DrawingLayerPainter;
  friend class EditHistory;
  // The overlays and labels paint the canvas's own state.
  friend class CanvasOverlays;
  friend class CanvasLabels;
  friend class CanvasImages;

 public:
  explicit DrawingView(QWidget* parent = nullptr);
  ~DrawingView() override;

  // The window that holds the canvas, through its canvas interface.
  CanvasHost* _main_window_ref = nullptr;

  // Debounced repaint: a pending repaint is not postponed by later calls.
  void _schedule_update(int delay_ms = 16);
  // Marks a zoom, pan or drag step; one full repaint follows `settle_ms`
  // after the last step.
  void _begin_interaction(int settle_ms = 150);

  // The painter of the drawing layer: screen frames, the kept image and
  // plan, and the figures of output images.
  DrawingLayerPainter& layer_painter() { return _layer_painter; }
  const DrawingLayerPainter& layer_painter() const { return _layer_painter; }

  // Repaints only the marks drawn over the drawing (the hover snap, the
  // range rectangle): `before` and `after` are their widget rectangles before
  // and after the change. The cached drawing layer is shown unchanged under
  // them when nothing else asked for a repaint in the meantime.
  void _update_overlay(const QRect& before, const QRect& after);

  QTimer* update_timer() const { return _update_timer; }
  QTimer* settle_timer() const { return _settle_timer; }

  // ---- input routing (canvas_input.cpp) ----
  // View scale bounds (pixels per drawing unit) that zooming keeps to.
  static constexpr double MIN_VIEW_SCALE = 1e-6;
  static constexpr double MAX_VIEW_SCALE = 1e5;
  // "H" or "V": sets that edit-mode line constraint, or "auto" when it is
  // already set; reports it and emits lineConstraintChanged.
  void set_line_constraint_by_key(const std::string& which);
  // Shows a status-bar text through the host; nothing without one.
  void _status(const QString& text, int timeout_ms = 0);
  // Zoom and pan so the box fills the view with `margin` around it.
  void zoom_to_bbox(double x0, double y0, double x1, double y1, double margin = 0.25);

  // ---- the measure click and its learning (tools/measure_tool_click.cpp, click_learning.cpp) ----
  // The feedback rows, shape templates, learned ranking, similar shapes and
  // hint scoring of the measure click.
  ClickLearning& click_learning() { return _click_learning; }
  const ClickLearning& click_learning() const { return _click_learning; }
  // ---- overlays over the drawing (canvas_overlays.cpp) and their labels ----
  // What the screen paint draws over the drawing layer, the room detection
  // range, the toast, the scale zones' frames and the value labels.
  CanvasOverlays& overlays() { return *_overlays; }
  const CanvasOverlays& overlays() const { return *_overlays; }
  // Swaps how the overlays are painted (a subclass answering other hints).
  void set_overlays(std::unique_ptr<CanvasOverlays> overlays);

  // ---- the edit history of the line work (edit_history.cpp) ----
  EditHistory& edit_history() { return _edit_history; }

  // ---- output images (canvas_images.cpp) ----
  // The print page, the fit snapshot and images of the view.
  CanvasImages& images() { return _images; }

  // ---- composition at a click and its face rules (click_composer.cpp) ----
  // The region around a click, the face rules it follows, the learned sizes
  // it fits, and what it asks beyond the canvas model.
  ClickComposer& click_composer() { return _click_composer; }
  const ClickComposer& click_composer() const { return _click_composer; }

 protected:
  // The composer answers what the composition asks beyond the model; a
  // change of the figures or the view has the hints scored again.
  ClickServices* click_services() override { return &_click_composer; }
  void _schedule_composed_score_calc(int delay_ms) override { _click_learning.schedule_composed_score_calc(delay_ms); }

 private:
  ClickComposer _click_composer{ToolCanvas(*this)};
  ClickLearning _click_learning{ToolCanvas(*this)};

 public:
  // ---- the tools (src/ui/canvas/tools) ----
  // The canvas's tools, one of each; the measure mode's tool among them.
  CanvasTools& tools() { return _tools; }
  const CanvasTools& tools() const { return _tools; }
  MeasureTool& measure_tool() { return *_tools.measure; }
  const MeasureTool& measure_tool() const { return *_tools.measure; }
  // The tool a mode routes its events to.
  CanvasTool* mode_tool(AppMode mode);
  // Switches the mode: the old mode's tool ends what it had under way,
  // the new mode's tool starts.
  void set_mode(AppMode mode);
  // The tool standing over the mode, which takes the events before the mode
  // does (null for none). Setting another one ends it.
  CanvasTool* overlay_tool() const { return _overlay_tool; }
  void set_overlay_tool(CanvasTool* tool);
  // A tool that ended itself leaves the place over the mode.
  void drop_overlay_tool(const CanvasTool* tool);
  // The tool that took the last press: the press's release goes to it.
  const CanvasTool* pressed_tool() const { return _pressed_tool; }
  // Whether a wheel zoom is under way (the view shown as the kept picture
  // scaled until it rests).
  bool wheel_zooming() const { return _wheel_zooming; }

 signals:
  void selectionChanged(const korvane::EntityList& selected);
  void entitiesEdited();
  // The whole-drawing regions were rebuilt from the line-work workers'
  // results, after the edit or the load that asked for them.
  void regionsRebuilt();
  // A scale zone drawn on the canvas was added: real sizes change, the
  // figures and lines do not.
  void scaleZonesChanged();
  void manualShapesChanged(const korvane::ManualShapeList& shapes);
  void annotationsChanged(const korvane::AnnotationList& annotations);
  void distanceChanged(const korvane::DistanceGroupList& groups);
  void learningRecorded(const QString& label, int count, const QString& source);
  void similarHighlightsChanged(int count);
  void roomRegionChanged(bool set);
  void lineConstraintChanged(const QString& mode);
  void measureGroupsRestored();
  void manualGroupsRestored();
  // The boundary picks after every pick and every clear (a copy of the list).
  void boundaryChanged(const korvane::EntityList& segments);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

  // Puts a measure tool of a subclass's own in the measure tool's place,
  // before any event reached the canvas.
  void replace_measure_tool(std::unique_ptr<MeasureTool> tool);
  void _emit_selection_changed() override;
  void _emit_measure_groups_restored() override;
  void _emit_entities_edited() override;
  void _emit_manual_shapes_changed() override;
  void _emit_manual_groups_restored() override;
  void _emit_distance_changed() override;
  void _auto_recovery_save() override;
  void _record_manual_reject(const ManualShape& shape) override;

  PixelSize _widget_size() const override;
  void _process_pending_events() override;
  void _request_repaint() override;
  std::string _geometry_engine_name() const override;
  void _log_info(const std::string& text) const override;
  void _log_warning(const std::string& text) const override;
  // The line roles and the plan's rooms come from workers; a timer takes
  // their results (drawing_view.cpp).
  bool _await_line_work_later() const override { return true; }
  void _line_work_awaited() override;
  void _emit_regions_rebuilt() override { emit regionsRebuilt(); }
  // A new drawing ends the tool over the mode and tells every tool.
  void _drawing_replaced() override;

 private:
  // Starts the roles' worker once the edits of lines pause.
  QTimer* _line_roles_timer = nullptr;
  // Takes the workers' results while a rebuild waits for them.
  QTimer* _line_work_poll = nullptr;
  // Widget rectangles the hover snap mark and the detection range cover
  // (empty when not shown).
  QRect snap_mark_rect() const;
  QRect room_region_area() const;
  void mouse_press(QMouseEvent* event);
  void mouse_move(QMouseEvent* event);
  void mouse_release(QMouseEvent* event);
  void wheel_zoom(QWheelEvent* event);
  bool handle_key(QKeyEvent* event);
  void esc_ladder();

  CanvasTools _tools{*this};
  EditHistory _edit_history{*this};
  CanvasImages _images{*this};
  std::unique_ptr<CanvasOverlays> _overlays = std::make_unique<CanvasOverlays>(*this);
  CanvasTool* _overlay_tool = nullptr;
  CanvasTool* _pressed_tool = nullptr;

  QTimer* _update_timer = nullptr;
  QTimer* _settle_timer = nullptr;
  DrawingLayerPainter _layer_painter{*this};

  // Set by a wheel step; the view is then shown as the cached layer scaled
  // until the interaction settles.
  bool _wheel_zooming = false;
  // Set by the release that ends a pan; the next paint is its final frame.
  bool _pan_release_pending = false;
};

}  // namespace korvane
