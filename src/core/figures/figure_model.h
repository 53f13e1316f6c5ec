// The figure model every subsystem shares: drawing entities and measured
// regions, their calculation basis, text notes and the interaction modes.
// These types carry data only; producers and consumers set fields directly.
#pragma once

#include "core/figures/boxed.h"
#include "core/figures/boxed_list.h"
#include "core/figures/compact_string.h"
#include "core/figures/figure_color.h"
#include "core/figures/entity_points.h"
#include "core/figures/geometry_types.h"
#include "core/figures/lazy_boxed.h"
#include "core/figures/selection_flag.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

namespace dxf {
class Document;
}

// Labelled parameters of a calculation basis, kept in display order.
using ParamList = std::vector<std::pair<std::string, std::string>>;

// Value of the first parameter called `name`, or nullptr.
const std::string* param_find(const ParamList& params, const std::string& name);
// Replaces the value of `name`, or appends it when missing.
void param_set(ParamList& params, const std::string& name, std::string value);

// The calculation basis of one area.
struct FormulaRecord {
  std::string formula_name;
  std::string formula_expr;
  ParamList params;
  std::vector<std::string> steps;
  double result = 0.0;
  std::string unit = "mm2";
  std::string notes;
  // Set on the records of the two triangle methods only.
  std::string triangle_method;  // "sansa", "heron" or empty
  PointList triangle_vertices;

  friend bool operator==(const FormulaRecord&, const FormulaRecord&) = default;
};

// The source entity of a figure inside a kept DXF document: the shared
// document and the entity's handle, so the reference can never dangle.
// The handle is kept as its number (0 when the entity has none);
// dxf::format_handle gives its text.
struct DxfEntityRef {
  std::shared_ptr<dxf::Document> doc;
  std::uint64_t handle_value = 0;
};

// A figure's source entity or none, read like a std::optional<DxfEntityRef>.
// A reference without a document is none, so no flag is kept beside it.
class OptionalDxfRef {
 public:
  OptionalDxfRef() = default;
  OptionalDxfRef(std::nullopt_t) {}
  OptionalDxfRef(DxfEntityRef ref) : ref_(std::move(ref)) {}
  OptionalDxfRef& operator=(DxfEntityRef ref) {
    ref_ = std::move(ref);
    return *this;
  }
  OptionalDxfRef& operator=(std::nullopt_t) {
    reset();
    return *this;
  }

  bool has_value() const { return ref_.doc != nullptr; }
  explicit operator bool() const { return has_value(); }
  const DxfEntityRef& operator*() const { return ref_; }
  const DxfEntityRef* operator->() const { return &ref_; }
  const DxfEntityRef& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return ref_;
  }
  void reset() { ref_ = DxfEntityRef{}; }

 private:
  DxfEntityRef ref_;
};

// A point list read like a std::optional<PointList>, none while empty (no
// reader tells an empty list from none). Shared copy-on-write like the
// figure's points, so a polyline whose vertices are its outline keeps them
// once for both.
class OptionalPoints {
 public:
  OptionalPoints() = default;
  OptionalPoints(std::nullopt_t) {}
  OptionalPoints(const PointList& pts) : pts_(pts) {}
  OptionalPoints(PointList&& pts) : pts_(std::move(pts)) {}
  OptionalPoints& operator=(const PointList& pts) {
    pts_ = pts;
    return *this;
  }
  OptionalPoints& operator=(PointList&& pts) {
    pts_ = std::move(pts);
    return *this;
  }
  // Shares the buffer of `pts` until either is written.
  OptionalPoints& operator=(const EntityPoints& pts) {
    pts_ = pts;
    return *this;
  }
  OptionalPoints& operator=(std::nullopt_t) {
    reset();
    return *this;
  }

  bool has_value() const { return !pts_.empty(); }
  explicit operator bool() const { return has_value(); }
  const PointList& operator*() const { return pts_.list(); }
  const PointList* operator->() const { return &pts_.list(); }
  // The owned list, copied first when shared.
  PointList& mut() { return pts_.mut(); }
  void reset() { pts_.clear(); }
  bool shares_with(const EntityPoints& pts) const { return pts_.shares_with(pts); }

