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
#include "ui/canvas/placed_labels.h"
#include "ui/canvas/canvas_images.h"
#include "ui/canvas/canvas_overlays.h"
#include "ui/canvas/edit_history.h"
#include "ui/canvas/tools/canvas_tools.h"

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


  // Output painter: the entities for an image whose transform the caller set.
  void _paint_base_entities(QPainter& painter);
  void _paint_dxf_text(QPainter& painter, const DrawingEntity& e, const QPen& pen);
  // One closed sub-path per hatch ring (all points as one ring otherwise).
  static QPainterPath _closed_outline_path(const DrawingEntity& e, const QPolygonF& screen_points);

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

  // ---- the tools (src/ui/canvas/tools) ----
  // The canvas's tools, one of each.
  CanvasTools& tools() { return _tools; }
  const CanvasTools& tools() const { return _tools; }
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
  void paint_screen(const QRegion& region);
  // The drawing layer (background, figures, labels) at the current view;
  // with `area` (widget pixels of an image painted one to one) only the
  // figures that reach into it, clipped to it. A full paint at rest gives
  // the layer_fingerprint() of what it painted.
  std::optional<std::uint64_t> paint_drawing_layer(QPainter& painter, const QRect* area = nullptr);
  // The drawing rectangle whose figures a paint of widget `area` takes.
  BBox area_dxf_rect(const QRect& area) const;
  // Moves the kept layer image by whole pixels; the uncovered rows and
  // columns keep stale pixels for the caller to paint.
  void shift_layer_cache(int dx, int dy);
  // A hash of everything the drawing layer's paint reads from the figures
  // and the settings, the view aside; with `with_extras`, the figures that
  // carry a block of rarely set members are gathered there in list order;
  // with `steady`, the same hash leaving out the figures' selection and
  // whether they carry that block.
  std::uint64_t layer_fingerprint(std::vector<DrawingEntity*>* with_extras = nullptr, std::uint64_t* steady = nullptr);
  struct LayerOp;
  struct LayerPlan;
  struct PlanView;
  struct PlanRules;
  struct DotRows;
  // The view and settings a plan of the drawing layer is made for.
  PlanView plan_view(const QPainter& painter) const;
  // What deciding a figure's place in a plan of drawing rectangle `view` reads
  // besides the figure.
  PlanRules plan_rules(const BBox& view) const;
  // Decides one candidate: false when the paint leaves it out, otherwise its
  // op (style aside) and style.
  bool plan_op(DrawingEntity& e, const PlanRules& rules, LayerOp& op, PaintStyle& style) const;
  // The figures a paint of the drawing rectangle `view` draws, culled and
  // styled, in paint order; a plan to `keep` holds its candidates too.
  std::shared_ptr<LayerPlan> plan_layer(const BBox& view, bool keep);
  // Brings a kept plan up to the selection changes of the figures
  // `changed`, deciding only those again; false (the plan untouched) when
  // they are too many to be worth it.
  bool patch_plan(LayerPlan& plan, std::vector<const DrawingEntity*> changed);
  // Makes the label texts of the plan's selected figures.
  void label_planned_figures(LayerPlan& plan);
  // Paints the plan, in bands side by side on an image; with `area` only
  // there.
  void paint_planned_layer(QPainter& painter, LayerPlan& plan, const QRect* area);
  // Paints the planned figures that may touch screen rows [top, bottom);
  // dots go straight into `dot_rows` when given.
  void paint_layer_band(QPainter& painter, const LayerPlan& plan, float top, float bottom,
                        const DotRows* dot_rows, const std::vector<std::uint32_t>* picks = nullptr);
  // A planned dot: one pixel in the figure's pen colour.
  void paint_dot(QPainter& painter, const LayerOp& op, const Color& pen, const DotRows* rows);
  // The handles of a user-added line in edit mode (its ends and middle).
  void paint_line_handles(QPainter& painter, QPointF a, QPointF b);
  // How many horizontal bands, painted side by side, the drawing layer is
  // split into for a plan of `ops` figures.
  int layer_paint_bands(std::size_t ops) const;
  // Where the bands of a banded paint of the image rows [row_begin,
  // row_begin + rows) start, and where the last one ends: bands + 1 rows,
  // splitting the planned figures' middles about evenly.
  static std::vector<int> balanced_band_edges(const LayerPlan& plan, int row_begin, int rows, int bands, double dpr);
  // Whether painting the TEXT or MTEXT would draw anything at this view.
  bool text_draws(const DrawingEntity& e) const;
  // Whether the text's screen height reaches the smallest one drawn.
  bool text_tall_enough(const DrawingEntity& e) const;
  // Runs work(0) … work(count − 1), the first on this thread and the rest on
  // the paint threads, and returns when all are done.
  void run_in_bands(int count, const std::function<void(int)>& work);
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
  void paint_entity_path(QPainter& painter, const DrawingEntity& e, const QPolygonF& pts, bool has_brush);
  void paint_label_texts(QPainter& painter, const std::vector<LabelText>& texts);
  QPolygonF screen_points(const DrawingEntity& e) const;
  // Screen points of an arc or circle thinned to the count its size on
  // screen needs; every other figure's points as they are.
  QPolygonF screen_points_fitted(const DrawingEntity& e) const;
  // Either of the two into `out`, whose buffer is reused.
  void screen_points_into(const DrawingEntity& e, bool fitted, QPolygonF& out) const;

  CanvasTools _tools{*this};
  EditHistory _edit_history{*this};
  CanvasImages _images{*this};
  std::unique_ptr<CanvasOverlays> _overlays = std::make_unique<CanvasOverlays>(*this);
  CanvasTool* _overlay_tool = nullptr;
  CanvasTool* _pressed_tool = nullptr;

  QTimer* _update_timer = nullptr;
  // Threads that paint the drawing layer's bands beside the GUI thread; each
  // paint waits for its bands.
  std::unique_ptr<QThreadPool> _paint_pool;
  QTimer* _settle_timer = nullptr;
  // The last full paint of the drawing layer, shown shifted while a pan
  // drag is under way; `_layer_cache_offset` is the view offset it was
  // painted at, `_layer_cache_scale` its view scale.
  QImage _layer_cache;
  PointF _layer_cache_offset;
  double _layer_cache_scale = 0.0;
  bool _layer_cache_interacting = false;
  bool _layer_cache_valid = false;
  // layer_fingerprint() when the kept image was painted at rest.
  std::uint64_t _layer_cache_fingerprint = 0;
  // The plan of the last full paint at rest, with the view and the
  // fingerprint it was made under.
  std::shared_ptr<LayerPlan> _kept_plan;
  // Whether the figures matched the kept plan's fingerprint when this
  // paint's drawing layer was painted (a full paint at rest).
  bool _kept_plan_current = false;
  // The figures then that carry a block of rarely set members (the only
  // ones that can be highlighted), in list order.
  std::vector<DrawingEntity*> _kept_plan_extras;

 public:
  // Widget area that overlay-only changes asked to repaint since the last paint.
  QRect _overlay_dirty;
  // Whether the last paint reused the cached drawing layer (a pan or wheel
  // frame, or a frame in which only the overlays changed).
  bool _last_paint_from_cache = false;
  // Set by a wheel step; the view is then shown as the cached layer scaled
  // until the interaction settles.
  bool _wheel_zooming = false;
  // Set by the release that ends a pan; the next paint is its final frame.
  bool _pan_release_pending = false;
  // Whether the last paint painted only the strips a pan uncovered.
  bool _last_paint_shifted = false;
  // Whether the last paint of the drawing layer painted the kept plan.
  bool _last_plan_kept = false;
  // Whether it painted the kept plan brought up to selection changes.
  bool _last_plan_patched = false;
  // Number of bands the drawing layer is painted in; 0 lets the canvas choose.
  int _layer_bands_override = 0;
  // The image rows where the bands of the last banded paint started, and
  // where the last one ended.
  std::vector<int> _last_band_edges;
  // Paints every figure at full detail: no small figure skipped or painted
  // as a dot, every arc with all its points (for comparisons).
  bool _full_detail_paint = false;
  // Called after every paint that painted the drawing layer afresh (for
  // the benchmarks' timings; empty in the program).
  std::function<void()> _after_layer_paint;
};

}  // namespace korvane
