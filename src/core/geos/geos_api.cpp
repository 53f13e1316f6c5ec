/*
 * Puts the reentrant C interface of GEOS behind owning pointers and exceptions. Calls fetch the
 * calling thread's context through ctx(), which throws when the process-wide switch is off. Raw
 * results go through own() or a null test, and failures end in fail(), which adds the message the
 * context's error handler stored. Smart pointers carry the handle they were made with, so they can
 * still free their geometry after the switch goes off. A context ends with its thread, so
 * geometries, prepared geometries and trees must be gone before that.
 */
#include "core/geos/geos_api.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace korvane::geos {

namespace {

// Shared by all threads. Relaxed access is enough because the flag publishes no other data.
std::atomic<bool> g_enabled{true};

[[noreturn]] void fail(const char* what) {
  std::string msg = what;
  // A GEOS error reached the handler of this thread's context; add it.
  auto& c = Context::current();
  if (!c.last_error().empty()) {
    msg += ": ";
    msg += c.last_error();
    // Cleared once used, so that the next failure doesn't repeat this message.
    c.clear_error();
  }
  throw GeosError(msg);
}

// GEOS predicates answer 0 or 1, and 2 for an exception; without the test for 2 an error would
// pass as "false".
bool check_bool(char r, const char* what) {
  if (r == 2) fail(what);
  return r == 1;
}

GEOSContextHandle_t ctx() { return Context::current().handle(); }

// With `close`, the first point is repeated at the end unless the ends are already exactly equal:
// (0,0), (4,0), (4,3) gives n = 4 with (0,0) at index 3. The caller owns the sequence until a
// geometry takes it.
GEOSCoordSequence* make_seq(std::span<const PointF> pts, bool close) {
  const bool add_close = close && !pts.empty() && !(pts.front() == pts.back());
  const unsigned n = static_cast<unsigned>(pts.size() + (add_close ? 1 : 0));
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx(), n, 2);
  if (!seq) fail("GEOSCoordSeq_create");
  for (unsigned i = 0; i < pts.size(); ++i) {
    GEOSCoordSeq_setXY_r(ctx(), seq, i, pts[i].x, pts[i].y);
  }
  if (add_close) GEOSCoordSeq_setXY_r(ctx(), seq, n - 1, pts.front().x, pts.front().y);
  return seq;
}

PointList seq_points(const GEOSCoordSequence* seq) {
  unsigned n = 0;
  if (!GEOSCoordSeq_getSize_r(ctx(), seq, &n)) fail("GEOSCoordSeq_getSize");
  PointList out(n);
  for (unsigned i = 0; i < n; ++i) {
    GEOSCoordSeq_getXY_r(ctx(), seq, i, &out[i].x, &out[i].y);
  }
  return out;
}

// Returns an unowned ring, which the caller must wrap or hand on. The closing point is added here,
// so open and closed input both work.
GEOSGeometry* make_ring(std::span<const PointF> pts) {
  if (pts.size() < 3) throw GeosError("a ring needs at least 3 points");
  GEOSCoordSequence* seq = make_seq(pts, true);
  GEOSGeometry* ring = GEOSGeom_createLinearRing_r(ctx(), seq);  // takes the sequence
  if (!ring) fail("GEOSGeom_createLinearRing");
  return ring;
}

}  // namespace

GeosUnavailable::GeosUnavailable() : GeosError("GEOS is switched off") {}

bool available() { return g_enabled.load(std::memory_order_relaxed); }
void set_enabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

// Remembers the earlier state rather than assuming "on": an inner guard nested in an outer one
// puts back "off", and only the outer one switches GEOS on again. The effect reaches all threads
// while the guard lives.
ScopedGeosOff::ScopedGeosOff() : previous_(available()) { set_enabled(false); }
ScopedGeosOff::~ScopedGeosOff() { set_enabled(previous_); }

