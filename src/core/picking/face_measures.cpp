/*
 * Turns GEOS polygons into plain numbers, indices and filled outlines. The free functions keep no
 * state. FaceAdjacency works lazily instead: its constructor only fills a box tree, and a request
 * for neighbours queries that tree, breaks the candidate faces into ring edges, sums the overlaps
 * and stores both the list and the lengths. Looking up a shared length reads what those requests
 * left behind and computes nothing. The caches are filled without a lock, so one object must not
 * serve several threads at once.
 */
#include "core/picking/face_measures.h"

#include <algorithm>
#include <cmath>
#include <geos_c.h>

namespace korvane {

namespace {

constexpr double kMinSharedLength = 1e-6;

struct Edge {
  PointF a, b;
  BBox box;
};

// Length along which two edges lie on one another: both ends of one within
// a relative 1e-9 of the other's line, the overlap of their spans.
double overlap_length(const Edge& p, const Edge& q) {
  const double eps = 1e-9;
  // Cheap rejection before the square root and projections, as neighbours() compares every edge of
  // one face with every edge of the other.
  if (p.box.max_x < q.box.min_x - eps || q.box.max_x < p.box.min_x - eps || p.box.max_y < q.box.min_y - eps ||
      q.box.max_y < p.box.min_y - eps) {
    return 0.0;
  }
  const double dx = p.b.x - p.a.x, dy = p.b.y - p.a.y;
  const double len = std::hypot(dx, dy);
  // The negated test also catches NaN, and it protects the division below.
  if (!(len > 0.0)) return 0.0;
  const double ux = dx / len, uy = dy / len;
  const double scale = 1.0 + std::max({std::fabs(p.a.x), std::fabs(p.a.y), std::fabs(p.b.x), std::fabs(p.b.y)});
  auto off_line = [&](PointF r) { return std::fabs(ux * (r.y - p.a.y) - uy * (r.x - p.a.x)); };
  // The tolerance grows with the coordinates of p: near 1,000,000 it is about 0.001 units, since
  // rounding there is coarser than near the origin.
  if (off_line(q.a) > eps * scale || off_line(q.b) > eps * scale) return 0.0;
  // Positions of q's ends along p, in either order, as neighbouring rings may run along a common
  // edge in opposite directions. With p from 0 to 10 and q from 14 to 4, the overlap is min(10,
  // 14) - max(0, 4) = 6; disjoint spans come out negative and become 0.
  const double t1 = ux * (q.a.x - p.a.x) + uy * (q.a.y - p.a.y);
  const double t2 = ux * (q.b.x - p.a.x) + uy * (q.b.y - p.a.y);
  return std::max(0.0, std::min(len, std::max(t1, t2)) - std::max(0.0, std::min(t1, t2)));
}

}  // namespace

// The ring edges of one face; `plain` is false for anything but a polygon.
struct FaceAdjacency::Edges {
  bool plain = false;
  std::vector<Edge> edges;
};

// Fills the slot on first use. The slot exists before the work starts, so a failure is remembered
// too and not retried. References stay valid while other faces are added, because map nodes do not
// move; neighbours() holds two at once.
const FaceAdjacency::Edges& FaceAdjacency::edges_of(std::size_t i) {
  auto& slot = edges_[i];
  if (slot) return *slot;
  slot = std::make_shared<Edges>();
  try {
    if (geos::type_id(*faces_[i]) != GEOS_POLYGON) return *slot;
    std::vector<PointList> rings = geos::interior_points(*faces_[i], false);
    rings.push_back(geos::exterior_points(*faces_[i], false));
    for (const PointList& ring : rings) {
      // Written as k + 1 < size() because size() - 1 would wrap around for an empty ring.
      for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
        const PointF a = ring[k], b = ring[k + 1];
        slot->edges.push_back(
            {a, b, BBox{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)}});
      }
    }
    // Set last, so a face whose rings were read only in part never counts as plain.
    slot->plain = true;
  } catch (const geos::GeosError&) {
    slot->plain = false;
    slot->edges.clear();
  }
  return *slot;
}

// A 2 × 100 strip has area 200 and boundary 204, giving 400 / 204, about 1.96.
double face_thickness(const GEOSGeometry& face) {
  try {
    const double a = geos::area(face);
    const double perimeter = std::max(geos::length(face), 1e-9);
    return 2.0 * a / perimeter;
  } catch (const geos::GeosError&) {
    return 0.0;
  }
}

// An L made of a 10 × 10 square less a 5 × 5 corner gives 0.75. The box is axis-aligned, so a
// square turned by 45 degrees gives only 0.5.
double rect_fill(const GEOSGeometry& region) {
  try {
    const BBox b = geos::envelope(region);
    const double box = (b.max_x - b.min_x) * (b.max_y - b.min_y);
    if (!(box > 0.0)) return 0.0;
    return geos::area(region) / box;
  } catch (const geos::GeosError&) {
    return 0.0;
  }
}

