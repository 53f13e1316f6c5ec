// Closed regions from the line work near one point, without a whole-drawing
// composition: closing the room a line edit closed, the axis-parallel
// segments and gap bridges of the click composition and the face at a point
// after bridging, with the shared pieces (diagonal-noise test, polygon
// signature, the factory of composed polygons). Diagonal lines stay out of
// every local closing: sheet frames and construction lines ending at room
// corners would split rectangles into triangles. Drawing units throughout.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geos/geos_api.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

struct CanvasModel;

// A segment is axis-parallel within this many degrees of either axis.
inline constexpr double AXIS_TOL_DEG = 8.0;

// True only for a LINE that is not user-added, has two distinct end points
// and lies more than 8° off both axes.
bool _is_noise_diagonal(const DrawingEntity& e);

// (mean x ÷ 5, mean y ÷ 5, |shoelace area| ÷ 100), each rounded half to
// even: equal for two outlines of nearly the same place and size. Nullopt
// below three vertices.
using PolySignature = std::array<long long, 3>;
std::optional<PolySignature> _poly_signature(std::span<const PointF> points);

// A new composed polygon "POLYGON(LINE結合)" of the vertices (not added to
// the list): id one above max(900000, highest id in the canvas's list),
// area, centroid, box and calculation basis from the vertices.
EntityPtr _make_composed_polygon(const CanvasModel& canvas, const PointList& vertices,
                                 std::vector<long long> source_ids = {});

struct LayeredSegment {
  std::string layer;
  PointF a;
  PointF b;
};
using Segment = std::pair<PointF, PointF>;
using Bridge = std::pair<PointF, PointF>;

// Axis-parallel segments of the entities (lines, arc chords, polyline
// edges with the closing edge of a closed record); user-added lines and arc
// chords at any angle. Reading stops beyond 24,000 segments; above 4,000
// only the 4,000 longest stay (equal lengths in reading order).
std::vector<LayeredSegment> _axis_segments(const EntityList& entities);

// Bridges between free end points of different segments closer than
// frac × the diagonal of all end points, nearest pairs first, each end
// point used once; none above 1,500 segments. Cost: a hash grid of cell
// size = the tolerance, 3 × 3 cells compared per end point.
std::vector<Bridge> _bridge_gaps(const std::vector<Segment>& segments, double frac = 0.03,
                                 std::size_t max_bridges = 600);

// The face at the click after bridging gaps with growing tolerances (0.03,
// 0.06, 0.1 of the diagonal): the smallest containing face (within `band`
// of areas when one is given and any qualifies), refused when above 0.6 ×
// box_area. Null without GEOS or when no tolerance gives a face.
geos::GeomPtr _bridged_face_at(const std::vector<LayeredSegment>& segments, PointF click, double box_area,
                               std::optional<std::pair<double, double>> band = std::nullopt, double tol = 0.0);

// The LINE and ARC entities connected to the seed through end points within
// 1.5 × tol, breadth first, the seed first; the cap is tested before each
// expansion. Uses the canvas's spatial grid when it is current.
EntityList _collect_local_segments(const CanvasModel& canvas, const EntityPtr& seed, double tol,
                                   std::size_t cap = 1500);

// After a line edit: adds the smallest face the edited line bounds as a
// composed polygon (none when an equal one exists). Without GEOS, or when
// polygonizing fails, the shortest cycle through the seed. Answers the
// number of regions added.
int _compose_connected(CanvasModel& canvas, const EntityPtr& seed);

// The shortest loop through the seed over the gathered lines, composed by
// the line connector; answers the number of regions added.
int _compose_shortest(CanvasModel& canvas, const EntityPtr& seed, const EntityList& segments, double tol);

}  // namespace korvane