// The switch is tested on every call, before the thread's context is touched; the context itself
// is made on a thread's first use and then kept.
Context& Context::current() {
  if (!available()) throw GeosUnavailable();
  thread_local Context context;
  return context;
}

Context::Context() : handle_(GEOS_init_r()) {
  // GEOS keeps `this` as the handler's user data, so the context must stay at one address for its
  // whole life, as the thread_local in current() does.
  GEOSContext_setErrorMessageHandler_r(handle_, &Context::on_error, this);
  // Notices (such as a self-intersection found by a validity test) are
  // answers given as return values already; keep them off the console.
  GEOSContext_setNoticeMessageHandler_r(handle_, [](const char*, void*) {}, nullptr);
}

Context::~Context() { GEOS_finish_r(handle_); }

void Context::on_error(const char* message, void* self) {
  // Called inside GEOS: store, never throw.
  static_cast<Context*>(self)->last_error_ = message ? message : "";
}

void GeomDeleter::operator()(GEOSGeometry* g) const {
  if (g) GEOSGeom_destroy_r(ctx, g);
}

void PreparedDeleter::operator()(const GEOSPreparedGeometry* g) const {
  if (g) GEOSPreparedGeom_destroy_r(ctx, g);
}

// Turns a null result into an exception, so a GeomPtr from here is never null. The handle is
// stored in the deleter, which therefore needs no later call of ctx().
GeomPtr own(GEOSGeometry* g, const char* what) {
  GEOSContextHandle_t h = ctx();
  if (!g) fail(what);
  return GeomPtr(g, GeomDeleter{h});
}

GeomPtr make_point(PointF p) { return own(GEOSGeom_createPointFromXY_r(ctx(), p.x, p.y), "GEOSGeom_createPoint"); }

GeomPtr make_linestring(std::span<const PointF> pts) {
  if (pts.size() < 2) throw GeosError("a line needs at least 2 points");
  return own(GEOSGeom_createLineString_r(ctx(), make_seq(pts, false)), "GEOSGeom_createLineString");
}

// Rings are held by smart pointers while the polygon is being built, so a bad hole that throws
// frees the shell and the holes made before it.
GeomPtr make_polygon(std::span<const PointF> shell, const std::vector<PointList>& holes) {
  GeomPtr shell_ring = own(make_ring(shell), "ring");
  std::vector<GeomPtr> hole_rings;
  for (const auto& h : holes) hole_rings.push_back(own(make_ring(h), "ring"));
  std::vector<GEOSGeometry*> raw;
  for (auto& h : hole_rings) raw.push_back(h.get());
  // The polygon takes the rings on success.
  GEOSGeometry* poly = GEOSGeom_createPolygon_r(ctx(), shell_ring.get(), raw.data(),
                                                static_cast<unsigned>(raw.size()));
  if (!poly) fail("GEOSGeom_createPolygon");
  // Released only after the null test: from here the polygon frees the rings, and keeping them
  // would free them twice.
  shell_ring.release();
  for (auto& h : hole_rings) h.release();
  return own(poly, "GEOSGeom_createPolygon");
}

// Consumes `parts`: on success the members belong to the collection and must not be freed on their
// own. Callers that need to keep their geometries pass clones, as union_of() does.
GeomPtr make_collection(int type, std::vector<GeomPtr> parts) {
  std::vector<GEOSGeometry*> raw;
  raw.reserve(parts.size());
  for (auto& p : parts) raw.push_back(p.get());
  GEOSGeometry* coll = GEOSGeom_createCollection_r(ctx(), type, raw.data(), static_cast<unsigned>(raw.size()));
  if (!coll) fail("GEOSGeom_createCollection");
  for (auto& p : parts) p.release();  // now owned by the collection
  return own(coll, "GEOSGeom_createCollection");
}

GeomPtr clone(const GEOSGeometry& g) { return own(GEOSGeom_clone_r(ctx(), &g), "GEOSGeom_clone"); }

