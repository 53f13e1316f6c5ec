/*
 * Builds closed regions from the line work around a point: a face for a click, or a composed
 * polygon added to the canvas after a line edit. _axis_segments reduces entities to straight
 * segments, the form in which _bridged_face_at takes them to close their gaps, polygonize them and
 * return a copy of one face. For an edit, _compose_connected gathers the lines joined to the seed
 * and takes the smallest face along it, with _compose_shortest standing in without GEOS or when
 * polygonizing fails. New ids are read from the canvas, so one region must be appended before the
 * next is numbered.
 */
#include "core/picking/local_composition.h"

#include "core/canvas/canvas_model.h"
#include "core/conversion/curve_functions.h"
#include "core/figures/area_math.h"
#include "core/figures/effective_vertices.h"
#include "core/formula/formula_builder.h"
#include "core/geometry/line_connector.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <numbers>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace korvane {

namespace {

constexpr std::size_t kMaxGatheredSegments = 24000;
constexpr std::size_t kMaxKeptSegments = 4000;
// A longer list gets no bridges at all, so _bridged_face_at answers null for it; the 4,000
// segments _axis_segments may keep can exceed this.
constexpr std::size_t kMaxBridgeSegments = 1500;
constexpr std::size_t kMaxBridgedLines = 4200;
constexpr double kMinFaceArea = 1.0;

// Whether a direction lies within 8° of an axis. A billionth of a degree
// absorbs the rounding of atan2, so a line drawn at exactly 8° counts as
// on the axis.
bool axis_parallel(double dx, double dy) {
  // The absolute values fold the direction into 0° to 90°, so the way a line is drawn does not
  // matter. (100, 10) lies at 5.7° and passes, (10, 100) at 84.3° is 5.7° off the vertical and
  // passes, (100, 20) at 11.3° fails.
  const double a = std::atan2(std::fabs(dy), std::fabs(dx)) * 180.0 / std::numbers::pi;
  return std::min(a, 90.0 - a) <= AXIS_TOL_DEG + 1e-9;
}

bool is_line_or_arc(const DrawingEntity& e) { return e.entity_type == "LINE" || e.entity_type == "ARC"; }

double dist(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

PointF midpoint(PointF a, PointF b) { return {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}; }

// Plain shoelace area of a closed outline (no compensated summation).
double shoelace_area(std::span<const PointF> p) {
  double s = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const PointF& a = p[i];
    const PointF& b = p[(i + 1) % p.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return std::fabs(s) / 2.0;
}

// The faces of a set of line pieces (each two distinct points).
std::vector<geos::GeomPtr> faces_of(const std::vector<Segment>& pieces) {
  std::vector<geos::GeomPtr> lines;
  lines.reserve(pieces.size());
  for (const auto& [a, b] : pieces) {
    const PointF pts[] = {a, b};
    lines.push_back(geos::make_linestring(pts));
  }
  geos::GeomPtr all = geos::make_collection(GEOS_MULTILINESTRING, std::move(lines));
  // Polygonizing needs lines that meet at shared end points, so the union first splits them where
  // they cross and merges doubled stretches; without it two crossing walls would bound nothing.
  geos::GeomPtr noded = geos::unary_union(*all);
  const GEOSGeometry* input[] = {noded.get()};
  return geos::polygonize(input);
}

double distance_to_exterior(const GEOSGeometry& face, PointF p) {
  // Measured to the outline as a line, since the distance to the polygon itself would be 0 for a
  // point inside.
  const PointList ring = geos::exterior_points(face, false);
  return geos::distance(*geos::make_linestring(ring), *geos::make_point(p));
}

long long next_region_id(const CanvasModel& canvas) {
  return std::max(LineConnector::FIRST_ID, canvas.kept_figures().highest_id().value_or(LineConnector::FIRST_ID)) + 1;
}

void append_region(CanvasModel& canvas, const EntityPtr& e) {
  ensure_bbox(*e);
  canvas.entities.push_back(e);
  // Keep a current grid current, so that painting and picking see the region.
  if (canvas._spatial_grid && !canvas._spatial_grid->_dirty) canvas._spatial_grid->insert(e);
}

}  // namespace

bool _is_noise_diagonal(const DrawingEntity& e) {
  if (e.entity_type != "LINE" || e.is_user_added || e.points.size() < 2) return false;
  const PointF a = e.points.front();
  const PointF b = e.points.back();
  if (a == b) return false;
  return !axis_parallel(b.x - a.x, b.y - a.y);
}

// Corners (0, 0) to (100, 50) have the mean (50, 25) and the area 5,000, which gives {10, 5, 50};
// moved by 1 in x, 51 ÷ 5 = 10.2 still rounds to 10.
std::optional<PolySignature> _poly_signature(std::span<const PointF> points) {
  if (points.size() < 3) return std::nullopt;
  const PointF mean = mean_point(points);
  // nearbyint rounds half to even in the default rounding mode.
  return PolySignature{static_cast<long long>(std::nearbyint(mean.x / 5.0)),
                       static_cast<long long>(std::nearbyint(mean.y / 5.0)),
                       static_cast<long long>(std::nearbyint(shoelace_area(points) / 100.0))};
}

EntityPtr _make_composed_polygon(const CanvasModel& canvas, const PointList& vertices,
                                 std::vector<long long> source_ids) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", next_region_id(canvas));
  e->color = {80, 200, 80};
  e->points = vertices;
  e->area = shoelace_area(vertices);
  if (!vertices.empty()) {
    e->centroid = mean_point(vertices);
    e->_bbox = bbox_of(vertices);
  }
  e->is_composed = true;
  e->is_user_added = true;
  e->source_ids = std::move(source_ids);
  try {
    // Points along a straight side, such as where a partition meets a wall, are dropped, so a room
    // with four true corners is offered to the rectangle formula first; an empty answer there
    // leads to the polygon formula.
    const PointList eff = simplify_collinear_points(vertices);
    std::optional<FormulaRecord> rec;
    if (eff.size() == 4) rec = FormulaBuilder::for_rectangle(eff, e->area);
    if (!rec) rec = FormulaBuilder::for_polygon(eff.size() >= 3 ? eff : vertices, e->area, "mm2", true);
    e->formula = std::move(*rec);
  } catch (const std::exception&) {
    // The region stays without a calculation basis.
  }
  return e;
}

std::vector<LayeredSegment> _axis_segments(const EntityList& entities) {
  std::vector<LayeredSegment> out;
  for (const EntityPtr& ep : entities) {
    if (!ep) continue;
    const DrawingEntity& e = *ep;
    if (e.deleted || e.is_composed || e.layer == "PELMORA_REGION" || e.points.size() < 2) continue;
    // Centre, hidden and auxiliary lines are drawn through rooms, never around them.
    if ((e.is_noise && !e.is_user_added) || _is_noncontinuous_linetype(e.linetype.str())) continue;
    const bool arc = e.entity_type == "ARC";
    // The angle test could drop the chord of an arc and open the outline it closes, so arcs skip
    // it, as do user-added entities.
    const bool any_angle = e.is_user_added || arc;
    auto add = [&](PointF a, PointF b) {
      const double dx = b.x - a.x, dy = b.y - a.y;
      if (std::fabs(dx) < 1e-9 && std::fabs(dy) < 1e-9) return;
      if (!any_angle && !axis_parallel(dx, dy)) return;
      out.push_back({e.layer, a, b});
    };
    if (e.entity_type == "LINE" || arc) {
      add(e.points.front(), e.points.back());
    } else if (e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE") {
      for (std::size_t i = 0; i + 1 < e.points.size(); ++i) add(e.points[i], e.points[i + 1]);
      if (e.is_closed.value_or(false) && e.points.size() >= 3) add(e.points.back(), e.points.front());
    }
    if (out.size() > kMaxGatheredSegments) break;
  }
  if (out.size() > kMaxKeptSegments) {
    // Wall lines are long: keep the longest when the cut comes.
    std::stable_sort(out.begin(), out.end(), [](const LayeredSegment& s, const LayeredSegment& t) {
      return dist(s.a, s.b) > dist(t.a, t.b);
    });
    out.resize(kMaxKeptSegments);
  }
  return out;
}

std::vector<Bridge> _bridge_gaps(const std::vector<Segment>& segments, double frac, std::size_t max_bridges) {
  std::vector<Bridge> out;
  if (segments.empty() || segments.size() > kMaxBridgeSegments) return out;
  std::vector<PointF> ends;
  ends.reserve(segments.size() * 2);
  for (const auto& [a, b] : segments) {
    ends.push_back(a);
    ends.push_back(b);
  }
  const BBox box = bbox_of(ends);
  // End points spread over 3,000 by 4,000 give a diagonal of 5,000, so frac 0.03 closes gaps below
  // 150.
  const double tol = std::hypot(box.max_x - box.min_x, box.max_y - box.min_y) * frac;
  // When the end points all coincide the tolerance is 0, and cell_of would divide by it.
  if (!(tol > 0.0)) return out;

  struct KeyHash {
    std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const {
      return std::hash<std::int64_t>()(k.first * 73856093LL ^ k.second * 19349663LL);
    }
  };
  auto cell_of = [tol](PointF p) {
    return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(std::floor(p.x / tol)),
                                                 static_cast<std::int64_t>(std::floor(p.y / tol))};
  };
  std::unordered_map<std::pair<std::int64_t, std::int64_t>, std::vector<std::size_t>, KeyHash> cells;
  for (std::size_t i = 0; i < ends.size(); ++i) cells[cell_of(ends[i])].push_back(i);