  friend bool operator==(const OptionalPoints& a, const OptionalPoints& b) { return a.pts_ == b.pts_; }
  friend bool operator==(const OptionalPoints& a, const PointList& b) { return a.has_value() && a.pts_ == b; }

 private:
  EntityPoints pts_;
};

// Result of snapping a figure's edges to written dimensions; its fields
// belong to the measure-mode tools.
struct DimSnapResult;

// A figure's highlight colour: an optional colour that keeps the count of
// highlights alive in the program, so that a walk looking for highlighted
// figures can be left out while there are none.
class HighlightColor {
 public:
  HighlightColor() = default;
  HighlightColor(const HighlightColor& other) : colour_(other.colour_) { count(colour_ ? 1 : 0); }
  HighlightColor& operator=(const HighlightColor& other) { return *this = other.colour_; }
  HighlightColor& operator=(const std::optional<Color>& colour) {
    count((colour ? 1 : 0) - (colour_ ? 1 : 0));
    colour_ = colour;
    return *this;
  }
  HighlightColor& operator=(const Color& colour) { return *this = std::optional<Color>(colour); }
  HighlightColor& operator=(std::nullopt_t) { return *this = std::optional<Color>(); }
  ~HighlightColor() { count(colour_ ? -1 : 0); }

  void reset() { *this = std::nullopt; }
  bool has_value() const { return colour_.has_value(); }
  explicit operator bool() const { return colour_.has_value(); }
  const Color& operator*() const { return *colour_; }
  const Color* operator->() const { return &*colour_; }
  Color value_or(const Color& fallback) const { return colour_.value_or(fallback); }
  operator const std::optional<Color>&() const { return colour_; }  // NOLINT: reads as the optional

  // Highlights alive now, over every figure of the program.
  static long long alive();

 private:
  static void count(int change);
  std::optional<Color> colour_;
};

// Members of a figure that few figures ever set, kept together on the heap
// once one of them is written.
struct FigureExtras {
  HighlightColor _highlight_color;
  std::shared_ptr<DimSnapResult> dim_snap;
  Boxed<std::vector<int>> hatch_ring_ends;
  Boxed<std::vector<bool>> hatch_ring_holes;
  BoxedString _arc_confidence;
  BoxedString hatch_pattern;
  BoxedString loose_purpose;
  double loose_tol_mm = 0.0;
  BoxedString pattern_purpose;
  BoxedString learned_purpose;
  BoxedString measure_purpose;
  std::optional<long long> _measure_seq;
  Boxed<std::string> _paste_src_handle;
  double _paste_dx = 0.0;
  double _paste_dy = 0.0;
  Boxed<PointList> _paste_pts0;
  std::optional<double> _area0;
  Boxed<PointList> _area0_pts;
  Boxed<FormulaRecord> _formula0;
  // The record a figure carried before its first switch to a triangle
  // method, once `_formula_gauss_kept` is set (it may have been none).
  Boxed<FormulaRecord> _formula_gauss_orig;
  // Set by the add-on quantity tools (0 when unset).
  double thickness_mm = 0.0;
  double slope_ratio = 0.0;

  // The defaults, for figures that set none of these.
  static const FigureExtras& none() {
    static const FigureExtras defaults;
    return defaults;
  }
};

// The text of a TEXT or MTEXT figure and the label of a region, kept on
// the heap once one of them is written.
struct FigureText {
  BoxedString text_content;
  double text_height = 100.0;
  double text_rotation = 0.0;
  BoxedString text_label;
  std::optional<double> text_avail_width;

  // The defaults, for figures that carry no text.
  static const FigureText& none() {
    static const FigureText defaults;
    return defaults;
  }
};

