// Our boundary to the GEOS C library: one context per thread, owning
// handles for every GEOS object we keep, and the few operations the
// geometry code needs (polygons and lines from points, union, polygonize,
// predicates, an STR-tree). Only the reentrant "_r" functions are used.
//
// Availability: `available()` says whether GEOS may be used. A process-wide
// switch turns it off (`set_enabled(false)`, or a `ScopedGeosOff` in tests)
// so that every "without GEOS" path can run on a machine that has GEOS.
// Callers test `available()` first; any operation here called while GEOS is
// off throws GeosUnavailable.
//
// Failures: GEOS reports errors through a message handler that stores the
// last message in the thread's context and never throws. Each wrapper
// checks the C result (NULL, or 2 for predicates) after the call has
// returned and throws GeosError with that message, so no exception ever
// passes through GEOS's own frames.
//
// Threads: every handle carries the context of the thread that made it and
// must be used and destroyed on that thread.
#pragma once

#define GEOS_USE_ONLY_R_API
#include <geos_c.h>

#include "core/figures/geometry_types.h"

#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane::geos {

// A GEOS operation failed; what() holds GEOS's message and the operation.
class GeosError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A GEOS operation was called while GEOS is switched off.
class GeosUnavailable : public GeosError {
 public:
  GeosUnavailable();
};

// True when GEOS may be used (the library is linked in; the process-wide
// switch is on). Cheap; any thread.
bool available();
// Turns the process-wide switch on or off (all threads).
void set_enabled(bool on);

// Switches GEOS off for its lifetime and restores the previous state.
class ScopedGeosOff {
 public:
  ScopedGeosOff();
  ~ScopedGeosOff();
  ScopedGeosOff(const ScopedGeosOff&) = delete;
  ScopedGeosOff& operator=(const ScopedGeosOff&) = delete;

 private:
  bool previous_;
};

// The GEOS context of the calling thread, created on first use and
// finished when the thread ends.
class Context {
 public:
  // Throws GeosUnavailable while GEOS is switched off.
  static Context& current();
  GEOSContextHandle_t handle() const { return handle_; }
  // The last error or notice GEOS reported on this thread.
  const std::string& last_error() const { return last_error_; }
  void clear_error() { last_error_.clear(); }

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context();

 private:
  Context();
  static void on_error(const char* message, void* self);
  GEOSContextHandle_t handle_ = nullptr;
  std::string last_error_;
};

// Deleters carry the context that made the object.
struct GeomDeleter {
  GEOSContextHandle_t ctx = nullptr;
  void operator()(GEOSGeometry* g) const;
};
struct PreparedDeleter {
  GEOSContextHandle_t ctx = nullptr;
  void operator()(const GEOSPreparedGeometry* g) const;
};

using GeomPtr = std::unique_ptr<GEOSGeometry, GeomDeleter>;
using PreparedPtr = std::unique_ptr<const GEOSPreparedGeometry, PreparedDeleter>;

// Takes ownership of a geometry GEOS returned on this thread; throws
// GeosError with `what` and GEOS's message when it is NULL.
GeomPtr own(GEOSGeometry* g, const char* what);

// ---- construction (drawing units; z is never used)
GeomPtr make_point(PointF p);
// A line string through the points in order; at least 2 points.
GeomPtr make_linestring(std::span<const PointF> pts);
// A polygon; each ring is closed here when its last point differs from its
// first. At least 3 points per ring. The result may be invalid (a
// self-crossing outline): test with is_valid().
GeomPtr make_polygon(std::span<const PointF> shell, const std::vector<PointList>& holes = {});
// A collection owning the given geometries; `type` is GEOS_MULTILINESTRING,
// GEOS_MULTIPOLYGON or GEOS_GEOMETRYCOLLECTION.
GeomPtr make_collection(int type, std::vector<GeomPtr> parts);
GeomPtr clone(const GEOSGeometry& g);
// Geometry from well-known text, and back (tests and log lines); throws
// GeosError for text GEOS cannot read.
GeomPtr from_wkt(const std::string& wkt);
std::string to_wkt(const GEOSGeometry& g, int decimals = 6);

