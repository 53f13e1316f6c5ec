/*
 * Puts a project's saved measurements back on the drawing. The generation comes from the first
 * list with content: saved regions are linked to a drawing figure or rebuilt, while the older
 * position records and composed entries are matched to existing figures by centroid, area and
 * layer, with a rescue by position after them. The paths meet in one finish that deduplicates,
 * repairs group numbers, notifies the host, logs and rebuilds the spatial index. The first
 * diagnostic text must be written before the put-back runs, because that write replaces the log
 * file and the put-back appends to it.
 */
#include "io/project/project_putback.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/area_math.h"
#include "core/figures/box_index.h"
#include "core/figures/selection_dedup.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"
#include "core/scale/dim_snap.h"
#include "core/scale/dim_snap_json.h"
#include "io/platform/atomic_file.h"
#include "io/platform/user_folders.h"
#include "io/project/project_json_values.h"
#include "io/project/project_serializer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <unordered_set>

namespace korvane {

using Json = nlohmann::ordered_json;

namespace {

using namespace project_json;

// A vertex that is not a pair of numbers is dropped without a message, so the result can be
// shorter than the saved list. Bulges and ring ends that were saved for the full list then no
// longer fit the count and are ignored by the region rebuild.
PointList points_of(const Json* v) {
  PointList out;
  if (!v || !v->is_array()) return out;
  for (const Json& p : *v) {
    if (p.is_array() && p.size() >= 2 && p[0].is_number() && p[1].is_number()) {
      out.push_back({p[0].get<double>(), p[1].get<double>()});
    }
  }
  return out;
}

double dist(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }
// The square reaches past the circle at its corners: a point 4 off in both x and y lies in the box
// for r = 5 but is about 5.66 away. Users of the query therefore check the real distance again.
BBox around(PointF c, double r) { return BBox{c.x - r, c.y - r, c.x + r, c.y + r}; }

std::string f1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}
const char* truth(bool b) { return b ? "True" : "False"; }
// Shows the value as the file holds it, so a text keeps its JSON quotes and a number is not cut to
// one decimal as f1 would do.
std::string stored(const Json* v) { return v ? v->dump() : "?"; }

// Centroids of candidates, queried in list order.
struct Candidates {
  EntityList items;
  BoxIndex grid;
  explicit Candidates(double cell) : grid(cell) {}
  // The grid is given the index the entity is about to get in items, so the insert has to come
  // before the push_back. The numbers near() returns are then direct indexes into items and into
  // the used flags of the same size.
  void add(const EntityPtr& e) {
    grid.insert(items.size(), BBox{e->centroid.x, e->centroid.y, e->centroid.x, e->centroid.y});
    items.push_back(e);
  }
  std::vector<std::size_t> near(PointF c, double r) const { return grid.query(around(c, r)); }
};

// Gives 0 for an empty list, so the first id handed out by the ++next_id of the callers is 1.
long long largest_id(const EntityList& ents) {
  long long m = 0;
  for (const EntityPtr& e : ents) m = std::max(m, e->entity_id);
  return m;
}

// Relative to the saved area: 900 against a saved 1000 gives 0.1. The divisor is at least 1, so a
// saved area of 0 causes no division by zero; 5 against 0 gives 5.
double relative_area_diff(double cand, double saved) { return std::abs(cand - saved) / std::max(saved, 1.0); }

// The group distribution "{0: 3, 1: 2}" of the selected, non-deleted entities.
std::string group_distribution(const EntityList& ents) {
  // A vector of pairs rather than a map keeps the groups in the order in which the entities first
  // name them.
  std::vector<std::pair<int, int>> counts;
  for (const EntityPtr& e : ents) {
    if (!e->selected || e->deleted) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == e->measure_group; });
    if (it == counts.end()) counts.emplace_back(e->measure_group, 1);
    else ++it->second;
  }
  std::string out = "{";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(counts[i].first) + ": " + std::to_string(counts[i].second);
  }
  return out + "}";
}

// Stands in when no calculation can be rebuilt from the points: the saved area is the result, and
// the same text serves as name and expression. An area of 12.5 reads "(復元データ) 12.50 mm²".
FormulaRecord restored_data_formula(double area) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", area);
  FormulaRecord f;
  f.formula_name = std::string("(復元データ) ") + buf + " mm²";
  f.formula_expr = f.formula_name;
  f.result = area;
  return f;
}

// A pair of a saved record and a candidate with its ordering score.
struct Pair {
  // Lower is better. The value can fall below zero, because a matching layer takes 50 off the
  // distance in the position matching.
  double score;
  std::size_t rec;
  std::size_t cand;
};
// Takes pairs greedily one to one in score order (ties keep the order in
// which they were collected).
template <class Take>
void take_greedy(std::vector<Pair>& pairs, std::vector<bool>& rec_used, std::vector<bool>& cand_used, Take take) {
  // With the pairs (1, r0, c0), (2, r0, c1) and (3, r1, c0), r0 takes c0 and the other two are
  // dropped, so r1 stays free for a later pass. The used flags belong to the caller and carry that
  // state from pass to pass.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.score < b.score; });
  for (const Pair& p : pairs) {
    if (rec_used[p.rec] || cand_used[p.cand]) continue;
    rec_used[p.rec] = true;
    cand_used[p.cand] = true;
    take(p);
  }
}

void write_text_file(const std::string& path, const std::string& text) {
  AtomicFileOptions options;
  // These texts are logs and hold no user data, so the write does not ask for a sync to disk.
  options.sync = false;
  AtomicFile::write_bytes(path, text, options);
}

// A diagnostic log of the restore: in the per-user log folder, never
// beside the user's files. Throws when there is no safe folder.
std::string diag_file(const char* name) {
  std::string path = diagnostic_log_path(name);
  // The exception reaches the caller of write_restore_diag_first, whereas the put-back catches it
  // and goes on without a log.
  if (path.empty()) throw std::runtime_error("no log folder");
  return path;
}

