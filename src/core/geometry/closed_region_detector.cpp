#include "core/geometry/closed_region_detector.h"

#include "core/figures/area_math.h"
#include "core/conversion/curve_functions.h"
#include "core/geometry/convex_hull.h"
#include "core/geometry/line_connector.h"
#include "core/geos/geos_api.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace korvane {

const std::array<std::string_view, 7> ClosedRegionDetector::BOUNDARY_TYPES = {
    "ARC", "LINE", "CIRCLE", "SPLINE", "ELLIPSE", "POLYLINE", "LWPOLYLINE"};

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kMinHitsForRays = 24;
constexpr double kMinRayArea = 10000.0;
constexpr double kMinRasterArea = 10.0;
constexpr int kHatchClassMin = 50;
constexpr double kRasterMargin = 100.0;
constexpr std::size_t kThinTarget = 200;
// The first window around a click: this fraction of the drawing's larger
// side each way (at least kMinWindowHalf units), doubled while the region
// reaches its edge.
constexpr double kFirstWindowFraction = 64.0;
constexpr double kMinWindowHalf = 50.0;
constexpr double kWindowCellsPerSide = 600.0;
constexpr int kMaxWindowSteps = 64;
// Extra room around the approximate region in which walls may bound the
// exact face (fraction of the region's box size).
constexpr double kFaceSearchMargin = 0.25;
// The exact face must agree with the approximate region, else it is some
// other face of the line work (say, two rooms that the raster's strokes
// separate across a slit the line work leaves open). The approximate region
// lies inside the face, so the face is never much smaller. A ray polygon
// only cuts corners: the face is at most a quarter larger. Filled cells
// stop up to two cells short of each wall (the strokes are two cells
// thick): the face may exceed them by at most three cells along its
// perimeter.
constexpr double kFaceMinRatio = 0.98;
constexpr double kRayFaceMaxRatio = 1.25;
constexpr double kRasterStrokeCells = 3.0;

struct FaceAcceptance {
  double approx_area = 0.0;
  double max_ratio = 0.0;      // ray method: largest face ÷ approximate area
  double stroke_width = 0.0;  // raster method: allowed excess per unit of perimeter
  bool accepts(double face_area, double perimeter) const {
    if (face_area < approx_area * kFaceMinRatio) return false;
    if (max_ratio > 0.0) return face_area <= approx_area * max_ratio;
    return face_area <= approx_area + stroke_width * perimeter;
  }
};

double perimeter_of(const PointList& ring) {
  double p = 0.0;
  for (std::size_t i = 0; i < ring.size(); ++i) {
    const PointF a = ring[i], b = ring[(i + 1) % ring.size()];
    p += std::hypot(b.x - a.x, b.y - a.y);
  }
  return p;
}

struct Segment {
  double x1, y1, x2, y2;
};

struct ArcWall {
  double cx, cy, r, sa, ea;  // radians
  bool full;
};

struct Walls {
  std::vector<Segment> segs;
  std::vector<ArcWall> arcs;
  bool empty() const { return segs.empty() && arcs.empty(); }
};

bool hidden(const DrawingEntity& e, const std::set<std::string>& hidden_layers) {
  return !hidden_layers.empty() && hidden_layers.count(e.layer) > 0;
}

// A polyline counts as closed when flagged, composed, or given an area.
bool closed_outline(const DrawingEntity& e) {
  return e.is_closed.value_or(false) || e.is_composed || e.area > 0.0;
}

// Direction class of a line: its angle truncated to tens of degrees,
// folded into 0 … 179 so that opposite directions share a class.
int direction_class(double dx, double dy) {
  const double deg = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
  int c = static_cast<int>(std::trunc(deg / 10.0)) * 10;
  c %= 180;
  if (c < 0) c += 180;
  return c;
}

