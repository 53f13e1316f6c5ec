// Recalculation check of tabulated coordinates: the area of a figure is
// recomputed from its effective vertices as a coordinate table prints them
// (0.001 of a drawing unit), compared with the adopted area, and a
// difference above 0.0001 m² is split into the part explained by rounding
// the printed coordinates and the part caused by merging vertices, curves
// being compared against their chord polygon. Never throws.
#pragma once

#include "core/figures/figure_model.h"

#include <span>
#include <string>
#include <vector>

namespace korvane {

inline constexpr double RECALC_AREA_TOL_M2 = 0.0001;
inline constexpr int RECALC_DECIMALS = 3;
extern const char* const RECALC_METHOD_NOTE;
extern const char* const RECALC_SOURCE_NOTE;

// The verdict of one figure; every number in m².
struct RecalcVerification {
  double adopted_m2 = 0.0;
  double chord_m2 = 0.0;
  double recalc_m2 = 0.0;
  double arc_corr_m2 = 0.0;
  double diff_m2 = 0.0;
  double round_m2 = 0.0;
  double vertex_m2 = 0.0;
  double round_bound_m2 = 0.0;
  std::string cause;  // "", "vertex", "rounding", "both", "mismatch", "self_intersect"
  bool has_curve = false;
  bool self_intersect = false;
  int n_vertices = 0;
  std::string shape_class;
  std::string verdict = "—";
  std::string note;
  // Multi-ring hatches only.
  int rings = 0;
  int holes = 0;
  std::vector<double> ring_areas_m2;  // recalculated, negative for holes
};

struct RecalcSummary {
  int total = 0;
  int match = 0;
  int curve = 0;
  int diff = 0;
  int diff_vertex = 0;
  int diff_round = 0;
  int diff_both = 0;
  int diff_mismatch = 0;
  int rounding = 0;
  int self_intersect = 0;
};

// "スプライン含有", "円弧含有" or "直線のみ".
std::string _classify_shape(const DrawingEntity& ent);

// Whether two non-adjacent edges of the closed polygon cross (an exact zero
// orientation counts with the negative side). Edges are paired only where
// their boxes meet, so long outlines are not compared all against all.
bool _polygon_self_intersects(std::span<const PointF> pts);

// The largest area difference (m²) that rounding the coordinates to
// `decimals` decimals can explain, from the vertex count and the size.
double _rounding_area_bound_m2(std::span<const PointF> pts, int decimals = RECALC_DECIMALS, double sf = 1.0);

// The check of one figure at zone factor `sf`.
RecalcVerification _recalc_verification(const DrawingEntity& ent, double sf = 1.0, int decimals = RECALC_DECIMALS,
                                        double area_tol_m2 = RECALC_AREA_TOL_M2);

RecalcSummary _recalc_summary(const std::vector<RecalcVerification>& rv_list);

// A signed difference with 6 decimals, "+0.000000" for anything that
// rounds to zero.
std::string _recalc_signed6(double x);

}  // namespace korvane
