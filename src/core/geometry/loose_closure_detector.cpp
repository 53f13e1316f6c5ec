/*
 * Runs the line connector over a drawing's lines and arcs once per tolerance stage, tightest
 * first, and keeps the valid regions that repeat nothing known or found earlier. detect() does the
 * work: it filters the figures, seeds a signature index and a set of source loops from the known
 * regions, then puts each connector region through validity, area, signature and loop checks
 * before marking it. The index and the loop set live for one call and grow with each kept region,
 * so a tighter stage wins over a looser one. detect_near_measured() and diagnose() are built on
 * detect().
 */
#include "core/geometry/loose_closure_detector.h"

#include "core/figures/area_math.h"
#include "core/geometry/candidate_shapes.h"
#include "core/geometry/line_connector.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <set>

namespace korvane {

namespace {

bool finite_point(double x, double y) { return std::isfinite(x) && std::isfinite(y); }

// The area difference is taken relative to the larger area: 100 and 96 differ by 0.04 and can
// match, 100 and 94 differ by 0.06 and cannot. Both callers have already checked that the area of
// `a` is positive.
bool same_region(const RegionSignature& a, const RegionSignature& b) {
  if (!(b.area > 0.0)) return false;
  const double rel = std::fabs(a.area - b.area) / std::max(a.area, b.area);
  // Negated so that a NaN ratio, as from two infinite areas, counts as no match.
  if (!(rel <= LooseClosureDetector::DUPLICATE_AREA_TOL)) return false;
  // A NaN centroid, which _signature gives a region without points, makes this comparison false,
  // so such a region matches nothing.
  return std::hypot(a.cx - b.cx, a.cy - b.cy) <= LooseClosureDetector::DUPLICATE_CENTROID_TOL_MM;
}

// The running list of signatures, hashed by centroid.
class SignatureIndex {
 public:
  void add(const RegionSignature& s) {
    if (s.area > 0.0) _cells.add(s.cx, s.cy, s);  // others can never be matched
  }
  // Applies the same rule as LooseClosureDetector::_is_duplicate; a change to one has to be made
  // in the other.
  bool is_duplicate(const RegionSignature& s) const {
    if (!(s.area > 0.0)) return true;
    return _cells.any_near(s.cx, s.cy, [&](const RegionSignature& k) { return same_region(s, k); });
  }