Walls collect_walls(const EntityList& entities, const std::set<std::string>& hidden_layers) {
  // Dense families of parallel lines (hatching, tiles) stop no ray.
  std::array<int, 180> class_count{};
  for (const auto& ep : entities) {
    const DrawingEntity& e = *ep;
    if (e.entity_type != "LINE" || e.deleted || hidden(e, hidden_layers) || e.points.size() < 2) continue;
    const double dx = e.points[1].x - e.points[0].x, dy = e.points[1].y - e.points[0].y;
    if (std::hypot(dx, dy) < 1.0) continue;
    ++class_count[static_cast<std::size_t>(direction_class(dx, dy))];
  }

  Walls w;
  for (const auto& ep : entities) {
    const DrawingEntity& e = *ep;
    if (e.deleted || hidden(e, hidden_layers) || e.is_solid_fill || e.is_noise) continue;
    if (std::find(ClosedRegionDetector::BOUNDARY_TYPES.begin(), ClosedRegionDetector::BOUNDARY_TYPES.end(),
                  e.entity_type) == ClosedRegionDetector::BOUNDARY_TYPES.end()) {
      continue;
    }
    if (_is_noncontinuous_linetype(e.linetype)) continue;
    const std::string& t = e.entity_type;
    if (t == "LINE") {
      if (e.points.size() < 2) continue;
      const PointF a = e.points[0], b = e.points[1];
      const double dx = b.x - a.x, dy = b.y - a.y;
      if (std::hypot(dx, dy) < 1.0) continue;
      if (class_count[static_cast<std::size_t>(direction_class(dx, dy))] >= kHatchClassMin) continue;
      w.segs.push_back({a.x, a.y, b.x, b.y});
    } else if (t == "ARC") {
      if (e.arc().arc_r <= 0.0) continue;
      w.arcs.push_back({e.arc().arc_cx, e.arc().arc_cy, e.arc().arc_r, e.arc().arc_sa * std::numbers::pi / 180.0,
                        e.arc().arc_ea * std::numbers::pi / 180.0, false});
    } else if (t == "CIRCLE") {
      double cx = e.arc().arc_cx, cy = e.arc().arc_cy, r = e.arc().arc_r;
      if (r <= 0.0) {
        cx = e.centroid.x, cy = e.centroid.y;
        r = e.area > 0.0 ? std::sqrt(e.area / std::numbers::pi) : 0.0;
      }
      if (r <= 0.0) continue;
      w.arcs.push_back({cx, cy, r, 0.0, kTwoPi, true});
    } else if (t == "LWPOLYLINE" || t == "POLYLINE") {
      const PointList& p = e.points;
      auto add = [&](PointF a, PointF b) {
        const double dx = b.x - a.x, dy = b.y - a.y;
        if (dx * dx + dy * dy > 1.0) w.segs.push_back({a.x, a.y, b.x, b.y});
      };
      for (std::size_t i = 0; i + 1 < p.size(); ++i) add(p[i], p[i + 1]);
      if (p.size() >= 3 && closed_outline(e)) add(p.back(), p.front());
    }
    // ELLIPSE and SPLINE are admitted types but give no wall.
  }
  return w;
}

bool angle_in_arc(double ang, const ArcWall& a) {
  if (a.full) return true;
  double s = std::fmod(a.sa, kTwoPi), en = std::fmod(a.ea, kTwoPi);
  if (s < 0) s += kTwoPi;
  if (en < 0) en += kTwoPi;
  if (s <= en) return s <= ang && ang <= en;
  return ang >= s || ang <= en;
}

std::vector<double> ray_arc(double ox, double oy, double dx, double dy, const ArcWall& a) {
  std::vector<double> out;
  const double fx = ox - a.cx, fy = oy - a.cy;
  const double qa = dx * dx + dy * dy;
  if (qa < 1e-15) return out;
  const double qb = 2.0 * (fx * dx + fy * dy);
  const double qc = fx * fx + fy * fy - a.r * a.r;
  const double disc = qb * qb - 4.0 * qa * qc;
  if (disc < 0.0) return out;
  const double sq = std::sqrt(disc);
  for (double t : {(-qb - sq) / (2.0 * qa), (-qb + sq) / (2.0 * qa)}) {
    if (t <= 1e-6) continue;
    double ang = std::atan2(oy + t * dy - a.cy, ox + t * dx - a.cx);
    if (ang < 0) ang += kTwoPi;
    if (angle_in_arc(ang, a)) out.push_back(t);
  }
  return out;
}

double abs_area(const PointList& pts) { return std::abs(_precision_shoelace(pts)); }

