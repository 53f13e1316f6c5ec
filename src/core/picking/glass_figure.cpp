/*
 * Turns a click into one polygon by collecting near-axis line work per layer, closing open frames
 * on lines of other layers, and polygonizing each layer on its own. The faces at the click become
 * candidates, and the smallest of them is weighed, together with the union around it, against a
 * sorted set of known areas. That first answer may then be replaced by a grown cell, by another
 * candidate or by a sash frame, each only when it fits the sizes better by a margin. The per-layer
 * faces are left in the composition fields, where the widening to a run of leaves reads them, so
 * the forming has to run first.
 */
#include "core/picking/glass_figure.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/click_context.h"
#include "core/picking/click_faces.h"
#include "core/picking/click_sizes.h"
#include "core/picking/face_chooser.h"
#include "core/picking/face_measures.h"
#include "core/picking/local_composition.h"
#include "core/picking/sash_frame.h"

#include <geos_c.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numbers>
#include <optional>

namespace korvane {

namespace {

// A rectangle needs four sides. The per-layer test counts closing pieces too, so a ∩ of three
// segments plus its sill piece passes, while the tests on `total` count only the segments
// collected from entities.
constexpr std::size_t kLeastLayerSegments = 4;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Folds the direction into 0 to 90 degrees and measures to the nearer axis, so the sign and order
// of the ends do not matter: dx = 1, dy = 10 gives 84.3 degrees, which is 5.7 from the vertical.
// The 1e-9 absorbs rounding at the limit.
bool near_axis(double dx, double dy) {
  const double a = std::atan2(std::fabs(dy), std::fabs(dx)) * 180.0 / std::numbers::pi;
  return std::min(a, 90.0 - a) <= AXIS_TOL_DEG + 1e-9;
}

struct LayerSegments {
  std::string layer;
  std::vector<Segment> segs;
};

// Segments of lines and polylines near the axes, per layer in order of
// first appearance. Arcs, circles and splines take no part; under "sash"
// the closing edge of a closed polyline is not used.
std::vector<LayerSegments> forming_segments(const EntityList& candidates, bool sash, std::size_t& total) {
  std::vector<LayerSegments> layers;
  // Maps a layer name to its place in `layers`; the vector keeps the order of first appearance,
  // which the map, sorted by name, would lose.
  std::map<std::string, std::size_t> pos;
  total = 0;
  for (const EntityPtr& ep : candidates) {
    if (!ep) continue;
    const DrawingEntity& e = *ep;
    // Composed entities give no line work here; the selected ones take part later through their
    // areas.
    if (e.is_composed || e.deleted || e.points.size() < 2) continue;
    std::vector<Segment> got;
    if (e.entity_type == "LINE") {
      got.emplace_back(e.points.front(), e.points.back());
    } else if (e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE") {
      for (std::size_t i = 0; i + 1 < e.points.size(); ++i) got.emplace_back(e.points[i], e.points[i + 1]);
      if (!sash && e.is_closed.value_or(false) && e.points.size() >= 3) got.emplace_back(e.points.back(), e.points.front());
    }
    for (const Segment& s : got) {
      const double dx = s.second.x - s.first.x, dy = s.second.y - s.first.y;
      // A zero-length segment has to go before the axis test, because atan2(0, 0) is 0 and would
      // pass as horizontal.
      if (std::fabs(dx) < 1e-9 && std::fabs(dy) < 1e-9) continue;
      if (!near_axis(dx, dy)) continue;
      auto [it, fresh] = pos.emplace(e.layer, layers.size());
      if (fresh) layers.push_back({e.layer, {}});
      layers[it->second].segs.push_back(s);
      ++total;
    }
    // Tested after a whole entity, so the total can pass the limit by that entity's segments. What
    // was collected is kept and used, which makes the result depend on the order of the
    // candidates.
    if (total > GLASS_MAX_SEGMENTS) break;
  }
  return layers;
}

// Frames drawn open at the foot, as ∩ shapes standing on a sill line of
// another layer, are closed by that line: each layer gets the piece of a
// line of another layer between the outermost free ends of its own work
// that rest on it (and no more of the line, so the facade it bounds stays
// out of the layer).
// Ends meet within `meet` (a hair of the drawing: the inner and outer line
// of a frame stand apart); an end rests on a line within `tol` (the pick
// tolerance).
void close_on_other_layers(std::vector<LayerSegments>& layers, double tol) {
  if (layers.size() < 2 || !(tol > 0.0)) return;
  double x0 = kInf, y0 = kInf, x1 = -kInf, y1 = -kInf;
  for (const LayerSegments& l : layers) {
    for (const Segment& s : l.segs) {
      for (const PointF& p : {s.first, s.second}) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
      }
    }
  }
  // A hundred-thousandth of the drawing's diagonal, held between 1e-9 and `tol`: a diagonal of
  // 10000 with tol 3 gives 0.1. The lower bound matters because `meet` is a divisor below.
  const double meet = std::min(tol, std::max(1e-5 * std::hypot(x1 - x0, y1 - y0), 1e-9));
  // Closing pieces are gathered apart and appended after the loop, so a piece made for one layer
  // cannot serve as a resting line for another and the order of the layers does not change the
  // outcome.
  std::vector<std::vector<Segment>> added(layers.size());
  for (std::size_t li = 0; li < layers.size(); ++li) {
    // Ends of the layer's segments that no other segment of the layer meets.
    std::vector<PointF> ends;
    // Ends go in as pairs, segment k at 2k and 2k + 1, so `j ^ 1` below is the other end of the
    // same segment.
    for (const Segment& s : layers[li].segs) ends.push_back(s.first), ends.push_back(s.second);
    std::map<std::pair<long long, long long>, std::vector<std::size_t>> cells;
    // Cells have the side `meet`, so two ends within that distance lie in the same or in
    // neighbouring cells and the 3 × 3 search below finds each such pair.
    const auto cell_of = [meet](PointF p) {
      return std::pair{static_cast<long long>(std::floor(p.x / meet)), static_cast<long long>(std::floor(p.y / meet))};
    };
    for (std::size_t i = 0; i < ends.size(); ++i) cells[cell_of(ends[i])].push_back(i);
    std::vector<PointF> free_ends;
    for (std::size_t i = 0; i < ends.size(); ++i) {
      bool met = false;
      const auto [cx, cy] = cell_of(ends[i]);
      for (long long dx = -1; dx <= 1 && !met; ++dx) {
        for (long long dy = -1; dy <= 1 && !met; ++dy) {
          const auto it = cells.find({cx + dx, cy + dy});
          if (it == cells.end()) continue;
          for (std::size_t j : it->second) {
            // A segment's own other end does not count as a meeting; otherwise a segment shorter
            // than `meet` would hide both of its free ends.
            if (j != i && (j ^ 1) != i && std::hypot(ends[i].x - ends[j].x, ends[i].y - ends[j].y) <= meet) met = true;
          }
        }
      }
      if (!met) free_ends.push_back(ends[i]);
    }
    // Work that is mostly loose ends is no frame (and would cost too much).
    if (free_ends.size() < 2 || free_ends.size() > 200) continue;
    for (std::size_t mi = 0; mi < layers.size(); ++mi) {
      if (mi == li) continue;
      for (const Segment& t : layers[mi].segs) {
        const double len = std::hypot(t.second.x - t.first.x, t.second.y - t.first.y);
        // Also keeps the division by `len` below away from zero.
        if (!(len > tol)) continue;
        const double ux = (t.second.x - t.first.x) / len, uy = (t.second.y - t.first.y) / len;
        double lo = kInf, hi = -kInf;
        int resting = 0;
        for (const PointF& p : free_ends) {
          if (CanvasModel::_point_to_segment_dist(p.x, p.y, t.first.x, t.first.y, t.second.x, t.second.y) > tol) continue;
          // Position along the line, measured from its first end. An end within `tol` may lie just
          // past the line, so it is clamped: on a line of length 100, -2 becomes 0.
          const double u = std::clamp((p.x - t.first.x) * ux + (p.y - t.first.y) * uy, 0.0, len);
          lo = std::min(lo, u);
          hi = std::max(hi, u);
          ++resting;
        }
        // One piece per line, from the lowest to the highest resting end: ends at 10, 15, 85 and
        // 90 give a piece from 10 to 90. A single end, or ends bunched within `tol`, give none.
        if (resting < 2 || !(hi - lo > tol)) continue;
        added[li].emplace_back(PointF{t.first.x + ux * lo, t.first.y + uy * lo},
                               PointF{t.first.x + ux * hi, t.first.y + uy * hi});
      }
    }
  }
  for (std::size_t li = 0; li < layers.size(); ++li)
    layers[li].segs.insert(layers[li].segs.end(), added[li].begin(), added[li].end());
}

// Faces that contain the point; when none does, those within tol.
std::vector<std::size_t> hits_of(const std::vector<geos::GeomPtr>& faces, const GEOSGeometry& pt, double tol) {
  std::vector<std::size_t> hits;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    try {
      // A point exactly on a boundary is not contained, so such a click is left to the distance
      // pass below. A face on which GEOS fails is skipped and the others still count.
      if (geos::contains(*faces[i], pt)) hits.push_back(i);
    } catch (const geos::GeosError&) {
    }
  }
  if (!hits.empty()) return hits;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    try {
      if (geos::distance(*faces[i], pt) <= tol) hits.push_back(i);
    } catch (const geos::GeosError&) {
    }
  }
  return hits;
}