// Malformed text makes the reader return null, which own() turns into a GeosError; the guard frees
// the reader on that path too.
GeomPtr from_wkt(const std::string& wkt) {
  GEOSContextHandle_t h = ctx();
  struct ReaderGuard {
    GEOSContextHandle_t h;
    GEOSWKTReader* r;
    ~ReaderGuard() {
      if (r) GEOSWKTReader_destroy_r(h, r);
    }
  } guard{h, GEOSWKTReader_create_r(h)};
  if (!guard.r) fail("GEOSWKTReader_create");
  return own(GEOSWKTReader_read_r(h, guard.r, wkt.c_str()), "GEOSWKTReader_read");
}

std::string to_wkt(const GEOSGeometry& g, int decimals) {
  GEOSContextHandle_t h = ctx();
  struct WriterGuard {
    GEOSContextHandle_t h;
    GEOSWKTWriter* w;
    ~WriterGuard() {
      if (w) GEOSWKTWriter_destroy_r(h, w);
    }
  } guard{h, GEOSWKTWriter_create_r(h)};
  if (!guard.w) fail("GEOSWKTWriter_create");
  // Trimming drops trailing zeros, so with 2 decimals 1.5 is written as 1.5 and not 1.50.
  GEOSWKTWriter_setTrim_r(h, guard.w, 1);
  GEOSWKTWriter_setRoundingPrecision_r(h, guard.w, decimals);
  char* text = GEOSWKTWriter_write_r(h, guard.w, &g);
  if (!text) fail("GEOSWKTWriter_write");
  std::string out(text);
  // The text was allocated by GEOS and must go back through GEOSFree, after the copy into `out`.
  GEOSFree_r(h, text);
  return out;
}

GeomPtr unary_union(const GEOSGeometry& g) { return own(GEOSUnaryUnion_r(ctx(), &g), "GEOSUnaryUnion"); }

std::vector<GeomPtr> polygonize(std::span<const GEOSGeometry* const> inputs) {
  GeomPtr coll = own(GEOSPolygonize_r(ctx(), inputs.data(), static_cast<unsigned>(inputs.size())),
                     "GEOSPolygonize");
  std::vector<GeomPtr> out;
  // parts() only lends pointers into `coll`, which dies at the end of this call; the clones are
  // what outlives it.
  for (const GEOSGeometry* p : parts(*coll)) out.push_back(clone(*p));
  return out;
}

// Rounds coordinates to multiples of `grid_size`, so a grid of 0.5 takes 1.3 to 1.5. Flag 0 asks
// for valid output, in which elements that collapse on the grid are dropped.
GeomPtr set_precision(const GEOSGeometry& g, double grid_size) {
  return own(GEOSGeom_setPrecision_r(ctx(), &g, grid_size, 0), "GEOSGeom_setPrecision");
}

// Splits lines where they cross and gives them shared end points there. Polygonizing doesn't do
// this itself: two lines crossing in mid-segment would bound no face.
GeomPtr node(const GEOSGeometry& g) { return own(GEOSNode_r(ctx(), &g), "GEOSNode"); }

// Expects noded line work. Besides the faces, it counts the edges left out: cut edges join faces
// without bounding one, dangles have a free end, and invalid rings close but form no valid
// polygon.
PolygonizeResult polygonize_full(const GEOSGeometry& lines) {
  GEOSGeometry* cuts = nullptr;
  GEOSGeometry* dangles = nullptr;
  GEOSGeometry* invalid = nullptr;
  GEOSGeometry* faces = GEOSPolygonize_full_r(ctx(), &lines, &cuts, &dangles, &invalid);
  // The side outputs are owned even when the main result failed.
  GEOSContextHandle_t h = ctx();
  GeomPtr own_cuts(cuts, GeomDeleter{h}), own_dangles(dangles, GeomDeleter{h}), own_invalid(invalid, GeomDeleter{h});
  GeomPtr coll = own(faces, "GEOSPolygonize_full");
  PolygonizeResult out;
  for (const GEOSGeometry* p : parts(*coll)) out.faces.push_back(clone(*p));
  // A side output that GEOS left null counts as 0.
  auto count = [](const GeomPtr& g) { return g ? parts(*g).size() : std::size_t{0}; };
  out.n_cut_edges = count(own_cuts);
  out.n_dangles = count(own_dangles);
  out.n_invalid_rings = count(own_invalid);
  return out;
}