double cross(PointF o, PointF a, PointF b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

bool self_crossing(const PointList& p) {
  const std::size_t n = p.size();
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 2; j < n; ++j) {
      if (i == 0 && j == n - 1) continue;  // first and last edge share a point
      // Touching or collinear edges do not cross.
      if (LineConnector::_segments_intersect_strict(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n], 0.0)) return true;
    }
  }
  return false;
}

// ---- the ray method

struct Hit {
  PointF p;
  double dist;
  int wall;  // segment index, or -1 - arc index
};

struct RayOutcome {
  std::vector<Hit> hits;  // kept hits in ray order
  PointList points;
  double area = 0.0;
  int n_rays = 0;
};

std::optional<RayOutcome> cast_rays(const Walls& w, double ox, double oy, int n_rays) {
  if (w.empty() || n_rays <= 0) return std::nullopt;
  std::vector<Hit> hits;
  for (int i = 0; i < n_rays; ++i) {
    const double ang = kTwoPi * i / n_rays;
    const double dx = std::cos(ang), dy = std::sin(ang);
    std::optional<double> best;
    int best_wall = 0;
    for (std::size_t k = 0; k < w.segs.size(); ++k) {
      const Segment& s = w.segs[k];
      auto t = ClosedRegionDetector::_ray_seg_intersect(ox, oy, dx, dy, s.x1, s.y1, s.x2, s.y2);
      if (t && (!best || *t < *best)) best = t, best_wall = static_cast<int>(k);
    }
    for (std::size_t k = 0; k < w.arcs.size(); ++k) {
      for (double t : ray_arc(ox, oy, dx, dy, w.arcs[k])) {
        if (!best || t < *best) best = t, best_wall = -1 - static_cast<int>(k);
      }
    }
    if (best) hits.push_back({{ox + *best * dx, oy + *best * dy}, *best, best_wall});
  }
  const std::size_t k = hits.size();
  if (k < 3 || k < static_cast<std::size_t>(n_rays / 2)) return std::nullopt;

  std::vector<double> d;
  for (const auto& h : hits) d.push_back(h.dist);
  std::sort(d.begin(), d.end());
  const double limit = 5.0 * d[k / 2];
  std::vector<Hit> kept;
  for (const auto& h : hits) {
    if (h.dist <= limit) kept.push_back(h);
  }
  if (kept.size() < 3) kept = hits;

  RayOutcome out;
  out.n_rays = n_rays;
  for (const auto& h : kept) out.points.push_back(h.p);
  out.hits = std::move(kept);
  out.area = abs_area(out.points);
  if (out.area < kMinRayArea) return std::nullopt;
  return out;
}

// Without GEOS: the corners where consecutive hit walls meet. Taken only
// when every run of rays ends on a straight wall, each corner lies on both
// of its walls, and the corner polygon is simple and holds the hit polygon;
// otherwise nothing.
std::optional<PointList> corners_of_hit_walls(const Walls& w, const RayOutcome& r) {
  std::vector<int> runs;
  for (const auto& h : r.hits) {
    if (h.wall < 0) return std::nullopt;
    if (runs.empty() || runs.back() != h.wall) runs.push_back(h.wall);
  }
  if (runs.size() > 1 && runs.front() == runs.back()) runs.pop_back();
  if (runs.size() < 3) return std::nullopt;
  PointList corners;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Segment& a = w.segs[static_cast<std::size_t>(runs[i])];
    const Segment& b = w.segs[static_cast<std::size_t>(runs[(i + 1) % runs.size()])];
    const double ax = a.x2 - a.x1, ay = a.y2 - a.y1, bx = b.x2 - b.x1, by = b.y2 - b.y1;
    const double den = ax * by - ay * bx;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    if (std::abs(den) < 1e-9 * la * lb) return std::nullopt;
    const double s = ((b.x1 - a.x1) * by - (b.y1 - a.y1) * bx) / den;
    const double u = ((b.x1 - a.x1) * ay - (b.y1 - a.y1) * ax) / den;
    // Within one unit of each wall's extent.
    if (s < -1.0 / la || s > 1.0 + 1.0 / la || u < -1.0 / lb || u > 1.0 + 1.0 / lb) return std::nullopt;
    corners.push_back({a.x1 + s * ax, a.y1 + s * ay});
  }
  if (self_crossing(corners)) return std::nullopt;
  if (abs_area(corners) < r.area * (1.0 - 1e-9)) return std::nullopt;
  return corners;
}

