#include "core/picking/face_measures.h"

#include <algorithm>
#include <geos_c.h>

namespace korvane {

namespace {

constexpr double kMinSharedLength = 1e-6;

}  // namespace

double face_thickness(const GEOSGeometry& face) {
  try {
    const double a = geos::area(face);
    const double perimeter = std::max(geos::length(face), 1e-9);
    return 2.0 * a / perimeter;
  } catch (const geos::GeosError&) {
    return 0.0;
  }
}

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
      geos::GeomPtr common = geos::intersection(*faces_[i], *faces_[j]);
      const double len = geos::length(*common);
      if (len > kMinSharedLength) {
        out.push_back(j);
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
    if (geos::type_id(*poly) != GEOS_POLYGON) return nullptr;
    return geos::make_polygon(geos::exterior_points(*poly));
  } catch (const geos::GeosError&) {
    return nullptr;
  }
}

}  // namespace korvane