  struct Pair {
    double d;
    std::size_t i, j;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    const auto [cx, cy] = cell_of(ends[i]);
    // Two ends closer than tol differ by at most one cell in each direction, so these nine cells
    // hold every candidate.
    for (std::int64_t dx = -1; dx <= 1; ++dx) {
      for (std::int64_t dy = -1; dy <= 1; ++dy) {
        auto it = cells.find({cx + dx, cy + dy});
        if (it == cells.end()) continue;
        for (std::size_t j : it->second) {
          // Ends are stored in twos, 2k and 2k + 1 for segment k, so equal halves mean the same
          // segment (4 and 5 both give 2); j <= i drops the second sighting of a pair.
          if (j <= i || j / 2 == i / 2) continue;
          const double d = dist(ends[i], ends[j]);
          if (d > 1e-9 && d < tol) pairs.push_back({d, i, j});
        }
      }
    }
  }
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.d < b.d; });
  std::vector<bool> taken(ends.size(), false);
  for (const Pair& p : pairs) {
    if (out.size() >= max_bridges) break;
    // With gaps A to B of 10, B to C of 12 and C to D of 30, the first is bridged, the second is
    // skipped because B is used, and the third is still bridged.
    if (taken[p.i] || taken[p.j]) continue;
    taken[p.i] = taken[p.j] = true;
    out.emplace_back(ends[p.i], ends[p.j]);
  }
  return out;
}