// ---- exact face through GEOS

using Polylines = std::vector<PointList>;

Polylines wall_lines(const Walls& w) {
  Polylines out;
  for (const auto& s : w.segs) out.push_back({{s.x1, s.y1}, {s.x2, s.y2}});
  for (const auto& a : w.arcs) {
    double sa = a.sa * 180.0 / std::numbers::pi, ea = a.ea * 180.0 / std::numbers::pi;
    if (a.full) sa = 0.0, ea = 360.0;
    while (ea < sa) ea += 360.0;
    PointList p = LineConnector::_arc_pts(a.cx, a.cy, a.r, sa, ea, LineConnector::ARC_STEP_DEG);
    if (a.full && p.size() > 2) p.push_back(p.front());
    if (p.size() >= 2) out.push_back(std::move(p));
  }
  return out;
}

// The face of the noded line work that contains the click, searched over all
// of `lines` (never cut to the box of an approximate answer: a trace that
// covers part of a room must not hide the rest of it). `net_area` and
// `perimeter` count its holes (furniture, columns), which the fill leaves
// out too.
struct Face {
  PointList ring;  // the outer ring, first point not repeated
  double net_area = 0.0;
  double perimeter = 0.0;
};

std::optional<Face> face_at(const Polylines& lines, PointF click) {
  std::vector<geos::GeomPtr> parts;
  for (const auto& l : lines) {
    if (l.size() >= 2) parts.push_back(geos::make_linestring(l));
  }
  if (parts.empty()) return std::nullopt;
  geos::GeomPtr all = geos::make_collection(GEOS_MULTILINESTRING, std::move(parts));
  geos::GeomPtr noded = geos::unary_union(*all);
  const GEOSGeometry* in[] = {noded.get()};
  geos::GeomPtr pt = geos::make_point(click);
  for (const auto& face : geos::polygonize(in)) {
    if (!geos::contains(*face, *pt)) continue;
    Face f;
    f.ring = geos::exterior_points(*face);
    if (f.ring.size() < 3) return std::nullopt;
    f.net_area = geos::area(*face);
    f.perimeter = perimeter_of(f.ring);
    for (const PointList& hole : geos::interior_points(*face)) f.perimeter += perimeter_of(hole);
    return f;
  }
  return std::nullopt;
}

// The face of the noded line work that holds the click, when its area is
// close to the approximate region's. Only lines meeting the region's box
// (with a margin) can bound that face, so the rest are left out.
std::optional<PointList> exact_face(const Polylines& lines, PointF click, const PointList& approx,
                                    const FaceAcceptance& accept) {
  if (!geos::available() || approx.size() < 3 || accept.approx_area <= 0.0) return std::nullopt;
  BBox box = bbox_of(approx);
  const double mx = (box.max_x - box.min_x) * kFaceSearchMargin + 1.0;
  const double my = (box.max_y - box.min_y) * kFaceSearchMargin + 1.0;
  box = {box.min_x - mx, box.min_y - my, box.max_x + mx, box.max_y + my};
  Polylines near;
  for (const auto& l : lines) {
    if (l.size() < 2) continue;
    const BBox lb = bbox_of(l);
    if (lb.max_x < box.min_x || lb.min_x > box.max_x || lb.max_y < box.min_y || lb.min_y > box.max_y) continue;
    near.push_back(l);
  }
  std::optional<Face> face = face_at(near, click);
  if (!face) return std::nullopt;
  if (!accept.accepts(abs_area(face->ring), perimeter_of(face->ring))) return std::nullopt;
  return std::move(face->ring);
}

// Replaces an approximate outline by the exact one where there is one, and
// gives the result the shoelace area of whatever outline it returns.
void settle_outline(RegionResult& r, const Polylines& lines, PointF click,
                    const std::optional<PointList>& fallback) {
  std::optional<PointList> exact;
  try {
    exact = exact_face(lines, click, r.points, FaceAcceptance{r.area_mm2, kRayFaceMaxRatio, 0.0});
  } catch (const geos::GeosError&) {
    exact.reset();  // keep the approximate outline
  }
  if (!exact && fallback) exact = fallback;
  if (exact) r.points = std::move(*exact);
  r.area_mm2 = abs_area(r.points);
}