// `idx` must not be empty. On equal areas the earlier index wins.
std::size_t smallest_of(const std::vector<geos::GeomPtr>& faces, const std::vector<std::size_t>& idx) {
  std::size_t best = idx.front();
  double best_a = area_or_zero(faces[best].get());
  for (std::size_t i : idx) {
    const double a = area_or_zero(faces[i].get());
    if (a < best_a) {
      best = i;
      best_a = a;
    }
  }
  return best;
}

// Holds indices rather than pointers, so it stays good when the face lists are moved into the
// composition fields.
struct Cell {
  std::size_t list;  // index into the recorded face lists
  std::size_t face;
  double area;
};

// Valid and null geometries pass through unchanged. A zero-width buffer rebuilds an invalid ring,
// and the result may be empty or have several parts, so callers have to test it.
geos::GeomPtr repaired(geos::GeomPtr g) {
  if (!g || geos::is_valid(*g)) return g;
  GEOSContextHandle_t ctx = geos::Context::current().handle();
  return geos::own(GEOSBuffer_r(ctx, g.get(), 0.0, 8), "buffer");
}

// Layer borders are dropped, so lines of different layers can bound a face together; closing
// pieces already added are included.
std::vector<Segment> flat(const std::vector<LayerSegments>& layers) {
  std::vector<Segment> out;
  for (const LayerSegments& l : layers) out.insert(out.end(), l.segs.begin(), l.segs.end());
  return out;
}

}  // namespace