geos::GeomPtr _bridged_face_at(const std::vector<LayeredSegment>& segments, PointF click, double box_area,
                               std::optional<std::pair<double, double>> band, double tol) {
  if (!geos::available()) return nullptr;
  std::vector<Segment> plain;
  plain.reserve(segments.size());
  for (const LayeredSegment& s : segments) plain.emplace_back(s.a, s.b);
  // The narrowest tolerance goes first, so wide openings are bridged only when the smaller
  // tolerances gave no acceptable face.
  for (double frac : {0.03, 0.06, 0.1}) {
    try {
      const std::vector<Bridge> bridges = _bridge_gaps(plain, frac);
      if (bridges.empty()) continue;
      std::vector<Segment> pieces;
      const std::vector<Segment>* lists[] = {&plain, &bridges};
      for (const std::vector<Segment>* list : lists) {
        for (const auto& piece : *list) {
          if (pieces.size() > kMaxBridgedLines) break;
          if (!(piece.first == piece.second)) pieces.push_back(piece);
        }
      }
      if (pieces.size() < 3) continue;
      const geos::GeomPtr pt = geos::make_point(click);
      const GEOSGeometry* pick = nullptr;
      double pick_area = 0.0;
      const GEOSGeometry* in_band = nullptr;
      double band_area = 0.0;
      const std::vector<geos::GeomPtr> faces = faces_of(pieces);
      for (const geos::GeomPtr& f : faces) {
        const double a = geos::area(*f);
        if (!(a > kMinFaceArea)) continue;
        // GEOS does not count a point on the outline as contained, so a click right on a wall
        // finds its faces through tol, when one is given.
        if (!geos::contains(*f, *pt) && !(tol > 0.0 && geos::distance(*f, *pt) <= tol)) continue;
        if (!pick || a < pick_area) {
          pick = f.get();
          pick_area = a;
        }
        // The band is tracked beside the overall smallest. With a band of 100 to 1,000 and hits of
        // 50 and 400, the 400 is picked; with no hit inside the band the 50 stands.
        if (band && a > band->first && a < band->second && (!in_band || a < band_area)) {
          in_band = f.get();
          band_area = a;
        }
      }
      if (in_band) {
        pick = in_band;
        pick_area = band_area;
      }
      if (!pick) continue;
      // Bridging that closed more than most of the search box found no room.
      if (box_area > 0.0 && pick_area > 0.6 * box_area) continue;
      // The faces are freed with this pass of the loop, so the caller gets its own copy.
      return geos::clone(*pick);
    } catch (const geos::GeosError&) {
      continue;
    }
  }
  return nullptr;
}

