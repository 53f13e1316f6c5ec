// Which closed face around a click is the region the user clicked. The
// line work is polygonized layer by layer (clean figures of one layer
// survive, and a face grown over its similar-sized neighbours gives back a
// figure that inner lines split) and over all layers at once (rooms whose
// walls lie on several layers close; that reading is never grown). The
// wall-stop rule and the sizes selected so far take part.
#pragma once

#include "core/geos/geos_api.h"
#include "core/picking/click_context.h"
#include "core/picking/local_composition.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// Line strings above this many stop the gathering (at most one more).
inline constexpr std::size_t CHOOSER_MAX_LINES = 3000;

// The target size of a profile: the sorted profile at n ÷ 2.
double profile_target(std::vector<double> profile);
// Consistent: at least max(2, 0.6 n) areas strictly within (T/2, 2T).
bool profile_consistent(std::span<const double> profile, double target);

// The seed face grown over neighbours sharing an edge towards area T
// (pool ≤ 1.6 T, step ≤ 1.8 T, passes while < 1.5 T); the best region by
// log distance to T, the seed when no union came closer.
geos::GeomPtr _grow_to_target_u(const GEOSGeometry& seed, std::span<const GEOSGeometry* const> faces, double target);

// The wall stop as the chooser calls it: (region or none, record).
using WallStopCall = std::function<WallStopResult(std::span<const GEOSGeometry* const> faces)>;

class FaceChooser {
 public:
  // `ctx` and the segments must outlive the chooser. `wall_stop_mode` is
  // "", "G0" or "G1".
  FaceChooser(const ClickContext& ctx, std::string wall_stop_mode, WallStopCall wall_stop);

  // The chosen face, or none. When the wall stop is on, `last_wall_stop`
  // receives its record with `grown` and, when its region is the answer,
  // `used`.
  geos::GeomPtr _smallest_face(const std::vector<LayeredSegment>& segments,
                               std::optional<WallStopRecord>& last_wall_stop);

  // (figure or none, grown flag) over the line strings, or over `faces`
  // when given.
  std::pair<geos::GeomPtr, bool> _figure_at(std::span<const GEOSGeometry* const> lines, bool grow = true,
                                            const std::vector<geos::GeomPtr>* faces = nullptr) const;

  // The all-layer faces, built on the first request of the click.
  const std::vector<geos::GeomPtr>& _get_all_faces();

  // Whether the growth towards the selection's size may work from the line
  // work near the click (false: always from all the faces). Either way the
  // answer is the same; near the click it costs a fraction.
  bool grow_near_click = true;
  // Whether the latest _smallest_face took that growth from near the click.
  bool grew_near_click() const { return grew_near_; }

 private:
  // The growth towards `target` from the all-layer face at the click, as
  // the faces of all the lines give it, computed from the lines that reach
  // into a box around the click; none when no box short of the whole line
  // work can vouch for it.
  std::optional<geos::GeomPtr> _grown_near_click(double target) const;

  const ClickContext& ctx_;
  std::string mode_;
  WallStopCall wall_stop_;
  std::vector<geos::GeomPtr> all_lines_;
  std::vector<BBox> line_boxes_;  // of all_lines_
  std::vector<std::pair<std::string, std::vector<const GEOSGeometry*>>> layers_;
  std::vector<std::vector<BBox>> layer_boxes_;  // of each layer's lines
  std::optional<std::vector<geos::GeomPtr>> all_faces_;
  bool grew_near_ = false;
};

}  // namespace korvane
