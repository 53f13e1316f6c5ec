#include "core/picking/face_chooser.h"

#include "core/picking/click_faces.h"
#include "core/picking/face_measures.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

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

// The growth of _grow_to_target_u; `taken`, when given, receives the seed
// and every face the region took, in turn.
geos::GeomPtr grow_to_target(const GEOSGeometry& seed, std::span<const GEOSGeometry* const> faces, double target,
                             std::vector<const GEOSGeometry*>* taken);

// The smallest face that contains the point (the first of equal areas).
const GEOSGeometry* smallest_containing(std::span<const GEOSGeometry* const> faces, const GEOSGeometry& pt) {
  const GEOSGeometry* seed = nullptr;
  double seed_area = 0.0;
  for (const GEOSGeometry* f : faces) {
    if (!geos::contains(*f, pt)) continue;
    const double a = geos::area(*f);
    if (!seed || a < seed_area) {
      seed = f;
      seed_area = a;
    }
  }
  return seed;
}

bool strictly_inside(PointF p, const BBox& b) {
  return p.x > b.min_x && p.x < b.max_x && p.y > b.min_y && p.y < b.max_y;
}

// The rings of a polygon face, each closed; empty for anything else.
std::vector<PointList> rings_of(const GEOSGeometry& face) {
  if (geos::type_id(face) != GEOS_POLYGON) return {};
  std::vector<PointList> rings = geos::interior_points(face, false);
  rings.push_back(geos::exterior_points(face, false));
  return rings;
}

// Whether the lines of these boxes may bound a face that holds the point
// or comes within `tol` of it: false when no box comes within tol and a
// ray from the point along an axis meets none of them (the point then lies
// outside every ring of the lines, at more than tol from each).
bool may_hold(const std::vector<BBox>& boxes, PointF p, double tol) {
  bool east = true, west = true, north = true, south = true;
  for (const BBox& b : boxes) {
    if (p.x >= b.min_x - tol && p.x <= b.max_x + tol && p.y >= b.min_y - tol && p.y <= b.max_y + tol) return true;
    if (p.y >= b.min_y && p.y <= b.max_y) {
      if (b.max_x > p.x) east = false;
      if (b.min_x < p.x) west = false;
    }
    if (p.x >= b.min_x && p.x <= b.max_x) {
      if (b.max_y > p.y) north = false;
      if (b.min_y < p.y) south = false;
    }
  }
  return !(east || west || north || south);
}

using EdgeKey = std::pair<PointF, PointF>;

EdgeKey edge_key(PointF a, PointF b) {
  const bool in_order = a.x < b.x || (a.x == b.x && a.y < b.y);
  return in_order ? EdgeKey{a, b} : EdgeKey{b, a};
}

struct EdgeKeyLess {
  bool operator()(const EdgeKey& p, const EdgeKey& q) const {
    auto t = [](const EdgeKey& k) { return std::tuple(k.first.x, k.first.y, k.second.x, k.second.y); };
    return t(p) < t(q);
  }
};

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
  return grow_to_target(seed, faces, target, nullptr);
}

