/*
 * Splits a face that is too large for the known room sizes along the axis-parallel lines around
 * it, and returns the part at the click or null. _subdivide_oversized_face checks the face against
 * the sizes, clips the segments to the face's box and groups them by layer. pick_among polygonizes
 * such a group together with the face's outline and picks the hit whose area has the smallest log
 * distance to the sizes. Layers are tried one by one first; all the lines together are tried only
 * when no single layer gives a part.
 */
#include "core/picking/oversized_subdivision.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/click_faces.h"
#include "core/picking/click_sizes.h"
#include "core/picking/local_composition.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace korvane {

namespace {

struct Pick {
  geos::GeomPtr face;
  double d = 0.0;
};

// Among the faces of the pieces and the outline: the hit below the limit
// with the smallest log distance at most `near`.
std::optional<Pick> pick_among(const std::vector<geos::GeomPtr>& pieces, const GEOSGeometry& ring, PointF click,
                               double tol, double limit, const std::vector<double>& sizes, double near) {
  std::vector<const GEOSGeometry*> input;
  for (const geos::GeomPtr& p : pieces) input.push_back(p.get());
  input.push_back(&ring);
  std::vector<geos::GeomPtr> faces;
  try {
    const geos::GeomPtr u = geos::union_of(input);
    const GEOSGeometry* in[] = {u.get()};
    for (geos::GeomPtr& f : geos::polygonize(in)) {
      if (geos::area(*f) > CLICK_MIN_FACE_AREA) faces.push_back(std::move(f));
    }
  } catch (const geos::GeosError&) {
    return std::nullopt;
  }
  const geos::GeomPtr pt = geos::make_point(click);
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (geos::contains(*faces[i], *pt)) hits.push_back(i);
  }
  // A point on an outline is not contained, so a click on the line between two parts finds its
  // hits by distance instead.
  if (hits.empty()) {
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (geos::distance(*faces[i], *pt) <= tol) hits.push_back(i);
    }
  }
  std::optional<std::size_t> best;
  double best_d = 0.0;
  for (std::size_t i : hits) {
    const double a = geos::area(*faces[i]);
    if (!(a < limit)) continue;
    const double d = log_distance(a, sizes);
    if (!(d <= near)) continue;
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  if (!best) return std::nullopt;
  return Pick{std::move(faces[*best]), best_d};
}

}  // namespace

geos::GeomPtr _subdivide_oversized_face(const CanvasModel& canvas, const GEOSGeometry& face,
                                        const EntityList& candidates, PointF click,
                                        std::optional<std::vector<double>> sizes_in, const SubdivisionParams& p) {
  if (!geos::available()) return nullptr;
  try {
    std::vector<double> sizes = sizes_in ? *sizes_in : _session_size_set(canvas);
    std::erase_if(sizes, [](double s) { return !(s > 0.0); });
    if (sizes.empty() || geos::is_empty(face)) return nullptr;
    const double face_area = geos::area(face);
    if (!(face_area > 1.0)) return nullptr;
    // A face already close enough to a known size is not oversized and stays whole.
    if (log_distance(face_area, sizes) <= p.far) return nullptr;
    const std::vector<LayeredSegment> segs = _axis_segments(candidates);
    if (segs.empty()) return nullptr;

    std::vector<double> sorted = sizes;
    std::sort(sorted.begin(), sorted.end());
    // The upper median for an even count: {10, 20, 30, 40} gives 30.
    const double ref = sorted[sorted.size() / 2];
    // Half a percent of the side of a square with the median area: 10,000 gives a side of 100 and
    // t = 0.5.
    const double t = std::max(0.005 * std::sqrt(ref), 1e-6);
    // A part must be below two thirds of the face, so the undivided face does not qualify: 9,000
    // gives a limit of 6,000.
    const double limit = face_area / 1.5;
    const double tol = 3.0 / std::max(canvas._scale, 1e-9);
    const BBox fb = geos::envelope(face);
    const PointF clip_lo{fb.min_x - t, fb.min_y - t}, clip_hi{fb.max_x + t, fb.max_y + t};
    const PointF clip_ring[] = {clip_lo, {clip_hi.x, clip_lo.y}, clip_hi, {clip_lo.x, clip_hi.y}};
    const geos::GeomPtr clip = geos::make_polygon(clip_ring);

    std::vector<geos::GeomPtr> all;
    std::vector<std::pair<std::string, std::vector<geos::GeomPtr>>> layers;
    std::map<std::string, std::size_t> pos;
    std::size_t count = 0;
    for (const LayeredSegment& s : segs) {
      if (std::max(s.a.x, s.b.x) < clip_lo.x || std::min(s.a.x, s.b.x) > clip_hi.x ||
          std::max(s.a.y, s.b.y) < clip_lo.y || std::min(s.a.y, s.b.y) > clip_hi.y)
        continue;
      const double dx = s.b.x - s.a.x, dy = s.b.y - s.a.y;
      const double len = std::hypot(dx, dy);
      if (len < 1e-9) continue;
      // Each end is lengthened by t so that a line stopping just short of a wall crosses it and
      // closes a part; with t = 0.5 a gap of 0.4 is closed. The overshoot is a loose end that
      // polygonizing leaves out.
      const double ux = dx / len * t, uy = dy / len * t;
      const PointF ext[] = {{s.a.x - ux, s.a.y - uy}, {s.b.x + ux, s.b.y + uy}};
      geos::GeomPtr clipped;
      try {
        clipped = geos::intersection(*geos::make_linestring(ext), *clip);
      } catch (const geos::GeosError&) {
        continue;
      }
      std::vector<const GEOSGeometry*> got;
      const int type = geos::type_id(*clipped);
      if (type == GEOS_LINESTRING) {
        if (!geos::is_empty(*clipped)) got.push_back(clipped.get());
      } else if (type == GEOS_MULTILINESTRING) {
        for (const GEOSGeometry* part : geos::parts(*clipped)) got.push_back(part);
      }
      auto [it, fresh] = pos.emplace(s.layer, layers.size());
      if (fresh) layers.emplace_back(s.layer, std::vector<geos::GeomPtr>{});
      for (const GEOSGeometry* g : got) {
        // clipped is freed at the end of this pass and both lists own their geometry, hence two
        // copies.
        all.push_back(geos::clone(*g));
        layers[it->second].second.push_back(geos::clone(*g));
        // Too many pieces end the whole attempt rather than divide the face by part of its lines.
        if (++count > p.max_segs) return nullptr;
      }
    }
    if (all.size() < 2) return nullptr;

    const PointList outline = geos::exterior_points(face, false);
    const geos::GeomPtr ring = geos::make_linestring(outline);
    std::optional<Pick> best;
    // On equal distances the layer met first in segs wins.
    for (const auto& [layer, pieces] : layers) {
      if (pieces.size() < 3) continue;
      std::optional<Pick> r = pick_among(pieces, *ring, click, tol, limit, sizes, p.near);
      if (r && (!best || r->d < best->d)) best = std::move(r);
    }
    if (!best) best = pick_among(all, *ring, click, tol, limit, sizes, p.near);
    if (!best) return nullptr;
    return std::move(best->face);
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace korvane
