/*
 * Thins a selection so that no floor is measured twice, and drops regions bounded only by
 * dimension lines. keep_one_figure_per_place gathers the eligible figures, lists the pairs that
 * overlap by more than a sliver, and settles them in a fixed order: assemblies of rooms, the
 * pieces of those, figures inside others, and last the partial overlaps. The order matters because
 * `lost` carries the outcome of one step into the next. Overlaps come from GEOS polygons when both
 * can be built, else from clipping or boxes, so a geometry error costs precision without stopping
 * the run.
 */
#include "core/figures/selection_places.h"

#include "core/figures/area_math.h"
#include "core/figures/box_index.h"
#include "core/geos/geos_api.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <unordered_set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace korvane {

namespace {

// Shoelace sum, positive for a counter-clockwise outline with y pointing up. The modulo closes the
// outline, so the last point need not repeat the first. The square (0,0), (2,0), (2,2), (0,2) sums
// to 8 and gives 4.
double signed_area(const PointList& p) {
  double s = 0.0;
  for (std::size_t i = 0, n = p.size(); i < n; ++i) {
    const PointF& a = p[i];
    const PointF& b = p[(i + 1) % n];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2.0;
}

double cross(PointF o, PointF a, PointF b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// The outline turned counter-clockwise when it is convex; nothing otherwise.
std::optional<PointList> convex_ccw(const PointList& p) {
  if (p.size() < 3) return std::nullopt;
  PointList q = p;
  if (signed_area(q) < 0.0) std::reverse(q.begin(), q.end());
  const std::size_t n = q.size();
  // The right turn still tolerated grows with the area, as both are products of two lengths;
  // rounding on a straight run of points then does not make the outline fail.
  const double scale = std::max(1.0, std::abs(signed_area(q)));
  for (std::size_t i = 0; i < n; ++i) {
    if (cross(q[i], q[(i + 1) % n], q[(i + 2) % n]) < -1e-9 * scale) return std::nullopt;
  }
  return q;
}

// Sutherland–Hodgman: the part of `subject` inside the convex, counter-clockwise `clip`.
PointList clip_convex(PointList subject, const PointList& clip) {
  // Each round cuts `subject` by the line through one clip edge and keeps the left side, which is
  // the inside only because `clip` runs counter-clockwise.
  for (std::size_t i = 0, n = clip.size(); i < n && !subject.empty(); ++i) {
    const PointF a = clip[i], b = clip[(i + 1) % n];
    PointList out;
    for (std::size_t j = 0, m = subject.size(); j < m; ++j) {
      const PointF p = subject[j], q = subject[(j + 1) % m];
      const double cp = cross(a, b, p), cq = cross(a, b, q);
      if (cp >= 0.0) out.push_back(p);
      if ((cp >= 0.0) != (cq >= 0.0)) {
        // The signs differ here, so cp - cq is not zero. With cp = 3 and cq = -1, t is 0.75: the
        // crossing lies three quarters of the way from p to q.
        const double t = cp / (cp - cq);
        out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
      }
    }
    subject = std::move(out);
  }
  return subject;
}

double box_overlap_area(const PointList& a, const PointList& b) {
  const BBox ba = bbox_of(std::span<const PointF>(a)), bb = bbox_of(std::span<const PointF>(b));
  const double w = std::min(ba.max_x, bb.max_x) - std::max(ba.min_x, bb.min_x);
  const double h = std::min(ba.max_y, bb.max_y) - std::max(ba.min_y, bb.min_y);
  // Both extents are tested, since two negative ones would multiply to a positive area.
  return w > 0.0 && h > 0.0 ? w * h : 0.0;
}

double overlap_without_geos(const PointList& a, const PointList& b) {
  // Only the clipping side must be convex, so either outline may take that role. With neither
  // convex, the smallest of three limits stands in for the overlap: the common box and the two
  // areas.
  if (const auto cb = convex_ccw(b)) return std::abs(signed_area(clip_convex(a, *cb)));
  if (const auto ca = convex_ccw(a)) return std::abs(signed_area(clip_convex(b, *ca)));
  return std::min({box_overlap_area(a, b), std::abs(signed_area(a)), std::abs(signed_area(b))});
}

// A valid polygon of the outline (a self-crossing one rebuilt), or null.
geos::GeomPtr polygon_of(const PointList& pts) {
  try {
    geos::GeomPtr g = geos::make_polygon(pts);
    if (!geos::is_valid(*g)) g = geos::buffer(*g, 0.0);
    // Null stands for an empty result as well as for an error; callers then measure without GEOS.
    return g && !geos::is_empty(*g) ? std::move(g) : nullptr;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// One candidate of a run. `e` points to the entity without owning it, `area` is computed from
// `pts`, and `poly` stays null when GEOS is absent or yields no usable polygon.
struct Figure {
  DrawingEntity* e = nullptr;
  PointList pts;
  double area = 0.0;
  geos::GeomPtr poly;
};

double overlap_of(const Figure& a, const Figure& b, bool use_geos) {
  if (use_geos && a.poly && b.poly) {
    try {
      return geos::area(*geos::intersection(*a.poly, *b.poly));
    } catch (const std::exception&) {
    }
  }
  return overlap_without_geos(a.pts, b.pts);
}

}  // namespace

bool is_dimension_layer(std::string_view layer) {
  if (layer.find("寸法") != std::string_view::npos) return true;
  return text::to_upper(layer).find("DIM") != std::string::npos;
}

int deselect_dimension_regions(EntityList& entities) {
  // Filled in a full first pass, since a region may come before its source lines in the list. For
  // a repeated id the first entity's layer counts, as emplace does not overwrite.
  std::unordered_map<long long, bool> on_dimension;  // line id → on a dimension layer
  bool any_selected = false;
  for (const EntityPtr& e : entities) {
    if (!e) continue;
    if (e->is_composed && e->selected && !e->deleted) any_selected = true;
    if (!e->is_composed && (e->entity_type == "LINE" || e->entity_type == "ARC"))
      on_dimension.emplace(e->entity_id, is_dimension_layer(e->layer));
  }
  if (!any_selected) return 0;
  int n = 0;
  for (const EntityPtr& e : entities) {
    if (!e || !e->is_composed || !e->selected || e->deleted || e->is_user_added || e->is_measured_region) continue;
    // One known line on another layer turns `dimension` false for good, while ids missing from the
    // map have no say. `known` covers the region with no id found, where `dimension` would
    // otherwise stay true.
    bool dimension = true, known = false;
    for (const long long id : e->source_ids) {
      const auto it = on_dimension.find(id);
      if (it == on_dimension.end()) continue;
      known = true;
      dimension = dimension && it->second;
    }
    if (!known) dimension = is_dimension_layer(e->layer);
    if (!dimension) continue;
    e->selected = false;
    ++n;
  }
  return n;
}

double outline_overlap_area(const PointList& a, const PointList& b) {
  if (a.size() < 3 || b.size() < 3) return 0.0;
  if (geos::available()) {
    const geos::GeomPtr pa = polygon_of(a), pb = polygon_of(b);
    if (pa && pb) {
      try {
        return geos::area(*geos::intersection(*pa, *pb));
      } catch (const std::exception&) {
      }
    }
  }
  return overlap_without_geos(a, b);
}

int keep_one_figure_per_place(EntityList& entities, const std::function<bool(const DrawingEntity&)>& exempt) {
  std::vector<Figure> figs;
  for (const EntityPtr& e : entities) {
    if (!e || !e->selected || e->deleted || e->points.size() < 3 || !(e->area > 0.0)) continue;
    if (exempt && exempt(*e)) continue;
    Figure f;
    f.e = e.get();
    f.pts = e->points.list();
    // Computed again so that the comparisons below match the points. A figure-eight whose loops
    // cancel gives 0 and is left alone.
    f.area = std::abs(signed_area(f.pts));
    if (!(f.area > 0.0)) continue;
    figs.push_back(std::move(f));
  }
  if (figs.size() < 2) return 0;

  const bool use_geos = geos::available();
  if (use_geos) {
    for (Figure& f : figs) f.poly = polygon_of(f.pts);
  }

  // Pairs whose boxes meet, found through a grid of about the median box size.
  std::vector<BBox> boxes;
  std::vector<double> spans;
  for (const Figure& f : figs) {
    boxes.push_back(bbox_of(std::span<const PointF>(f.pts)));
    spans.push_back(std::max(boxes.back().max_x - boxes.back().min_x, boxes.back().max_y - boxes.back().min_y));
  }
  // nth_element reorders `spans`, so its positions no longer match those of `figs`. The median
  // keeps one huge outline from setting the cell size for many small figures.
  std::nth_element(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(spans.size() / 2), spans.end());
  BoxIndex index(std::max(spans[spans.size() / 2], 1e-6));
  for (std::size_t i = 0; i < figs.size(); ++i) index.insert(i, boxes[i]);

  struct Pair {
    std::size_t big, small;
    double common;
  };
  std::vector<Pair> pairs;
  for (std::size_t i = 0; i < figs.size(); ++i) {
    for (const std::size_t j : index.query(boxes[i])) {
      // Takes each pair once, from its lower position, and skips a figure meeting itself.
      if (j <= i) continue;
      const BBox& a = boxes[i];
      const BBox& b = boxes[j];
      if (a.max_x <= b.min_x || b.max_x <= a.min_x || a.max_y <= b.min_y || b.max_y <= a.min_y) continue;
      const double common = overlap_of(figs[i], figs[j], use_geos);
      // On equal areas the earlier figure is the big one, so of two identical outlines the later
      // gives way.
      const bool i_big = figs[i].area > figs[j].area || (figs[i].area == figs[j].area && i < j);
      const std::size_t big = i_big ? i : j, small = i_big ? j : i;
      if (common > PLACE_SLIVER_SHARE * figs[small].area) pairs.push_back({big, small, common});
    }
  }
  if (pairs.empty()) return 0;

  std::vector<bool> lost(figs.size(), false);
  int n = 0;
  // The check of `lost` keeps a figure met in several pairs from being counted twice.
  const auto deselect = [&](std::size_t k) {
    if (lost[k]) return;
    lost[k] = true;
    figs[k].e->selected = false;
    ++n;
  };
  const auto inside = [&](const Pair& p) { return p.common >= PLACE_INSIDE_SHARE * figs[p.small].area; };
  const auto piece = [&](const Pair& p) { return figs[p.small].area < PLACE_PIECE_SHARE * figs[p.big].area; };

  // Assemblies of rooms: the outline gives way to the rooms inside it. Only
  // the outermost figures inside it count, so a mat inside a room inside the
  // outline is not counted twice.
  std::unordered_map<std::size_t, std::vector<std::size_t>> held;  // outline → figures inside it
  std::unordered_map<std::size_t, std::vector<std::size_t>> holders;
  for (const Pair& p : pairs) {
    if (!inside(p)) continue;
    held[p.big].push_back(p.small);
    holders[p.small].push_back(p.big);
  }
  // Decides from `held`, `holders` and the areas, not from `lost`, so the unordered walk does not
  // affect the result.
  for (const auto& entry : held) {
    const std::size_t outline = entry.first;
    const std::vector<std::size_t>& within = entry.second;
    int rooms = 0;
    double covered = 0.0;
    for (const std::size_t k : within) {
      const auto h = holders.find(k);
      const bool outermost = std::none_of(h->second.begin(), h->second.end(), [&](std::size_t other) {
        return other != outline && std::find(within.begin(), within.end(), other) != within.end();
      });
      if (!outermost || figs[k].area < PLACE_PIECE_SHARE * figs[outline].area) continue;
      ++rooms;
      covered += figs[k].area;
    }
    const double fill = covered / figs[outline].area;
    // Rooms of 45 and 40 in an outline of 100 fill 0.85, and the outline goes. Two mats of 50 fill
    // 1.0, so it stays and takes the mats out below.
    if (rooms >= 2 && fill >= PLACE_ASSEMBLY_MIN_FILL && fill < PLACE_ASSEMBLY_MAX_FILL) deselect(outline);
  }
  // The pieces of an assembly outside its rooms lie in its walls (column
  // squares): they are no floor either.
  for (const Pair& p : pairs) {
    // A column of 1 in a dropped outline of 100 goes here; the passes below skip pairs with a lost
    // figure and could leave it selected.
    if (lost[p.big] && held.count(p.big) && piece(p)) deselect(p.small);
  }

  // What lies inside a figure, or is a piece of it, stays out; larger
  // figures first, so a mat in a room in an outline meets the outline first.
  std::stable_sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) {
    if (figs[a.big].area != figs[b.big].area) return figs[a.big].area > figs[b.big].area;
    return figs[a.small].area > figs[b.small].area;
  });
  // Points into `pairs`, which must not be sorted or grown from here on.
  std::vector<const Pair*> partial;
  for (const Pair& p : pairs) {
    if (lost[p.big] || lost[p.small]) continue;
    if (inside(p) || piece(p)) {
      deselect(p.small);
    } else {
      partial.push_back(&p);
    }
  }
  // Figures overlapping partly: the one reaching into most others goes
  // first (a region across a wall into two rooms), on a tie the larger.
  for (;;) {
    std::unordered_map<std::size_t, int> conflicts;
    for (const Pair* p : partial) {
      if (lost[p->big] || lost[p->small]) continue;
      ++conflicts[p->big];
      ++conflicts[p->small];
    }
    if (conflicts.empty()) break;
    std::size_t worst = conflicts.begin()->first;
    for (const auto& [k, c] : conflicts) {
      // `worst` is already a key, so this lookup adds nothing to the map being walked. Area and
      // then position settle ties, which keeps the outcome independent of hash order.
      const int w = conflicts[worst];
      if (c > w || (c == w && (figs[k].area > figs[worst].area || (figs[k].area == figs[worst].area && k < worst))))
        worst = k;
    }
    deselect(worst);
  }
  return n;
}

}  // namespace korvane
