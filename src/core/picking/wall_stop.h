// The wall-stop rule: the room around a click is the set of faces reachable
// from the clicked face without crossing a wall band (a face no thicker than
// t_wall), with extra stops at door openings, at the next room and at rings
// around the click. A pure function of faces and a point in drawing units.
#pragma once

#include "core/figures/geometry_types.h"
#include "core/geos/geos_api.h"

#include <optional>
#include <span>
#include <string>

namespace korvane {

// Real-size constants of the rule; the canvas converts them at the click.
inline constexpr double WALL_BAND_MM = 250.0;
inline constexpr double ROOM_SEED_MM2 = 1000000.0;
inline constexpr double ROOM_NEIGHBOUR_RATIO = 0.5;
inline constexpr double ROOM_EDGE_ALPHA = 1.8;
inline constexpr double ROOM_WALL_FRAC = 0.0;
inline constexpr double SMALL_EDGE_ALPHA = 1.8;
inline constexpr double ROOM_RATIO_EXC_BETA = 3.0;
inline constexpr double ROOM_RATIO_EXC_GAMMA = 1.5;
inline constexpr double ENCLOSE_STEP_M2 = 0.5;
inline constexpr const char* WS_DETAIL_POLICY = "";
inline constexpr const char* WS_OVER_AGREE_POLICY = "";

// Optional settings of the rule, drawing units; 0 switches a rule off.
struct WallStopParams {
  double box_area = 0.0;         // search box area; 0: no leak limit
  double tol = 0.0;              // pick tolerance
  int max_faces = 4000;          // most faces the spread may visit
  double room_area = 0.0;        // area from which a seed is room-sized
  double room_nb_ratio = 0.0;    // a room-sized seed does not take a neighbour this many times its area
  double edge_alpha = 0.0;       // opening rule for room-sized seeds
  double wall_frac = 0.0;        // wall-enclosed fraction for returning the seed alone
  double edge_small = 0.0;       // opening rule for other seeds
  double ratio_exc_beta = 0.0;   // exception to the neighbour ratio: shared length ÷ neighbour thickness
  double ratio_exc_gamma = 0.0;  // … and its largest neighbour area ÷ seed area (≤ 0: none)
  double enclose_min = 0.0;      // seed area from which the enclose step applies
};

// What the rule found, with every answer. Absent fields were not reached.
struct WallStopRecord {
  std::string why;  // "" on success; "no_faces", "no_seed", "band", "leak", "too_many", "no_region", "off", "wallfrac"
  std::optional<bool> room_seed;
  bool enclose_step = false;
  std::optional<double> seed0_area;  // with enclose_step
  bool has_open_frac = false;        // room-sized seed and wall_frac > 0
  std::optional<double> open_frac;   // none for a perimeter of 0 or a failure
  std::optional<int> n_edge;
  std::optional<int> n_rx;
  std::optional<int> n;
  std::optional<int> n_joined;  // "wallfrac"
  std::optional<double> seed_area;
  std::optional<double> seed_thick;
  // Written by the click composition's face choice and agreement gate.
  std::optional<bool> grown;
  bool used = false;
  std::string agree;  // "", "kept" or "lost"
};

struct WallStopResult {
  geos::GeomPtr region;  // null when none
  WallStopRecord record;
};

// The room around `click` among `faces` (borrowed). Needs GEOS; the caller
// catches a GEOS failure outside the measures (GeosError).
// Cost: lazy adjacency over the faces the spread reaches, at most max_faces.
WallStopResult wall_stop_face(std::span<const GEOSGeometry* const> faces, PointF click, double t_wall,
                              const WallStopParams& p = {});

}  // namespace korvane