// ---- generation 1 ----------------------------------------------------------------------

struct Gen1 {
  // Each record ends as created, linked, huge or none of these; the rest, expected minus the
  // three, is reported as missing. composed_restored is a part of created, not a further outcome.
  int expected = 0, created = 0, linked = 0, composed_restored = 0, huge = 0;
};

// The drawing's own figures (not composed, not put back, not deleted) by
// their first vertex as the project keeps it (2 decimals): a saved region
// of a drawing figure — a LINE, a closed LWPOLYLINE — is that figure again
// on reopen, not a second one over it.
class DrawingFigures {
 public:
  explicit DrawingFigures(const EntityList& ents) {
    for (const EntityPtr& e : ents) {
      // Regions that the rebuild adds carry is_measured_region, so they cannot be claimed as
      // drawing figures whenever this index is built.
      if (e->is_composed || e->is_measured_region || e->deleted || e->points.size() < 2) continue;
      by_start_.emplace(key(e->points.front()), e);
    }
  }
  // The unclaimed figure of `type` whose vertices round to `pts`, or null.
  EntityPtr claim(const std::string& type, const PointList& pts) {
    if (pts.size() < 2) return nullptr;
    // Several figures can start at the same rounded point, hence the multimap and the full vertex
    // comparison below. The order of the vertices counts: the same outline saved from another
    // start vertex is not found.
    const auto [lo, hi] = by_start_.equal_range(key(pts.front()));
    for (auto it = lo; it != hi; ++it) {
      const EntityPtr& e = it->second;
      if (e->entity_type != type || e->points.size() != pts.size() || claimed_.count(e.get())) continue;
      bool same = true;
      for (std::size_t k = 0; k < pts.size() && same; ++k) {
        // Files keep points to 2 decimals or whole; both read the same here.
        same = key(e->points[k]) == key(pts[k]);
      }
      if (!same) continue;
      // A claimed figure is not given out again. Of two equal saved records, the second takes
      // another equal figure if there is one and is otherwise created as a new region.
      claimed_.insert(e.get());
      return e;
    }
    return nullptr;
  }

 private:
  // Both sides go through the same rounding, so a drawing vertex at 12.344 meets a saved 12.34.
  // Comparing the raw values would miss figures whose coordinates have more than two decimals.
  static std::pair<double, double> key(PointF p) { return {round_to_decimals(p.x, 2), round_to_decimals(p.y, 2)}; }
  std::multimap<std::pair<double, double>, EntityPtr> by_start_;
  std::unordered_set<const DrawingEntity*> claimed_;
};