EntityList _collect_local_segments(const CanvasModel& canvas, const EntityPtr& seed, double tol, std::size_t cap) {
  // The reach is a square around the end point: with tol 1 another end may lie up to 1.5 away in x
  // and in y.
  const double r = 1.5 * tol;
  const bool grid_ok = canvas._spatial_grid && !canvas._spatial_grid->_dirty;
  auto neighbours = [&](PointF p) {
    EntityList found;
    bool from_grid = false;
    if (grid_ok) {
      try {
        found = canvas._spatial_grid->query(p.x - r, p.y - r, p.x + r, p.y + r);
        from_grid = true;
      } catch (const std::exception&) {
        from_grid = false;
      }
    }
    const EntityList& pool = from_grid ? found : canvas.entities;
    EntityList out;
    for (const EntityPtr& e : pool) {
      if (!e || e->deleted || e->is_composed || !is_line_or_arc(*e) || e->points.size() < 2) continue;
      if (_is_noise_diagonal(*e)) continue;
      const PointF a = e->points.front(), b = e->points.back();
      const bool near_a = std::fabs(a.x - p.x) <= r && std::fabs(a.y - p.y) <= r;
      const bool near_b = std::fabs(b.x - p.x) <= r && std::fabs(b.y - p.y) <= r;
      if (near_a || near_b) out.push_back(e);
    }
    return out;
  };

  // The seed skips the filters in neighbours, so an edited diagonal can still start a search; a
  // null seed comes back as a list holding that null.
  EntityList result = {seed};
  if (!seed || seed->points.empty()) return result;
  std::unordered_set<const DrawingEntity*> visited = {seed.get()};
  std::deque<EntityPtr> queue = {seed};
  while (!queue.empty() && result.size() < cap) {
    const EntityPtr e = queue.front();
    queue.pop_front();
    if (e->points.empty()) continue;
    for (PointF end : {e->points.front(), e->points.back()}) {
      for (const EntityPtr& n : neighbours(end)) {
        // Marked when found rather than when expanded, so a line reachable from several ends is
        // listed and queued once.
        if (!visited.insert(n.get()).second) continue;
        result.push_back(n);
        queue.push_back(n);
      }
    }
  }
  return result;
}

int _compose_connected(CanvasModel& canvas, const EntityPtr& seed) {
  if (!seed || seed->points.size() < 2) return 0;
  const double tol = std::max(canvas._connect_tol.value_or(1.0), 0.5);
  const EntityList segs = _collect_local_segments(canvas, seed, tol, 1500);
  if (segs.size() < 3) return 0;
  if (!geos::available()) return _compose_shortest(canvas, seed, segs, tol);

  std::vector<geos::GeomPtr> faces;
  try {
    std::vector<Segment> chords;
    for (const EntityPtr& e : segs) {
      // Arcs count as their chords here, so the face has straight sides; a piece whose ends
      // coincide has no chord to offer.
      if (e->points.size() < 2 || e->points.front() == e->points.back()) continue;
      chords.emplace_back(e->points.front(), e->points.back());
    }
    faces = faces_of(chords);
  } catch (const geos::GeosError&) {
    return _compose_shortest(canvas, seed, segs, tol);
  }
  // GEOS worked and found nothing closed, so the shortest-loop search is not tried.
  if (faces.empty()) return 0;
  try {
    // The middle of the seed is tested because its ends are corners, which may also touch faces
    // the seed does not bound.
    const PointF mid = midpoint(seed->points.front(), seed->points.back());
    const GEOSGeometry* room = nullptr;
    double room_area = 0.0;
    for (const geos::GeomPtr& f : faces) {
      const double a = geos::area(*f);
      if (!(a > kMinFaceArea) || distance_to_exterior(*f, mid) > 3.0 * tol) continue;
      if (!room || a < room_area) {
        room = f.get();
        room_area = a;
      }
    }
    if (!room) return 0;
    const PointList vertices = geos::exterior_points(*room);
    if (vertices.size() < 3) return 0;
    const std::optional<PolySignature> sig = _poly_signature(vertices);
    for (const EntityPtr& e : canvas.entities) {
      if (e && e->is_composed && !e->points.empty() && _poly_signature(e->points) == sig) return 0;
    }
    std::vector<long long> ids;
    for (const EntityPtr& e : segs) {
      if (e->points.size() < 2) continue;
      // A line counts as a source when its middle is near the outline, which keeps out lines that
      // merely touch the room at a corner; with tol 1 the middle may be up to 2 away.
      if (distance_to_exterior(*room, midpoint(e->points.front(), e->points.back())) <= 2.0 * tol) {
        ids.push_back(e->entity_id);
      }
    }
    append_region(canvas, _make_composed_polygon(canvas, vertices, std::move(ids)));
    return 1;
  } catch (const geos::GeosError&) {
    return 0;
  }
}