// Tries each hull edge as the direction of one side and keeps the smallest box, the first one on a
// tie. A hull that is only a point or a line is returned as it is, so callers can't count on a
// polygon.
GeomPtr minimum_rotated_rectangle(const GEOSGeometry& g) {
  GeomPtr hull = own(GEOSConvexHull_r(ctx(), &g), "GEOSConvexHull");
  if (type_id(*hull) != GEOS_POLYGON) return hull;
  PointList h = exterior_points(*hull);
  if (h.size() < 3) return hull;
  // The rectangle of least area has a side on a hull edge.
  double best = -1.0;
  PointList best_rect;
  for (std::size_t i = 0; i < h.size(); ++i) {
    const PointF a = h[i];
    const PointF b = h[(i + 1) % h.size()];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // A ring that repeats its first point at the end gives an edge of length 0, which has no
    // direction and would divide by zero.
    if (len <= 0.0) continue;
    const double ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
    // Starting from 0 is right because `a` is itself a hull point and lies at u = v = 0.
    double min_u = 0.0, max_u = 0.0, min_v = 0.0, max_v = 0.0;
    for (const PointF& p : h) {
      const double dx = p.x - a.x, dy = p.y - a.y;
      // Coordinates along the edge (u) and across it (v). For a = (0,0) and b = (3,4) the unit
      // vector is (0.6, 0.8), and the point (-4,3) gets u = 0 and v = 5. The lambda `at` below is
      // the inverse turn.
      const double u = dx * ux + dy * uy, v = -dx * uy + dy * ux;
      min_u = std::min(min_u, u), max_u = std::max(max_u, u);
      min_v = std::min(min_v, v), max_v = std::max(max_v, v);
    }
    const double ar = (max_u - min_u) * (max_v - min_v);
    if (best < 0.0 || ar < best) {
      best = ar;
      auto at = [&](double u, double v) { return PointF{a.x + u * ux - v * uy, a.y + u * uy + v * ux}; };
      best_rect = {at(min_u, min_v), at(max_u, min_v), at(max_u, max_v), at(min_u, max_v)};
    }
  }
  if (best_rect.empty()) return hull;
  return make_polygon(best_rect);
}

double area(const GEOSGeometry& g) {
  double a = 0.0;
  if (!GEOSArea_r(ctx(), &g, &a)) fail("GEOSArea");
  return a;
}

double length(const GEOSGeometry& g) {
  double v = 0.0;
  if (GEOSLength_r(ctx(), &g, &v) != 1) fail("GEOSLength");
  return v;
}

double distance(const GEOSGeometry& a, const GEOSGeometry& b) {
  double v = 0.0;
  if (GEOSDistance_r(ctx(), &a, &b, &v) != 1) fail("GEOSDistance");
  return v;
}

GeomPtr intersection(const GEOSGeometry& a, const GEOSGeometry& b) {
  return own(GEOSIntersection_r(ctx(), &a, &b), "GEOSIntersection");
}

// 8 is the number of segments per quarter circle, so a buffered point becomes a polygon of 32
// sides. A negative width shrinks a polygon.
GeomPtr buffer(const GEOSGeometry& g, double width) {
  return own(GEOSBuffer_r(ctx(), &g, width, 8), "GEOSBuffer");
}