 private:
  // Must not be smaller than the centroid distance same_region() allows, or matching signatures
  // could lie outside the cells looked at.
  NeighbourCells<RegionSignature> _cells{LooseClosureDetector::DUPLICATE_CENTROID_TOL_MM};
};

}  // namespace

double loose_tol_for_purpose(const std::string& purpose, std::optional<double> override_tol) {
  // A non-finite override would join every end point of the drawing into
  // one node: it counts as none.
  if (override_tol && *override_tol > 0.0 && std::isfinite(*override_tol)) return *override_tol;
  // The names are compared exactly, so "Glass" gets the general 3.0.
  if (purpose == "glass") return 1.5;
  if (purpose == "sash") return 2.5;
  if (purpose == "structure") return 5.0;
  return 3.0;
}

std::vector<double> LooseClosureDetector::stage_tolerances(const std::string& purpose,
                                                           std::optional<double> tol_override,
                                                           bool multi_stage) {
  // The override is tested for presence, not for value: an override of 0 still turns the stages
  // off and runs once at the base tolerance of the purpose.
  if (!multi_stage || tol_override) return {loose_tol_for_purpose(purpose, tol_override)};
  const double b = loose_tol_for_purpose(purpose);
  // For "glass" (b = 1.5) this gives 0.75, 1.5, 2.25 and 3.75; for "structure" (b = 5) it gives
  // 2.5, 5, 7.5 and 12, the last capped from 12.5.
  std::vector<double> t = {std::max(0.5, 0.5 * b), b, 1.5 * b, std::min(2.5 * b, 12.0)};
  std::sort(t.begin(), t.end());
  // unique() drops only neighbours, hence the sort before it. A repeated tolerance would cost a
  // second connector run.
  t.erase(std::unique(t.begin(), t.end()), t.end());
  return t;
}

RegionSignature LooseClosureDetector::_signature(const DrawingEntity& region) {
  RegionSignature s;
  // A non-finite area becomes 0, which the duplicate checks answer with true, so the region is not
  // kept.
  s.area = std::isfinite(region.area) ? region.area : 0.0;
  if (finite_point(region.centroid.x, region.centroid.y)) {
    s.cx = region.centroid.x;
    s.cy = region.centroid.y;
  } else if (!region.points.empty()) {
    const PointF m = mean_point(region.points);
    s.cx = m.x;
    s.cy = m.y;
  } else {
    s.cx = s.cy = std::nan("");
  }
  return s;
}

bool LooseClosureDetector::_is_valid_loose(const DrawingEntity& region) {
  if (region.points.size() < 3) return false;
  // Negated so that a NaN area is rejected too.
  if (!(region.area >= MIN_LOOSE_AREA_MM2)) return false;
  const auto box = _bbox_of(region.points);
  if (!box) return false;
  const double w = box->max_x - box->min_x, h = box->max_y - box->min_y;
  if (!(w > 0.0) || !(h > 0.0)) return false;
  // Drops thin slanting strips: an area of 1500 in a box of 100 by 100 fills 0.15 and fails, while
  // a right triangle fills 0.5 and passes.
  return region.area / (w * h) >= 0.2;
}

bool LooseClosureDetector::_is_duplicate(const RegionSignature& sig,
                                         const std::vector<RegionSignature>& known) {
  if (!(sig.area > 0.0)) return true;
  return std::any_of(known.begin(), known.end(),
                     [&](const RegionSignature& k) { return same_region(sig, k); });
}

EntityList LooseClosureDetector::detect(const EntityList& entities, const std::string& purpose,
                                        const EntityList& existing_composed,
                                        std::optional<double> tol_override, std::size_t max_results,
                                        bool multi_stage, std::optional<double> max_area_mm2) {
  EntityList lines, arcs;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || e->is_composed) continue;
    if (e->entity_type == "LINE" && !e->is_user_added && e->points.size() >= 2) {
      lines.push_back(e);
    } else if (e->entity_type == "ARC") {
      arcs.push_back(e);
    }
  }
  if (lines.empty() && arcs.empty()) return {};

  SignatureIndex seen;
  // A composed region is the loop of its pieces: the same set of source
  // figures is the same region, whichever corner its outline starts from.
  // The centroid of an outline depends on that corner (the closing point
  // repeats it), so the signature alone lets one loop through twice.
  std::set<std::vector<long long>> seen_loops;
  const auto loop_of = [](const DrawingEntity& r) {
    std::vector<long long> ids = r.source_ids;
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  // Known regions need only three points and a positive area here, not the full validity test: a
  // known region of area 98 still blocks a found one of 102 at the same place.
  for (const EntityPtr& k : existing_composed) {
    if (!k || k->points.size() < 3 || !(k->area > 0.0)) continue;
    seen.add(_signature(*k));
    if (!k->source_ids.empty()) seen_loops.insert(loop_of(*k));
  }

  EntityList result;
  // The limit below is tested only after a region has been added, so a limit of 0 has to be
  // handled before the loop.
  if (max_results == 0) return result;
  // Ascending order means that a region is recorded with the tightest stage at which it was kept.
  for (const double tol : stage_tolerances(purpose, tol_override, multi_stage)) {
    EntityList regions;
    try {
      regions = LineConnector::connect(lines, arcs, {}, tol, true);
    } catch (const std::exception&) {
      continue;  // this stage only; the others still run
    }
    for (const EntityPtr& r : regions) {
      if (!r || !_is_valid_loose(*r)) continue;
      if (max_area_mm2 && r->area > *max_area_mm2) continue;
      const RegionSignature sig = _signature(*r);
      if (seen.is_duplicate(sig)) continue;
      std::vector<long long> loop = loop_of(*r);
      // insert() tests and records in one step. Source figures 7, 3, 5 and 5, 7, 3 both sort to 3,
      // 5, 7, so the second is dropped. Nothing after this line rejects a region, so the set holds
      // only loops of known or kept regions. A region without source ids is judged by its
      // signature alone.
      if (!loop.empty() && !seen_loops.insert(std::move(loop)).second) continue;
      r->is_loose_closure = true;
      r->extra_mut().loose_tol_mm = tol;
      r->extra_mut().loose_purpose = purpose;
      result.push_back(r);
      // Added at once, so that later regions of the same stage are compared with it as well.
      seen.add(sig);
      if (result.size() >= max_results) return result;
    }
  }
  return result;
}

