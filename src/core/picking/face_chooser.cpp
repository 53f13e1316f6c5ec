#include "core/picking/face_chooser.h"

#include "core/picking/click_faces.h"
#include "core/picking/face_measures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace korvane {

namespace {

struct PoolFace {
  const GEOSGeometry* g;
  double area;
  BBox box;
};

std::vector<PoolFace> pool_of(std::span<const GEOSGeometry* const> faces, const GEOSGeometry* skip,
                              double max_area) {
  std::vector<PoolFace> pool;
  for (const GEOSGeometry* f : faces) {
    if (f == skip) continue;
    const double a = geos::area(*f);
    if (a > max_area) continue;
    pool.push_back({f, a, geos::envelope(*f)});
  }
  return pool;
}

double target_distance(double a, double t) { return std::fabs(std::log(a + 1.0) - std::log(t + 1.0)); }

bool strictly_within(double a, double lo, double hi) { return a > lo && a < hi; }

}  // namespace

double profile_target(std::vector<double> profile) {
  if (profile.empty()) return 0.0;
  std::sort(profile.begin(), profile.end());
  return profile[profile.size() / 2];
}

bool profile_consistent(std::span<const double> profile, double target) {
  std::size_t inside = 0;
  for (double a : profile) {
    if (strictly_within(a, 0.5 * target, 2.0 * target)) ++inside;
  }
  return static_cast<double>(inside) >= std::max(2.0, 0.6 * static_cast<double>(profile.size()));
}