std::optional<RegionResult> vector_result(const EntityList& entities, double x, double y,
                                          const std::set<std::string>& hidden_layers, int n_rays,
                                          bool require_reliable) {
  const Walls walls = collect_walls(entities, hidden_layers);
  auto r = cast_rays(walls, x, y, n_rays);
  if (!r) return std::nullopt;
  if (require_reliable && (static_cast<int>(r->hits.size()) < kMinHitsForRays ||
                           !ClosedRegionDetector::_is_vector_result_reliable(r->points))) {
    return std::nullopt;
  }
  RegionResult out;
  out.points = r->points;
  out.area_mm2 = r->area;
  out.ray_count = r->n_rays;
  out.hit_count = static_cast<int>(r->hits.size());
  out.method = "vector";
  settle_outline(out, wall_lines(walls), {x, y}, corners_of_hit_walls(walls, *r));
  return out;
}

// ---- the raster method

struct Raster {
  double xmin = 0, ymin = 0, cell = 1;
  long long w = 0, h = 0;
  std::vector<std::uint8_t> v;  // 0 free, 1 line, 2 filled, 3 boundary, 4 traced
  // Truncated toward zero and clamped into the raster (in floating point, so
  // that far or broken coordinates cannot overflow).
  static long long index(double v, long long n) {
    if (!(v > 0.0)) return 0;
    return static_cast<long long>(std::min(v, static_cast<double>(n - 1)));
  }
  long long col(double x) const { return index((x - xmin) / cell, w); }
  long long row(double y) const { return index((y - ymin) / cell, h); }
  std::uint8_t& at(long long c, long long r) { return v[static_cast<std::size_t>(r * w + c)]; }
  void mark(long long c, long long r) {
    at(c, r) = 1;
    if (r + 1 < h) at(c, r + 1) = 1;
    if (c + 1 < w) at(c + 1, r) = 1;
  }
  void line(long long c0, long long r0, long long c1, long long r1) {
    const long long dc = std::abs(c1 - c0), dr = -std::abs(r1 - r0);
    const long long sc = c0 < c1 ? 1 : -1, sr = r0 < r1 ? 1 : -1;
    long long err = dc + dr;
    while (true) {
      mark(c0, r0);
      if (c0 == c1 && r0 == r1) break;
      const long long e2 = 2 * err;
      if (e2 >= dr) err += dr, c0 += sc;
      if (e2 <= dc) err += dc, r0 += sr;
    }
  }
};

// Lines drawn into the raster, kept for the exact face. Dashed and dotted
// lines (hidden edges, ceiling and eaves lines) bound no room here either,
// as they stop no ray: which method decides must not change the room.
Polylines raster_lines(const EntityList& entities, const std::set<std::string>& hidden_layers) {
  Polylines out;
  for (const auto& ep : entities) {
    const DrawingEntity& e = *ep;
    if (e.deleted || e.points.size() < 2 || hidden(e, hidden_layers)) continue;
    if (e.is_noise || _is_noncontinuous_linetype(e.linetype)) continue;
    PointList p = e.points;
    if (closed_outline(e)) p.push_back(p.front());
    out.push_back(std::move(p));
  }
  return out;
}

// What one look at the line work around the click decided: a region, no
// region at all, or that the region reaches beyond the window looked at.
enum class Verdict { Found, None, Grow };

struct Outcome {
  Verdict verdict = Verdict::None;
  std::optional<RegionResult> region;
};

Outcome none() { return {Verdict::None, std::nullopt}; }
Outcome grow() { return {Verdict::Grow, std::nullopt}; }
Outcome found(RegionResult r) { return {Verdict::Found, std::move(r)}; }

bool strictly_inside(const BBox& inner, const BBox& outer) {
  return inner.min_x > outer.min_x && inner.min_y > outer.min_y && inner.max_x < outer.max_x &&
         inner.max_y < outer.max_y;
}