namespace {

geos::GeomPtr grow_to_target(const GEOSGeometry& seed, std::span<const GEOSGeometry* const> faces, double target,
                             std::vector<const GEOSGeometry*>* taken) {
  if (taken) taken->assign(1, &seed);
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
      if (taken) taken->push_back(f.g);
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

}  // namespace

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

std::optional<geos::GeomPtr> FaceChooser::_grown_near_click(double target) const {
  // The lines that reach into a box W around the click, in their order,
  // give every face of all the lines whose vertices lie strictly inside W:
  // a node inside W meets only lines that reach into W, so such a face has
  // the same edges, the same rings and the same place among the others as
  // it has among the faces of all the lines. The growth from the face at
  // the click is that of all the faces when the seed and every face taken
  // are such faces and every edge of them is shared with another such face:
  // then no face beyond W could have been taken either (it would share an
  // edge with the region). Otherwise the box is doubled while it takes in
  // at most half the lines.
  if (!(target > 0.0) || all_lines_.size() < 3) return std::nullopt;
  try {
    BBox extent = line_boxes_.front();
    for (const BBox& b : line_boxes_) extent = box_union(extent, b);
    const geos::GeomPtr pt = geos::make_point(ctx_.click);
    for (double r = 3.0 * std::sqrt(1.8 * target);; r *= 2.0) {
      const BBox w{ctx_.click.x - r, ctx_.click.y - r, ctx_.click.x + r, ctx_.click.y + r};
      if (w.min_x <= extent.min_x && w.min_y <= extent.min_y && w.max_x >= extent.max_x && w.max_y >= extent.max_y)
        return std::nullopt;
      std::vector<const GEOSGeometry*> near;
      for (std::size_t i = 0; i < all_lines_.size(); ++i) {
        if (boxes_touch(line_boxes_[i], w, 0.0)) near.push_back(all_lines_[i].get());
      }
      // Most of the line work reaches into the box: all the faces cost little more.
      if (2 * near.size() > all_lines_.size()) return std::nullopt;
      if (near.size() < 3) continue;
      const std::vector<geos::GeomPtr> owned = faces_of_lines(near);
      const std::vector<const GEOSGeometry*> faces = borrowed(owned);
      const GEOSGeometry* seed = smallest_containing(faces, *pt);
      if (!seed) continue;

      std::vector<std::vector<PointList>> rings(faces.size());
      std::vector<char> whole(faces.size(), 0);
      std::map<const GEOSGeometry*, std::size_t> index;
      for (std::size_t i = 0; i < faces.size(); ++i) {
        index[faces[i]] = i;
        rings[i] = rings_of(*faces[i]);
        whole[i] = !rings[i].empty();
        for (const PointList& ring : rings[i]) {
          for (const PointF& p : ring) whole[i] = whole[i] && strictly_inside(p, w);
        }
      }
      if (!whole[index.at(seed)]) continue;
      std::vector<const GEOSGeometry*> taken;
      geos::GeomPtr grown = grow_to_target(*seed, faces, target, &taken);

      // Every edge of the faces taken, with the face it was first seen on
      // and whether another face inside the box has it too.
      bool vouched = true;
      std::map<EdgeKey, std::pair<std::size_t, bool>, EdgeKeyLess> edges;
      for (const GEOSGeometry* f : taken) {
        const std::size_t i = index.at(f);
        vouched = vouched && whole[i];
        for (const PointList& ring : rings[i]) {
          for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
            if (!(ring[k] == ring[k + 1])) edges.try_emplace(edge_key(ring[k], ring[k + 1]), i, false);
          }
        }
      }
      for (std::size_t j = 0; vouched && j < faces.size(); ++j) {
        if (!whole[j]) continue;
        for (const PointList& ring : rings[j]) {
          for (std::size_t k = 0; k + 1 < ring.size(); ++k) {
            const auto it = edges.find(edge_key(ring[k], ring[k + 1]));
            if (it != edges.end() && it->second.first != j) it->second.second = true;
          }
        }
      }
      for (const auto& [key, seen] : edges) vouched = vouched && seen.second;
      if (vouched) return grown;
    }
  } catch (const geos::GeosError&) {
  }
  return std::nullopt;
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
  grew_near_ = false;
  all_lines_.clear();
  line_boxes_.clear();
  layers_.clear();
  layer_boxes_.clear();
  all_faces_.reset();
  std::map<std::string, std::size_t> layer_pos;
  for (std::size_t i : order) {
    const LayeredSegment& s = segments[i];
    if (s.a == s.b) continue;
    const PointF pts[] = {s.a, s.b};
    all_lines_.push_back(geos::make_linestring(pts));
    line_boxes_.push_back(
        {std::min(s.a.x, s.b.x), std::min(s.a.y, s.b.y), std::max(s.a.x, s.b.x), std::max(s.a.y, s.b.y)});
    auto [it, fresh] = layer_pos.emplace(s.layer, layers_.size());
    if (fresh) layers_.push_back({s.layer, {}});
    layers_[it->second].second.push_back(all_lines_.back().get());
    if (fresh) layer_boxes_.emplace_back();
    layer_boxes_[it->second].push_back(line_boxes_.back());
    if (all_lines_.size() > CHOOSER_MAX_LINES) break;
  }

  // Per-layer figures (grown), else the all-layer seed. A layer whose
  // lines leave the click open to one side and keep off it has no face at
  // the click.
  std::vector<geos::GeomPtr> cands;
  bool any_grown = false;
  for (std::size_t li = 0; li < layers_.size(); ++li) {
    const std::vector<const GEOSGeometry*>& lines = layers_[li].second;
    if (lines.size() < 3 || !may_hold(layer_boxes_[li], ctx_.click, ctx_.tol)) continue;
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
        std::optional<geos::GeomPtr> grown;
        if (grow_near_click && !all_faces_) grown = _grown_near_click(t);
        grew_near_ = grown.has_value();
        if (!grown) {
          const std::vector<const GEOSGeometry*> all = borrowed(_get_all_faces());
          const geos::GeomPtr pt = geos::make_point(ctx_.click);
          const GEOSGeometry* seed = smallest_containing(all, *pt);
          grown = seed ? _grow_to_target_u(*seed, all, t) : nullptr;
        }
        if (*grown && strictly_within(area_or_zero(grown->get()), lo, hi)) return std::move(*grown);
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