// ---- operations
// The union of all parts of `g`; for line work it nodes every line at
// every crossing.
GeomPtr unary_union(const GEOSGeometry& g);
// The faces that the line work of `inputs` encloses, in GEOS's order. The
// lines must be noded (see unary_union) for crossings to split faces.
std::vector<GeomPtr> polygonize(std::span<const GEOSGeometry* const> inputs);
// Snap-rounds every coordinate of `g` to a grid of `grid_size` drawing
// units, keeping the line work's topology (lines are noded where rounding
// makes them meet).
GeomPtr set_precision(const GEOSGeometry& g, double grid_size);
// Nodes line work: every crossing and touching becomes a vertex of both lines.
GeomPtr node(const GEOSGeometry& g);
// The faces of noded line work with what polygonizing could not use.
struct PolygonizeResult {
  std::vector<GeomPtr> faces;  // polygons, holes assigned, in GEOS's order
  std::size_t n_dangles = 0;
  std::size_t n_cut_edges = 0;
  std::size_t n_invalid_rings = 0;
};
PolygonizeResult polygonize_full(const GEOSGeometry& lines);
// The rectangle of least area, in any orientation, that holds `g` (found
// over the edges of the convex hull). This GEOS release's own oriented
// envelope minimises width, not area, so it is not used. A hull of fewer
// than 3 points (a line or a point) gives the hull itself, of area 0.
GeomPtr minimum_rotated_rectangle(const GEOSGeometry& g);

// The intersection of two geometries (possibly empty or of lower dimension).
GeomPtr intersection(const GEOSGeometry& a, const GEOSGeometry& b);
// `g` grown by `width` drawing units (8 segments per quarter circle); a
// width of 0 rebuilds a self-crossing polygon as a valid one.
GeomPtr buffer(const GEOSGeometry& g, double width);
// The union of the given polygons (or any geometries) in one pass.
GeomPtr union_of(std::span<const GEOSGeometry* const> inputs);

// ---- queries
double area(const GEOSGeometry& g);
// Length of lines; for polygons the perimeter of every ring, holes included.
double length(const GEOSGeometry& g);
// Smallest distance between the two geometries (0 when they meet).
double distance(const GEOSGeometry& a, const GEOSGeometry& b);
bool is_valid(const GEOSGeometry& g);
bool is_empty(const GEOSGeometry& g);
// True when `b` lies inside `a` and not only on its boundary.
bool contains(const GEOSGeometry& a, const GEOSGeometry& b);
// True when `a` crosses `b`: for a line against a polygon, the line's
// interior meets both the polygon's interior and its exterior.
bool crosses(const GEOSGeometry& a, const GEOSGeometry& b);
// A point that lies in the interior of a polygon (on a line for lines);
// throws for an empty geometry.
PointF interior_point(const GEOSGeometry& g);
int type_id(const GEOSGeometry& g);
// Parts of a collection (1 for a single geometry); borrowed from `g`.
std::vector<const GEOSGeometry*> parts(const GEOSGeometry& g);
// The outer ring of a polygon as points, without the closing repetition of
// the first point when `drop_closing`.
PointList exterior_points(const GEOSGeometry& polygon, bool drop_closing = true);
// The inner rings (holes) of a polygon as points, in GEOS's order, each
// without its closing repetition when `drop_closing`.
std::vector<PointList> interior_points(const GEOSGeometry& polygon, bool drop_closing = true);
// Points of a line string or ring.
PointList line_points(const GEOSGeometry& line);
// The bounding box; throws for an empty geometry.
BBox envelope(const GEOSGeometry& g);

// ---- prepared geometry for many predicate tests against one geometry
PreparedPtr prepare(const GEOSGeometry& g);
bool prepared_contains(const GEOSPreparedGeometry& pg, const GEOSGeometry& g);
bool prepared_intersects(const GEOSPreparedGeometry& pg, const GEOSGeometry& g);

// An STR-tree over boxes with an index per item. Items are added first;
// the first query builds the tree, after which no item may be added.
class StrTree {
 public:
  explicit StrTree(std::size_t node_capacity = 10);
  ~StrTree();
  StrTree(const StrTree&) = delete;
  StrTree& operator=(const StrTree&) = delete;

  void insert(const BBox& box, std::size_t item);
  // Items whose box meets `box` (borders included), in no given order.
  std::vector<std::size_t> query(const BBox& box);
  std::size_t size() const { return count_; }

 private:
  GEOSContextHandle_t ctx_ = nullptr;
  GEOSSTRtree* tree_ = nullptr;
  // Envelope geometries given to the tree, kept alive as long as it is.
  std::vector<GeomPtr> keep_;
  std::size_t count_ = 0;
  bool built_ = false;
};

}  // namespace korvane::geos