EntityList LooseClosureDetector::detect_near_measured(
    const EntityList& entities, const std::vector<MeasuredRegion>& measured_regions,
    const std::string& purpose, double radius_factor, std::size_t max_results,
    std::optional<double> max_area_mm2) {
  if (measured_regions.empty()) return {};
  struct Zone {
    double x, y, r;
  };
  std::vector<Zone> zones;
  for (const MeasuredRegion& m : measured_regions) {
    if (m.points.size() < 3) continue;
    const auto box = _bbox_of(m.points);
    const PointF mean = mean_point(m.points);
    // Each coordinate falls back to the mean of the outline on its own, so a region may give only
    // one of them.
    const double cx = m.cx.value_or(mean.x), cy = m.cy.value_or(mean.y);
    // A measured box of 400 by 250 with factor 3 gives a radius of 1200; one of 40 by 30 is raised
    // to 100 first and gives 300.
    const double r =
        std::max({box->max_x - box->min_x, box->max_y - box->min_y, 100.0}) * radius_factor;
    zones.push_back({cx, cy, r});
  }
  if (zones.empty()) return {};

  // The doubled limit leaves room for candidates outside the zones. It counts before the distance
  // filter, so the result can be shorter than max_results.
  const EntityList candidates =
      detect(entities, purpose, {}, std::nullopt, max_results * 2, true, max_area_mm2);
  EntityList result;
  for (const EntityPtr& c : candidates) {
    if (result.size() >= max_results) break;
    const RegionSignature s = _signature(*c);
    if (!finite_point(s.cx, s.cy)) continue;
    const bool near = std::any_of(zones.begin(), zones.end(), [&](const Zone& z) {
      return std::hypot(s.cx - z.x, s.cy - z.y) <= z.r;
    });
    if (near) result.push_back(c);
  }
  return result;
}

LooseClosureDiagnosis LooseClosureDetector::diagnose(const EntityList& entities,
                                                     const std::string& purpose) {
  LooseClosureDiagnosis d;
  d.tol_mm = loose_tol_for_purpose(purpose);
  EntityList known;
  for (const EntityPtr& e : entities) {
    if (!e) continue;
    // Counts more lines than detect() works on, since composed, user-added and one-point lines are
    // included here.
    if (e->entity_type == "LINE" && !e->deleted) ++d.n_lines_total;
    if (e->is_composed) known.push_back(e);
  }
  // Runs with the default limit of detect(), so the count and the average cover at most 200
  // regions.
  const EntityList found = detect(entities, purpose, known);
  d.n_loose_detected = found.size();
  double sum = 0.0;
  for (const EntityPtr& r : found) sum += r->area;
  // With nothing found the average keeps its 0 instead of dividing by zero.
  if (!found.empty()) d.avg_area_mm2 = sum / static_cast<double>(found.size());
  for (std::size_t i = 0; i < found.size() && i < 5; ++i) {
    d.sample_signatures.push_back(_signature(*found[i]));
  }
  return d;
}

}  // namespace korvane