geos::GeomPtr _glass_figure_core(const CanvasModel& canvas, ClickCompositionFields& f, ClickServices& svc,
                                 const EntityList& candidates, PointF click) {
  if (!geos::available()) return nullptr;
  // The substitute name is also the key under which the learned sizes are looked up.
  const std::string purpose = canvas._measure_purpose.empty() ? "unspecified" : canvas._measure_purpose;
  const bool sash = purpose == "sash";
  const double scale = std::max(canvas._scale, 1e-9);
  // Three pixels in drawing units: at a scale of 0.5 that is 6 units.
  const double tol = 3.0 / scale;
  const PixelSize dims = canvas._render_dims();

  std::size_t total = 0;
  std::vector<LayerSegments> layers = forming_segments(candidates, sash, total);
  close_on_other_layers(layers, tol);
  const geos::GeomPtr pt = geos::make_point(click);

  std::vector<std::vector<geos::GeomPtr>> lists;
  std::vector<Cell> cands;
  for (const LayerSegments& l : layers) {
    if (l.segs.size() < kLeastLayerSegments) continue;
    std::vector<geos::GeomPtr> faces = faces_of_pairs(l.segs);
    if (faces.empty()) continue;
    std::vector<std::size_t> in;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      try {
        if (geos::contains(*faces[i], *pt)) in.push_back(i);
      } catch (const geos::GeosError&) {
      }
    }
    // Every non-empty face list is recorded, with or without a hit, so a candidate's `list` counts
    // these lists and not the layers.
    lists.push_back(std::move(faces));
    if (!in.empty()) {
      const std::size_t k = smallest_of(lists.back(), in);
      cands.push_back({lists.size() - 1, k, area_or_zero(lists.back()[k].get())});
    }
  }
  // Nearness counts only when no layer has a face containing the click; otherwise a small face
  // beside the click could win over the one around it.
  if (cands.empty()) {
    for (std::size_t li = 0; li < lists.size(); ++li) {
      std::vector<std::size_t> near;
      for (std::size_t i = 0; i < lists[li].size(); ++i) {
        try {
          if (geos::distance(*lists[li][i], *pt) <= tol) near.push_back(i);
        } catch (const geos::GeosError&) {
        }
      }
      if (!near.empty()) {
        const std::size_t k = smallest_of(lists[li], near);
        cands.push_back({li, k, area_or_zero(lists[li][k].get())});
      }
    }
  }
  // All layers together, computed at most once.
  std::optional<std::vector<geos::GeomPtr>> all_faces;
  auto get_all_faces = [&]() -> std::vector<geos::GeomPtr>& {
    if (!all_faces) all_faces = faces_of_pairs(flat(layers));
    return *all_faces;
  };
  if (cands.empty() && total >= kLeastLayerSegments) {
    // The faces are moved out, so the cache is reset at once; a later call then computes them
    // again instead of returning an emptied vector.
    std::vector<geos::GeomPtr> faces = std::move(get_all_faces());
    all_faces.reset();
    std::vector<std::size_t> hits = hits_of(faces, *pt, tol);
    if (hits.empty()) {
      const std::vector<Segment> all = flat(layers);
      // Each step starts again from the unbridged lines, and the first fraction that gives a face
      // at the click ends the search. A GEOS failure only skips its step.
      for (double frac : {0.03, 0.06, 0.1}) {
        try {
          const std::vector<Bridge> bridges = _bridge_gaps(all, frac);
          if (bridges.empty()) continue;
          std::vector<Segment> pieces = all;
          pieces.insert(pieces.end(), bridges.begin(), bridges.end());
          std::vector<geos::GeomPtr> bf = faces_of_pairs(pieces);
          std::vector<std::size_t> h = hits_of(bf, *pt, tol);
          if (!h.empty()) {
            faces = std::move(bf);
            hits = std::move(h);
            break;
          }
        } catch (const geos::GeosError&) {
        }
      }
    }
    if (!hits.empty()) {
      std::vector<double> sel;
      for (const EntityPtr& e : canvas.entities) {
        if (e && e->is_composed && e->selected) sel.push_back(e->area);
      }
      // With two or more selected figures, faces far from their middle area are refused. For areas
      // 2, 4, 10 and 12 the middle is the upper one, 10, so faces from 2 to 30 stay. If none
      // stays, the click gives no figure.
      if (sel.size() >= 2) {
        std::sort(sel.begin(), sel.end());
        const double mid = sel[sel.size() / 2];
        std::erase_if(hits, [&](std::size_t i) {
          const double a = area_or_zero(faces[i].get());
          return !(a >= 0.2 * mid && a <= 3.0 * mid);
        });
      }
    }
    if (!hits.empty()) {
      const std::size_t k = smallest_of(faces, hits);
      const double a = area_or_zero(faces[k].get());
      lists.push_back(std::move(faces));
      cands.push_back({lists.size() - 1, k, a});
    }
  }
  // Stored before the empty return, so the fields describe this click even when nothing was hit.
  // `cell_geom` and `cell_faces` below point into this member, which must stay unchanged until the
  // function returns.
  f._gf_last_layer_faces = std::move(lists);
  const std::vector<std::vector<geos::GeomPtr>>& faces_by_list = f._gf_last_layer_faces;
  if (cands.empty()) return nullptr;

  // Size set: the selection, this drawing's learned sizes, all drawings'.
  std::vector<double> sizes;
  for (const EntityPtr& e : canvas.entities) {
    // Rounding to one decimal lets nearly equal areas fall together in `unique`: 1.23 and 1.18
    // both become 1.2.
    if (e && e->is_composed && e->selected && e->area > 0.0) sizes.push_back(std::nearbyint(e->area * 10.0) / 10.0);
  }
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  bool cold = false;
  if (sizes.empty()) {
    sizes = svc.click_learned_size_set(purpose, click);
    if (sizes.empty()) {
      // Stays true even when the set for all drawings has sizes, which decides the glass case
      // further down.
      cold = true;
      sizes = svc.click_learned_global_set(purpose, click);
    }
  }
  // `largest` and `target` below are read by position, so the order matters whichever source
  // filled the set.
  std::sort(sizes.begin(), sizes.end());

  std::size_t ci = 0;
  for (std::size_t i = 1; i < cands.size(); ++i) {
    if (cands[i].area < cands[ci].area) ci = i;
  }
  const Cell cell = cands[ci];
  const std::vector<geos::GeomPtr>& cell_faces = faces_by_list[cell.list];
  const GEOSGeometry& cell_geom = *cell_faces[cell.face];

  // Unites the faces of the cell's own list and returns the smallest connected part at the click.
  // If the union fails or no part is hit, the cell itself is returned, so the result is a polygon
  // either way.
  auto window = [&]() -> geos::GeomPtr {
    try {
      const std::vector<const GEOSGeometry*> view = borrowed(cell_faces);
      const geos::GeomPtr u = geos::union_of(view);
      const GEOSGeometry* best = nullptr;
      double best_a = 0.0;
      for (const GEOSGeometry* part : geos::parts(*u)) {
        bool hit = geos::contains(*part, *pt) || geos::distance(*part, *pt) <= tol;
        if (!hit) continue;
        const double a = geos::area(*part);
        if (!best || a < best_a) {
          best = part;
          best_a = a;
        }
      }
      if (best) return geos::clone(*best);
    } catch (const geos::GeosError&) {
    }
    return geos::clone(cell_geom);
  };

  // Sizes known only from other drawings do not sway a glass click: the cell is returned without
  // weighing.
  if (cold && purpose == "glass") return geos::clone(cell_geom);
  if (sizes.empty()) return window();

  // A lower value is a better fit; the margins below are differences on this measure.
  auto d = [&](double a) { return log_distance(a, sizes); };
  geos::GeomPtr win = window();
  const double d_cell = d(cell.area);
  const double d_win = d(area_or_zero(win.get()));
  // A tie goes to the cell. `win` may be moved from here, so it must not be read afterwards.
  geos::GeomPtr answer = d_cell <= d_win ? geos::clone(cell_geom) : std::move(win);
  const double base_d = std::min(d_cell, d_win);
  const double base_area = area_or_zero(answer.get());
  const double largest = sizes.back();
  const double target = sizes[sizes.size() / 2];

  bool refined = false;
  // Too small: off the sizes and under a quarter of the largest, so below 1.0 when the largest is
  // 4.0. Growth starts from the cell even if the window won, and has to improve the fit by more
  // than 0.25.
  if (base_d > 0.25 && base_area < 0.25 * largest) {
    try {
      geos::GeomPtr grown = _grow_to_target_u(cell_geom, borrowed(cell_faces), target);
      if (grown && d(area_or_zero(grown.get())) < base_d - 0.25) {
        answer = std::move(grown);
        refined = true;
      }
    } catch (const geos::GeosError&) {
    }
  }
  // Too large: over one and a half times the largest size, so above 6.0 when that is 4.0. Other
  // figures at the click are gathered and the best fitting one is taken only if it gains more than
  // 0.5.
  if (!refined && base_d > 1.0 && base_area > 1.5 * largest) {
    try {
      std::vector<std::pair<double, geos::GeomPtr>> alts;
      for (std::size_t i = 0; i < cands.size(); ++i) {
        if (i == ci) continue;
        const GEOSGeometry& g = *faces_by_list[cands[i].list][cands[i].face];
        alts.emplace_back(d(cands[i].area), geos::clone(g));
      }
      if (total >= kLeastLayerSegments) {
        std::vector<geos::GeomPtr>& all = get_all_faces();
        for (std::size_t i : hits_of(all, *pt, tol)) alts.emplace_back(d(area_or_zero(all[i].get())), geos::clone(*all[i]));
      }
      for (const EntityPtr& ep : candidates) {
        if (!ep) continue;
        const DrawingEntity& e = *ep;
        // The points are read as a ring whatever `is_closed` says, and slanted outlines count too,
        // unlike in the collected segments.
        if (e.deleted || e.is_composed || e.points.size() < 3) continue;
        if (e.entity_type != "LWPOLYLINE" && e.entity_type != "POLYLINE") continue;
        if (e.area == 0.0) continue;
        geos::GeomPtr poly = repaired(geos::make_polygon(e.points));
        if (!poly || geos::is_empty(*poly) || !geos::contains(*poly, *pt)) continue;
        alts.emplace_back(d(geos::area(*poly)), std::move(poly));
      }
      // The stable sort lets ties keep the gathering order: other layers' cells, then faces of all
      // layers together, then polylines.
      std::stable_sort(alts.begin(), alts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      if (!alts.empty() && alts.front().first < base_d - 0.5) answer = std::move(alts.front().second);
    } catch (const geos::GeosError&) {
    }
  }

  if (sash && total >= kLeastLayerSegments && f._sash_frame_candidate_enabled) {
    try {
      SashFrameRecord rec;
      rec.policy = svc.click_sash_frame_policy();
      // Limits the frame to 0.6 of a view shrunk to 90 percent each way. For 1000 × 800 pixels at
      // scale 2 that is 0.6 × 450 × 360 = 97200 square units.
      const double max_area = 0.6 * (0.9 * dims.width / scale) * (0.9 * dims.height / scale);
      const std::vector<const GEOSGeometry*> all = borrowed(get_all_faces());
      geos::GeomPtr cand = canvas_sash_leaf_frame_candidate(canvas, all, click, click.x, click.y, tol, max_area, &rec,
                                                            rec.policy.find("bandseed") != std::string::npos);
      const double a4 = area_or_zero(cand.get());
      if (cand && a4 > 0.0) {
        const double d4 = d(a4);
        const double ar = area_or_zero(answer.get());
        // An answer without area counts as infinitely far, so a candidate with a finite distance
        // can replace it.
        const double dr = ar > 0.0 ? d(ar) : kInf;
        rec.d4 = d4;
        rec.dr = dr;
        rec.area4 = a4;
        rec.area_r = ar;
        bool may = true;
        // Under this policy the candidate may compete only against a doubtful answer: one no
        // thicker than the frame, or one at least 2.5 times the candidate's area. If the thickness
        // test throws, the answer stays.
        if (rec.policy.find("badbase") != std::string::npos) {
          may = false;
          try {
            const bool band = rec.t_frame && *rec.t_frame > 0.0 && answer && face_thickness(*answer) <= *rec.t_frame;
            const bool wide = ar >= 2.5 * a4;
            rec.base_band = band;
            rec.base_wide = wide;
            may = band || wide;
          } catch (const std::exception&) {
            may = false;
          }
        }
        if (may && d4 < dr - _sash_frame_margin(f._sash_frame_margin_value)) {
          answer = std::move(cand);
          rec.used = true;
        }
      }
      // Reached also when there is no candidate or it lost. An exception earlier in the block
      // leaves the previous record in place.
      f._last_sash_frame = std::move(rec);
    } catch (const std::exception&) {
    }
  }
  return answer;
}

