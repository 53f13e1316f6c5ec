// The figure model every subsystem shares: drawing entities and measured
// regions, their calculation basis, text notes and the interaction modes.
// These types carry data only; producers and consumers set fields directly.
#pragma once

#include "core/figures/boxed.h"
#include "core/figures/geometry_types.h"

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
};

// The source entity of a figure inside a kept DXF document: the shared
// document and the entity's handle, so the reference can never dangle.
struct DxfEntityRef {
  std::shared_ptr<dxf::Document> doc;
  std::string handle;
};

// Result of snapping a figure's edges to written dimensions; its fields
// belong to the measure-mode tools.
struct DimSnapResult;

// One figure of the drawing or one measured region.
struct DrawingEntity {
  DrawingEntity(std::string type, long long id) : entity_type(std::move(type)), entity_id(id) {}

  std::string entity_type;
  long long entity_id = 0;
  std::string layer = "0";
  Color color{200, 200, 200};
  double area = 0.0;
  PointF centroid{};
  PointList points;
  bool selected = false;
  std::optional<DxfEntityRef> _raw;
  Boxed<FormulaRecord> formula;
  bool is_composed = false;
  std::vector<long long> source_ids;
  bool deleted = false;
  bool subtract = false;
  int measure_group = 0;
  double arc_cx = 0.0;
  double arc_cy = 0.0;
  double arc_r = 0.0;
  double arc_sa = 0.0;
  double arc_ea = 0.0;
  std::string text_content;
  double text_height = 100.0;
  double text_rotation = 0.0;
  bool is_solid_fill = false;
  bool is_measured_region = false;
  std::string linetype = "Continuous";
  bool is_noise = false;
  std::string text_label;
  std::string _arc_confidence;
  bool is_user_added = false;
  double thickness_mm = 0.0;
  double slope_ratio = 0.0;
  std::shared_ptr<DimSnapResult> dim_snap;

  // Attributes that only some producers set.
  std::optional<std::vector<int>> hatch_ring_ends;
  std::optional<std::vector<bool>> hatch_ring_holes;
  std::string hatch_pattern;
  std::optional<bool> is_closed;
  std::optional<PointList> _bulge_pts;
  std::optional<std::vector<double>> _bulge_vals;
  std::optional<BBox> _bbox;
  std::optional<Color> _highlight_color;
  bool is_loose_closure = false;
  std::string loose_purpose;
  double loose_tol_mm = 0.0;
  bool is_pattern_expanded = false;
  std::string pattern_purpose;
  bool is_room_closure = false;
  std::string learned_purpose;
  std::string measure_purpose;
  std::optional<long long> _measure_seq;
  bool _auto_subtracted = false;
  std::optional<std::string> _paste_src_handle;
  double _paste_dx = 0.0;
  double _paste_dy = 0.0;
  std::optional<PointList> _paste_pts0;
  std::optional<double> _area0;
  std::optional<PointList> _area0_pts;
  Boxed<FormulaRecord> _formula0;
  Boxed<FormulaRecord> _formula_gauss_orig;
  std::optional<double> text_avail_width;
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