// Clears the selection, then handles each record in turn: leave it out as huge, link it to the
// drawing's own figure, or append a new entity with its attributes and formula. A record with
// fewer than two points and no position is skipped and shows up only as a difference in the
// counts.
Gen1 rebuild_measured_regions(CanvasModel& view, const Json& regions, bool guard) {
  Gen1 g;
  // Selection and group start from nothing, so what is selected afterwards comes from the records
  // and not from an earlier state of the view.
  for (const EntityPtr& e : view.entities) {
    e->selected = false;
    e->measure_group = 0;
  }
  long long next_id = largest_id(view.entities);
  double bounds_area = 0.0;
  {
    // The extent of the points of non-deleted figures. Without any point bounds_area stays 0, and
    // that switches the size check below off.
    bool any = false;
    BBox b{};
    for (const EntityPtr& e : view.entities) {
      if (e->deleted) continue;
      for (const PointF& p : e->points) {
        if (!any) {
          b = BBox{p.x, p.y, p.x, p.y};
          any = true;
        }
        b.min_x = std::min(b.min_x, p.x);
        b.min_y = std::min(b.min_y, p.y);
        b.max_x = std::max(b.max_x, p.x);
        b.max_y = std::max(b.max_y, p.y);
      }
    }
    if (any) bounds_area = (b.max_x - b.min_x) * (b.max_y - b.min_y);
  }
  g.expected = static_cast<int>(regions.size());
  std::optional<DrawingFigures> drawing;
  for (const Json& rec : regions) {
    const PointList pts = points_of(member(rec, "points"));
    const double area = number_or(rec, "area", 0.0);
    if (guard && bounds_area > 0.0 && pts.size() >= 3) {
      double x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
      for (const PointF& p : pts) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
      }
      const double box = (x1 - x0) * (y1 - y0);
      // Two reasons to leave a region out: its box covers at least 0.3 of the drawing's extent, or
      // its area fills less than 0.3 of its own box. In a 1000 x 1000 drawing a 700 x 500 box
      // (350000 of 1000000) goes for the first reason; an area of 200 in a box of 1000 goes for
      // the second.
      if (box >= 0.3 * bounds_area || (box > 0.0 && area > 0.0 && area / box < 0.3)) {
        ++g.huge;
        continue;
      }
    }
    const PointF c{number_or(rec, "cx", 0.0), number_or(rec, "cy", 0.0)};
    const bool composed = flag_or(rec, "is_composed", false);
    const Json* color = member(rec, "color");
    // The colour kept when the record has no array of at least three numbers.
    Color col{255, 200, 0};
    if (color && color->is_array() && color->size() >= 3 && (*color)[0].is_number() && (*color)[1].is_number() &&
        (*color)[2].is_number()) {
      const auto ch = [&](int i) { return std::clamp(static_cast<int>((*color)[i].get<double>()), 0, 255); };
      col = Color{ch(0), ch(1), ch(2)};
    }
    std::string type = text_or(rec, "entity_type", "LWPOLYLINE");
    if (!composed && pts.size() >= 2) {
      // Built once, on the first record that needs it; a project with nothing but composed regions
      // does not pay for the index.
      if (!drawing) drawing.emplace(view.entities);
      if (const EntityPtr own = drawing->claim(type, pts)) {
        // The figure keeps its own points, area, layer and colour. Only the measuring state comes
        // from the record, and an empty saved label does not erase an existing one.
        own->selected = true;
        own->measure_group = int_or(rec, "measure_group", 0);
        own->subtract = flag_or(rec, "subtract", false);
        if (std::string label = text_or(rec, "text_label", ""); !label.empty()) own->text_mut().text_label = label;
        if (const Json* ds = member(rec, "dim_snap")) {
          if (auto r = dim_snap_from_json(*ds)) {
            own->extra_mut().dim_snap = std::make_shared<DimSnapResult>(std::move(*r));
            if (own->formula) {
              // The annotation is an addition to the formula, so a failure here must not stop the
              // restore of the remaining records.
              try {
                annotate_formula(&*own->formula, own->extra().dim_snap.get(), own->extra().dim_snap->sf);
              } catch (...) {
              }
            }
          }
        }
        ++g.linked;
        continue;
      }
    }
    auto e = std::make_shared<DrawingEntity>(type, 0);
    if (pts.size() < 2) {
      // Without an outline the centroid is the only position left, and (0, 0) is also what missing
      // cx and cy read as, so such a record cannot be placed. With a position it becomes a
      // one-point entity.
      if (c.x == 0.0 && c.y == 0.0) continue;
      if (e->entity_type.empty()) e->entity_type = "POINT";
      e->points = {c};
    } else {
      e->points = pts;
    }
    // Taken after the skips above, so a record that is left out uses up no id.
    e->entity_id = ++next_id;
    e->area = area;
    e->centroid = c;
    e->layer = text_or(rec, "layer", "0");
    e->color = col;
    e->selected = true;
    e->measure_group = int_or(rec, "measure_group", 0);
    e->subtract = flag_or(rec, "subtract", false);
    e->is_composed = composed;
    e->is_measured_region = true;
    if (std::string label = text_or(rec, "text_label", ""); !label.empty()) e->text_mut().text_label = label;
    std::optional<RingList> rings;
    if (pts.size() >= 2) {
      if (const Json* ds = member(rec, "dim_snap")) {
        if (auto r = dim_snap_from_json(*ds)) {
          e->extra_mut().dim_snap = std::make_shared<DimSnapResult>(std::move(*r));
          e->is_user_added = true;
        }
      }
      // The list is used only when there is more than one ring and the last end equals the point
      // count: [4, 8] fits eight points, [4, 9] does not. A vertex dropped by points_of fails this
      // test too, and the region is then treated as a plain outline.
      if (const Json* ends = member(rec, "hatch_ring_ends");
          ends && ends->is_array() && ends->size() > 1 && ends->back().is_number_integer() &&
          ends->back().get<long long>() == static_cast<long long>(pts.size())) {
        std::vector<int> ring_ends;
        for (const Json& v : *ends) ring_ends.push_back(v.is_number_integer() ? v.get<int>() : 0);
        std::vector<bool> holes(ring_ends.size(), false);
        // Hole flags of a different length cannot be assigned to rings, so all rings then stay
        // non-holes.
        if (const Json* h = member(rec, "hatch_ring_holes"); h && h->is_array() && h->size() == ring_ends.size()) {
          for (std::size_t i = 0; i < holes.size(); ++i) holes[i] = (*h)[i].is_boolean() && (*h)[i].get<bool>();
        }
        e->extra_mut().hatch_ring_ends = std::move(ring_ends);
        e->extra_mut().hatch_ring_holes = std::move(holes);
        try {
          rings = entity_rings(*e);
        } catch (...) {
          rings.reset();
        }
      }
    }
    // One bulge is needed per vertex. The comparison uses e->points because a record without an
    // outline has been given its centroid as a single point.
    if (const Json* bulges = member(rec, "bulges"); bulges && bulges->is_array() && bulges->size() == e->points.size()) {
      std::vector<double> vals;
      for (const Json& b : *bulges) vals.push_back(b.is_number() ? b.get<double>() : 0.0);
      e->_bulge_vals = std::move(vals);
    }
    // A kept basis that states the saved area is the figure's own; older
    // files, and a basis that does not fit, are rebuilt from the points.
    std::optional<FormulaRecord> kept;
    if (const Json* f = member(rec, "formula")) kept = ProjectSerializer::_formula_from_json(*f);
    // The tolerance is relative with a floor: an area of 2000000 allows a difference of 0.002, an
    // area below 1 allows 1e-9. The negated comparison also rejects a result that is NaN, which a
    // plain "greater than" would let through.
    if (kept && !(std::abs(kept->result - area) <= 1e-9 * std::max(1.0, std::abs(area)))) kept.reset();
    if (kept) {
      e->formula = std::move(kept);
    } else if (area > 0.0) {
      try {
        // The choice goes from the richest data to the poorest: rings give a hatch calculation
        // with holes, three or more points a polygon, and fewer only the saved number. An
        // exception in either builder also ends at the saved number.
        if (rings && !rings->empty()) {
          std::vector<double> areas;
          std::vector<bool> holes;
          for (const HatchRing& r : *rings) {
            areas.push_back(std::abs(_precision_shoelace(r.pts)));
            holes.push_back(r.is_hole);
          }
          e->formula = FormulaBuilder::for_hatch(areas, area, "mm2", holes);
        } else if (e->points.size() >= 3) {
          e->formula = FormulaBuilder::for_polygon(e->points, area, "mm2", composed);
        } else {
          e->formula = restored_data_formula(area);
        }
      } catch (...) {
        e->formula = restored_data_formula(area);
      }
      // Only a rebuilt formula gets here; a kept one is used as it was saved and is not annotated
      // again.
      if (e->extra().dim_snap && e->formula) {
        try {
          annotate_formula(&*e->formula, e->extra().dim_snap.get(), e->extra().dim_snap->sf);
        } catch (...) {
        }
      }
    }
    view.entities.push_back(e);
    ++g.created;
    if (composed) ++g.composed_restored;
  }
  return g;
}