geos::GeomPtr _sash_frame_run(const GEOSGeometry& leaf, const std::vector<std::vector<geos::GeomPtr>>& layer_faces,
                              int max_leaves) {
  try {
    const BBox b = geos::envelope(leaf);
    const double w = b.max_x - b.min_x, h = b.max_y - b.min_y;
    if (!(h > 0.0) || !(w > 0.0)) return nullptr;
    // One percent of the leaf's height serves as the slack for all box comparisons here, with a
    // floor for tiny leaves.
    const double t = std::max(0.01 * h, 1e-6);
    // With four leaves the limit is 4.6 leaf widths, so 3680 for a leaf 800 wide; the same factor
    // bounds the area below.
    const double width_limit = w * (max_leaves + 0.6);
    std::vector<const GEOSGeometry*> all;
    for (const auto& list : layer_faces) {
      for (const geos::GeomPtr& g : list) all.push_back(g.get());
    }
    // The frame face that holds the leaf and reaches past it sideways.
    const GEOSGeometry* container = nullptr;
    BBox cbox{};
    double cbox_area = 0.0;
    for (const GEOSGeometry* g : all) {
      const BBox fb = geos::envelope(*g);
      const double fw = fb.max_x - fb.min_x, fh = fb.max_y - fb.min_y;
      if (fw > width_limit || fh < h - t || fh > 1.5 * h) continue;
      if (fb.min_x > b.min_x + t || fb.min_y > b.min_y + t || fb.max_x < b.max_x - t || fb.max_y < b.max_y - t) continue;
      // The face must reach at least half a leaf's width past one side, which rules out the leaf's
      // own surround. Of those that fit, the one with the smallest box is taken.
      if (!(b.min_x - fb.min_x >= 0.5 * w || fb.max_x - b.max_x >= 0.5 * w)) continue;
      const double ba = fw * fh;
      if (!container || ba < cbox_area) {
        container = g;
        cbox = fb;
        cbox_area = ba;
      }
    }
    if (!container) return nullptr;
    struct Item {
      const GEOSGeometry* g;
      BBox box;
    };
    std::vector<Item> pool;
    for (const GEOSGeometry* g : all) {
      const BBox fb = geos::envelope(*g);
      // Neighbours must share the leaf's foot and head within `t` and lie inside the container's
      // box, so transoms and partial panes stay out.
      if (std::fabs(fb.min_y - b.min_y) > t || std::fabs(fb.max_y - b.max_y) > t) continue;
      if (fb.min_x < cbox.min_x - t || fb.max_x > cbox.max_x + t) continue;
      if (!(geos::area(*g) > 1.0) || fb.max_x - fb.min_x > width_limit) continue;
      // Only a result of 1 means equal; GEOS reports a failed comparison with another value, and
      // the face then stays in the pool.
      if (GEOSEquals_r(geos::Context::current().handle(), g, &leaf) == 1) continue;
      pool.push_back({g, fb});
    }
    if (pool.empty()) return nullptr;
    const double leaf_area = geos::area(leaf);
    const double area_limit = leaf_area * (max_leaves + 0.6);
    geos::GeomPtr region = geos::clone(leaf);
    BBox rbox = b;
    bool added_any = false;
    bool added = true;
    for (int pass = 0; pass < 60 && added; ++pass) {
      added = false;
      // Works on a copy because `drop` erases from the pool during the loop. A face not yet beside
      // the region stays in the pool and gets another chance in the next pass, when the region may
      // have reached it.
      const std::vector<Item> start = pool;
      for (const Item& it : start) {
        if (it.box.max_x < rbox.min_x - t || it.box.min_x > rbox.max_x + t) continue;
        auto drop = [&] {
          std::erase_if(pool, [&](const Item& p) { return p.g == it.g; });
        };
        geos::GeomPtr u;
        try {
          const GEOSGeometry* two[] = {region.get(), it.g};
          u = geos::union_of(two);
        } catch (const geos::GeosError&) {
          drop();
          continue;
        }
        // Faces that are apart or touch only at a point do not unite into a single polygon. Such a
        // face, or one that exceeds the area limit, is dropped for good.
        if (geos::type_id(*u) != GEOS_POLYGON || geos::area(*u) > area_limit) {
          drop();
          continue;
        }
        region = std::move(u);
        rbox = box_union(rbox, it.box);
        drop();
        added = added_any = true;
      }
    }
    // A copy of the leaf from another layer can count as added without enlarging anything, so the
    // run must also reach 1.5 times the leaf's area.
    if (!added_any || geos::area(*region) < 1.5 * leaf_area) return nullptr;
    const BBox rb = geos::envelope(*region);
    if (std::fabs((rb.max_y - rb.min_y) - h) > t) return nullptr;
    return region;
  } catch (const std::exception&) {
    return nullptr;
  }
}

geos::GeomPtr _glass_figure(const CanvasModel& canvas, ClickCompositionFields& f, ClickServices& svc,
                            const EntityList& candidates, PointF click) {
  geos::GeomPtr answer = _glass_figure_core(canvas, f, svc, candidates, click);
  if (!answer || geos::is_empty(*answer)) return answer;
  if (canvas._measure_purpose == "sash" && canvas._sash_unit == "frame") {
    try {
      // Reads the faces that the call above has just recorded, so the two calls cannot be swapped.
      // Without a run the single leaf is returned.
      geos::GeomPtr run = _sash_frame_run(*answer, f._gf_last_layer_faces);
      if (run) return run;
    } catch (const std::exception&) {
    }
  }
  return answer;
}

}  // namespace korvane