geos::GeomPtr _grow_to_target_u(const GEOSGeometry& seed, std::span<const GEOSGeometry* const> faces,
                                double target) {
  std::vector<PoolFace> pool;
  try {
    pool = pool_of(faces, &seed, 1.6 * target);
  } catch (const geos::GeosError&) {
    return geos::clone(seed);
  }
  geos::GeomPtr region = geos::clone(seed);
  double region_area = geos::area(seed);
  BBox box = geos::envelope(seed);
  geos::GeomPtr best = geos::clone(seed);
  double best_d = target_distance(region_area, target);
  bool merged = true;
  for (int pass = 0; pass < 120 && merged && region_area < 1.5 * target; ++pass) {
    merged = false;
    for (std::size_t i = 0; i < pool.size();) {
      const PoolFace& f = pool[i];
      if (region_area + f.area > 1.8 * target || !boxes_touch(box, f.box)) {
        ++i;
        continue;
      }
      double shared = 0.0;
      try {
        shared = shared_edge_length(*region, *f.g);
      } catch (const geos::GeosError&) {
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      if (shared <= 1e-9) {
        ++i;
        continue;
      }
      const GEOSGeometry* two[] = {region.get(), f.g};
      geos::GeomPtr joined;
      try {
        joined = geos::union_of(two);
      } catch (const geos::GeosError&) {
        pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
        continue;
      }
      box = box_union(box, f.box);
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
      region = std::move(joined);
      region_area = geos::area(*region);
      merged = true;
      const double d = target_distance(region_area, target);
      if (d < best_d) {
        best_d = d;
        best = geos::clone(*region);
      }
      if (region_area >= 0.95 * target) break;  // the next pass starts from the pool's beginning
    }
  }
  return best;
}

FaceChooser::FaceChooser(const ClickContext& ctx, std::string wall_stop_mode, WallStopCall wall_stop)
    : ctx_(ctx), mode_(std::move(wall_stop_mode)), wall_stop_(std::move(wall_stop)) {}

std::pair<geos::GeomPtr, bool> FaceChooser::_figure_at(std::span<const GEOSGeometry* const> lines, bool grow,
                                                       const std::vector<geos::GeomPtr>* faces) const {
  if (lines.size() < 3) return {nullptr, false};
  std::vector<geos::GeomPtr> own;
  if (!faces) {
    own = faces_of_lines(lines);
    faces = &own;
  }
  if (faces->empty()) return {nullptr, false};
  const std::vector<const GEOSGeometry*> view = borrowed(*faces);
  const std::optional<std::size_t> seed_i = seed_index(view, ctx_.click, ctx_.tol);
  if (!seed_i) return {nullptr, false};
  const GEOSGeometry* seed = view[*seed_i];
  const double seed_area = geos::area(*seed);
  if (!grow || seed_area >= ctx_.grow_threshold) return {geos::clone(*seed), false};

  geos::GeomPtr region = geos::clone(*seed);
  double region_area = seed_area;
  BBox box = geos::envelope(*seed);
  std::vector<PoolFace> pool = pool_of(view, seed, std::numeric_limits<double>::infinity());
  bool merged = true;
  for (int pass = 0; pass < 300 && merged; ++pass) {
    merged = false;
    const double cap = 2.0 * region_area;
    for (std::size_t i = 0; i < pool.size();) {
      const PoolFace& f = pool[i];
      if (f.area > cap || !boxes_touch(box, f.box)) {
        ++i;
        continue;
      }
      try {
        if (shared_edge_length(*region, *f.g) <= 1e-9) {
          ++i;
          continue;
        }
        const GEOSGeometry* two[] = {region.get(), f.g};
        geos::GeomPtr joined = geos::union_of(two);
        region = std::move(joined);
        region_area = geos::area(*region);
        box = box_union(box, f.box);
        merged = true;
      } catch (const geos::GeosError&) {
      }
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (region_area > 10.0 * seed_area) break;
  }
  return {std::move(region), true};
}

const std::vector<geos::GeomPtr>& FaceChooser::_get_all_faces() {
  if (!all_faces_) {
    all_faces_.emplace();
    if (all_lines_.size() >= 3) *all_faces_ = faces_of_lines(borrowed(all_lines_));
  }
  return *all_faces_;
}

geos::GeomPtr FaceChooser::_smallest_face(const std::vector<LayeredSegment>& segments,
                                          std::optional<WallStopRecord>& last_wall_stop) {
  // Gather the line strings, nearest first when there are many.
  std::vector<std::size_t> order(segments.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  if (segments.size() > CHOOSER_MAX_LINES) {
    std::vector<double> d2(segments.size());
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const double mx = (segments[i].a.x + segments[i].b.x) / 2.0 - ctx_.click.x;
      const double my = (segments[i].a.y + segments[i].b.y) / 2.0 - ctx_.click.y;
      d2[i] = mx * mx + my * my;
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return d2[a] < d2[b]; });
  }
  all_lines_.clear();
  layers_.clear();
  all_faces_.reset();
  std::map<std::string, std::size_t> layer_pos;
  for (std::size_t i : order) {
    const LayeredSegment& s = segments[i];
    if (s.a == s.b) continue;
    const PointF pts[] = {s.a, s.b};
    all_lines_.push_back(geos::make_linestring(pts));
    auto [it, fresh] = layer_pos.emplace(s.layer, layers_.size());
    if (fresh) layers_.push_back({s.layer, {}});
    layers_[it->second].second.push_back(all_lines_.back().get());
    if (all_lines_.size() > CHOOSER_MAX_LINES) break;
  }

  // Per-layer figures (grown), else the all-layer seed.
  std::vector<geos::GeomPtr> cands;
  bool any_grown = false;
  for (const auto& [layer, lines] : layers_) {
    if (lines.size() < 3) continue;
    auto [fig, grown] = _figure_at(lines, true);
    if (fig && grown) {
      cands.push_back(std::move(fig));
      any_grown = true;
    }
  }
  const bool have_layer_figures = !cands.empty();
  if (!have_layer_figures) {
    const std::vector<const GEOSGeometry*> view = borrowed(all_lines_);
    auto [seed, grown] = _figure_at(view, false, &_get_all_faces());
    if (seed) cands.push_back(std::move(seed));
  }

  if (!mode_.empty() && wall_stop_) {
    WallStopResult ws;
    try {
      ws = wall_stop_(borrowed(_get_all_faces()));
    } catch (const std::exception&) {
      ws.region.reset();
      ws.record = WallStopRecord{};
      ws.record.why = "error";
    }
    ws.record.grown = any_grown;
    last_wall_stop = ws.record;
    if (ws.region && (mode_ == "G0" || (mode_ == "G1" && !have_layer_figures))) {
      last_wall_stop->used = true;
      return std::move(ws.region);
    }
  }
  if (cands.empty()) return nullptr;

  std::vector<double> areas;
  for (const geos::GeomPtr& c : cands) areas.push_back(area_or_zero(c.get()));
  std::size_t smallest = 0;
  for (std::size_t i = 1; i < cands.size(); ++i) {
    if (areas[i] < areas[smallest]) smallest = i;
  }

  if (ctx_.profile.size() >= 2) {
    const double t = profile_target(ctx_.profile);
    if (t > 0.0 && profile_consistent(ctx_.profile, t)) {
      const double lo = 0.5 * t, hi = 2.0 * t;
      if (strictly_within(areas[smallest], lo, hi)) return std::move(cands[smallest]);
      std::optional<std::size_t> nearest;
      for (std::size_t i = 0; i < cands.size(); ++i) {
        if (!strictly_within(areas[i], lo, hi)) continue;
        if (!nearest || std::fabs(areas[i] - t) < std::fabs(areas[*nearest] - t)) nearest = i;
      }
      if (nearest) return std::move(cands[*nearest]);
      try {
        const std::vector<const GEOSGeometry*> all = borrowed(_get_all_faces());
        const geos::GeomPtr pt = geos::make_point(ctx_.click);
        const GEOSGeometry* seed = nullptr;
        double seed_area = 0.0;
        for (const GEOSGeometry* f : all) {
          if (!geos::contains(*f, *pt)) continue;
          const double a = geos::area(*f);
          if (!seed || a < seed_area) {
            seed = f;
            seed_area = a;
          }
        }
        if (seed) {
          geos::GeomPtr grown = _grow_to_target_u(*seed, all, t);
          if (strictly_within(area_or_zero(grown.get()), lo, hi)) return grown;
        }
      } catch (const geos::GeosError&) {
      }
      if (areas[smallest] > hi) {
        try {
          geos::GeomPtr bridged = _bridged_face_at(segments, ctx_.click, ctx_.box_area, std::pair{lo, hi}, ctx_.tol);
          if (bridged) return bridged;
        } catch (const geos::GeosError&) {
        }
      }
    }
  }
  return std::move(cands[smallest]);
}

}  // namespace korvane
