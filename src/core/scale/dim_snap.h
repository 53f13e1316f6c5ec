// Written-dimension snap: an index of the dimensions written on a drawing,
// edge-by-edge proposals that pair a measured axis-parallel figure with the
// dimension written for exactly that edge, the solver that moves the
// figure's coordinate levels so that chosen edges get their written lengths,
// and the texts that record the change in the calculation basis.
// Pure values: no user interface, no scale of its own, no state.
#pragma once

#include "core/figures/figure_model.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

namespace dim_snap {

inline constexpr long long VALUE_MIN = 100;
inline constexpr long long VALUE_MAX = 200000;
inline constexpr double LABEL_TOL_PCT = 3.0;     // largest read/written difference, %
inline constexpr double END_TOL_PCT = 0.3;       // end tolerance, % of the edge length
inline constexpr double END_TOL_MM = 3.0;        // lower bound of the end tolerance, real mm
inline constexpr double PERP_MAX_TEXT_H = 30.0;  // edge to dimension line, in text heights
inline constexpr double AXIS_EPS = 0.002;        // relative slope still horizontal/vertical
inline constexpr double AXIS_ABS = 0.5;          // absolute deviation still allowed, drawing units
inline constexpr double CHAR_W = 0.75;           // character width, in text heights
inline constexpr double W_KEEP = 1.0;
inline constexpr double W_PRIOR = 1e-6;
inline constexpr double W_LABEL_SOFT = 1000.0;

}  // namespace dim_snap

// One written dimension: its value and the span its dimension line (or the
// ticks around its text) covers.
struct DimRecord {
  DimRecord(double value, char axis, double pos, double a, double b, PointF text_xy, double text_h,
            std::string source);

  double value = 0.0;  // written value, real mm
  char axis = 'x';     // 'x': horizontal line at y = pos; 'y': vertical line at x = pos
  double pos = 0.0;
  double a = 0.0;  // a <= b
  double b = 0.0;
  PointF text_xy{};
  double text_h = 0.0;
  std::string source;  // "segment" or "bracket"

  double span() const { return b - a; }
  // The eight fields as (name, printed value) in field order.
  std::vector<std::pair<std::string, std::string>> to_dict() const;
  // "DimRecord(4050 x [0.0,4050.0] segment)"
  std::string debug_text() const;
};

// One edge matched with a written dimension.
struct DimSnapProposal {
  int edge = 0;
  std::string letter;
  char axis = 'x';
  double lo = 0.0;
  double hi = 0.0;
  double perp = 0.0;
  double read_mm = 0.0;
  double label_mm = 0.0;
  double diff_mm = 0.0;
  double diff_pct = 0.0;
  double target_raw = 0.0;
  double sf = 1.0;
  PointF text_xy{};
  std::string source;
  double dim_pos = 0.0;
};

// The proposals of one figure (never empty when made by the canvas).
struct DimSnapPlan {
  EntityPtr entity;
  std::vector<DimSnapProposal> proposals;
};

// Chosen edge indexes per figure (by identity), as the confirmation gives them.
using DimSnapAccepted = std::map<const DrawingEntity*, std::set<int>>;

// One edge of a solved figure.
struct DimSnapEdge {
  int edge = 0;
  std::string letter;
  char axis = 'x';
  double before_raw = 0.0;
  double after_raw = 0.0;
  // From the applied proposal; none when the edge had none.
  std::optional<double> label_mm;
  std::optional<double> read_mm;
  std::optional<double> sf;
  std::optional<PointF> text_xy;
  bool applied = false;
};

struct DimSnapSolution {
  PointList points;
  double area_raw = 0.0;
  PointList orig_points;
  double orig_area_raw = 0.0;
  std::vector<DimSnapEdge> edges;
  double moved_max_raw = 0.0;
  bool conflict = false;

  int applied_count() const;
};

// The record a snapped region keeps (DrawingEntity::dim_snap).
struct DimSnapResult {
  std::vector<DimSnapEdge> edges;
  PointList orig_points;
  double orig_area_raw = 0.0;
  double area_raw = 0.0;
  double moved_max_raw = 0.0;
  double sf = 1.0;
  std::string applied_at;  // local time, ISO form to the second
};

