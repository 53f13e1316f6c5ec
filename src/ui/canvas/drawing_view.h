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
#include "core/picking/click_context.h"
#include "core/picking/face_rule_knobs.h"
#include "core/picking/local_composition.h"
#include "core/picking/sash_frame.h"
#include "core/geometry/standard_specs.h"
#include "core/learning/learned_queries.h"
#include "ui/canvas/drawing_layer_painter.h"
#include "ui/canvas/placed_labels.h"
#include "ui/canvas/tools/box_trim_tool.h"
#include "ui/canvas/tools/calibration_tool.h"
#include "ui/canvas/tools/corner_repair_tool.h"
#include "ui/canvas/tools/delete_mode_tool.h"
#include "ui/canvas/tools/distance_tool.h"
#include "ui/canvas/tools/edit_tool.h"
#include "ui/canvas/tools/manual_tool.h"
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
class LearningDB;
class LearningWriter;
struct OwnedScoringContext;

class DrawingView : public QWidget, public CanvasModel, public ClickCompositionFields, public ClickServices {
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

  // ---- mode handlers the routing calls (canvas_mode_handlers.cpp) ----
  // Measure mode: the click toggles the best hit, a range drag selects, an
  // Alt drag trims lines to the box (the box trim tool). Widget coordinates
  // throughout.
  virtual void _apply_click_toggle(QPointF pos, bool ctrl, bool alt);
  virtual void _apply_range_selection(const RectF& screen_rect, bool ctrl, bool shift);
  virtual void _corner_trim_box(const RectF& screen_rect);
  void _show_context_menu(QPointF pos, QPoint global_pos);
  int select_similar_highlights();
  void clear_similar_highlights();

  // ---- hiding, the measure menu, clearing (canvas_measure_menu.cpp) ----
  // Hides the figures not yet hidden (one undo record); (figure, selected before) of each.
  std::vector<std::pair<EntityPtr, bool>> _hide_entities(const EntityList& ents);
  // Unselects everything, drops pending AI candidates and similar highlights.
  void clear_selection();

  // ---- the measure click and its learning (canvas_click_toggle.cpp, canvas_click_learning.cpp) ----
  // The region composed by the current click, and the smallest selected
  // composed region around its point; both cleared at every click.
  EntityPtr _perclick_cc_last;
  EntityPtr _deselect_container_hint;
  // Standard fitting sizes, read once from the symbols file.
  std::optional<std::vector<StandardSize>> _standard_specs_cache;
  // Folders searched for the symbols file; empty: the program's own folders.
  std::vector<std::filesystem::path> _standard_specs_folders;
  // Accept/reject rows (and accept templates) for the composed regions of
  // the list; one batch signal when rows were written.
  void _record_entity_feedback(const EntityList& list, const std::string& label);
  // Re-records the measurements on the canvas as shape templates; the number added.
  int migrate_measurements_to_shape_templates(std::optional<std::string> purpose_override = std::nullopt);
  bool _add_shape_template_idempotent(LearningDB& db, const PointList& points, double area,
                                      const std::string& source, const std::string& purpose);
  // One region's row (and, for an accept, its template of weight 1.0) in an
  // open store; true when the row was written.
  bool _record_region_feedback(LearningDB& db, const EntityPtr& region, const std::string& label,
                               const EntityList& texts, const std::string& drawing_type, const std::string& hash);
  // The texts and drawing type the feedback rows describe their region with.
  EntityList _feedback_texts() const;
  EntityList _reorder_hits_by_learning(const EntityList& hits);
  const std::vector<StandardSize>& _get_standard_specs();
  // Hint scoring (canvas_composed_hints.cpp): a chain of single-shot timers.
  void _schedule_composed_score_calc(int delay_ms = 200) override;
  void _run_composed_score_chunk();
  std::shared_ptr<OwnedScoringContext> _build_composed_score_context();
  // Opens the learning store for the hint scorer's learned signals; tests may replace it.
  LearnedStoreOpener _hint_store_opener;
  double _compute_spec_score(double width_mm, double height_mm, double aspect, int n_vertices);
  void _detect_similar_shapes(const EntityPtr& accepted, const std::string& purpose);
  // Where learning feedback goes (the manual tool's shapes among it); null
  // writes nothing.
  std::shared_ptr<LearningWriter> _learning_writer;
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