GeomPtr union_of(std::span<const GEOSGeometry* const> inputs) {
  std::vector<GeomPtr> copies;
  copies.reserve(inputs.size());
  // make_collection() takes its members over, so the inputs are cloned and stay with the caller.
  for (const GEOSGeometry* g : inputs) copies.push_back(clone(*g));
  GeomPtr coll = make_collection(GEOS_GEOMETRYCOLLECTION, std::move(copies));
  return unary_union(*coll);
}

bool is_valid(const GEOSGeometry& g) { return check_bool(GEOSisValid_r(ctx(), &g), "GEOSisValid"); }
bool is_empty(const GEOSGeometry& g) { return check_bool(GEOSisEmpty_r(ctx(), &g), "GEOSisEmpty"); }
// Follows the GEOS rule that something lying wholly on the boundary of `a` is not contained in it.
bool contains(const GEOSGeometry& a, const GEOSGeometry& b) {
  return check_bool(GEOSContains_r(ctx(), &a, &b), "GEOSContains");
}

bool crosses(const GEOSGeometry& a, const GEOSGeometry& b) {
  return check_bool(GEOSCrosses_r(ctx(), &a, &b), "GEOSCrosses");
}

// Unlike a centroid, this point lies on the geometry even for a U-shaped polygon.
PointF interior_point(const GEOSGeometry& g) {
  GeomPtr p = own(GEOSPointOnSurface_r(ctx(), &g), "GEOSPointOnSurface");
  // An empty input gives an empty point without coordinates, so it is refused before X and Y are
  // read.
  if (is_empty(*p)) throw GeosError("GEOSPointOnSurface: empty geometry");
  double x = 0.0, y = 0.0;
  if (!GEOSGeomGetX_r(ctx(), p.get(), &x) || !GEOSGeomGetY_r(ctx(), p.get(), &y)) fail("GEOSGeomGetX/Y");
  return {x, y};
}

int type_id(const GEOSGeometry& g) {
  int t = GEOSGeomTypeId_r(ctx(), &g);
  if (t < 0) fail("GEOSGeomTypeId");
  return t;
}

// The pointers are borrowed from `g`: they must not be freed and are valid only while `g` lives. A
// single geometry yields itself as its one part.
std::vector<const GEOSGeometry*> parts(const GEOSGeometry& g) {
  int n = GEOSGetNumGeometries_r(ctx(), &g);
  if (n < 0) fail("GEOSGetNumGeometries");
  std::vector<const GEOSGeometry*> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const GEOSGeometry* p = GEOSGetGeometryN_r(ctx(), &g, i);
    if (!p) fail("GEOSGetGeometryN");
    out.push_back(p);
  }
  return out;
}

PointList line_points(const GEOSGeometry& line) {
  const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx(), &line);
  if (!seq) fail("GEOSGeom_getCoordSeq");
  return seq_points(seq);
}

PointList exterior_points(const GEOSGeometry& polygon, bool drop_closing) {
  const GEOSGeometry* ring = GEOSGetExteriorRing_r(ctx(), &polygon);
  if (!ring) fail("GEOSGetExteriorRing");
  PointList pts = line_points(*ring);
  // GEOS rings repeat the first point at the end; a square comes back as 4 points instead of 5
  // when the closing one is dropped.
  if (drop_closing && pts.size() >= 2 && pts.front() == pts.back()) pts.pop_back();
  return pts;
}

std::vector<PointList> interior_points(const GEOSGeometry& polygon, bool drop_closing) {
  GEOSContextHandle_t h = ctx();
  const int n = GEOSGetNumInteriorRings_r(h, &polygon);
  if (n < 0) fail("GEOSGetNumInteriorRings");
  std::vector<PointList> rings;
  rings.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    // The ring still belongs to the polygon, so it is not wrapped in a GeomPtr.
    const GEOSGeometry* ring = GEOSGetInteriorRingN_r(h, &polygon, i);
    if (!ring) fail("GEOSGetInteriorRingN");
    PointList pts = line_points(*ring);
    if (drop_closing && pts.size() >= 2 && pts.front() == pts.back()) pts.pop_back();
    rings.push_back(std::move(pts));
  }
  return rings;
}