// The record of a solution; `applied_at` empty means now.
DimSnapResult make_dim_snap_result(const DimSnapSolution& sol, double sf, std::string applied_at = {});

// Written value of a dimension text, or none: the whole text (blanks around
// allowed) must be a dimension number from 100 to 200000.
std::optional<long long> parse_dim_value(std::string_view text);

// The drawing's written dimensions in text order (a text's segment record
// before its bracket record); empty without texts or axis lines.
std::vector<DimRecord> build_dim_index(const EntityList& entities);

// What a linear DIMENSION entity states: its kind (group 70, low bits: 0
// rotated, 1 aligned), rotation (50, degrees), measurement (42, drawing
// units), text override (1), the definition points (10 on the dimension
// line, 13 and 14 the measured points) and the text's middle (11).
struct DimensionEntityFacts {
  int kind = 0;
  double rotation_deg = 0.0;
  std::optional<double> measurement;
  std::string text_override;
  std::optional<PointF> line_point;  // 10
  std::optional<PointF> first;       // 13
  std::optional<PointF> second;      // 14
  std::optional<PointF> text_middle;  // 11
};

// The index record of a DIMENSION entity, source "dimension": its written
// value is the text override when it states a number ("<>" standing for the
// measurement), else the measurement times `linear_factor` (the drawing's
// DIMLFAC); its span runs between the measured points along a horizontal or
// vertical dimension line. None for other kinds, a suppressed text, a
// sloped line or a value outside the dimension range.
std::optional<DimRecord> dimension_record(const DimensionEntityFacts& facts, double linear_factor = 1.0);

// The figure's corners when every edge is horizontal or vertical, else none.
std::optional<PointList> effective_axis_polygon(const PointList& points, double sin_tol = 0.035);

// Edge i (vertex i to i + 1, cyclic): axis, extent along it, mean position across.
struct EdgeDesc {
  int i = 0;
  char axis = 'x';
  double lo = 0.0;
  double hi = 0.0;
  double perp = 0.0;
};
std::vector<EdgeDesc> _edge_desc(const PointList& pts);

// 0 → "a", 25 → "z", 26 → "aa", 701 → "zz", 702 → "aaa".
std::string edge_letter(long long i);

// Real mm per drawing unit at a point; may throw.
using ScaleAt = std::function<double(double, double)>;

// Proposals for one figure in edge order; `sf_at` none means 1.0.
std::vector<DimSnapProposal> propose_edge_snaps(const PointList& points, const std::vector<DimRecord>& dims,
                                                const ScaleAt& sf_at = {});

// Levels of `vals`: the level means ascending and each value's level index.
// `apart` lists pairs of value indexes that must not share a level.
std::pair<std::vector<double>, std::vector<int>> _cluster_levels(const std::vector<double>& vals, double tol,
                                                                 const std::vector<std::pair<int, int>>& apart = {});

// Gauss–Jordan with partial pivoting; none when singular.
std::optional<std::vector<double>> _gauss_solve(std::vector<std::vector<double>> A, std::vector<double> b);

// The figure re-solved so that the accepted proposals (all when none) get
// their written lengths; none when the figure is not axis-parallel or
// nothing is accepted.
std::optional<DimSnapSolution> apply_proposals(const PointList& points, const std::vector<DimSnapProposal>& proposals,
                                               const std::optional<std::set<int>>& accepted = std::nullopt);

// "辺a 99.4→100（差 -0.6mm）、…" over the applied edges; "" on failure.
std::string dim_snap_summary(const std::vector<DimSnapEdge>& edges, double sf = 1.0);
inline std::string dim_snap_summary(const DimSnapSolution& s, double sf = 1.0) { return dim_snap_summary(s.edges, sf); }
inline std::string dim_snap_summary(const DimSnapResult& r, double sf = 1.0) { return dim_snap_summary(r.edges, sf); }

// Writes the change into the calculation basis (notes first, name suffix
// once) and returns `formula`; a missing record is returned unchanged.
FormulaRecord* annotate_formula(FormulaRecord* formula, const DimSnapResult* dim_snap, double sf = 1.0);
// The note a fitted figure's calculation basis carries: "【記載寸法適用】"
// with the edges, the reading and fitted areas; empty for unusable values.
std::string dim_snap_note(const DimSnapResult& dim_snap, double sf = 1.0);

}  // namespace korvane