// The circle an ARC figure lies on: centre, radius and the start and end
// angles in degrees; kept on the heap once one of them is written.
struct FigureArc {
  double arc_cx = 0.0;
  double arc_cy = 0.0;
  double arc_r = 0.0;
  double arc_sa = 0.0;
  double arc_ea = 0.0;

  // The defaults, for figures that are no arc.
  static const FigureArc& none() {
    static const FigureArc defaults;
    return defaults;
  }
};

// One figure of the drawing or one measured region.
struct DrawingEntity {
  DrawingEntity(std::string_view type, long long id) : entity_type(type), entity_id(id) {}

  // Names repeated on many figures are pooled; the texts few figures carry
  // are boxed (see compact_string.h).
  InternedString entity_type;
  long long entity_id = 0;
  // Small members together, so that they pack without gaps, and beside the
  // fields every paint and pick reads.
  FigureColor color{200, 200, 200};
  int measure_group = 0;
  std::optional<bool> is_closed;
  SelectionFlag selected;  // a bool whose changes are journaled (selection_flag.h)
  bool is_composed = false;
  bool deleted = false;
  SubtractFlag subtract;  // excluded from the totals; journaled like `selected`
  bool is_solid_fill = false;
  bool is_measured_region = false;
  bool is_noise = false;
  bool is_user_added = false;
  bool is_loose_closure = false;
  bool is_pattern_expanded = false;
  bool is_room_closure = false;
  bool _auto_subtracted = false;
  bool _formula_gauss_kept = false;  // _formula_gauss_orig holds the pre-switch record
  InternedString layer{"0"};
  InternedString linetype{"Continuous"};
  double area = 0.0;
  PointF centroid{};
  EntityPoints points;  // shared copy-on-write with the canvas's load-time baseline
  std::optional<BBox> _bbox;
  OptionalDxfRef _raw;
  LazyBoxed<FormulaRecord> formula;  // loaded figures hold a recipe, made on first read
  BoxedList<long long> source_ids;  // the figures a region was made of

  // A polyline's vertices (shared with `points` when they are its outline)
  // and its bulges (none when every segment is straight).
  OptionalPoints _bulge_pts;
  Boxed<std::vector<double>> _bulge_vals;

  // The text and arc members, read through text() and arc() (their defaults
  // when none was set) and written through text_mut() and arc_mut(), which
  // make them.
  const FigureText& text() const { return _text ? *_text : FigureText::none(); }
  FigureText& text_mut() { return _text ? *_text : _text.emplace(); }
  const FigureArc& arc() const { return _arc ? *_arc : FigureArc::none(); }
  FigureArc& arc_mut() { return _arc ? *_arc : _arc.emplace(); }
  Boxed<FigureText> _text;
  Boxed<FigureArc> _arc;

  // The members few figures ever set, read through extra() (their defaults
  // when none was set) and written through extra_mut(), which makes them.
  const FigureExtras& extra() const { return _extra ? *_extra : FigureExtras::none(); }
  FigureExtras& extra_mut() { return _extra ? *_extra : _extra.emplace(); }
  // Clears the highlight colour without making the block for it.
  void clear_highlight_color() {
    if (_extra) _extra->_highlight_color.reset();
  }
  Boxed<FigureExtras> _extra;
};

using EntityPtr = std::shared_ptr<DrawingEntity>;
using EntityList = std::vector<EntityPtr>;

// A note placed on the drawing in text mode.
struct TextAnnotation {
  TextAnnotation(long long id, double px, double py, std::string t)
      : ann_id(id), x(px), y(py), text(std::move(t)) {}

  long long ann_id = 0;
  double x = 0.0;
  double y = 0.0;
  std::string text;
  int font_size = 12;
  Color color{255, 255, 100};
  bool bold = false;
  bool deleted = false;
};

// The interaction modes; the numbers are persisted in settings keys.
enum class AppMode : int {
  MEASURE = 1,
  EDIT = 2,
  MANUAL = 3,
  TEXT = 4,
  DISTANCE = 5,
};

}  // namespace korvane