std::optional<std::size_t> seed_index(std::span<const GEOSGeometry* const> faces, PointF click, double tol) {
  geos::GeomPtr pt;
  try {
    pt = geos::make_point(click);
  } catch (const geos::GeosError&) {
    return std::nullopt;
  }
  std::optional<std::size_t> best;
  double best_area = 0.0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    try {
      if (!geos::contains(*faces[i], *pt)) continue;
      const double a = geos::area(*faces[i]);
      if (!best || a < best_area) {
        best = i;
        best_area = a;
      }
    } catch (const geos::GeosError&) {
    }
  }
  // GEOS does not count a point on the boundary as contained, so a click exactly on a line reaches
  // the second pass. That pass still prefers the smallest area, not the nearest face: with tol 5,
  // an area of 100 at distance 4 beats 400 at distance 1.
  if (best || !(tol > 0.0)) return best;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    try {
      if (geos::distance(*faces[i], *pt) > tol) continue;
      const double a = geos::area(*faces[i]);
      if (!best || a < best_area) {
        best = i;
        best_area = a;
      }
    } catch (const geos::GeosError&) {
    }
  }
  return best;
}

FaceAdjacency::FaceAdjacency(std::span<const GEOSGeometry* const> faces) : faces_(faces.begin(), faces.end()) {
  if (faces_.empty()) return;
  tree_ = std::make_unique<geos::StrTree>();
  for (std::size_t i = 0; i < faces_.size(); ++i) {
    try {
      tree_->insert(geos::envelope(*faces_[i]), i);
    } catch (const geos::GeosError&) {
      // An empty face has no box and cannot be anyone's neighbour.
    }
  }
}

FaceAdjacency::~FaceAdjacency() = default;

// The returned reference stays valid for the life of the object. An index out of range gives an
// empty list, and a pair whose measuring fails is left out for good, since the list is cached
// either way.
const std::vector<std::size_t>& FaceAdjacency::neighbours(std::size_t i) {
  if (auto it = cache_.find(i); it != cache_.end()) return it->second;
  std::vector<std::size_t> out;
  std::vector<std::size_t> candidates;
  if (tree_ && i < faces_.size()) {
    try {
      candidates = tree_->query(geos::envelope(*faces_[i]));
    } catch (const geos::GeosError&) {
      candidates.clear();
    }
  }
  for (std::size_t j : candidates) {
    if (j == i) continue;
    try {
      const Edges& ei = edges_of(i);
      const Edges& ej = edges_of(j);
      double len = 0.0;
      if (ei.plain && ej.plain) {
        for (const Edge& p : ei.edges) {
          // Summing over all pairs handles a side that is split differently in the two faces: one
          // edge of 10 against two of 5 gives 5 + 5.
          for (const Edge& q : ej.edges) len += overlap_length(p, q);
        }
      } else {
        len = geos::length(*geos::intersection(*faces_[i], *faces_[j]));
      }
      if (len > kMinSharedLength) {
        out.push_back(j);
        // Stored only in the order asked, which is why shared_length() tries both orders.
        shared_[{i, j}] = len;
      }
    } catch (const geos::GeosError&) {
    }
  }
  return cache_.emplace(i, std::move(out)).first->second;
}

double FaceAdjacency::shared_length(std::size_t i, std::size_t j) const {
  if (auto it = shared_.find({i, j}); it != shared_.end()) return it->second;
  if (auto it = shared_.find({j, i}); it != shared_.end()) return it->second;
  return 0.0;
}

// The outer ring is rebuilt as a polygon without holes, so a click inside a hole counts, and so
// does one on the solid part of the face.
bool _encloses(const GEOSGeometry& face, PointF click) {
  try {
    if (geos::type_id(face) != GEOS_POLYGON || geos::interior_points(face).empty()) return false;
    geos::GeomPtr outer = geos::make_polygon(geos::exterior_points(face));
    return geos::contains(*outer, *geos::make_point(click));
  } catch (const geos::GeosError&) {
    return false;
  }
}

geos::GeomPtr fill_holes(const GEOSGeometry* region, std::optional<PointF> click) {
  if (region == nullptr) return nullptr;
  try {
    if (geos::is_empty(*region)) return nullptr;
    const GEOSGeometry* poly = region;
    const int type = geos::type_id(*region);
    if (type == GEOS_MULTIPOLYGON || type == GEOS_GEOMETRYCOLLECTION) {
      const std::vector<const GEOSGeometry*> ps = geos::parts(*region);
      poly = nullptr;
      if (click) {
        geos::GeomPtr pt = geos::make_point(*click);
        for (const GEOSGeometry* p : ps) {
          if (geos::contains(*p, *pt)) {
            poly = p;
            break;
          }
        }
      }
      if (poly == nullptr) {
        // Starting below zero lets a part without area still be chosen; the strict comparison
        // keeps the first of equal areas.
        double best = -1.0;
        for (const GEOSGeometry* p : ps) {
          const double a = geos::area(*p);
          if (a > best) {
            best = a;
            poly = p;
          }
        }
      }
      if (poly == nullptr) return nullptr;
    }
    // Checked again because a part picked from a collection may be a line or a point.
    if (geos::type_id(*poly) != GEOS_POLYGON) return nullptr;
    return geos::make_polygon(geos::exterior_points(*poly));
  } catch (const geos::GeosError&) {
    return nullptr;
  }
}

}  // namespace korvane