// The part of the segment p–q inside the box (Liang–Barsky); false when
// none of it is.
bool clip_to(const BBox& b, PointF& p, PointF& q) {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(q.x) || !std::isfinite(q.y)) return false;
  const double dx = q.x - p.x, dy = q.y - p.y;
  double t0 = 0.0, t1 = 1.0;
  const double pk[4] = {-dx, dx, -dy, dy};
  const double qk[4] = {p.x - b.min_x, b.max_x - p.x, p.y - b.min_y, b.max_y - p.y};
  for (int k = 0; k < 4; ++k) {
    if (pk[k] == 0.0) {
      if (qk[k] < 0.0) return false;
      continue;
    }
    const double t = qk[k] / pk[k];
    if (pk[k] < 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    if (t0 > t1) return false;
  }
  const PointF a{p.x + t0 * dx, p.y + t0 * dy}, c{p.x + t1 * dx, p.y + t1 * dy};
  p = a, q = c;
  return true;
}


// What the raster's box is: bounds the caller gave, the drawing with its
// empty margin, or a window around the click that holds only the figures
// meeting it.
enum class Frame { Given, Whole, Window };

// The raster method over `b`. A fill that reaches the edge of a window, or
// a face that does, asks for a larger window; one that reaches the margin
// of the whole drawing lies outside the drawing. In given bounds a fill of
// more than half the raster counts as leaking out.
Outcome raster_result(const EntityList& entities, double x, double y, const BBox& b,
                      const std::set<std::string>& hidden_layers, Frame frame) {
  const bool local = frame == Frame::Window;
  const double side = std::max(b.max_x - b.min_x, b.max_y - b.min_y);
  if (!(side >= 0.0) || !std::isfinite(side) || !std::isfinite(x) || !std::isfinite(y)) return none();
  Raster g;
  g.xmin = b.min_x, g.ymin = b.min_y;
  g.cell = side < 10000.0 ? 1.0 : side < 30000.0 ? 1.5 : ClosedRegionDetector::RESOLUTION;
  // A window's raster only tells whether the click is closed in: the
  // outline comes from the face. Its cells grow with the window so that a
  // fill stays cheap.
  if (local) g.cell = std::max(g.cell, side / kWindowCellsPerSide);
  // Sizes are checked in floating point first: a far-flung drawing must not
  // overflow the cell count.
  auto fits = [&] {
    const double fw = std::floor((b.max_x - b.min_x) / g.cell) + 1.0;
    const double fh = std::floor((b.max_y - b.min_y) / g.cell) + 1.0;
    if (!(fw * fh <= static_cast<double>(ClosedRegionDetector::MAX_CELLS))) return false;
    g.w = static_cast<long long>(fw);
    g.h = static_cast<long long>(fh);
    return true;
  };
  if (!fits()) {
    g.cell = 2.0 * ClosedRegionDetector::RESOLUTION;
    if (!fits()) return none();
  }
  g.v.assign(static_cast<std::size_t>(g.w * g.h), 0);

  const Polylines lines = raster_lines(entities, hidden_layers);
  for (const auto& l : lines) {
    for (std::size_t i = 0; i + 1 < l.size(); ++i) {
      PointF p = l[i], q = l[i + 1];
      // In a window, what lies outside it is not drawn (clamped into the
      // raster it would wall the window's edge in).
      if (local && !clip_to(b, p, q)) continue;
      g.line(g.col(p.x), g.row(p.y), g.col(q.x), g.row(q.y));
    }
  }

  const long long c0 = g.col(x), r0 = g.row(y);
  if (g.at(c0, r0) != 0) return none();  // the click is on a line

  // Breadth-first fill; the queue is the list of filled cells itself.
  const long long leak = g.w * g.h / 2;
  std::vector<std::int32_t> queue;
  g.at(c0, r0) = 2;
  queue.push_back(static_cast<std::int32_t>(r0 * g.w + c0));
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const long long idx = queue[head];
    const long long c = idx % g.w, r = idx / g.w;
    if (frame != Frame::Given && (c == 0 || r == 0 || c == g.w - 1 || r == g.h - 1)) return local ? grow() : none();
    const long long nb[4][2] = {{c + 1, r}, {c - 1, r}, {c, r + 1}, {c, r - 1}};
    for (const auto& n : nb) {
      if (n[0] < 0 || n[1] < 0 || n[0] >= g.w || n[1] >= g.h || g.at(n[0], n[1]) != 0) continue;
      g.at(n[0], n[1]) = 2;
      queue.push_back(static_cast<std::int32_t>(n[1] * g.w + n[0]));
      if (frame == Frame::Given && static_cast<long long>(queue.size()) > leak) return none();  // leaks out
    }
  }
  const long long filled = static_cast<long long>(queue.size());
  if (filled < 4) return none();
  const double approx_area = static_cast<double>(filled) * g.cell * g.cell;
  if (approx_area < kMinRasterArea) return none();
  auto is_filled = [&](long long c, long long r) {
    return c >= 0 && r >= 0 && c < g.w && r < g.h && g.at(c, r) >= 2;
  };
  long long n_boundary = 0;
  long long start = -1;
  for (std::int32_t idx : queue) {
    const long long c = idx % g.w, r = idx / g.w;
    if (!is_filled(c + 1, r) || !is_filled(c - 1, r) || !is_filled(c, r + 1) || !is_filled(c, r - 1)) {
      g.at(c, r) = 3;
      ++n_boundary;
      if (start < 0 || idx < start) start = idx;  // lowest row, then lowest column
    }
  }
  std::vector<std::int32_t>().swap(queue);

  PointList trace;
  const long long steps_cap = 3 * n_boundary;
  long long c = start % g.w, r = start / g.w;
  g.at(c, r) = 4;
  trace.push_back({g.xmin + c * g.cell, g.ymin + r * g.cell});
  static constexpr int kDirs[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (long long step = 0; step < steps_cap && static_cast<long long>(trace.size()) < n_boundary; ++step) {
    bool moved = false;
    for (const auto& d : kDirs) {
      const long long nc = c + d[0], nr = r + d[1];
      if (nc < 0 || nr < 0 || nc >= g.w || nr >= g.h || g.at(nc, nr) != 3) continue;
      c = nc, r = nr;
      g.at(c, r) = 4;
      trace.push_back({g.xmin + c * g.cell, g.ymin + r * g.cell});
      moved = true;
      break;
    }
    if (!moved) break;
  }

  if (trace.size() > kThinTarget) {
    const std::size_t s = std::max<std::size_t>(1, trace.size() / kThinTarget);
    PointList thin;
    for (std::size_t i = 0; i < trace.size(); i += s) thin.push_back(trace[i]);
    if (!(thin.back() == thin.front())) thin.push_back(thin.front());
    trace = std::move(thin);
  }

  RegionResult out;
  out.points = std::move(trace);
  out.area_mm2 = approx_area;
  out.pixel_count = filled;
  out.boundary_count = n_boundary;
  // The answer is the face of the line work that holds the click, whole;
  // the trace stands in only where faces cannot be had (no GEOS).
  std::optional<Face> face;
  bool faces_known = geos::available();
  if (faces_known) {
    try {
      face = face_at(lines, {x, y});
    } catch (const geos::GeosError&) {
      faces_known = false;
    }
  }
  if (faces_known) {
    if (!face) return local ? grow() : none();
    if (local && !strictly_inside(bbox_of(face->ring), b)) return grow();
    // A face far larger than the fill is open where the raster closed it:
    // no closed face holds the click, and a trace is no answer.
    const FaceAcceptance accept{approx_area, 0.0, kRasterStrokeCells * g.cell};
    if (!accept.accepts(face->net_area, face->perimeter)) return none();
    out.points = std::move(face->ring);
  }
  out.area_mm2 = abs_area(out.points);
  return found(std::move(out));
}