// ---- generation 2 ----------------------------------------------------------------------

int match_position_records(CanvasModel& view, const Json& records) {
  for (const EntityPtr& e : view.entities) {
    e->selected = false;
    e->measure_group = 0;
  }
  // Composed and plain figures share one candidate list, and each pass compares is_composed with
  // the kind of the record, so a record cannot land on the other kind.
  Candidates cands(2000.0);
  for (const EntityPtr& e : view.entities) {
    if (!e->deleted) cands.add(e);
  }
  struct Rec {
    PointF c;
    double area;
    std::string layer;
    bool composed_kind;
    int group;
  };
  std::vector<Rec> recs;
  for (const Json& r : records) {
    const auto c = centroid_of(r);
    const PointF p = c.value_or(PointF{0, 0});
    // A missing centroid was turned into (0, 0) above, so this one test drops records without a
    // position as well as those stored at the origin.
    if (p.x == 0.0 && p.y == 0.0) continue;
    const std::string st = text_or(r, "source_type", "primitive");
    recs.push_back({p, number_or(r, "area", 0.0), text_or(r, "layer", ""), st == "composed" || st == "inferred",
                    int_or(r, "group_id", 0)});
  }
  std::vector<bool> rec_used(recs.size(), false), cand_used(cands.items.size(), false);
  int composed_restored = 0;
  // Used by both passes. The count returned at the end covers composed figures only, although
  // plain figures are selected here too.
  const auto take = [&](const Pair& p) {
    DrawingEntity& e = *cands.items[p.cand];
    e.selected = true;
    e.measure_group = recs[p.rec].group;
    composed_restored += e.is_composed;
  };
  std::vector<Pair> exact;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    // The first pass settles figures that have not moved, with distance alone as the score.
    // Running it before the tolerant pass keeps a nearby stranger from taking a figure that has an
    // exact record.
    for (const std::size_t k : cands.near(recs[i].c, 1.0)) {
      const DrawingEntity& e = *cands.items[k];
      if (e.is_composed != recs[i].composed_kind) continue;
      const double d = dist(e.centroid, recs[i].c);
      if (d < 1.0) exact.push_back({d, i, k});
    }
  }
  take_greedy(exact, rec_used, cand_used, take);

  std::vector<Pair> fuzzy;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    if (rec_used[i]) continue;
    const Rec& r = recs[i];
    for (const std::size_t k : cands.near(r.c, 2000.0)) {
      if (cand_used[k]) continue;
      const DrawingEntity& e = *cands.items[k];
      if (e.is_composed != r.composed_kind) continue;
      const double d = dist(e.centroid, r.c);
      const bool has_area = e.area > 0.0;
      const double rel = relative_area_diff(e.area, r.area);
      bool ok = false;
      // How much the area must agree depends on the distance: up to 50 it does not matter, up to
      // 200 it may differ by 0.2, up to 500 by 0.1 with the layer equal as well, up to 1000 by
      // 0.5, and up to 2000 distance is enough. A record without an area passes the area tests,
      // and one without a layer passes the layer test.
      if (d <= 50.0) {
        ok = true;
      } else if (d <= 200.0) {
        ok = !(r.area > 0.0) || (has_area && rel <= 0.2);
      } else if (d <= 500.0) {
        ok = (r.layer.empty() || e.layer == r.layer) && (!(r.area > 0.0) || (has_area && rel <= 0.1));
      } else if (d <= 1000.0) {
        ok = !(r.area > 0.0) || (has_area && rel <= 0.5);
      } else if (d <= 2000.0) {
        ok = true;
      }
      if (!ok) continue;
      // The score is in distance units. A figure 120 away with area 900 against a saved 1000
      // scores 120 + 0.1 * 500 = 170, and 120 if the layer matches as well. It therefore ranks
      // before a figure 150 away with equal area on another layer.
      double score = d;
      if (r.area > 0.0 && has_area) score += rel * 500.0;
      if (!r.layer.empty() && r.layer == e.layer) score -= 50.0;
      fuzzy.push_back({score, i, k});
    }
  }
  take_greedy(fuzzy, rec_used, cand_used, take);
  return composed_restored;
}

// ---- generation 3 ----------------------------------------------------------------------

struct Entry {
  // Empty when the record has no numeric cx and cy. Such an entry is still counted, but the passes
  // and the list of misses skip it.
  std::optional<PointF> c;
  double area = 0.0;
  int group = 0;
};

std::vector<Entry> composed_entries(const Json& data) {
  std::vector<Entry> out;
  const Json* comp = member(data, "composed_selections");
  // A composed_selections list with content wins. A missing or empty one falls back to the general
  // selection, from which only records marked as composed in their fp are taken.
  if (comp && comp->is_array() && !comp->empty()) {
    for (const Json& r : *comp) out.push_back({centroid_of(r), number_or(r, "area", 0.0), int_or(r, "measure_group", 0)});
    return out;
  }
  const Json* sel = member(data, "selected_entities");
  if (!sel || !sel->is_array()) return out;
  for (const Json& r : *sel) {
    const Json* fp = member(r, "fp");
    if (!fp || !flag_or(*fp, "is_composed", false)) continue;
    out.push_back({centroid_of(*fp), number_or(*fp, "area", 0.0), int_or(r, "measure_group", 0)});
  }
  return out;
}

