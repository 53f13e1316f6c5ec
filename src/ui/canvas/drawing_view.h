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
#include "ui/canvas/click_composer.h"
#include "ui/canvas/click_learning.h"
#include "ui/canvas/drawing_layer_painter.h"
#include "ui/canvas/placed_labels.h"
#include "ui/canvas/tools/box_trim_tool.h"
#include "ui/canvas/tools/calibration_tool.h"
#include "ui/canvas/tools/corner_repair_tool.h"
#include "ui/canvas/tools/delete_mode_tool.h"
#include "ui/canvas/tools/distance_tool.h"
#include "ui/canvas/tools/edit_tool.h"
#include "ui/canvas/tools/manual_tool.h"
#include "ui/canvas/tools/measure_tool.h"
#include "ui/canvas/tools/print_frame_tool.h"
#include "ui/canvas/tools/rect_tool.h"
#include "ui/canvas/tools/text_tool.h"
#include "ui/canvas/tools/tool_marks_tool.h"
#include "ui/canvas/tools/zone_drawing_tool.h"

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

  // The current view as an image, `scale` times the widget size: on the
  // dark canvas background, or with `print` on white in print colours.
  // Screen marks (toasts, hover, rubber bands) are never in it, nor in
  // print a shape still being traced.
  QImage render_to_image(double scale = 1.0, bool print = false);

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
  // Places a label near `anchor` clear of `placed` (screen rectangles of
  // this paint), with a dotted leader when it lands far away
  // (canvas_leader_labels.cpp; the distance tool's labels).
  virtual void _draw_label_with_leader(QPainter& painter, QPointF anchor, const QString& text, const QColor& color,
                                       PlacedLabels& placed, std::optional<QPointF> p1 = std::nullopt,
                                       std::optional<QPointF> p2 = std::nullopt, int font_size = 8,
                                       std::optional<QPointF> interior_hint = std::nullopt);
  // ---- overlays over the drawing (canvas_overlays.cpp), in paint order ----
  // Everything a screen paint draws over the drawing layer, also on frames
  // that show the cached layer.
  void paint_live_overlays(QPainter& painter);
  // Arms the drag that sets the room detection range; a range already set
  // stays and is still answered until the drag's first press.
  void start_room_region_pick();
  // Drops the range (and an armed pick) and emits roomRegionChanged(false).
  void clear_room_region();
  // The range as (x_min, y_min, x_max, y_max) in drawing units.
  std::optional<std::array<double, 4>> get_room_region() const;
  void _paint_highlights(QPainter& painter);
  void _paint_room_region(QPainter& painter);
  void _paint_snap_marker(QPainter& painter);
  void _paint_similar_highlights(QPainter& painter);
  void _paint_candidate_hints(QPainter& painter);
  // The figures scored high enough for a hint; none without a score
  // calculator.
  virtual std::unordered_set<const DrawingEntity*> _candidate_hint_entities() const;

  // ---- edge-length labels of selected figures (canvas_edge_labels.cpp) ----
  // Open polylines whose ends lie closer than this count as closed.
  static constexpr double _CLOSURE_TOL = 1.0;
  // At most this many edge labels in one paint.
  static constexpr int kMaxEdgeLabels = 2000;
  // `fig_map` is this paint's figure_labels(); built here when absent.
  void _paint_edge_lengths(QPainter& painter, const FigureLabelMap* fig_map = nullptr);
  // The corners edge labels use for a closed outline: the points without
  // collinear ones when at least 3 remain, else the points as they are.
  static PointList _edge_label_points(const PointList& pts);
  // Edge labels drawn by the last _paint_edge_lengths call (text and box).
  struct DrawnEdgeLabel {
    QString text;
    QRectF box;
  };
  std::vector<DrawnEdgeLabel> _last_edge_labels;

  // The edit history (canvas_edit_history.cpp): the edit tool, the
  // composition repairs and the window's undo buttons share it.
  void _edit_save_snapshot();
  void edit_undo();
  void edit_redo();
  // Puts the figures back into a history step's state, rebuilds the regions
  // (measured regions keep their selection, group and exclusion) and reports
  // the selection; the caller sends entitiesEdited.
  void _edit_restore_snapshot(const EditUndoState& snapshot);
  // Sends entitiesEdited for one step of the edit history: -1 after an undo,
  // +1 after a redo (see _edit_history_step).
  void _emit_edit_history_step(int step);
  // Joins line ends of different lines within `tolerance` drawing units
  // (the edit panel's repair of broken line work) and rebuilds the composed
  // regions; the number of ends moved.
  int auto_snap_endpoints(double tolerance);
  // ---- output images (canvas_rendering.cpp) ----
  // The frame's area on a white page at `dpi`, with the floor block when
  // asked; the view at ×3 without a frame. Longer side at most 8000 px.
  QImage render_print_area(int dpi = 300, bool show_floor_info = true);
  // The measured figures (or `bbox` = x0, y0, x1, y1) on the dark canvas
  // background, `target_long_px` (at least 400) on the longer side.
  QImage render_fit_snapshot(int target_long_px = 2200, double margin_frac = 0.03,
                             std::optional<std::array<double, 4>> bbox = std::nullopt);
  // The layers every image shows, in their order, onto a painter whose
  // transform the caller set; `tracing` adds the manual shape being traced.
  void _paint_output_layers(QPainter& painter, bool tracing);
  // The per-floor block in the image's lower right corner.
  void _paint_floor_block(QPainter& painter, QSize image_size, int dpi);

  // ---- scale zones over the drawing (canvas_zone_painting.cpp) ----
  // The unit of edge lengths that follows the area unit chosen in a panel
  // (0 mm², 1 m², 2 cm², 3 坪).
  void set_length_unit_from_area_index(int idx);
  // The text painted in a zone's frame: its list text.
  static std::string _zone_paint_label(const ScaleZone& zone);
  // Dashed zone frames with their labels.
  void _paint_scale_zones(QPainter& painter);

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
  // ---- toast (canvas_toast.cpp) ----
  // A short message at the top of the canvas for `ms` milliseconds; a newer
  // toast replaces it, and an older toast's timer never ends a newer one.
  void show_toast(const QString& text, int ms = 5000);
  void _paint_toast(QPainter& painter);

  // ---- the tools (src/ui/canvas/tools) ----
  CalibrationTool& calibration_tool() { return _calibration_tool; }
  const CalibrationTool& calibration_tool() const { return _calibration_tool; }
  // The measure mode's delete mode, which the measure click hands over to.
  DeleteModeTool& delete_mode_tool() { return _delete_mode_tool; }
  // The print frame's handles and drags; before every other tool while on.
  PrintFrameTool& print_frame_tool() { return _print_frame_tool; }
  const PrintFrameTool& print_frame_tool() const { return _print_frame_tool; }
  // The measure click's two-point rectangle, and its Ctrl and Alt corner
  // repairs; the Alt drag's box trim.
  RectTool& rect_tool() { return _rect_tool; }
  const RectTool& rect_tool() const { return _rect_tool; }
  CornerRepairTool& corner_repair_tool() { return _corner_repair_tool; }
  const CornerRepairTool& corner_repair_tool() const { return _corner_repair_tool; }
  BoxTrimTool& box_trim_tool() { return _box_trim_tool; }
  // The zone panel's drag that frames a scale zone; before the detection
  // range and the tool over the mode while on.
  ZoneDrawingTool& zone_drawing_tool() { return _zone_drawing_tool; }
  const ZoneDrawingTool& zone_drawing_tool() const { return _zone_drawing_tool; }
  // The take-off tool windows' marks over the drawing.
  ToolMarksTool& tool_marks() { return _tool_marks_tool; }
  const ToolMarksTool& tool_marks() const { return _tool_marks_tool; }
  // The tools of the modes: measuring, manual tracing, distances, edit,
  // text notes.
  MeasureTool& measure_tool() { return *_measure_tool; }
  const MeasureTool& measure_tool() const { return *_measure_tool; }
  ManualTool& manual_tool() { return _manual_tool; }
  const ManualTool& manual_tool() const { return _manual_tool; }
  DistanceTool& distance_tool() { return _distance_tool; }
  const DistanceTool& distance_tool() const { return _distance_tool; }
  EditTool& edit_tool() { return _edit_tool; }
  const EditTool& edit_tool() const { return _edit_tool; }
  TextTool& text_tool() { return _text_tool; }
  const TextTool& text_tool() const { return _text_tool; }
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

  CalibrationTool _calibration_tool{ToolCanvas(*this)};
  DeleteModeTool _delete_mode_tool{ToolCanvas(*this)};
  PrintFrameTool _print_frame_tool{ToolCanvas(*this)};
  RectTool _rect_tool{ToolCanvas(*this)};
  CornerRepairTool _corner_repair_tool{ToolCanvas(*this)};
  BoxTrimTool _box_trim_tool{ToolCanvas(*this)};
  ToolMarksTool _tool_marks_tool{ToolCanvas(*this)};
  ZoneDrawingTool _zone_drawing_tool{ToolCanvas(*this), _calibration_tool};
  ManualTool _manual_tool{ToolCanvas(*this)};
  DistanceTool _distance_tool{ToolCanvas(*this)};
  EditTool _edit_tool{ToolCanvas(*this)};
  TextTool _text_tool{ToolCanvas(*this)};
  std::unique_ptr<MeasureTool> _measure_tool = std::make_unique<MeasureTool>(
      ToolCanvas(*this),
      MeasureTool::HandOver{_delete_mode_tool, _rect_tool, _corner_repair_tool, _box_trim_tool, _distance_tool});
  // Every tool of the canvas, for what concerns them all.
  std::array<CanvasTool*, 13> all_tools();
  CanvasTool* _overlay_tool = nullptr;
  CanvasTool* _pressed_tool = nullptr;

  QTimer* _update_timer = nullptr;
  QTimer* _settle_timer = nullptr;
  DrawingLayerPainter _layer_painter{*this};

 public:
  // Set by a wheel step; the view is then shown as the cached layer scaled
  // until the interaction settles.
  bool _wheel_zooming = false;
  // Set by the release that ends a pan; the next paint is its final frame.
  bool _pan_release_pending = false;
};

}  // namespace korvane