// One look at `entities` within `b`: the ray answer when it can be trusted
// (in a window, only when every ray met a wall and the outline lies inside
// the window), else the raster answer.
Outcome look_at(const EntityList& entities, double x, double y, const BBox& b,
                const std::set<std::string>& hidden_layers, Frame frame) {
  const bool local = frame == Frame::Window;
  std::optional<RegionResult> r;
  try {
    r = vector_result(entities, x, y, hidden_layers, 72, true);
  } catch (const std::exception&) {
    r.reset();  // any fault of the ray method leaves the decision to the raster
  }
  if (r && local && (r->hit_count.value_or(0) < r->ray_count.value_or(72) || !strictly_inside(bbox_of(r->points), b))) {
    r.reset();
  }
  if (r) return found(std::move(*r));
  return raster_result(entities, x, y, b, hidden_layers, frame);
}

}  // namespace

std::optional<double> ClosedRegionDetector::_ray_seg_intersect(double ox, double oy, double dx, double dy,
                                                               double x1, double y1, double x2, double y2) {
  const double ex = x2 - x1, ey = y2 - y1;
  const double den = dx * ey - dy * ex;
  if (std::abs(den) < 1e-12) return std::nullopt;
  const double t = ((x1 - ox) * ey - (y1 - oy) * ex) / den;
  const double s = ((x1 - ox) * dy - (y1 - oy) * dx) / den;
  if (t > 1e-6 && s >= 0.0 && s <= 1.0) return t;
  return std::nullopt;
}

