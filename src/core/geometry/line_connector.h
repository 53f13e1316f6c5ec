// The default composition engine: turns separate LINE, ARC and open SPLINE
// figures into closed regions. End points within a tolerance of each other
// are joined into nodes, the pieces become the edges of a graph, and every
// simple closed loop that a bounded depth-first search accepts becomes one
// composed DrawingEntity.
#pragma once

#include "core/figures/figure_model.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// One usable input figure of a composition call.
struct LinePiece {
  enum class Kind { Line, Arc, Spline };
  Kind type = Kind::Line;
  const DrawingEntity* entity = nullptr;  // borrowed; outlives the call
  PointF start;                           // drawing units
  PointF end;
  // Arc only: centre, radius, start and end angle in degrees.
  double cx = 0.0, cy = 0.0, r = 0.0, sa = 0.0, ea = 0.0;
  // Spline only: all its points (borrowed from the entity).
  const PointList* pts = nullptr;
};

// One step of a loop: a piece travelled from its start to its end
// (`forward`) or the other way.
struct LoopStep {
  int piece = 0;
  bool forward = true;
  friend bool operator==(const LoopStep&, const LoopStep&) = default;
};

// One entry of the optional per-component diagnostic list.
struct ComponentSearchDiag {
  std::size_t pieces = 0;
  long long steps = 0;
  bool step_cap_hit = false;
};

// Seconds of loop search allowed per group.
inline constexpr double kLineConnectorTimeoutSec = 10.0;

// Knobs of one composition call that tests and callers may replace.
struct LineConnectorOptions {
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Monotonic clock of the per-group deadline; empty means steady_clock.
  Clock clock;
  // Seconds of loop search allowed per group.
  double timeout_sec = kLineConnectorTimeoutSec;
  // When set, the search appends one entry per searched component.
  std::vector<ComponentSearchDiag>* diag_comp_iters = nullptr;
};

// The composition engine. Static operations only; nothing is kept between
// calls except the note on skipped layers (see skipped_layers_info()).
class LineConnector {
 public:
  static constexpr double ARC_STEP_DEG = 1.0;
  static constexpr int MAX_SEG_PER_LOOP = 30;  // the closing piece may make a loop of 31
  static constexpr std::size_t MAX_COMPONENT_SIZE = 1500;
  static constexpr std::size_t MAX_SEGS_PER_LAYER = 50000;
  static constexpr std::size_t MAX_STACK_SIZE = 50000;
  static constexpr double TIMEOUT_SEC = kLineConnectorTimeoutSec;
  static constexpr long long MAX_COMPONENT_ITERS = 1'000'000'000'000LL;
  static constexpr long long FIRST_ID = 900000;
  static constexpr const char* BYPASS_LAYER_KEY = "_BYPASS_ALL_";

  // Composes closed regions from the given figures, one group per layer (or
  // one group "_BYPASS_ALL_" with `bypass_layer`). Deleted figures, lines and
  // splines with fewer than 2 points and figures with non-finite coordinates
  // are passed over. `tol` is the join distance of end points in drawing
  // units. Region ids start at 900000 on every call. Every call with at least
  // one piece replaces the skipped-layers note. Runs on the caller's thread,
  // reads the figures and changes none of them.
  static EntityList connect(const EntityList& line_entities, const EntityList& arc_entities,
                            const EntityList& spline_entities = {}, double tol = 1.0,
                            bool bypass_layer = false, const LineConnectorOptions& options = {});

  // The piece record of a figure, or nothing when it is not usable.
  static std::optional<LinePiece> make_piece(const DrawingEntity& e, LinePiece::Kind kind);

  // Searches one group for loops and appends their regions to `result`.
  // Returns the next free region id.
  static long long _process_layer(const std::vector<LinePiece>& segs, const std::string& layer,
                                  double tol, EntityList& result, long long composed_id,
                                  const LineConnectorOptions& options = {});

  // Builds the region of one loop (`steps` in travel order). Without the two
  // maps, LINE corners are the pieces' own end points. `tol` is the join
  // tolerance of the call: a four-line loop is squared onto the axes only
  // when no side strays from its axis by more than it. The area always comes
  // from the pieces' own geometry (arcs exactly, by their circular segments).
  // Nothing when the outline has fewer than 3 points or the area is below
  // 1e-6.
  static EntityPtr _make_entity(const std::vector<LinePiece>& segs,
                                const std::vector<LoopStep>& steps, const std::string& layer,
                                long long eid, const std::vector<PointF>* cluster_centroids = nullptr,
                                const std::vector<std::pair<int, int>>* seg_nodes = nullptr,
                                double tol = 1.0);

  // Points of an arc from `sa_d` to `ea_d` (degrees) at `step` degrees; a
  // negative step runs clockwise. The exact end point is appended when the
  // last point misses it by more than 0.01.
  static PointList _arc_pts(double cx, double cy, double r, double sa_d, double ea_d,
                            double step);

  // Removes, one at a time, points of the cyclic list that sit on a straight
  // run (|sine of the turn| below `sin_tol`), next to a zero-length edge, or
  // on a spike; stops at 3 points. Lists of fewer than 4 points come back
  // unchanged.
  static PointList _drop_collinear(const PointList& pts, double sin_tol = 0.035);

  // True when segments ab and cd cross strictly: each pair of end points lies
  // on opposite sides of the other segment by more than `eps`. Touching and
  // collinear overlap are no crossing.
  static bool _segments_intersect_strict(PointF a, PointF b, PointF c, PointF d,
                                         double eps = 1e-9);
};

// The note of the last composition call that had pieces: the number of
// groups skipped for having too many pieces, or empty. Shared between the
// composition worker thread and the GUI thread; reads and writes are atomic.
std::string skipped_layers_info();
void set_skipped_layers_info(std::string note);

}  // namespace korvane