// Matches in passes that widen step by step, first against composed figures and then against other
// figures with an area. entry_used is filled for the caller, whose log lists the entries left
// over.
int match_composed_entries(CanvasModel& view, const std::vector<Entry>& entries, std::vector<bool>& entry_used) {
  // This happens before the early return, so a project without entries ends with its composed
  // figures deselected. Plain figures keep their selection.
  for (const EntityPtr& e : view.entities) {
    if (e->is_composed) {
      e->selected = false;
      e->subtract = false;
    }
  }
  entry_used.assign(entries.size(), false);
  if (entries.empty()) return 0;
  Candidates composed(1000.0), general(1000.0);
  for (const EntityPtr& e : view.entities) {
    if (e->deleted) continue;
    if (e->is_composed) composed.add(e);
    // The composed figures have just been deselected, so one with an area stands in both lists.
    // The only_unselected test in run_pass keeps the later passes from taking it a second time.
    if (!e->selected && e->area > 0.0) general.add(e);
  }
  int restored = 0;
  const auto run_pass = [&](Candidates& cands, std::vector<bool>& cand_used, double limit, std::optional<double> area_limit,
                            bool only_unselected) {
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entry_used[i] || !entries[i].c) continue;
      const Entry& en = entries[i];
      for (const std::size_t k : cands.near(*en.c, limit)) {
        if (cand_used[k]) continue;
        const DrawingEntity& e = *cands.items[k];
        if (only_unselected && e.selected) continue;
        const double d = dist(e.centroid, *en.c);
        if (d > limit) continue;
        const bool both_areas = en.area > 0.0 && e.area > 0.0;
        const double rel = relative_area_diff(e.area, en.area);
        // The limit applies only when both sides have an area; otherwise distance alone decides.
        // The same condition governs the score: 80 away with 800 against 1000 gives 80 + 0.2 * 500
        // = 180.
        if (area_limit && both_areas && rel > *area_limit) continue;
        pairs.push_back({d + (both_areas ? rel * 500.0 : 0.0), i, k});
      }
    }
    take_greedy(pairs, entry_used, cand_used, [&](const Pair& p) {
      DrawingEntity& e = *cands.items[p.cand];
      e.selected = true;
      e.measure_group = entries[p.rec].group;
      ++restored;
    });
  };
  std::vector<bool> composed_used(composed.items.size(), false);
  // Distance limit and area limit of each pass, run in this order. A figure 300 away whose area
  // differs by 0.25 is too far for the first pass and too different for the second, and can be
  // taken in the third. The last two passes ignore the area as a limit but still rank by it.
  const std::pair<double, std::optional<double>> composed_passes[] = {
      {100, 0.3}, {500, 0.2}, {1000, 0.5}, {2000, std::nullopt}, {5000, std::nullopt}};
  for (const auto& [limit, area] : composed_passes) run_pass(composed, composed_used, limit, area, false);
  if (std::find(entry_used.begin(), entry_used.end(), false) != entry_used.end()) {
    std::vector<bool> general_used(general.items.size(), false);
    const std::pair<double, std::optional<double>> general_passes[] = {{500, 0.3}, {2000, 0.5}, {5000, std::nullopt}};
    for (const auto& [limit, area] : general_passes) run_pass(general, general_used, limit, area, true);
  }
  return restored;
}

// ---- rescue by position -----------------------------------------------------------------

int rescue_by_position(CanvasModel& view, const Json& data) {
  // Looks for records that have no selected figure at their position yet, so it has to run after
  // the matching. It takes a free figure nearby or, failing that, rebuilds one from the saved
  // points.
  const Json* list = member(data, "selected_entities");
  if (!list || !list->is_array()) list = member(data, "selected_entity_ids");
  // A plain list of ids carries no positions and gives nothing to rescue. Only the first element
  // is looked at here; a later one that is no object is skipped in the loop, because member()
  // returns null for it.
  if (!list || !list->is_array() || list->empty() || !(*list)[0].is_object()) return 0;
  BoxIndex restored_points(5.0);
  std::vector<PointF> points;
  const auto add_point = [&](PointF p) {
    restored_points.insert(points.size(), BBox{p.x, p.y, p.x, p.y});
    points.push_back(p);
  };
  Candidates cands(500.0);
  for (const EntityPtr& e : view.entities) {
    if (e->deleted) continue;
    if (e->selected) add_point(e->centroid);
    else cands.add(e);
  }
  std::vector<bool> used(cands.items.size(), false);
  long long next_id = largest_id(view.entities);
  int rescued = 0;
  for (const Json& r : *list) {
    const Json* fp = member(r, "fp");
    if (!fp) continue;
    const auto c = centroid_of(*fp);
    if (!c) continue;
    bool near_restored = false;
    for (const std::size_t i : restored_points.query(around(*c, 5.0))) {
      // A selected figure within 5 of the saved centroid counts as this record already restored.
      // Without the check a record that was matched before would pull in a second figure.
      if (dist(points[i], *c) <= 5.0) {
        near_restored = true;
        break;
      }
    }
    if (near_restored) continue;
    const std::string layer = text_or(*fp, "layer", "");
    std::optional<std::size_t> best;
    double best_eff = std::numeric_limits<double>::infinity();
    for (const std::size_t k : cands.near(*c, 500.0)) {
      if (used[k]) continue;
      const DrawingEntity& e = *cands.items[k];
      const double d = dist(e.centroid, *c);
      if (d > 500.0) continue;
      // The same layer is worth 200 of distance: a figure 250 away on the saved layer counts as 50
      // and beats one 100 away on another layer. The limit of 500 above is tested on the real
      // distance, so the bonus does not widen the search.
      const double eff = d - (!layer.empty() && e.layer == layer ? 200.0 : 0.0);
      if (eff < best_eff) {
        best_eff = eff;
        best = k;
      }
    }
    const int group = int_or(r, "measure_group", 0);
    if (best) {
      DrawingEntity& e = *cands.items[*best];
      e.selected = true;
      e.measure_group = group;
      // Records choose in list order, not by a common score as in take_greedy, so an earlier
      // record can take the figure a later one is nearer to.
      used[*best] = true;
      // The point added is the figure's own centroid, so later records close to it are treated as
      // restored too.
      add_point(e.centroid);
      ++rescued;
      continue;
    }
    const PointList pts = points_of(member(*fp, "pts"));
    // With no free figure in reach and no outline there is nothing to draw, and the record stays
    // unrescued.
    if (pts.size() < 2) continue;
    auto e = std::make_shared<DrawingEntity>(text_or(*fp, "type", "LINE"), ++next_id);
    e->points = pts;
    e->area = number_or(*fp, "area", 0.0);
    e->centroid = *c;
    e->layer = text_or(*fp, "layer", "");
    e->color = Color{200, 200, 200};
    e->selected = true;
    e->measure_group = group;
    // Marks the rebuilt figure as a measured region, so the finish gives it a bounding box before
    // the spatial index is built.
    e->is_measured_region = true;
    view.entities.push_back(e);
    add_point(*c);
    ++rescued;
  }
  return rescued;
}

