// The canvas's state as plain data, and the operations on it that need no
// widget: view transform and extent, entity boxes, installing a drawing,
// figure numbering and real-size factors. The widget (DrawingView) adds
// timers, painting and input on top; exporters, the project file and tools
// take a CanvasModel& and run headless.
//
// Fields keep the names the other subsystems read and write; they are grouped
// by family into aggregates with their initial values. Records owned by
// subsystems that are not here yet are forward-declared and held by pointer.
#pragma once

#include "core/canvas/canvas_types.h"
#include "core/canvas/distance_records.h"
#include "core/canvas/kept_figures.h"
#include "core/canvas/load_baseline.h"
#include "core/canvas/paint_rules.h"
#include "core/canvas/scale_zone.h"
#include "core/canvas/snap_engine.h"
#include "core/canvas/spatial_grid.h"
#include "core/figures/figure_labels.h"
#include "core/figures/figure_model.h"
#include "core/picking/user_line_composition.h"
#include "core/picking/whole_drawing_composition.h"
#include "core/picking/line_work_generation.h"
#include "core/platform/key_bindings.h"

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace korvane {

// Records of other canvas families; each is defined by the code that owns it.
struct ManualShape;
struct ManualUndoState;
struct ManualVertexRecord;
struct ManualGroupsState;
struct ManualRestored;
struct AnnotationUndoState;
struct EditUndoState;
struct MeasureUndoRecord;
struct MeasureFigureKey;
struct MeasureGroupsState;
struct ComposedScoreCalculator;
struct UnfoldRecord;
struct RoomFinishInputs;
struct DimSnapPlan;
class ClickServices;

struct MeasureGroup {
  long long id = 0;
  std::string name;
  int floor = 1;
  bool deduct = false;
  int repeat = 1;
  double thickness_mm = 0.0;
  double slope_ratio = 0.0;
};

struct ManualGroup {
  long long id = 0;
  std::string name;
  bool deduct = false;
  int repeat = 1;
  double thickness_mm = 0.0;
  double slope_ratio = 0.0;
};

using ManualShapeList = std::vector<std::shared_ptr<ManualShape>>;

// Per-shape values a copied manual shape carries into its paste.
struct MeasureClipProps {
  bool subtract = false;
  double thickness_mm = 0.0;
  double slope_ratio = 0.0;
};

// One outline of the figure clipboard: drawing units, no closing point, at
// least 3 points; `props` only for outlines copied from a manual shape.
struct MeasureClipItem {
  PointList pts;
  std::optional<MeasureClipProps> props;
};
using AnnotationList = std::vector<std::shared_ptr<TextAnnotation>>;
using DistanceGroupList = std::vector<std::shared_ptr<DistanceGroup>>;
using FigureNumberMap = std::unordered_map<const DrawingEntity*, int>;
using Segment = std::pair<PointF, PointF>;

// One text of a figure label: drawn with its baseline-left at `pos`.
struct LabelText {
  std::string text;
  PointF pos;
  int size = 9;
  bool bold = true;
  Color color;
  friend bool operator==(const LabelText&, const LabelText&) = default;
};

// ---- field families --------------------------------------------------------

struct DrawingViewFields {
  EntityList entities;
  std::set<std::string> _hidden_layers;
  std::unordered_map<long long, EntityPtr> _source_to_composed;
  double _scale = 1.0;  // pixels per drawing unit
  PointF _offset{0.0, 0.0};
  bool _interacting = false;
  bool _output_rendering = false;
  std::optional<PixelSize> _render_target_size;
  std::optional<RectF> _fit_rect_hint;
};

struct PointerInputFields {
  bool _panning = false;
  std::optional<PointF> _pan_start;
  PointF _pan_offset{0.0, 0.0};
  double _input_cutoff_ts = 0.0;
  bool _freeze_swallow_release = false;
};

bool subdivide_oversized_from_env();

struct ModeFields {
  AppMode app_mode = AppMode::MEASURE;
  bool _region_detect_mode = false;
  std::string select_mode = "centroid";
  std::string edit_submode = "edit_select";
  std::string _measure_purpose = "unspecified";
  std::string _sash_unit = "leaf";
  bool _subdivide_oversized = subdivide_oversized_from_env();
};

struct ManualMeasureFields {
  ManualShapeList _manual_shapes;
  std::shared_ptr<ManualShape> _manual_current;
  long long _manual_next_id = 0;
  bool _manual_arc_mode = false;
  std::vector<std::shared_ptr<ManualUndoState>> _manual_undo_stack;
  std::vector<std::shared_ptr<ManualUndoState>> _manual_redo_stack;
  int _manual_undo_max = 2000;
  std::vector<std::shared_ptr<ManualVertexRecord>> _manual_vertex_undo;
  std::shared_ptr<ManualShape> _manual_highlight;
  std::vector<MeasureClipItem> _measure_clipboard;
  std::vector<ManualGroup> _manual_groups{ManualGroup{0, "グループ1"}};
  int _manual_cur_grp = 0;
  int _manual_grp_counter = 1;
};

struct KeyFields {
  // Action id → key text; the widget starts it with the default key map.
  shortcuts::KeyMap _keymap;
};

struct TextModeFields {
  AnnotationList _annotations;
  long long _ann_next_id = 0;
  std::shared_ptr<TextAnnotation> _ann_selected;
  std::vector<std::shared_ptr<AnnotationUndoState>> _ann_undo_stack;
  std::vector<std::shared_ptr<AnnotationUndoState>> _ann_redo_stack;
  int _ann_undo_max = 500;
};

struct EditModeFields {
  EntityList _edit_selected;
  std::vector<std::shared_ptr<EditUndoState>> _edit_undo_stack;
  std::vector<std::shared_ptr<EditUndoState>> _edit_redo_stack;
  int _edit_undo_max = 500;
  EntityList _clipboard_entities;
  // While edit undo (-1) or redo (+1) sends its entitiesEdited: the step it
  // made, so that the window's edit counter goes back or forward instead of
  // counting a new edit; 0 for every other notification.
  int _edit_history_step = 0;
};

struct AddedLineFields {
  std::optional<PointF> _add_line_first;
  std::optional<std::string> _snap_type;
  std::string _line_constraint;  // "" free, "auto", "H", "V"
  EntityList _boundary_segs;  // boundary picks in pick order
  double _noise_line_threshold = 0.0;
};

struct MeasureGroupFields {
  std::vector<MeasureGroup> _measure_groups{MeasureGroup{0, "グループ1", 1}};
  int _measure_cur_grp = 0;
  int _measure_grp_counter = 1;
  // Per-figure overrides by override key (see core/tools/override_keys.h).
  std::map<std::string, double, std::less<>> _measure_thickness_overrides;
  std::map<std::string, double, std::less<>> _measure_slope_overrides;
};

struct UndoStackFields {
  std::vector<std::shared_ptr<MeasureUndoRecord>> _measure_undo_stack;
  std::vector<std::shared_ptr<MeasureUndoRecord>> _measure_redo_stack;
  int _measure_undo_max = 500;
  std::vector<std::shared_ptr<DistanceUndoState>> _dist_undo_stack;
  std::vector<std::shared_ptr<DistanceUndoState>> _dist_redo_stack;
  int _dist_undo_max = 500;
};

struct ToleranceFields {
  double CLOSURE_TOL = 1.0;  // drawing units
  int snap_tol_px = 12;
};

struct SimilarShapeFields {
  EntityList _similar_highlights;
  bool _show_similar_highlights = true;
  // Null until the candidate scorer exists; hints and background scoring stay off.
  std::shared_ptr<ComposedScoreCalculator> _composed_score_calc;
  bool _composed_score_timer_active = false;
  bool _show_composed_hints = true;
};

struct DistanceFields {
  DistanceGroupList _dist_groups;
  int _dist_current_grp = -1;
  std::optional<PointF> _dist_start;
  bool _dist_chain_mode = false;
  bool _dist_arc_mode = false;
  std::string _dist_part_kind = "other";
  std::string _dist_constraint = "auto";
  int _dist_grp_counter = 0;
  std::set<std::pair<int, int>> _dist_selected;  // (group, segment)
  bool _dist_select_mode = false;
  bool _dist_edge_pick = false;
  std::optional<std::pair<PointF, PointF>> _dist_edge_hover;  // drawing edge under the cursor
  long long _dist_op_count = 0;  // distance and manual snapshots so far; drives the recovery save
};

// Profiles, runs and calculations of the section unfolding
// (core/tools/unfold.h); kept when another drawing is opened.
struct UnfoldFields {
  std::vector<std::shared_ptr<UnfoldRecord>> _unfold_profiles;
  std::vector<std::shared_ptr<UnfoldRecord>> _unfold_runs;
  std::vector<std::shared_ptr<UnfoldRecord>> _unfold_calcs;
};

// Vertex-number notations of the output panel.
enum VertexNumberMode : int {
  MODE_VALUE_ONLY = 0,
  MODE_VERTEX_ONLY = 1,
  MODE_SYMBOL_ONLY = 2,
  MODE_FULL = 3,
};

struct LabelDisplayFields {
  int _label_font_size = 9;
  int _label_decimals = 4;
  bool _show_area_labels = true;
  bool _show_edge_labels = true;
  bool _show_edge_angles = false;
  bool _show_group_labels = true;
  bool _show_dxf_text = true;
  int _color_dim = 30;
  double _label_vis_threshold = 40.0;  // pixels
  double _vertex_marker_scale = 1.0;
  bool _show_vertex_coords_dxf = true;
  int _dxf_vtx_mode = MODE_VERTEX_ONLY;
  double _marker_lw = 0.0;
  bool _marker_fill = false;
  std::string _dist_label_mode = "both";
  int _manual_dp = 4;
  // The output rounding the project file saves: the list rounding mode and
  // the quantity standard it came from ("manual", "kenchiku", "mlit").
  std::string _rounding_mode = "truncate";
  std::string _rounding_std = "manual";
  // The calculation method the output panel chose ("gauss", "sansa",
  // "heron"); the formula window and the exports read it.
  std::string _calc_method = "gauss";
  int _dist_dp = 3;
  std::string _dist_unit = "m";
  int _dist_font_size = 9;
};

struct ScaleZoneFields {
  std::vector<ScaleZone> _scale_zones;
  double _base_scale = 50.0;
  double _length_unit_divisor = 1000.0;
  std::string _length_unit_suffix = "m";
};

struct DetectionRangeFields {
  bool _room_region_mode = false;
  std::optional<PointF> _room_region_start;
  std::optional<RectF> _room_region_rect;
};

struct ObjectSnapFields {
  bool _snap_enabled = true;
  int _snap_radius_px = 15;
  std::shared_ptr<SnapPoint> _active_snap;
};

struct PrintFrameFields {
  std::optional<RectF> _print_frame_world;  // left x, lower y, width, height
  std::string _print_frame_paper = "A3";
  std::string _print_frame_orient = "landscape";
  bool _print_frame_aspect_lock = true;
};

// Created or reset by set_entities; absent until the first drawing.
struct LoadedDrawingFields {
  std::unique_ptr<SpatialGrid> _spatial_grid;
  long long _dxf_max_entity_id = 0;
  LoadBaseline _original_points;  // points and centroids at load, sharing each figure's points until it is edited
  std::unordered_map<long long, EntityPoints> _original_line_points;  // older form, read when the above is empty
  std::set<long long> _original_deleted_ids;
  bool _composed_deferred = false;
  long long _measure_seq_counter = 0;
};

// Set on the canvas by other subsystems after construction.
struct ExternalFields {
  std::optional<double> _connect_tol;
  bool _print_rendering = false;
  bool _force_labels_for_capture = false;
  bool _print_show_floor_info = true;
  std::optional<std::string> _detected_drawing_type;
  std::shared_ptr<RoomFinishInputs> _room_finish_inputs;  // absent counts as empty (core/tools/room_finish.h)
  bool _ai_highlight_active = false;
  std::vector<std::pair<EntityPtr, std::optional<Color>>> _ai_removed_highlights;
  // Bounds area of the drawing for the click's frame filter: computed at the
  // first click with hits, forgotten when another entity list is loaded.
  std::optional<double> _cached_bounds_area;
  std::string _toast_text;
  long long _toast_seq = 0;
  // The measure table's last perimeter total (real-size mm); the window
  // writes it, the canvas only keeps it. Absent before the first table.
  std::optional<double> _lbl_perimeter_mm;
};

// ---- the model -------------------------------------------------------------

struct CanvasModel : DrawingViewFields,
                     PointerInputFields,
                     ModeFields,
                     ManualMeasureFields,
                     KeyFields,
                     TextModeFields,
                     EditModeFields,
                     AddedLineFields,
                     MeasureGroupFields,
                     UndoStackFields,
                     ToleranceFields,
                     SimilarShapeFields,
                     DistanceFields,
                     UnfoldFields,
                     LabelDisplayFields,
                     ScaleZoneFields,
                     DetectionRangeFields,
                     ObjectSnapFields,
                     PrintFrameFields,
                     LoadedDrawingFields,
                     ExternalFields {
  static constexpr std::string_view MODE_CENTROID = "centroid";
  static constexpr std::string_view MODE_INTERSECT = "intersect";
  static constexpr std::string_view MODE_CONTAIN = "contain";
  static constexpr std::string_view EDIT_SELECT = "edit_select";
  static constexpr std::string_view EDIT_ADD_LINE = "edit_add_line";
  static constexpr std::string_view EDIT_BOUNDARY = "edit_boundary";
  static constexpr int LARGE_DRAWING_LINE_THRESHOLD = 1500;
  static constexpr double DARK_BG_MIN_LUMA = 60.0;
  static constexpr double DARK_BG_TARGET_LUMA = 120.0;
  static constexpr int GROUP_LABEL_MAX_SELECTED = 50;
  static constexpr int BRIDGE_GAP_MAX_SEGS = 1500;
  static constexpr int LEARN_TARGET_MIN_SAMPLES = 3;
  static constexpr int CORNER_COMPOSE_GATE = 5000;
  static constexpr int BOX_TRIM_MAX = 3000;
  static constexpr double BOX_TRIM_DANGLE_FRAC = 0.5;
  static constexpr std::array<Color, 6> MANUAL_VERTEX_COLORS{
      Color{255, 200, 0}, Color{0, 200, 255}, Color{255, 100, 100},
      Color{100, 255, 150}, Color{255, 100, 255}, Color{255, 165, 0}};
  static constexpr std::array<Color, 8> GRP_COLORS{
      Color{0, 200, 255}, Color{255, 165, 0}, Color{100, 255, 100}, Color{255, 100, 200},
      Color{200, 200, 0}, Color{180, 100, 255}, Color{255, 80, 80}, Color{80, 200, 200}};
  static constexpr double HV_AUTO_TOL_DEG = 2.0;
  static constexpr std::array<Color, 5> ZONE_COLORS{
      Color{255, 165, 0}, Color{0, 200, 100}, Color{200, 100, 255}, Color{255, 100, 100},
      Color{100, 200, 255}};

  CanvasModel() = default;
  CanvasModel(const CanvasModel&) = delete;
  CanvasModel& operator=(const CanvasModel&) = delete;
  virtual ~CanvasModel() = default;

  // ---- drawing and view ----
  // Installs a freshly loaded entity list (see canvas_model.cpp for the steps).
  void set_entities(EntityList list);
  // The selected figures, composed regions, texts and highest id of
  // `entities`, brought up to the list (kept_figures.h).
  const KeptFigures& kept_figures() const {
    _kept_figures.update(entities);
    return _kept_figures;
  }
  mutable KeptFigures _kept_figures;
  // True while set_entities() runs: the events it lets through meanwhile
  // must not paint the half-installed drawing.
  bool _installing_drawing = false;
  // The line work's generation, its kept roles, the workers that make them
  // and the plan's rooms, and what a rebuild left waiting for them.
  CanvasLineWork _line_work;
  // Takes what the line-work workers have finished (GUI thread) and
  // rebuilds the regions when a rebuild waited for them; true while the
  // canvas still waits.
  bool _take_line_work_results();
  // After a drawing is opened: its regions become the plan's rooms once the
  // workers have made them (a drawing without walls keeps its regions).
  void _plan_rooms_after_load();
  // Forgets what the pointer left on the previous drawing: the hover snap,
  // every hover and highlight, the figures of the edit selection and the
  // first points of tools half way through.
  void _clear_pointer_state();
  // (min x, min y, max x, max y) of the undeleted entities' points.
  std::optional<BBox> drawing_extent() const;
  void _fit_view();
  void _fit_view_to(const std::optional<BBox>& extent);
  // drawing_extent() without a hint, from the boxes of the first `fresh`
  // figures (worked out afresh from their points) and the points of the rest.
  std::optional<BBox> _extent_from_fresh_boxes(std::size_t fresh) const;
  PointF _to_screen(double x, double y) const;
  PointF _to_dxf(double sx, double sy) const;
  static const BBox& _ensure_bbox(DrawingEntity& entity) { return ensure_bbox(entity); }
  static bool _bbox_intersects_viewport(const BBox& box, const BBox& viewport);
  static double _bbox_overlap_frac(DrawingEntity& a, DrawingEntity& b);
  // keep_one_figure_per_place over the entity list, deductions (excluded
  // figures, figures of a deducting group) left as they are; the number
  // deselected (canvas_selection_places.cpp).
  int _keep_one_figure_per_place();
  void _invalidate_bbox_cache();
  void _rebuild_spatial_index();
  void _rebuild_source_to_composed();
  bool _is_output_render() const { return _print_rendering || _output_rendering; }
  PixelSize _render_dims() const;
  BBox _viewport_dxf_rect() const;

  // ---- paint decisions (paint_rules.cpp) ----
  // Entities a screen paint walks, in paint order: the grid's answer for the
  // visible area plus every selected and user-added entity, thinned while
  // interacting.
  PaintList _screen_paint_candidates(const BBox& viewport) const;
  // Whether a screen paint leaves the candidate out (culling, hidden layers,
  // unselected regions, level of detail `lod` in pixels).
  bool _screen_skips(DrawingEntity& e, const BBox& viewport, double lod,
                     const std::unordered_set<const DrawingEntity*>& similar) const;
  // Pen and brush on screen; nothing for the cases that are not painted.
  std::optional<PaintStyle> _screen_style(const DrawingEntity& e, bool in_edit_selection) const;
  PaintStyle _output_style(const DrawingEntity& e) const;
  PaintList _output_paint_candidates(const BBox& viewport) const;
  bool _grid_serves_painting() const;
  Color _dim_color(const Color& c) const;
  static Color _lift_dark(const Color& c) { return lift_dark(c); }
  static std::optional<std::vector<std::pair<int, int>>> _hatch_ring_spans(const DrawingEntity& e) {
    return hatch_ring_spans(e);
  }

  // ---- measured-figure labels (canvas_figure_labels.cpp) ----
  // "✕" for an excluded figure, the real-size area with _label_decimals
  // decimals, "m²", and the zone tag at the centroid when there is one.
  std::string _area_label_text(const DrawingEntity& e) const;
  // Screen size in pixels that decides whether a figure carries a label, or
  // nothing when it carries none.
  std::optional<double> _label_screen_size(const DrawingEntity& e) const;
  // Texts of the screen label: text label, area and group, figure symbol.
  // `labels` is this paint's figure_labels(); `groups` maps group positions
  // to names.
  std::vector<LabelText> _screen_label_texts(const DrawingEntity& e, const FigureLabelMap& labels,
                                             const std::map<int, std::string>& groups) const;
  // Texts of the output label: area and vertex numbers P1 … P20.
  std::vector<LabelText> _output_label_texts(const DrawingEntity& e) const;
  std::map<int, std::string> _measure_group_names() const;

  // Clears the figure's selection, reports the remaining selection and
  // repaints; no undo step.
  void deselect_entity(DrawingEntity& ent);

  // ---- after a project restore (canvas_restore_notify.cpp) ----
  // Sends selectionChanged, distanceChanged and manualShapesChanged.
  void _announce_restored_state();
  // Sends selectionChanged only.
  void _announce_selection();
  void _repaint_after_restore();

  // ---- figure numbering: the one source of figure numbers and labels ----
  EntityList figure_all_order();
  FigureNumberMap figure_number_map();
  FigureLabelMap figure_labels();
  EntityList excluded_figures();
  FigureNumberMap excluded_number_map();
  EntityList figure_plus_order();

  // ---- scale zones and real-size factors ----
  std::optional<std::size_t> _zone_index_at(double x, double y) const;
  double get_scale_factor(double x, double y) const;
  // The vertex-weighted mean factor of an outline whose vertices meet two or
  // more zones (a repeated closing point counts once); nothing otherwise.
  std::optional<double> get_weighted_scale_factor(std::span<const PointF> outline) const;
  std::optional<double> get_weighted_scale_factor(const DrawingEntity& ent) const;
  // The one factor of a figure: the weighted mean across zones, else the
  // zone at `anchor`. Measured figures anchor at their centroid, manual
  // shapes at their vertex mean; a manual copy of a figure therefore
  // measures with the figure's factor.
  double get_scale_factor_for_outline(std::span<const PointF> outline, PointF anchor) const;
  double get_scale_factor_for_entity(const DrawingEntity& ent) const;
  double get_scale_factor_for_manual(const ManualShape& shape) const;
  double get_scale_factor_for_segment(PointF p1, PointF p2) const;
  double _learn_scale(const DrawingEntity* ent = nullptr) const;
  // The ruling zone's short tag in square brackets, empty outside every zone.
  std::string get_zone_label(double x, double y) const;
  // The tag of the factor get_scale_factor_for_outline uses: the ruling
  // zone's, or the weighted mean's for a figure across zones.
  std::string get_zone_label_for_outline(std::span<const PointF> outline, PointF anchor) const;
  // The caution that outputs print about scales that were read rather than
  // stated, and about figures fitted to written dimensions; empty when there
  // is nothing to say.
  std::string scale_reading_note() const;

  // ---- object snap (canvas_snapping.cpp) ----
  // The hover-snap radius in drawing units.
  double _snap_radius_dxf() const;
  // The best snap around a widget point (hover radius, hidden layers, grid).
  std::optional<SnapPoint> _snap_at(PointF screen_pos) const;
  // Recomputes _active_snap at a widget point; true when the answer changed.
  // A failed search keeps the previous answer.
  bool _update_hover_snap(PointF screen_pos);
  // The rectangle tool's point: the active snap, else a snap at `pos` when
  // snap is on, else the plain drawing point; none when `pos` cannot be mapped.
  std::optional<PointF> _rect_snap_point(PointF pos) const;
  // The (figure, vertex index) nearest the cursor within snap_tol_px pixels.
  std::optional<std::pair<EntityPtr, int>> _find_nearest_endpoint(PointF screen_pos) const;
  // The nearest vertex or segment middle within snap_tol_px pixels as a
  // drawing point, skipping the `exclude` vertex; sets _snap_type.
  std::optional<PointF> _find_snap_point(PointF screen_pos,
                                         const std::optional<std::pair<EntityPtr, int>>& exclude = std::nullopt);

  // ---- manual shapes: history, snap and areas (canvas_manual.cpp) ----
  // Snapshot of the shapes, the shape being traced and the next id, with the
  // manual groups when asked. Throws when the copy cannot be made.
  virtual ManualUndoState _manual_serialize(bool with_groups = false) const;
  ManualGroupsState _manual_groups_state() const;
  // New shapes built from a snapshot; closed shapes without a calculation
  // basis get their area and basis computed again.
  static ManualRestored _manual_deserialize(const ManualUndoState& snap);
  void _manual_apply_snapshot(const ManualUndoState& snap);
  // Pushes a snapshot of the state before a change (newest 2000 kept) and
  // empties the redo stack. A failed copy halves the stack and tries once
  // more; a second failure empties both stacks.
  void _manual_save_state(bool with_groups = false);
  // Pushes a vertex record of the shape being traced (newest 2000 kept).
  void _manual_save_vertex_state();
  // One step back or forward; false when there was nothing to do.
  bool manual_undo();
  bool manual_redo();
  int manual_undo_count() const { return static_cast<int>(_manual_undo_stack.size()); }
  // Labels A, B, … by list position; ids (and colours) stay.
  void renumber_manual_shapes();
  // Real-size area in m² (not rounded): area × f² / 1,000,000, f the zone
  // factor at the mean of the vertices when zones exist.
  double get_manual_shape_area_m2(const ManualShape& shape) const;
  // Drawing-unit area of the closed shapes that are not excluded.
  double manual_total_area() const;
  // The snapped drawing point and its kind text ("端点", "中点", "交点",
  // "既存頂点"), or the point itself and none when nothing is within 18 px.
  std::pair<PointF, std::optional<std::string>> _manual_snap(PointF dxf_pt) const;
  // Longest edge of the shape (closing edge included) in real millimetres:
  // chord lengths, times the zone factor at each midpoint when zones exist.
  double _manual_longest_real_edge(const ManualShape& shape) const;
  // (font size in points, vertex circle radius in pixels) of the markers.
  std::pair<int, double> _manual_symbol_metrics() const;
  // The painted area text: "+" or "✕", the real area with _manual_dp
  // decimals, "m²".
  std::string _manual_area_text(const ManualShape& shape) const;
  // The painted length of the edge a → b: chord × zone factor at its middle,
  // in the length unit with _label_decimals decimals.
  // The edge a → b's real length; `along` is its drawing length when it is
  // not the chord (an arc edge), the zone factor taken at the chord's middle.
  std::string _manual_edge_text(PointF a, PointF b, std::optional<double> along = std::nullopt) const;

  // ---- manual shapes as wholes (canvas_manual_shapes.cpp) ----
  // The confirmed shape under the widget point: inside a closed shape, or
  // within `tol_px` of an edge; the smallest on screen wins.
  std::shared_ptr<ManualShape> manual_shape_at(PointF pos, double tol_px = 8.0) const;
  // Deletes the shape (one undo step, reject feedback) and renumbers the
  // rest by position; false when it is not in the list.
  bool manual_delete_shape(const std::shared_ptr<ManualShape>& shape);
  // Adds the polygons (3 points or more) as closed shapes of `group_id`
  // (the current manual group when none), with `props` by position; one
  // undo step when `save_state`. The new shapes.
  ManualShapeList manual_add_shapes(const std::vector<PointList>& polys, std::optional<int> group_id = std::nullopt,
                                    const std::vector<MeasureClipProps>& props = {}, bool save_state = true);
  // Signed shoelace area, counter-clockwise positive.
  static double _signed_area(std::span<const PointF> pts);
  static bool _inside(PointF pt, std::span<const PointF> ring);
  // The outline of one figure (a circle as 360 points), or none.
  static std::optional<PointList> _entity_outline(const DrawingEntity& ent);
  // The outlines that copy a figure into manual shapes, hatch holes joined
  // to their outer by a cut; empty when they would not give its area.
  static std::vector<PointList> _entity_polygons(const DrawingEntity& ent);
  // Fills the clipboard from the selection (measure mode) or one manual
  // shape (manual mode); the number of outlines copied.
  int copy_measurements();
  // Pastes the clipboard as manual shapes, the centre of its box at `at`
  // when given; one undo step. The new shapes.
  ManualShapeList paste_measurements(std::optional<PointF> at = std::nullopt);
  // Splits every closed shape the segment p1–p2 crosses from edge to edge
  // (one undo step); the number of shapes split, 0 without GEOS.
  int manual_split_by_line(PointF p1, PointF p2);

  // ---- measure-mode history (canvas_measure_undo.cpp) ----
  // Pushes a selection record of the current state (with the measure groups
  // when asked); keeps the newest 500 and empties the redo stack.
  void measure_save_snapshot(bool with_groups = false);
  // Pushes a tool's tagged record with the same cap and redo reset.
  void _push_measure_record(MeasureUndoRecord record);
  // One step back or forward; false when there was nothing to do.
  bool measure_undo();
  bool measure_redo();
  // Empties the manual, edit, measure and distance histories.
  void clear_all_undo_stacks();
  MeasureGroupsState _measure_groups_state() const;
  MeasureUndoRecord _measure_current_snapshot(bool with_groups) const;
  void _measure_restore(const std::set<MeasureFigureKey>& sel_ids, const std::set<MeasureFigureKey>& sub_ids,
                        const std::map<MeasureFigureKey, int>& grp_map,
                        const std::optional<MeasureGroupsState>& groups_state);
  // Sets a line's two end points and refreshes its cached box.
  static void _set_line_points(DrawingEntity& line, PointF p1, PointF p2);

  // ---- whole-drawing composition (canvas_rebuild.cpp) ----
  // Replaces the automatic regions by freshly composed ones (deferred above
  // LARGE_DRAWING_LINE_THRESHOLD lines unless `force`), carrying selection,
  // exclusion and group over by source-id set unless `skip_restore`. The two
  // lists, when given, are a forced run's worker results and stand in for the
  // engine call and the first inference pass.
  void _rebuild_composed(bool skip_restore = false, bool force = false,
                         const EntityList* _precomputed_composed = nullptr,
                         const EntityList* _precomputed_inferred1 = nullptr);
  // The lines, arcs and tolerance that composition uses, with counts by line type.
  ComposeLineInputs _compose_line_inputs() const;
  // Width × height of the box of the undeleted figures' points, automatic
  // regions left out; 0.0 without any point.
  double _compute_bounds_area() const;
  static EntityList _filter_composed_area(const EntityList& regions, double bounds_area, bool glass_sash);
  static ComposePayload _compute_async_compose_payload(const EntityList& lines, const EntityList& arcs, double tol,
                                                       const DrawingBounds& bounds, bool glass_sash,
                                                       const EntityList& snapshot, const std::string& engine);
  // Composes the neighbourhood of a line the user has just drawn and adds
  // the new regions through it as user-added; the number added, 0 on failure.
  int _compose_around_line(const EntityPtr& new_line);
  static bool _is_valid_composed(const DrawingEntity& c, double area_limit, double bounds_area) {
    return is_valid_composed(c, area_limit, bounds_area);
  }
  static void _merge_user_line_endpoints(const EntityList& user_lines, double merge_tol = 5.0) {
    merge_user_line_endpoints(user_lines, merge_tol);
  }
  // Rectangles of L-shaped line pairs, numbered against `entities`. The
  // caller appends the result.
  virtual EntityList _infer_rectangles(const EntityList& lines, const EntityList& composed, double tol);

  // ---- written-dimension snap (canvas_dim_snap.cpp) ----
  // The plans (figure and its edge proposals) of the targets that match a
  // written dimension of the drawing, in target order; empty when the
  // drawing holds no usable dimension.
  std::vector<DimSnapPlan> propose_dim_snaps(const EntityList& targets) const;
  // A fitted measured region in place of each planned figure, for the
  // accepted edges per figure (every proposal when none): (regions made,
  // edges applied), one undo step; (0, 0) changes nothing.
  std::pair<int, int> apply_dim_snaps(
      const std::vector<DimSnapPlan>& plans,
      const std::optional<std::map<const DrawingEntity*, std::set<int>>>& accepted = std::nullopt);

  // ---- distance groups and their history (distance_groups.cpp) ----
  // Makes a group (next id, default name 計測N, colour by id) and makes it
  // current; records no undo step.
  DistanceGroup& dist_new_group(std::optional<std::string> name = std::nullopt);
  // The current group, made on demand.
  DistanceGroup& _cur_dist_grp();
  // Automatic names 計測<digits> become 計測<position>; every segment label
  // is rebuilt. No undo step, signal or repaint.
  void renumber_dist_groups();
  // Arc length and arc of the drawing's ARC through both points, or nothing.
  std::optional<std::pair<double, DistanceArc>> _dist_arc_between(PointF p1, PointF p2) const;
  // Appends one segment to the current group (one undo step).
  void _dist_append_segment(PointF p1, PointF p2);
  // The plain copy of the groups that the history stores; may throw (the
  // history then halves itself).
  virtual DistanceUndoState _dist_serialize() const;
  static DistanceGroupList _dist_deserialize(const DistanceUndoState& state);
  // Records the groups as one undo step, before a change.
  void dist_save_snapshot();
  void dist_undo();
  void dist_redo();
  // Rebuilds a group's segment labels from its name and their positions.
  static void _dist_relabel(DistanceGroup& group);
  static std::string _dist_segment_label(const DistanceGroup& group, std::size_t index);
  DistanceGroup* _dist_group_at(int index) const;
  int _dist_segment_count() const;

  // ---- distance input and selection (distance_picking.cpp) ----
  // (point, mode): the end point levelled against the start by _dist_constraint.
  std::pair<PointF, std::string> _dist_constrain(std::optional<PointF> start, std::optional<PointF> point) const;
  // "(12.3°)", "(0.0° 水平)", "(90.0° 垂直)"; empty for a zero vector.
  static std::string _dist_angle_text(double dx, double dy);
  static double _point_to_segment_dist(double px, double py, double x1, double y1, double x2, double y2);
  // The segment nearest the widget point, strictly within 12 px.
  std::optional<DistancePick> _dist_hit_test(PointF screen_pos) const;
  // The segment end nearest the widget point, strictly within 10 px.
  std::optional<DistancePick> _dist_pt_hit_test(PointF screen_pos) const;
  // The nearest figure vertex strictly within 15 px of the widget point, else `dxf_pt`.
  PointF _distance_snap(PointF dxf_pt, PointF screen_pos) const;
  // The nearest vertex, line middle or circle/arc centre of a visible figure
  // strictly within 30 px; none otherwise.
  std::optional<PointF> _distance_snap_strong(PointF screen_pos) const;
  // Adds the segments whose screen middles lie in the rectangle.
  void _dist_apply_range_selection(const RectF& screen_rect);
  // Removes the selected segments (one undo step); false with nothing removed.
  bool dist_delete_selected();
  void dist_delete_segment(int group, int segment);
  // Removes the current group's last segment (one undo step).
  void _dist_delete_last_segment();

 protected:
  // Hooks the widget fills in; headless they do nothing.
  virtual PixelSize _widget_size() const { return {}; }
  virtual void _process_pending_events() {}
  virtual void _request_repaint() {}
  virtual void _schedule_composed_score_calc(int delay_ms) {}
  // What the composition asks beyond the model (the drawing type the plan's
  // rooms need); the widget answers, headless nothing does.
  virtual ClickServices* click_services() { return nullptr; }
  // Signals of the widget; headless they do nothing.
  virtual void _emit_selection_changed() {}
  virtual void _emit_measure_groups_restored() {}
  virtual void _emit_entities_edited() {}
  virtual void _emit_manual_shapes_changed() {}
  virtual void _emit_manual_groups_restored() {}
  // The composition engine in use ("legacy" or "topology"); the widget asks
  // the program's switch, headless the line connector serves.
  virtual std::string _geometry_engine_name() const { return "legacy"; }
  // Lines for the program's log; headless they go nowhere.
  virtual void _log_info(const std::string& text) const {}
  virtual void _log_warning(const std::string& text) const {}
  virtual void _emit_distance_changed() {}
  // Writes the recovery file; the widget provides it. Swallows its errors.
  virtual void _auto_recovery_save() {}
  // Reject feedback for a manual shape the user deleted; the widget writes it.
  virtual void _record_manual_reject(const ManualShape& shape) {}
  // Whether the widget takes the line-work workers' results later, calling
  // _take_line_work_results() on its thread once _line_work_awaited() has
  // told it; headless the canvas waits for them where it needs them.
  virtual bool _await_line_work_later() const { return false; }
  virtual void _line_work_awaited() {}
  // The regions were rebuilt from the workers' results after a wait.
  virtual void _emit_regions_rebuilt() {}
  // set_entities() is replacing the figures; the widget ends its tools.
  virtual void _drawing_replaced() {}

 private:
  // One full undo or redo step: the newest snapshot of `from` becomes the
  // present, whose snapshot goes onto `to`.
  void _manual_history_step(std::vector<std::shared_ptr<ManualUndoState>>& from,
                            std::vector<std::shared_ptr<ManualUndoState>>& to);
  void _apply_measure_tag(const MeasureUndoRecord& rec, bool redo);
  void _after_measure_tag_step(const std::string& tag);
};

}  // namespace korvane