  // ---- face rules and local composition of the click (canvas_face_rules.cpp) ----
  // Override points of the face-rule knobs; nothing in the program sets them.
  FaceRuleOverrides _face_rule_overrides;
  std::optional<std::string> _sash_frame_policy_value;
  // Real millimetres per drawing unit at a drawing point (base scale × zone factor).
  double _real_mm_per_unit_at(double x, double y) const;
  double _wall_stop_room_ratio() const;
  std::string _wall_stop_detail_policy() const;
  std::string _wall_stop_over_agree() const;
  std::string _sash_frame_policy() const;
  // The wall stop at real sizes for a click at drawing point (x, y).
  WallStopResult _wall_stop_face(std::span<const GEOSGeometry* const> faces, PointF click, double x, double y,
                                 double box_area = 0.0, double tol = 0.0) const;
  // The sash leaf frame candidate with a 150 mm band at (x, y).
  geos::GeomPtr _sash_leaf_frame_candidate(std::span<const GEOSGeometry* const> faces, PointF click, double x,
                                           double y, double tol = 0.0, double max_area = 0.0,
                                           SashFrameRecord* info = nullptr, bool band_seed_only = false) const;
  EntityList _collect_local_segments(const EntityPtr& seed, double tol, std::size_t cap = 1500) const;
  // After a line edit: the room the edited line closed, as a composed polygon.
  int _compose_connected(const EntityPtr& seed);
  int _compose_shortest(const EntityPtr& seed, const EntityList& segments, double tol);
  EntityPtr _make_composed_polygon(const PointList& vertices, std::vector<long long> source_ids = {}) const;

  // ---- composition at a click (canvas_click_composition.cpp) ----
  // The closed region around a widget point as a composed entity (an
  // existing equal one, or one appended), or null.
  EntityPtr _compose_at_click(QPointF pos);
  geos::GeomPtr _glass_figure(const EntityList& candidates, PointF click);
  geos::GeomPtr _glass_figure_core(const EntityList& candidates, PointF click);
  geos::GeomPtr _sash_frame_run(const GEOSGeometry& leaf, const std::vector<std::vector<geos::GeomPtr>>& layer_faces,
                                int max_leaves = 4) const;
  geos::GeomPtr _subdivide_oversized_face(const GEOSGeometry& face, const EntityList& candidates, PointF click,
                                          std::optional<std::vector<double>> sizes = std::nullopt) const;
  std::vector<double> _session_size_set() const;
  // Learned real sizes brought to drawing units² with the learning scale at
  // `at` (a drawing point; without one, the base scale alone), the scale
  // they were recorded with in that zone.
  std::optional<double> _learned_target_area(std::string_view purpose, std::optional<PointF> at = std::nullopt) const;
  std::vector<double> _learned_size_set(std::string_view purpose, std::size_t max_n = 400,
                                        std::optional<PointF> at = std::nullopt) const;
  std::vector<double> _learned_global_set(std::string_view purpose, std::size_t max_n = 300,
                                          std::optional<PointF> at = std::nullopt) const;
  double _learn_scale_at(std::optional<PointF> at) const;
  std::string _wall_stop_mode_for_click();
  double _sash_frame_margin() const;
  // The canvas's own path when set, else the window's.
  std::string _current_dxf_path() const;
  std::string _drawing_type_cached();
  int _pelmora_region_child_count(const DrawingEntity& region, int cap = 17) const;
  // Subtracts or releases the direct holes of a region outline after a
  // toggle and reports the holes it subtracted in the status bar.
  void _auto_subtract_region_holes(const EntityPtr& outer, bool selected_now);
  // The open drawing's hash in learning records (empty without a window).
  std::string _window_drawing_hash() const;

  std::string click_drawing_type() override { return _drawing_type_cached(); }
  std::string click_drawing_path() override { return _dtype_last_path; }
  std::vector<double> click_learned_size_set(std::string_view purpose, PointF at) override {
    return _learned_size_set(purpose, 400, at);
  }
  std::vector<double> click_learned_global_set(std::string_view purpose, PointF at) override {
    return _learned_global_set(purpose, 300, at);
  }
  std::string click_sash_frame_policy() override { return _sash_frame_policy(); }
  std::string click_over_agree_policy() override { return _wall_stop_over_agree(); }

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
  // The tools of the modes: manual tracing, distances, edit, text notes.
  ManualTool& manual_tool() { return _manual_tool; }
  const ManualTool& manual_tool() const { return _manual_tool; }
  DistanceTool& distance_tool() { return _distance_tool; }
  const DistanceTool& distance_tool() const { return _distance_tool; }
  EditTool& edit_tool() { return _edit_tool; }
  const EditTool& edit_tool() const { return _edit_tool; }
  TextTool& text_tool() { return _text_tool; }
  const TextTool& text_tool() const { return _text_tool; }
  // The tool a mode routes its events to; null for the measure mode.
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

  // Monotonic seconds that time the measure-mode handling for the busy guard.
  virtual double _monotonic_now() const;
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
  // Widget rectangles the hover snap mark and the range rectangle cover
  // (empty when not shown).
  QRect snap_mark_rect() const;
  QRect drag_rect_area() const;
  QRect room_region_area() const;
  void mouse_press(QMouseEvent* event);
  void mouse_move(QMouseEvent* event);
  void mouse_release(QMouseEvent* event);
  void wheel_zoom(QWheelEvent* event);
  void mouse_release_measure(QMouseEvent* event);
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
  // Every tool of the canvas, for what concerns them all.
  std::array<CanvasTool*, 12> all_tools();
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