int _compose_shortest(CanvasModel& canvas, const EntityPtr& seed, const EntityList& segments, double tol) {
  if (!seed || seed->points.size() < 2) return 0;
  const double r = 1.5 * tol;
  using Node = std::pair<long long, long long>;
  // Ends are joined by rounding to a lattice of step r: with tol 1, x = 10.4 and x = 11.0 give 6.9
  // and 7.3, both node 7.
  auto node_of = [r](PointF p) {
    return Node{static_cast<long long>(std::nearbyint(p.x / r)), static_cast<long long>(std::nearbyint(p.y / r))};
  };
  std::map<Node, std::vector<std::pair<Node, EntityPtr>>> adj;
  for (const EntityPtr& e : segments) {
    // The seed stays out of the graph; left in, it would itself be the shortest way between its
    // ends and no loop around would be found.
    if (!e || e.get() == seed.get() || e->points.size() < 2) continue;
    const Node a = node_of(e->points.front()), b = node_of(e->points.back());
    adj[a].emplace_back(b, e);
    adj[b].emplace_back(a, e);
  }
  const Node start = node_of(seed->points.front());
  const Node goal = node_of(seed->points.back());
  if (start == goal) return 0;

  std::map<Node, std::pair<Node, EntityPtr>> parent;
  std::set<Node> seen = {start};
  std::deque<Node> queue = {start};
  bool reached = false;
  while (!queue.empty() && !reached) {
    const Node n = queue.front();
    queue.pop_front();
    auto it = adj.find(n);
    if (it == adj.end()) continue;
    for (const auto& [next, via] : it->second) {
      // Searching breadth first, the first visit to a node comes by the fewest lines, so later
      // visits are ignored; shortest here means the number of lines, not their length.
      if (!seen.insert(next).second) continue;
      parent[next] = {n, via};
      if (next == goal) {
        reached = true;
        break;
      }
      queue.push_back(next);
    }
  }
  if (!reached) return 0;

  EntityList lines, arcs;
  auto sort_in = [&](const EntityPtr& e) {
    if (e->entity_type == "LINE") lines.push_back(e);
    if (e->entity_type == "ARC") arcs.push_back(e);
  };
  sort_in(seed);
  for (Node n = goal; n != start;) {
    const auto& [prev, via] = parent.at(n);
    sort_in(via);
    n = prev;
  }
  // The seed counts as one, so a second line lying over it makes a loop of two and is refused.
  if (lines.size() + arcs.size() < 3) return 0;

  EntityList composed;
  try {
    composed = LineConnector::connect(lines, arcs, {}, tol, true);
  } catch (const std::exception&) {
    return 0;
  }
  // Regions are told apart by the set of their source ids, so order and repeats do not matter: {3,
  // 1, 2} equals {1, 2, 3}.
  std::set<std::set<long long>> keys;
  for (const EntityPtr& e : canvas.entities) {
    if (e && e->is_composed) keys.insert(std::set<long long>(e->source_ids.begin(), e->source_ids.end()));
  }
  int added = 0;
  for (const EntityPtr& c : composed) {
    if (!c) continue;
    const std::set<long long> key(c->source_ids.begin(), c->source_ids.end());
    if (!key.count(seed->entity_id) || keys.count(key) || !(c->area >= 1.0)) continue;
    c->is_user_added = true;
    // The connector numbers its regions from 900000 on every call; a region
    // of the canvas takes the next free id.
    c->entity_id = next_region_id(canvas);
    append_region(canvas, c);
    keys.insert(key);
    ++added;
  }
  return added;
}

}  // namespace korvane
