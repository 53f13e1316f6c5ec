// The topology composition engine: every LINE, ARC, open SPLINE and CIRCLE
// becomes line work, all coordinates are snap-rounded to a grid derived
// from the drawing's extent, the line work is noded at every crossing and
// polygonized by GEOS, and every bounded face that is neither tiny nor huge
// becomes a composed region. Its layer is the majority vote of the figures
// along its outer ring; its `source_ids` are every figure the outer ring
// runs along, whatever its layer, so that a region keeps one identity
// across rebuilds.
//
// The regions have the same record shape as those of the line connector,
// which stands in when GEOS is not usable (see the callers).
#pragma once

#include "core/figures/figure_model.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvane {

// The information record of one connect() call.
struct TopologyInfo {
  std::size_t n_faces = 0;          // faces polygonizing gave, before any filter
  std::size_t n_dangles = 0;
  std::size_t n_cut_edges = 0;
  std::size_t n_invalid_rings = 0;
  std::optional<double> grid_size;  // the grid finally used; none before the first attempt
  std::size_t n_linestrings = 0;
  std::optional<std::string> error;  // only on failure
  std::optional<double> grid_retried_from;  // the first grid, when it had to be enlarged
  std::size_t layer_index_pts = 0;
  std::size_t n_faces_layered = 0;  // regions whose layer is not "0"
  // Set by a caller when the line connector stood in after a failure.
  bool fallback_legacy = false;
};

// The information record of prune().
struct TopologyPruneInfo {
  std::size_t n_in = 0;
  double min_area = 0.0;
  double min_area_frac = 0.0;
  std::size_t n_after_area = 0;
  std::size_t n_after_dedup = 0;
  std::size_t n_after_nesting = 0;
  std::size_t n_out = 0;
};

// One sample point of the layer index: a point on a source figure.
struct LayerSample {
  double x = 0.0;
  double y = 0.0;
  std::string layer;
  long long sid = 0;
};

// One source figure of a connect() call as line work.
struct TopologySource {
  PointList coords;
  std::string layer;  // empty when the figure has none
  long long sid = 0;  // the figure's entity_id
};

class TopologyConnector {
 public:
  TopologyConnector() = delete;

  static constexpr double ARC_SAGITTA_MM = 0.1;
  static constexpr int ARC_MAX_SEG = 180;
  static constexpr int CIRCLE_SEG = 72;
  static constexpr double GRID_MIN_MM = 0.0001;
  static constexpr double GRID_MAX_MM = 0.5;
  static constexpr double BOUNDS_AREA_FRAC = 0.3;
  static constexpr double MIN_AREA_MM2 = 1.0;
  static constexpr double LAYER_GRID_DIAG_FRAC = 0.0005;
  static constexpr double LAYER_MATCH_TOL_GRID_MULT = 8.0;
  static constexpr double LAYER_SAMPLE_STEP_FRAC = 1.0;
  static constexpr long long FIRST_ID = 900000;

  static const std::map<std::string, double>& PRUNE_MIN_AREA_FRAC_BY_PURPOSE();
  static constexpr double PRUNE_MIN_AREA_FRAC_DEFAULT = 1e-5;
  static constexpr double PRUNE_MIN_AREA_ABS_FLOOR = 1.0;
  static constexpr double PRUNE_MIN_FILL = 0.02;
  static constexpr double PRUNE_MAX_ASPECT = 2000.0;
  static constexpr double PRUNE_DEDUP_CENTROID_MM = 2.0;
  static constexpr double PRUNE_DEDUP_AREA_FRAC = 0.02;
  static constexpr double PRUNE_NEST_INNER_FRAC = 0.0;

  // Snap-rounding grid for an extent diagonal: 0.05 without a positive
  // diagonal, else diag × 1e-6 held within 0.0001 … 0.5 and rounded down to
  // 1, 2 or 5 × 10^k, so that coordinates on whole or decimal millimetres
  // stay where they are.
  static double grid_size_for_extent(std::optional<double> diag_mm);

  // Composes the regions of the given figures (deleted ones and unusable
  // ones passed over). `tol` is accepted for the line connector's call shape
  // and not used. `drawing_extent_diag` and `bounds_area` are in drawing
  // units; when either is 0 or less the missing ones are measured from the
  // line work. Region ids count up from 900000 in face order. Never throws:
  // without GEOS, or when polygonizing fails at every grid, the result is
  // empty and the record has an `error`. Runs on the caller's thread and
  // changes none of the figures.
  static std::pair<EntityList, TopologyInfo> connect(const EntityList& line_entities,
                                                     const EntityList& arc_entities,
                                                     const EntityList& spline_entities = {},
                                                     const EntityList& circle_entities = {},
                                                     double tol = 1.0, double drawing_extent_diag = 0.0,
                                                     double bounds_area = 0.0);

  // Optional reduction of composed regions: too small, too thin or too
  // empty faces, near-duplicates and tiny nested faces are dropped.
  static std::pair<EntityList, TopologyPruneInfo> prune(const EntityList& entities,
                                                        const std::string& purpose = "unspecified",
                                                        double bounds_area = 0.0, double extent_diag = 0.0);

  // Chord points of an arc (degrees, counter-clockwise), both ends included,
  // with at most ARC_SAGITTA_MM between the arc and a chord and at most
  // ARC_MAX_SEG chords.
  static PointList _arc_chord_points(double cx, double cy, double r, double sa_deg, double ea_deg);

  // The layer index of the source figures: sample points every `step` along
  // the figures of named layers other than "0", bucketed by cells of `cell`.
  struct CellHash {
    std::size_t operator()(const std::pair<long long, long long>& c) const {
      return std::hash<long long>()(c.first * 73856093LL ^ c.second * 19349663LL);
    }
  };
  using LayerIndex = std::unordered_map<std::pair<long long, long long>, std::vector<LayerSample>, CellHash>;
  static LayerIndex _build_layer_index(const std::vector<TopologySource>& sources, double cell,
                                       std::optional<double> step = std::nullopt);

  // The layer of a face by majority vote of the index points met along its
  // outer ring, with the ids that voted for it (ascending); "0" and no ids
  // when nothing voted.
  static std::pair<std::string, std::vector<long long>> _dominant_layer_for_face(
      const PointList& face_pts, const LayerIndex& index, double cell, double tol);
};

// Whether GEOS can be used (settled by the process-wide switch).
bool topology_available();

}  // namespace korvane