BBox envelope(const GEOSGeometry& g) {
  BBox b;
  if (!GEOSGeom_getXMin_r(ctx(), &g, &b.min_x) || !GEOSGeom_getYMin_r(ctx(), &g, &b.min_y) ||
      !GEOSGeom_getXMax_r(ctx(), &g, &b.max_x) || !GEOSGeom_getYMax_r(ctx(), &g, &b.max_y)) {
    fail("GEOSGeom_getExtent");
  }
  return b;
}

// The prepared geometry refers to `g` instead of copying it, so `g` must outlive the result.
PreparedPtr prepare(const GEOSGeometry& g) {
  GEOSContextHandle_t h = ctx();
  const GEOSPreparedGeometry* p = GEOSPrepare_r(h, &g);
  if (!p) fail("GEOSPrepare");
  return PreparedPtr(p, PreparedDeleter{h});
}

bool prepared_contains(const GEOSPreparedGeometry& pg, const GEOSGeometry& g) {
  return check_bool(GEOSPreparedContains_r(ctx(), &pg, &g), "GEOSPreparedContains");
}

bool prepared_intersects(const GEOSPreparedGeometry& pg, const GEOSGeometry& g) {
  return check_bool(GEOSPreparedIntersects_r(ctx(), &pg, &g), "GEOSPreparedIntersects");
}

namespace {

GeomPtr box_geometry(const BBox& b) {
  // An envelope as a geometry: a point for a degenerate box, else a polygon.
  if (b.min_x == b.max_x && b.min_y == b.max_y) return make_point({b.min_x, b.min_y});
  return own(GEOSGeom_createRectangle_r(ctx(), b.min_x, b.min_y, b.max_x, b.max_y), "GEOSGeom_createRectangle");
}

void collect_item(void* item, void* out) {
  // Undoes the shift made in insert(): a stored 1 is index 0.
  static_cast<std::vector<std::size_t>*>(out)->push_back(reinterpret_cast<std::uintptr_t>(item) - 1);
}

}  // namespace

StrTree::StrTree(std::size_t node_capacity) : ctx_(ctx()) {
  // An STR-tree node needs room for at least 2 entries, so smaller capacities are raised to 2.
  tree_ = GEOSSTRtree_create_r(ctx_, node_capacity < 2 ? 2 : node_capacity);
  if (!tree_) fail("GEOSSTRtree_create");
}

StrTree::~StrTree() {
  // Runs before the members are destroyed, so the box geometries in `keep_` outlast the tree that
  // was filled from them.
  if (tree_) GEOSSTRtree_destroy_r(ctx_, tree_);
}

void StrTree::insert(const BBox& box, std::size_t item) {
  // GEOS packs the tree at its first query and can't take items afterwards.
  if (built_) throw GeosError("STR-tree: insert after the first query");
  keep_.push_back(box_geometry(box));
  // Items are stored as index + 1 so that item 0 is no null pointer.
  GEOSSTRtree_insert_r(ctx_, tree_, keep_.back().get(), reinterpret_cast<void*>(item + 1));
  ++count_;
}

// Gives the items whose boxes meet `box`, in tree order and not sorted. They are candidates only;
// an exact test on the shapes is up to the caller.
std::vector<std::size_t> StrTree::query(const BBox& box) {
  // Set even when the tree is empty, so a query ends the filling phase in that case too.
  built_ = true;
  std::vector<std::size_t> out;
  if (count_ == 0) return out;
  GeomPtr q = box_geometry(box);
  GEOSSTRtree_query_r(ctx_, tree_, q.get(), &collect_item, &out);
  return out;
}

}  // namespace korvane::geos