// ---- diagnostic texts -----------------------------------------------------------------------

std::string entity_line(const DrawingEntity& e) {
  return "  ID=" + std::to_string(e.entity_id) + "  type=" + e.entity_type + "  layer=" + e.layer + "  area=" + f1(e.area) +
         "  cx=" + f1(e.centroid.x) + "  cy=" + f1(e.centroid.y) + "  composed=" + truth(e.is_composed);
}

// Text appended to the first diagnostic log after the restore. It reads the view as it stands when
// called, which is after deduplication and group repair but before huge selections are purged.
std::string second_section(const CanvasModel& view, int generation, int entries_count, int double_prevented,
                           int composed_restored, int dedup, const std::vector<Entry>& entries,
                           const std::vector<bool>& entry_used) {
  std::ostringstream o;
  o << "\n=== COMPOSED RESTORE RESULT (v5.18.5) ===\n";
  o << "restore_path: " << (generation == 1 ? "measured_regions (PRIMARY)" : "composed_selections (FALLBACK)") << "\n";
  if (generation == 1) {
    o << "measured_regions entries: " << entries_count << "\n";
    o << "force_deselected (double prevention): " << double_prevented << "\n";
  } else {
    o << "composed_selections data: " << entries_count << " entries\n";
  }
  o << "composed restored: " << composed_restored << "\n";
  o << "dedup removed: " << dedup << "\n";
  int prim = 0, comp = 0;
  for (const EntityPtr& e : view.entities) {
    if (!e->selected || e->deleted) continue;
    (e->is_composed ? comp : prim) += 1;
  }
  o << "FINAL selected: " << prim + comp << " (primitive: " << prim << ", composed: " << comp << ")\n";
  o << "group distribution: " << group_distribution(view.entities) << "\n";
  if (entries_count > composed_restored) {
    o << "\n--- UNMATCHED composed_selections: " << entries_count - composed_restored << " ---\n";
    std::vector<const DrawingEntity*> regions;
    for (const EntityPtr& e : view.entities) {
      if (e->is_composed && !e->deleted) regions.push_back(e.get());
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // entry_used is filled only by the generation 3 matching and is empty in generation 1, so
      // the generation has to be tested before the index is used.
      if (generation == 3 && entry_used[i]) continue;
      const Entry& en = entries[i];
      if (!en.c) continue;
      o << "  MISS cx=" << f1(en.c->x) << " cy=" << f1(en.c->y) << " area=" << f1(en.area) << " grp=" << en.group << "  ";
      // The nearest non-deleted composed figure is given without a distance limit, to show how far
      // off the closest one was. "no_candidate" means there is no such figure with a usable
      // distance.
      const DrawingEntity* nearest = nullptr;
      double best = std::numeric_limits<double>::infinity();
      for (const DrawingEntity* e : regions) {
        const double d = dist(e->centroid, *en.c);
        if (d < best) {
          best = d;
          nearest = e;
        }
      }
      if (nearest) {
        o << "nearest=" << f1(best) << "mm id=" << nearest->entity_id << " area=" << f1(nearest->area)
          << " sel=" << truth(nearest->selected) << "\n";
      } else {
        o << "no_candidate\n";
      }
    }
  }
  o << "=== END COMPOSED RESTORE ===\n";
  return o.str();
}

std::string v3_text(const CanvasModel& view, const Gen1& g) {
  std::ostringstream o;
  const int restored = g.created + g.linked;
  // Regions left out as huge stay in the expected number and so lower the rate: 18 created and 1
  // linked of 20 give 95.0%.
  const double rate = g.expected > 0 ? 100.0 * restored / g.expected : 100.0;
  int selected = 0;
  for (const EntityPtr& e : view.entities) selected += e->selected && !e->deleted;
  o << "=== MEASURED_REGIONS RESTORE (v5.18.5) ===\n";
  o << "measured_regions: " << g.expected << " entries\n";
  o << "linked to existing entity: " << g.linked << "\n";
  o << "created as new entity: " << g.created << "\n";
  o << "total restored: " << restored << "\n";
  o << "restore rate: " << f1(rate) << "%\n";
  o << "composed restored: " << g.composed_restored << "\n";
  o << "FINAL selected: " << selected << "\n";
  o << "group distribution: " << group_distribution(view.entities) << "\n";
  o << "=== END ===\n";
  return o.str();
}

// An empty string makes a blank line between two texts: "a", "", "b" becomes "a\n\nb". At the very
// start it has no effect, because no line break is added while the result is empty.
std::string join_lines(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) {
    if (!out.empty()) out += "\n";
    out += l;
  }
  return out;
}

}  // namespace