std::vector<double> ClosedRegionDetector::_ray_arc_intersect(double ox, double oy, double dx, double dy, double cx,
                                                             double cy, double r, double sa, double ea) {
  return ray_arc(ox, oy, dx, dy, ArcWall{cx, cy, r, sa, ea, false});
}

PointList ClosedRegionDetector::_convex_hull(const PointList& points) { return convex_hull(points); }

bool ClosedRegionDetector::_is_vector_result_reliable(const PointList& points) {
  if (points.size() < 3) return false;
  if (self_crossing(points)) return false;
  const PointList hull = _convex_hull(points);
  const double hull_area = hull.size() >= 3 ? abs_area(hull) : 0.0;
  if (hull_area > 0.0 && abs_area(points) / hull_area < 0.9) return false;
  return true;
}

std::optional<RegionResult> ClosedRegionDetector::detect_at_point_vector(const EntityList& entities, double click_x,
                                                                         double click_y,
                                                                         const std::set<std::string>& hidden_layers,
                                                                         int n_rays) {
  return vector_result(entities, click_x, click_y, hidden_layers, n_rays, false);
}

std::optional<RegionResult> ClosedRegionDetector::detect_at_point(const EntityList& entities, double click_x,
                                                                  double click_y, std::optional<BBox> bounds,
                                                                  const std::set<std::string>& hidden_layers) {
  if (bounds) return look_at(entities, click_x, click_y, *bounds, hidden_layers, Frame::Given).region;

  // Boxes of the figures, and the extent of the drawing with its margin.
  std::vector<BBox> boxes(entities.size());
  std::optional<BBox> extent;
  for (std::size_t i = 0; i < entities.size(); ++i) {
    const PointList& p = entities[i]->points;
    if (p.empty()) continue;
    boxes[i] = bbox_of(p);
    if (extent) {
      widen_bbox(*extent, boxes[i]);
    } else {
      extent = boxes[i];
    }
  }
  if (!extent) return std::nullopt;
  const BBox whole{extent->min_x - kRasterMargin, extent->min_y - kRasterMargin, extent->max_x + kRasterMargin,
                   extent->max_y + kRasterMargin};

  // Windows around the click, doubling until the region lies inside one or
  // the window holds the whole drawing. Only the figures that meet a window
  // are looked at: hatching is told by the lines near the click, and the
  // raster covers the window, not the drawing.
  const double side = std::max(whole.max_x - whole.min_x, whole.max_y - whole.min_y);
  double half = std::max(side / kFirstWindowFraction, kMinWindowHalf);
  for (int step = 0; step < kMaxWindowSteps; ++step) {
    const BBox window{click_x - half, click_y - half, click_x + half, click_y + half};
    if (window.min_x <= whole.min_x && window.min_y <= whole.min_y && window.max_x >= whole.max_x &&
        window.max_y >= whole.max_y) {
      return look_at(entities, click_x, click_y, whole, hidden_layers, Frame::Whole).region;
    }
    EntityList near;
    for (std::size_t i = 0; i < entities.size(); ++i) {
      if (entities[i]->points.empty()) continue;
      const BBox& eb = boxes[i];
      if (eb.max_x < window.min_x || eb.min_x > window.max_x || eb.max_y < window.min_y || eb.min_y > window.max_y) {
        continue;
      }
      near.push_back(entities[i]);
    }
    Outcome o = look_at(near, click_x, click_y, window, hidden_layers, Frame::Window);
    if (o.verdict != Verdict::Grow) return std::move(o.region);
    half *= 2.0;
  }
  return std::nullopt;  // broken coordinates: no window ever held the drawing
}

}  // namespace korvane
