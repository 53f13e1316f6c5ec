/*
 * Turns loose lines, arcs, splines and circles into closed region figures, and thins out such
 * regions. `connect` makes polylines of the figures, derives a snap grid from the drawing's size
 * and its shortest piece, and lets GEOS round, node and polygonize them together, retrying on a
 * coarser grid on failure. Each face of acceptable size is put back on the original vertices, gets
 * its area corrected for arcs, a layer by vote and the ids of the figures along its outline.
 * `prune` is a separate pass: it filters by size, fill and aspect, then drops near-duplicates and
 * small nested faces.
 */
#include "core/geometry/topology_connector.h"

#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/geos/geos_api.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

namespace korvane {

namespace {

constexpr double kPi = std::numbers::pi;

using Cell = std::pair<long long, long long>;

// Rounds down rather than towards zero, so cells have one width on both sides of the origin: with
// cell 1, x = -0.5 falls in cell -1 and x = 0.5 in cell 0.
Cell cell_of(double x, double y, double cell) {
  return {static_cast<long long>(std::floor(x / cell)), static_cast<long long>(std::floor(y / cell))};
}

// An arc's two chord ends, for telling faces closed by a single-chord arc.
struct ArcRecord {
  double cx = 0.0, cy = 0.0, r = 0.0, sa = 0.0, ea = 0.0;
  // First and last chord points, after any move onto the figure's own ends.
  PointF first;
  PointF last;
};

// Tests each axis on its own, so the reach is a square of half-side `d`, not a circle.
bool close_xy(PointF a, PointF b, double d) { return std::abs(a.x - b.x) <= d && std::abs(a.y - b.y) <= d; }

double point_segment_distance(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // A zero-length segment gives t = 0, which makes the result the distance to `a`; the clamp does
  // the same for points beyond either end.
  double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// `pts` must not be empty: the first point seeds the box.
BBox bounds_of_points(const PointList& pts) {
  BBox b{pts.front().x, pts.front().y, pts.front().x, pts.front().y};
  for (const PointF& p : pts) {
    b.min_x = std::min(b.min_x, p.x), b.min_y = std::min(b.min_y, p.y);
    b.max_x = std::max(b.max_x, p.x), b.max_y = std::max(b.max_y, p.y);
  }
  return b;
}

// The circle a source's points lie on (arcs and circles), for the exact
// area of faces bounded by its chords.
struct Curve {
  double cx = 0.0, cy = 0.0, r = 0.0;
};

// The line work of one call, with the records that go with it.
struct LineWork {
  // `sources` and `curves` run in parallel, index for index, with an empty curve for lines and
  // splines. `arcs` has its own numbering and must not be indexed by source.
  std::vector<TopologySource> sources;
  std::vector<std::optional<Curve>> curves;  // per source
  std::vector<ArcRecord> arcs;
};

// Figures are added in the order lines, arcs, splines, circles. The order matters later: where
// several source vertices round to the same grid point, `ExactArea::restored` takes the one added
// first, so a line's end takes precedence over an arc's computed chord end.
LineWork make_line_work(const EntityList& lines, const EntityList& arcs, const EntityList& splines,
                        const EntityList& circles) {
  LineWork w;
  auto add = [&w](PointList coords, const DrawingEntity& e, std::optional<Curve> curve = std::nullopt) {
    w.sources.push_back({std::move(coords), e.layer, e.entity_id});
    w.curves.push_back(curve);
  };
  for (const EntityPtr& e : lines) {
    if (!e || e->deleted || e->points.size() < 2 || e->points[0] == e->points[1]) continue;
    add({e->points[0], e->points[1]}, *e);
  }
  for (const EntityPtr& e : arcs) {
    if (!e || e->deleted || !(e->arc().arc_r > 0.0)) continue;
    PointList pts = TopologyConnector::_arc_chord_points(e->arc().arc_cx, e->arc().arc_cy, e->arc().arc_r, e->arc().arc_sa, e->arc().arc_ea);
    // The chords end where the figure's own ends are, so that a line that
    // meets the arc there meets its chords too (the centre and angles give
    // the ends only to rounding, and the load may have moved them onto a
    // neighbour's end).
    if (e->points.size() >= 2 && pts.size() >= 2) {
      // The reach is one percent of the radius but at least 0.6: an arc of radius 1000 accepts an
      // own end up to 10 away, one of radius 20 up to 0.6. Farther ends leave the computed chord
      // end as it is.
      const double near = std::max(0.01 * e->arc().arc_r, 0.6);
      for (PointF* chord_end : {&pts.front(), &pts.back()}) {
        const PointF& a = e->points.front();
        const PointF& b = e->points.back();
        const double da = std::hypot(a.x - chord_end->x, a.y - chord_end->y);
        const double db = std::hypot(b.x - chord_end->x, b.y - chord_end->y);
        const PointF& own = da <= db ? a : b;
        if (std::min(da, db) <= near) *chord_end = own;
      }
    }
    w.arcs.push_back({e->arc().arc_cx, e->arc().arc_cy, e->arc().arc_r, e->arc().arc_sa, e->arc().arc_ea, pts.front(), pts.back()});
    add(std::move(pts), *e, Curve{e->arc().arc_cx, e->arc().arc_cy, e->arc().arc_r});
  }
  for (const EntityPtr& e : splines) {
    if (!e || e->deleted || e->points.size() < 2) continue;
    add(e->points, *e);
  }
  for (const EntityPtr& e : circles) {
    if (!e || e->deleted) continue;
    double cx = e->arc().arc_cx, cy = e->arc().arc_cy, r = e->arc().arc_r;
    if (!(r > 0.0)) {
      // The reader describes a circle by its points, centroid and area.
      cx = e->centroid.x, cy = e->centroid.y;
      r = e->area > 0.0 ? std::sqrt(e->area / kPi) : 0.0;
    }
    if (!(r > 0.0)) continue;
    PointList pts;
    pts.reserve(TopologyConnector::CIRCLE_SEG + 1);
    for (int i = 0; i < TopologyConnector::CIRCLE_SEG; ++i) {
      const double a = 2.0 * kPi * i / TopologyConnector::CIRCLE_SEG;
      pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    // Repeats the first point itself instead of computing it at 360°, so the ring closes without a
    // rounding gap.
    pts.push_back(pts.front());
    add(std::move(pts), *e, Curve{cx, cy, r});
  }
  // Coordinates GEOS cannot take would fail the whole call.
  std::size_t kept = 0;
  // Compacts both vectors in one pass so that they stay in step; the `kept != i` test avoids
  // moving an element onto itself.
  for (std::size_t i = 0; i < w.sources.size(); ++i) {
    const PointList& c = w.sources[i].coords;
    if (std::any_of(c.begin(), c.end(), [](const PointF& p) { return !std::isfinite(p.x) || !std::isfinite(p.y); })) {
      continue;
    }
    if (kept != i) {
      w.sources[kept] = std::move(w.sources[i]);
      w.curves[kept] = w.curves[i];
    }
    ++kept;
  }
  w.sources.resize(kept);
  w.curves.resize(kept);
  return w;
}

// Every source a face's outer ring runs along: the midpoint of each ring
// edge is matched against the source figures' own segments. This is the
// region's identity across rebuilds, independent of the layer vote.
class SourceMatcher {
 public:
  // Keeps a reference to `sources`, which must outlive the matcher and stay unchanged, because the
  // tree stores positions in that vector.
  explicit SourceMatcher(const std::vector<TopologySource>& sources) : sources_(sources) {
    for (std::size_t i = 0; i < sources.size(); ++i) tree_.insert(bounds_of_points(sources[i].coords), i);
  }

  // Midpoints are used because a ring corner also touches the figures that merely cross or end
  // there, while the middle of an edge lies on the figure that forms it. The tree narrows the
  // search by box, then the distance to each segment decides. The set makes the ids distinct and
  // ascending, so the result does not depend on where the ring starts.
  std::vector<long long> ids_along(const PointList& ring, double tol) {
    std::set<long long> ids;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const PointF a = ring[i], b = ring[(i + 1) % n];
      const PointF m{(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
      for (std::size_t s : tree_.query({m.x - tol, m.y - tol, m.x + tol, m.y + tol})) {
        const PointList& c = sources_[s].coords;
        for (std::size_t k = 0; k + 1 < c.size(); ++k) {
          if (point_segment_distance(m, c[k], c[k + 1]) <= tol) {
            ids.insert(sources_[s].sid);
            break;
          }
        }
      }
    }
    return {ids.begin(), ids.end()};
  }

 private:
  const std::vector<TopologySource>& sources_;
  geos::StrTree tree_;
};

// Chord ends of the arcs by cell, so that the arc test of a face edge looks
// at nearby arcs only.
class ArcEndIndex {
 public:
  // With cells at least twice `dist` wide, two points within `dist` on each axis lie in the same
  // or in adjacent cells, so a 3 × 3 search is enough. The 1e-9 floor keeps the cell size above
  // zero.
  ArcEndIndex(const std::vector<ArcRecord>& arcs, double dist) : arcs_(arcs), dist_(dist), cell_(std::max(dist, 1e-9) * 2.0) {
    for (std::size_t i = 0; i < arcs.size(); ++i) {
      cells_[cell_of(arcs[i].first.x, arcs[i].first.y, cell_)].push_back(i);
      cells_[cell_of(arcs[i].last.x, arcs[i].last.y, cell_)].push_back(i);
    }
  }

  // True when some edge of the cyclic ring joins the two chord ends of one arc.
  bool ring_has_arc_edge(const PointList& ring) const {
    if (arcs_.empty()) return false;
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
      const PointF a = ring[i], b = ring[(i + 1) % n];
      // Looking around `a` alone is enough: each arc is filed under both its ends, so an edge
      // running in either direction finds it.
      const Cell c = cell_of(a.x, a.y, cell_);
      for (long long dx = -1; dx <= 1; ++dx) {
        for (long long dy = -1; dy <= 1; ++dy) {
          const auto it = cells_.find({c.first + dx, c.second + dy});
          if (it == cells_.end()) continue;
          for (std::size_t k : it->second) {
            const ArcRecord& r = arcs_[k];
            if ((close_xy(a, r.first, dist_) && close_xy(b, r.last, dist_)) ||
                (close_xy(a, r.last, dist_) && close_xy(b, r.first, dist_))) {
              return true;
            }
          }
        }
      }
    }
    return false;
  }

 private:
  const std::vector<ArcRecord>& arcs_;
  double dist_;
  double cell_;
  std::unordered_map<Cell, std::vector<std::size_t>, TopologyConnector::CellHash> cells_;
};

// Snap-rounding moves every vertex onto the grid; a face's area taken from
// the moved vertices is off by up to a grid step along its perimeter, and
// its chords cut the arcs short. The exact area restores each vertex that
// came from the line work to the coordinates it had there, and adds (or,
// for an arc bulging into the face, takes off) the circular segment between
// every chord and its arc.
class ExactArea {
 public:
  // `grid` must be the step the faces were rounded with, as it decides which source vertices a
  // face vertex is matched to. One key may hold vertices of several sources.
  ExactArea(const LineWork& w, double grid) : w_(w), grid_(grid) {
    for (std::size_t i = 0; i < w.sources.size(); ++i) {
      const PointList& c = w.sources[i].coords;
      for (std::size_t k = 0; k < c.size(); ++k) {
        auto& slot = at_[key(c[k])];
        slot.push_back({i, k});
      }
    }
  }

  // The ring with every vertex that lies where a line work vertex was
  // rounded to put back on that vertex.
  PointList restored(const PointList& ring) const {
    PointList out = ring;
    for (PointF& p : out) {
      // A vertex that noding created at a crossing usually has no source vertex under its key and
      // keeps its rounded place.
      const auto it = at_.find(key(p));
      if (it != at_.end()) p = w_.sources[it->second.front().source].coords[it->second.front().index];
    }
    return out;
  }

  // Area of a restored outer ring, arcs included.
  double area(const PointList& ring) const {
    const std::size_t n = ring.size();
    double twice = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const PointF a = ring[i], b = ring[(i + 1) % n];
      twice += a.x * b.y - b.x * a.y;
    }
    // The sign of the shoelace sum gives the ring's direction, which is needed below to tell
    // outward from inward arcs; the area itself uses the absolute value.
    const bool ccw = twice > 0.0;
    double segments = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const PointF a = ring[i], b = ring[(i + 1) % n];
      const std::optional<Curve> c = chord_curve(a, b);
      if (!c) continue;
      const double chord = std::hypot(b.x - a.x, b.y - a.y);
      // The angle the chord spans at the centre, from chord = 2r·sin(phi/2). For r = 100 and chord
      // 100, phi is 1.0472 and the segment is 5000 × (1.0472 − 0.8660), about 906. The clamp
      // covers a chord that rounding made slightly longer than the diameter.
      const double phi = 2.0 * std::asin(std::clamp(chord / (2.0 * c->r), 0.0, 1.0));
      const double seg = 0.5 * c->r * c->r * (phi - std::sin(phi));
      // The centre on the face's side: the arc bulges out of the chord
      // polygon, and the segment belongs to the face.
      const double side = (b.x - a.x) * (c->cy - a.y) - (b.y - a.y) * (c->cx - a.x);
      // `side` is positive when the centre lies left of a→b. The face lies left of its edges in a
      // counterclockwise ring and right of them in a clockwise one, so comparing with `ccw` works
      // for both directions.
      segments += (side > 0.0) == ccw ? seg : -seg;
    }
    return std::abs(twice) / 2.0 + segments;
  }

 private:
  struct Where {
    std::size_t source;
    std::size_t index;
  };
  using Key = std::pair<long long, long long>;
  // Number of the grid step nearest to the point. With grid 0.05, a source x of 12.34 and its
  // rounded place 12.35 both give 247, which is how a face vertex finds its source vertex.
  Key key(PointF p) const { return {std::llround(p.x / grid_), std::llround(p.y / grid_)}; }

  // The circle of the arc whose consecutive chord points a and b are.
  std::optional<Curve> chord_curve(PointF a, PointF b) const {
    // Both ends must be vertices of the same curve with neighbouring indices; other edges count as
    // straight. A circle holds its first point again at the end, so that place has index 0 and
    // index CIRCLE_SEG, and the closing chord is recognised by the latter.
    const auto ia = at_.find(key(a));
    const auto ib = at_.find(key(b));
    if (ia == at_.end() || ib == at_.end()) return std::nullopt;
    for (const Where& u : ia->second) {
      const std::optional<Curve>& c = w_.curves[u.source];
      if (!c) continue;
      for (const Where& v : ib->second) {
        if (v.source != u.source) continue;
        const std::size_t d = u.index > v.index ? u.index - v.index : v.index - u.index;
        if (d == 1) return c;
      }
    }
    return std::nullopt;
  }

  const LineWork& w_;
  double grid_;
  std::unordered_map<Key, std::vector<Where>, TopologyConnector::CellHash> at_;
};

// One attempt at a grid: snap-round all line work together, node it,
// polygonize. Throws GeosError.
geos::PolygonizeResult polygonize_at(const std::vector<TopologySource>& sources, double grid) {
  std::vector<geos::GeomPtr> parts;
  parts.reserve(sources.size());
  for (const TopologySource& s : sources) parts.push_back(geos::make_linestring(s.coords));
  // All sources go into one collection so that they are rounded to the same grid in one step.
  // Noding follows the rounding because moved vertices can create new contacts, and the
  // polygonizer needs lines that meet only at their ends.
  geos::GeomPtr multi = geos::make_collection(GEOS_MULTILINESTRING, std::move(parts));
  geos::GeomPtr reduced = geos::set_precision(*multi, grid);
  geos::GeomPtr noded = geos::node(*reduced);
  return geos::polygonize_full(*noded);
}

std::string format_failure(const std::exception& e) { return std::string("GeosError: ") + e.what(); }

}  // namespace

bool topology_available() { return geos::available(); }

const std::map<std::string, double>& TopologyConnector::PRUNE_MIN_AREA_FRAC_BY_PURPOSE() {
  static const std::map<std::string, double> m{
      {"glass", 1e-5}, {"sash", 1e-5}, {"structure", 1e-5}, {"unspecified", 1e-5}};
  return m;
}

double TopologyConnector::grid_size_for_extent(std::optional<double> diag_mm) {
  // A missing, zero, negative, infinite or NaN extent gives the fixed step 0.05.
  if (!diag_mm || !(*diag_mm > 0.0) || !std::isfinite(*diag_mm)) return 0.05;
  const double raw = std::clamp(*diag_mm * 1e-6, GRID_MIN_MM, GRID_MAX_MM);
  // Down to the nearest 1, 2 or 5 × 10^k: snap-rounding to a grid such as
  // 0.016279 would move every corner drawn on whole millimetres and take a
  // few mm² off each room, enough to truncate an exact 12.00 m² to 11.99.
  const double decade = std::pow(10.0, std::floor(std::log10(raw) + 1e-12));
  double grid = decade;
  // A raw step of 0.06 has decade 0.01; 0.02 and 0.05 fit below it and 0.1 does not, so the grid
  // is 0.05. The factor 10 and the small tolerances catch a raw value that rounding left just
  // under a round step.
  for (double step : {2.0, 5.0, 10.0}) {
    if (decade * step <= raw * (1.0 + 1e-12)) grid = decade * step;
  }
  return std::clamp(grid, GRID_MIN_MM, GRID_MAX_MM);
}

PointList TopologyConnector::_arc_chord_points(double cx, double cy, double r, double sa_deg, double ea_deg) {
  // An arc through 0° is unrolled: 350° to 10° becomes 350° to 370°, a sweep of 20°. Equal angles
  // give a sweep of 0, which is taken as the full circle.
  if (ea_deg < sa_deg) ea_deg += 360.0;
  double sweep = ea_deg - sa_deg;
  if (sweep <= 1e-9) sweep = 360.0;
  int n = 1;
  if (r > 0.0) {
    // `d` is the largest angle one chord may span while staying within ARC_SAGITTA_MM of the arc.
    // If that limit were a hundredth of r, d would be 0.283 and a quarter circle (1.571) would
    // need 5.55, so 6 chords. For a tiny radius the clamp stops at -1 and d is a full turn; for a
    // huge one d falls to 0, and the test below avoids dividing by it.
    const double d = 2.0 * std::acos(std::clamp(1.0 - ARC_SAGITTA_MM / r, -1.0, 1.0));
    const double sweep_rad = sweep * kPi / 180.0;
    const double chords = d <= 1e-9 ? ARC_MAX_SEG : std::ceil(sweep_rad / d);
    n = static_cast<int>(std::clamp(chords, 1.0, static_cast<double>(ARC_MAX_SEG)));
  }
  PointList pts;
  pts.reserve(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    const double a = (sa_deg + sweep * i / n) * kPi / 180.0;
    pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
  }
  return pts;
}

// Scatters sample points along the source segments and files them by cell. Sources without a layer
// or on layer "0" are left out, so they cannot win a vote; "0" is instead the answer when nothing
// votes. `_dominant_layer_for_face` must be given the same `cell`, or it looks in the wrong
// places.
TopologyConnector::LayerIndex TopologyConnector::_build_layer_index(const std::vector<TopologySource>& sources,
                                                                     double cell, std::optional<double> step) {
  if (!(cell > 0.0)) cell = 1.0;
  const double spacing = step && *step > 0.0 ? *step : cell;
  LayerIndex index;
  for (const TopologySource& s : sources) {
    if (s.layer.empty() || s.layer == "0") continue;
    for (std::size_t k = 0; k + 1 < s.coords.size(); ++k) {
      const PointF a = s.coords[k], b = s.coords[k + 1];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      if (len == 0.0) continue;
      // Rounding up keeps the gap between samples at or below `spacing`, with both ends sampled:
      // length 10 at spacing 4 gives 3 steps and samples at 0, 3.33, 6.67 and 10.
      const long long n = std::max(1LL, static_cast<long long>(std::ceil(len / spacing)));
      for (long long i = 0; i <= n; ++i) {
        const double t = static_cast<double>(i) / static_cast<double>(n);
        const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
        index[cell_of(x, y, cell)].push_back({x, y, s.layer, s.sid});
      }
    }
  }
  return index;
}

// Takes five positions on each ring edge, and each votes for the layer of the nearest sample
// within `tol`. Votes count per edge, not per length, so a long side split into many edges weighs
// more. Only the 3 × 3 cells around a position are searched, so a `tol` above `cell` does not
// reach all samples within it. The ids returned are those that voted for the winning layer.
std::pair<std::string, std::vector<long long>> TopologyConnector::_dominant_layer_for_face(
    const PointList& face_pts, const LayerIndex& index, double cell, double tol) {
  if (index.empty() || face_pts.size() < 2) return {"0", {}};
  if (!(cell > 0.0)) cell = 1.0;
  struct Tally {
    int votes = 0;
    std::size_t first = 0;
    std::set<long long> ids;
  };
  std::map<std::string, Tally> tally;
  std::size_t order = 0;
  const std::size_t n = face_pts.size();
  for (std::size_t i = 0; i < n; ++i) {
    const PointF a = face_pts[i], b = face_pts[(i + 1) % n];
    for (double f : {0.0, 0.25, 0.5, 0.75, 1.0}) {
      const double x = a.x + (b.x - a.x) * f, y = a.y + (b.y - a.y) * f;
      const Cell c = cell_of(x, y, cell);
      const LayerSample* best = nullptr;
      double best_d = 0.0;
      // Columns from the left, each from the bottom; among equal distances
      // the point met last wins.
      for (long long dx = -1; dx <= 1; ++dx) {
        for (long long dy = -1; dy <= 1; ++dy) {
          const auto it = index.find({c.first + dx, c.second + dy});
          if (it == index.end()) continue;
          for (const LayerSample& s : it->second) {
            const double d = std::hypot(s.x - x, s.y - y);
            if (d <= tol && (!best || d <= best_d)) {
              best = &s;
              best_d = d;
            }
          }
        }
      }
      if (!best) continue;
      Tally& t = tally[best->layer];
      // Remembers the order in which layers got their first vote, for the tie-break below.
      if (t.votes == 0) t.first = order++;
      ++t.votes;
      t.ids.insert(best->sid);
    }
  }
  if (tally.empty()) return {"0", {}};
  // Most votes win. On a tie the layer met first along the ring counts as greater: with 7 votes
  // each for two layers, the one that voted first is returned, whatever their names.
  const auto win = std::max_element(tally.begin(), tally.end(), [](const auto& l, const auto& r) {
    if (l.second.votes != r.second.votes) return l.second.votes < r.second.votes;
    return l.second.first > r.second.first;
  });
  return {win->first, std::vector<long long>(win->second.ids.begin(), win->second.ids.end())};
}

// Failures are reported through `info.error` with an empty region list. Input without usable
// figures also gives an empty list, but with no error text, so callers can tell the two apart.
std::pair<EntityList, TopologyInfo> TopologyConnector::connect(const EntityList& line_entities,
                                                               const EntityList& arc_entities,
                                                               const EntityList& spline_entities,
                                                               const EntityList& circle_entities, double tol,
                                                               double drawing_extent_diag, double bounds_area) {
  (void)tol;
  TopologyInfo info;
  EntityList regions;
  if (!topology_available()) {
    info.error = "polygon library (GEOS) unavailable: " + std::string(geos::GeosUnavailable().what());
    return {regions, info};
  }
  try {
    LineWork work = make_line_work(line_entities, arc_entities, spline_entities, circle_entities);
    info.n_linestrings = work.sources.size();
    if (work.sources.empty()) return {regions, info};

    // An extent or area that is not above 0 is replaced by that of the line work's own box. A
    // single horizontal line still has area 0 after this, which later switches the upper area
    // limit off.
    if (!(drawing_extent_diag > 0.0) || !(bounds_area > 0.0)) {
      BBox b = bounds_of_points(work.sources.front().coords);
      for (const TopologySource& s : work.sources) {
        const BBox sb = bounds_of_points(s.coords);
        b.min_x = std::min(b.min_x, sb.min_x), b.min_y = std::min(b.min_y, sb.min_y);
        b.max_x = std::max(b.max_x, sb.max_x), b.max_y = std::max(b.max_y, sb.max_y);
      }
      const double w = b.max_x - b.min_x, h = b.max_y - b.min_y;
      if (!(drawing_extent_diag > 0.0)) drawing_extent_diag = std::hypot(w, h);
      if (!(bounds_area > 0.0)) bounds_area = w * h;
    }
    double grid = grid_size_for_extent(drawing_extent_diag);
    // Never coarser than the drawing's finest detail: a grid step of a
    // fifth of the shortest piece keeps every piece apart from its
    // neighbours (a 0.02 jog in a wide drawing would vanish at 0.5).
    double shortest = std::numeric_limits<double>::infinity();
    // Chords of arcs and circles count as pieces too, so a small, finely divided arc can make the
    // grid finer for the whole drawing.
    for (const TopologySource& src : work.sources) {
      for (std::size_t k = 0; k + 1 < src.coords.size(); ++k) {
        const double len = std::hypot(src.coords[k + 1].x - src.coords[k].x, src.coords[k + 1].y - src.coords[k].y);
        if (len > 0.0) shortest = std::min(shortest, len);
      }
    }
    if (std::isfinite(shortest) && shortest / 5.0 < grid) {
      // The factor 1e6 cancels the 1e-6 in `grid_size_for_extent`, so a fifth of the shortest
      // piece itself is rounded down to a 1, 2 or 5 step. A shortest piece of 0.02 gives 0.004 and
      // hence a grid of 0.002, if GRID_MIN_MM allows it.
      grid = std::min(grid, grid_size_for_extent(shortest / 5.0 * 1e6));
    }
    // Retries may go coarser than GRID_MAX_MM in a wide drawing: a diagonal of 100000 allows a
    // step of 1.0.
    const double ceiling = drawing_extent_diag > 0.0 ? std::max(GRID_MAX_MM, drawing_extent_diag * 1e-5) : GRID_MAX_MM;

    const double first_grid = grid;
    std::optional<geos::PolygonizeResult> result;
    std::string failure;
    // At most five attempts, each on a grid four times as coarse: 0.01, 0.04, 0.16 and so on up to
    // `ceiling`. Once the ceiling is reached the loop ends, since the same grid would only be
    // tried again. Only a GeosError is retried; other exceptions go to the outer handler.
    for (int attempt = 0; attempt < 5; ++attempt) {
      info.grid_size = grid;
      try {
        result = polygonize_at(work.sources, grid);
        break;
      } catch (const geos::GeosError& e) {
        failure = format_failure(e);
        const double next = std::min(grid * 4.0, ceiling);
        if (next <= grid) break;
        grid = next;
      }
    }
    info.grid_size = grid;
    if (!result) {
      info.error = failure.empty() ? "polygonize failed" : failure;
      return {regions, info};
    }
    if (grid != first_grid) info.grid_retried_from = first_grid;

    // Rounding shifts a vertex by up to half a step on each axis, so comparisons between rounded
    // faces and the original line work need a few steps of tolerance.
    const double match = std::max(grid * 4.0, 1e-6);
    info.n_dangles = result->n_dangles;
    info.n_cut_edges = result->n_cut_edges;
    info.n_invalid_rings = result->n_invalid_rings;
    const double area_limit =
        bounds_area > 0.0 ? BOUNDS_AREA_FRAC * bounds_area : std::numeric_limits<double>::infinity();

    // The cell grows with the drawing so that the number of samples stays bounded by its size, but
    // it is kept at four grid steps or more. Sample spacing is then a fraction of the cell, not
    // below one grid step.
    const double cell = drawing_extent_diag > 0.0 ? std::max(grid * 4.0, drawing_extent_diag * LAYER_GRID_DIAG_FRAC)
                                                  : std::max(grid * 4.0, 1.0);
    const double layer_tol = std::max(grid * LAYER_MATCH_TOL_GRID_MULT, match);
    const double spacing = std::max(cell * LAYER_SAMPLE_STEP_FRAC, grid);
    const LayerIndex index = _build_layer_index(work.sources, cell, spacing);
    for (const auto& [c, pts] : index) info.layer_index_pts += pts.size();

    // These helpers are built after the retry loop because their tolerances and keys depend on the
    // grid that succeeded. They refer to `work`, which must not be changed while the faces are
    // read.
    SourceMatcher matcher(work.sources);
    const ArcEndIndex arc_ends(work.arcs, match);
    const ExactArea exact(work, grid);

    info.n_faces = result->faces.size();
    long long eid = FIRST_ID;
    for (const geos::GeomPtr& face : result->faces) {
      if (geos::is_empty(*face)) continue;
      // Net of holes and measured on the rounded vertices; the size limits below use this value,
      // not the exact area worked out later.
      const double area = geos::area(*face);
      if (!(area > 0.0)) continue;
      PointList pts = geos::exterior_points(*face, true);
      if (pts.size() < 3) continue;
      if (area < MIN_AREA_MM2) continue;
      if (area >= area_limit) continue;
      // Holes keep the area GEOS gives them; the outline is exact.
      const double holes = std::abs(_precision_shoelace(pts)) - area;
      // `holes` must be taken before this line, while outline and GEOS area both refer to rounded
      // vertices. With a rounded outline of 100 and a net area of 90 the holes are 10; if the
      // exact outline is 100.4, the face gets 90.4. The clamp to 0 discards a tiny negative
      // difference from rounding.
      pts = exact.restored(pts);
      const double exact_area = exact.area(pts) - std::max(holes, 0.0);

      const auto [layer, voters] = _dominant_layer_for_face(pts, index, cell, layer_tol);
      (void)voters;
      if (layer != "0") ++info.n_faces_layered;

      // The id is taken only here, after the size checks, so the regions are numbered without gaps
      // from FIRST_ID.
      auto rec = std::make_shared<DrawingEntity>(
          arc_ends.ring_has_arc_edge(pts) ? "POLYGON(位相結合 LINE+ARC)" : "POLYGON(位相結合)", eid++);
      rec->layer = layer;
      rec->color = Color{80, 200, 80};
      // Falls back to the GEOS area, which is known to be positive here, when the corrections
      // leave nothing.
      rec->area = exact_area > 0.0 ? exact_area : area;
      PointF c{0.0, 0.0};
      // This is the mean of the outline's vertices, not the centre of its area, so a side with
      // many vertices pulls it over. `prune` compares regions by this point.
      for (const PointF& p : pts) c.x += p.x, c.y += p.y;
      c.x /= static_cast<double>(pts.size());
      c.y /= static_cast<double>(pts.size());
      rec->centroid = c;
      rec->is_composed = true;
      // Matched by geometry over all sources, including those on layer "0", which cannot vote.
      rec->source_ids = matcher.ids_along(pts, layer_tol);
      rec->_bbox = bounds_of_points(pts);
      try {
        // The formula is optional: if building it throws, the region is kept without one.
        rec->formula = FormulaBuilder::for_polygon(pts, rec->area, "mm2", true);
      } catch (...) {
        rec->formula.reset();
      }
      // Comes after the box, ids and formula, which still read `pts`.
      rec->points = std::move(pts);
      regions.push_back(std::move(rec));
    }
  } catch (const std::exception& e) {
    // A GEOS failure outside the retried steps (building the line work,
    // reading faces) ends the call like a failed polygonize.
    regions.clear();
    info.error = format_failure(e);
  }
  return {regions, info};
}

// The result shares the input's pointers and copies no figure. An unknown purpose takes the
// default fraction, and without a positive `bounds_area` only the absolute floor applies, with no
// upper limit.
std::pair<EntityList, TopologyPruneInfo> TopologyConnector::prune(const EntityList& entities,
                                                                  const std::string& purpose, double bounds_area,
                                                                  double extent_diag) {
  TopologyPruneInfo info;
  info.n_in = entities.size();
  if (entities.empty()) return {{}, info};

  const auto& fracs = PRUNE_MIN_AREA_FRAC_BY_PURPOSE();
  const auto fit = fracs.find(purpose);
  const double frac = fit != fracs.end() ? fit->second : PRUNE_MIN_AREA_FRAC_DEFAULT;
  // With the fraction 1e-5, a drawing area of 1e8 asks for at least 1000 per region, unless the
  // absolute floor is higher.
  const double min_area = bounds_area > 0.0 ? std::max(bounds_area * frac, PRUNE_MIN_AREA_ABS_FLOOR)
                                            : PRUNE_MIN_AREA_ABS_FLOOR;
  const std::optional<double> limit =
      bounds_area > 0.0 ? std::optional<double>(BOUNDS_AREA_FRAC * bounds_area) : std::nullopt;
  info.min_area = min_area;
  info.min_area_frac = frac;

  EntityList kept;
  for (const EntityPtr& e : entities) {
    if (!e || !(e->area > 0.0) || e->area < min_area || (limit && e->area >= *limit)) continue;
    if (e->points.size() < 3) continue;
    const BBox b = bounds_of_points(e->points);
    const double w = b.max_x - b.min_x, h = b.max_y - b.min_y;
    const double box_area = w * h;
    // Share of the upright bounding box that the region covers. A square turned by 45° covers half
    // of its box, so the value depends on rotation as well as on shape.
    if (!(box_area > 0.0) || e->area / box_area < PRUNE_MIN_FILL) continue;
    // The shorter side is above 0 here, because a box without area was rejected just before.
    if (std::max(w, h) / std::min(w, h) > PRUNE_MAX_ASPECT) continue;
    kept.push_back(e);
  }
  // Counts what is left after the fill and aspect tests too, not after the area test alone.
  info.n_after_area = kept.size();
  if (kept.empty()) {
    info.n_out = 0;
    return {{}, info};
  }

  // Near-duplicates: one bucket per rounded centroid cell.
  const double dcell = std::max(PRUNE_DEDUP_CENTROID_MM, extent_diag * 1e-5);
  // The map sorts its cells by coordinate; this list keeps the order in which they first appeared,
  // so the output follows the input rather than the position on the plan.
  std::vector<Cell> order;
  std::map<Cell, EntityList> buckets;
  for (const EntityPtr& e : kept) {
    // Centroids are divided by `dcell` and rounded: with 2.0, x = 10.4 and x = 10.9 both give 5,
    // while 11.2 gives 6. Figures whose centroid is not finite share the cell (0, 0).
    Cell key{0, 0};
    if (std::isfinite(e->centroid.x) && std::isfinite(e->centroid.y)) {
      key = {static_cast<long long>(std::nearbyint(e->centroid.x / dcell)),
             static_cast<long long>(std::nearbyint(e->centroid.y / dcell))};
    }
    auto [it, fresh] = buckets.try_emplace(key);
    if (fresh) order.push_back(key);
    // A figure is a duplicate when its area is within PRUNE_DEDUP_AREA_FRAC of one already kept in
    // the same bucket. The first in input order stays, so callers decide by their order which copy
    // survives.
    const bool dup = std::any_of(it->second.begin(), it->second.end(), [&](const EntityPtr& o) {
      return o->area > 0.0 && std::abs(e->area - o->area) <= PRUNE_DEDUP_AREA_FRAC * o->area;
    });
    if (!dup) it->second.push_back(e);
  }
  EntityList dedup;
  for (const Cell& k : order) {
    for (const EntityPtr& e : buckets[k]) dedup.push_back(e);
  }
  info.n_after_dedup = dedup.size();

  // Tiny faces nested in larger ones.
  EntityList out = dedup;
  if (PRUNE_NEST_INNER_FRAC > 0.0) {
    const std::size_t n = dedup.size();
    std::vector<std::size_t> rank(n);
    for (std::size_t i = 0; i < n; ++i) rank[i] = i;
    // Ranks positions by falling area, so a region is tested only against smaller or equal ones
    // after it. `dedup` itself keeps its order.
    std::stable_sort(rank.begin(), rank.end(), [&](std::size_t a, std::size_t b) { return dedup[a]->area > dedup[b]->area; });
    std::vector<bool> dropped(n, false);
    for (std::size_t ai = 0; ai < n; ++ai) {
      const DrawingEntity& A = *dedup[rank[ai]];
      if (dropped[rank[ai]] || A.points.size() < 3 || !(A.area > 0.0)) continue;
      const BBox ab = bounds_of_points(A.points);
      // Allows an inner box to stick out by 2% of the outer box's longer side, and by at least
      // 0.02.
      const double grow = 0.02 * std::max({ab.max_x - ab.min_x, ab.max_y - ab.min_y, 1.0});
      for (std::size_t bi = ai + 1; bi < n; ++bi) {
        const DrawingEntity& B = *dedup[rank[bi]];
        if (dropped[rank[bi]] || B.points.size() < 3 || !(B.area > 0.0)) continue;
        // Larger inner regions stay, even when fully enclosed; only those below this share of the
        // outer area are candidates.
        if (B.area / A.area >= PRUNE_NEST_INNER_FRAC) continue;
        const BBox bb = bounds_of_points(B.points);
        // Nesting is judged by bounding boxes alone, so the inner region need not lie inside the
        // outer outline.
        if (bb.min_x >= ab.min_x - grow && bb.min_y >= ab.min_y - grow && bb.max_x <= ab.max_x + grow &&
            bb.max_y <= ab.max_y + grow) {
          dropped[rank[bi]] = true;
        }
      }
    }
    out.clear();
    // Survivors are collected in the order of `dedup`, not by area.
    for (std::size_t i = 0; i < n; ++i) {
      if (!dropped[i]) out.push_back(dedup[i]);
    }
  }
  info.n_after_nesting = out.size();
  info.n_out = out.size();
  return {out, info};
}

}  // namespace korvane