// Only reads the view and the project map. diag_path is not opened here; it is passed in so that
// the last line of the text can name the file.
std::string restore_diag_first_text(const CanvasModel& view, const Json& data, const std::string& project_path,
                                    const std::string& diag_path) {
  std::ostringstream o;
  o << "=== Korvane Restore Diagnostic ===\n";
  o << "Project: " << project_path << "\n";
  o << "Total entities: " << view.entities.size() << "\n\n";
  const Json* saved = member(data, "selected_entities");
  if (!saved || !saved->is_array()) saved = member(data, "selected_entity_ids");
  const Json empty = Json::array();
  const Json& list = saved && saved->is_array() ? *saved : empty;
  o << "--- SAVED sel_data (" << list.size() << " entries) ---\n";
  // The ids are collected from the whole list and in both saved forms, objects with an id and bare
  // integers. The limit of 100 printed entries therefore does not create false "unexpected"
  // selections further down.
  std::unordered_set<long long> saved_ids;
  for (const Json& r : list) {
    if (r.is_object()) {
      if (const Json* id = member(r, "id"); id && id->is_number_integer()) saved_ids.insert(id->get<long long>());
    } else if (r.is_number_integer()) {
      saved_ids.insert(r.get<long long>());
    }
  }
  for (std::size_t i = 0; i < list.size() && i < 100; ++i) {
    const Json& r = list[i];
    if (!r.is_object()) {
      o << "  ID=" << r.dump() << "\n";
      continue;
    }
    // An empty object replaces a missing fp, so the reads below give their defaults and the line
    // is still printed.
    const Json fp = member(r, "fp") ? r["fp"] : Json::object();
    o << "  ID=" << stored(member(r, "id")) << "  type=" << text_or(fp, "type", "?") << "  layer=" << text_or(fp, "layer", "?")
      << "  area=" << f1(number_or(fp, "area", 0.0)) << "  cx=" << stored(member(fp, "cx")) << "  cy=" << stored(member(fp, "cy"))
      << "  composed=" << truth(flag_or(fp, "is_composed", false)) << "\n";
  }
  EntityList selected;
  for (const EntityPtr& e : view.entities) {
    if (e->selected && !e->deleted) selected.push_back(e);
  }
  o << "\n--- SELECTED after restore (" << selected.size() << " entities) ---\n";
  for (const EntityPtr& e : selected) o << entity_line(*e) << "\n";
  EntityList composed;
  for (const EntityPtr& e : view.entities) {
    if (e->selected && e->is_composed) composed.push_back(e);
  }
  o << "\n--- COMPOSED selected: " << composed.size() << " ---\n";
  for (const EntityPtr& e : composed) {
    // Sorted in a copy, so writing the log does not change the order kept in the entity.
    std::vector<long long> ids = e->source_ids;
    std::sort(ids.begin(), ids.end());
    std::string src = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) src += (i ? ", " : "") + std::to_string(ids[i]);
    src += "]";
    o << "  ID=" << e->entity_id << "  area=" << f1(e->area) << "  cx=" << f1(e->centroid.x) << "  cy=" << f1(e->centroid.y)
      << "  source_ids=" << src << "\n";
  }
  EntityList unexpected;
  for (const EntityPtr& e : selected) {
    if (!saved_ids.count(e->entity_id)) unexpected.push_back(e);
  }
  o << "\n--- UNEXPECTED selections (not in save data): " << unexpected.size() << " ---\n";
  for (const EntityPtr& e : unexpected) o << entity_line(*e) << "\n";
  o << "\n--- POSITION CHECK (saved vs actual, >10mm diff) ---\n";
  std::unordered_map<long long, const DrawingEntity*> by_id;
  // If an id occurs twice, the later entity is the one compared.
  for (const EntityPtr& e : view.entities) by_id[e->entity_id] = e.get();
  for (std::size_t i = 0; i < list.size() && i < 100; ++i) {
    const Json& r = list[i];
    if (!r.is_object()) continue;
    const Json* id = member(r, "id");
    const Json* fp = member(r, "fp");
    // Needs an integer id and a saved cx. Records without them, and ids no longer in the drawing,
    // are passed over without a line.
    if (!id || !id->is_number_integer() || !fp || !member(*fp, "cx")) continue;
    const auto it = by_id.find(id->get<long long>());
    if (it == by_id.end()) continue;
    const DrawingEntity& e = *it->second;
    const PointF sc{number_or(*fp, "cx", 0.0), number_or(*fp, "cy", 0.0)};
    const double d = dist(e.centroid, sc);
    if (d <= 10.0) continue;
    o << "  MISMATCH ID=" << e.entity_id << " type=" << e.entity_type << "  saved=(" << stored(member(*fp, "cx")) << ","
      << stored(member(*fp, "cy")) << ") actual=(" << f1(e.centroid.x) << "," << f1(e.centroid.y) << ")  dist=" << f1(d)
      << "mm  composed=" << truth(e.is_composed) << "\n";
  }
  o << "\n=== END ===\n";
  o << "Log saved to: " << diag_path << "\n";
  return o.str();
}

void write_restore_diag_first(const CanvasModel& view, const Json& data, const std::string& project_path) {
  const std::string path = diag_file(RESTORE_DIAG_NAME);
  write_text_file(path, restore_diag_first_text(view, data, project_path, path));
}

// Host callbacks are optional and are tested before use. Failures while writing logs or rebuilding
// the spatial index are swallowed so that the put-back still finishes; other exceptions pass to
// the caller.
PutBackResult put_back_measured_figures(CanvasModel& view, const Json& data, const std::string& project_path,
                                        const PutBackHost& host) {
  PutBackResult res;
  // Start: automatic regions go and are composed again; measured regions
  // of an earlier restore went with the restore.
  std::erase_if(view.entities, [](const EntityPtr& e) { return e->is_composed && !e->is_measured_region; });
  // Must come before the matching, because generations 2 and 3 look for composed figures among
  // view.entities.
  view._rebuild_composed(true);

  const Json* regions = member(data, "measured_regions");
  const Json* map_v3 = member(data, "measure_group_map_v3");
  // Decided once from the project map and used twice: to leave huge regions out of the rebuild,
  // and at the end to purge huge selections.
  const bool guard = ProjectSerializer::legacy_huge_region_guard(&data);
  Gen1 g1;
  std::vector<Entry> entries;
  std::vector<bool> entry_used;
  if (regions && regions->is_array() && !regions->empty()) {
    res.generation = 1;
    g1 = rebuild_measured_regions(view, *regions, guard);
    res.composed_entries = g1.expected;
    res.composed_restored = g1.composed_restored;
    res.created = g1.created;
    res.linked = g1.linked;
    res.left_out_huge = g1.huge;
    // With 20 saved, 15 created, 2 linked and 1 huge, 2 are missing. Huge regions are taken out
    // because they get their own notice below and are no failure of the restore.
    res.missing = g1.expected - g1.created - g1.linked - g1.huge;
    // In generation 1 these entries serve the diagnostic text only; the regions have already been
    // put back.
    for (const Json& r : *regions) entries.push_back({centroid_of(r), number_or(r, "area", 0.0), int_or(r, "measure_group", 0)});
    try {
      // Written before the deduplication below, so its selected count can be higher than the one
      // in the general log.
      write_text_file(diag_file(V3_RESTORE_DIAG_NAME), v3_text(view, g1));
    } catch (...) {
    }
    if (res.missing > 0 && host.warning) {
      host.warning("復元警告", join_lines({"計測データの復元に未復元項目があります。", "",
                                         "保存データ: " + std::to_string(g1.expected) + "個",
                                         "復元成功: " + std::to_string(g1.created + g1.linked) + "個",
                                         "未復元: " + std::to_string(res.missing) + "個", "",
                                         "未復元データは手動で再選択してください。", "詳細: Korvane_v3_restore_diag.txt"}));
    }
    if (g1.huge > 0 && host.information) {
      host.information("自動除去通知",
                       join_lines({"古い版（v6.1.2 より前）で保存された、図面の大部分を覆う計測領域",
                                   std::to_string(g1.huge) + " 件を復元から外しました（当時の図枠・対角線×印などの誤選択の可能性）。", "",
                                   "必要な図形だった場合は、上書き保存せずに閉じれば", "元のプロジェクトファイルは変わりません。",
                                   "上書き保存すると、外した図形は保存されません。"}));
    }
  } else if (map_v3 && map_v3->is_array() && !map_v3->empty()) {
    res.generation = 2;
    res.composed_restored = match_position_records(view, *map_v3);
    // The rescue treats what the matching has selected as restored, so swapping the two calls
    // would let it take figures the matching needs.
    res.rescued = rescue_by_position(view, data);
  } else {
    res.generation = 3;
    entries = composed_entries(data);
    res.composed_entries = static_cast<int>(entries.size());
    res.composed_restored = match_composed_entries(view, entries, entry_used);
    res.rescued = rescue_by_position(view, data);
  }

  // Finish.
  int double_prevented = 0;
  // An automatic composed region selected beside a measured region in the same place would count
  // that area twice.
  if (res.generation == 1) {
    for (const EntityPtr& e : view.entities) {
      if (e->selected && e->is_composed && !e->is_measured_region) {
        e->selected = false;
        e->measure_group = 0;
        ++double_prevented;
      }
    }
  }
  // Comes after the put-back and rescue steps, since duplicates can only be found once the whole
  // selection stands.
  res.deduplicated = _dedup_overlapping_selection(view.entities);
  // A saved group number that names no group (damage) puts the figure in
  // the first group; the caller says how many.
  const long long n_groups = std::max<long long>(static_cast<long long>(view._measure_groups.size()), 1);
  for (const EntityPtr& e : view.entities) {
    // With three groups the numbers 0 to 2 stay, while 3 or -1 becomes 0. The group count is taken
    // as at least 1, so group 0 is accepted even when the view has no groups.
    if (e->selected && !e->deleted && (e->measure_group < 0 || e->measure_group >= n_groups)) {
      e->measure_group = 0;
      ++res.groups_repaired;
    }
  }
  // Called after the group repair, so the host sees group numbers that are in range.
  if (host.selection_changed) host.selection_changed();
  try {
    const std::string path = diag_file(RESTORE_DIAG_NAME);
    std::string text;
    {
      // The log is extended by reading the old text and writing the whole file again. The inner
      // block closes the stream before that write, and a missing file simply means the text starts
      // with this section.
      std::ifstream in(path, std::ios::binary);
      if (in) {
        std::ostringstream s;
        s << in.rdbuf();
        text = s.str();
      }
    }
    text += second_section(view, res.generation, res.composed_entries, double_prevented, res.composed_restored,
                           res.deduplicated, entries, entry_used);
    write_text_file(path, text);
  } catch (...) {
  }
  if (guard && host.purge_huge_selections) {
    res.purged = host.purge_huge_selections();
    if (res.purged > 0 && host.information) {
      host.information("自動除去通知",
                       join_lines({"古い版（v6.1.2 より前）で保存された、図面の大部分を覆う選択",
                                   std::to_string(res.purged) + " 件を解除しました（当時の図枠・対角線×印などの誤選択の可能性）。", "",
                                   "必要な図形だった場合は、上書き保存せずに閉じれば", "元のプロジェクトファイルは変わりません。",
                                   "上書き保存すると、解除した図形は保存されません。"}));
    }
  }
  for (const EntityPtr& e : view.entities) {
    // Regions created during the restore can still lack a box; they get one here, before the
    // spatial index is rebuilt.
    if (e->is_measured_region && !e->_bbox) ensure_bbox(*e);
  }
  try {
    // A failure here is swallowed so that the repaint and the result still reach the caller.
    view._rebuild_spatial_index();
  } catch (...) {
  }
  view._repaint_after_restore();
  return res;
}

}  // namespace korvane
