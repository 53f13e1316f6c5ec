// The canvas's side of the written-dimension snap: proposals for the
// figures the user chose, and the measured regions that replace them once
// the user confirmed which edges to fit. The source figures' own points are
// never touched; the whole application is one measure undo step.
#include "core/canvas/dim_snap_plans.h"
#include "core/canvas/measure_undo.h"
#include "core/figures/area_math.h"
#include "core/formula/formula_builder.h"
#include "core/scale/dim_snap.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

namespace korvane {

namespace {

// Area centroid of the polygon; the vertex mean for a degenerate one.
PointF area_centroid(const PointList& pts) {
  const std::size_t n = pts.size();
  double cx = 0.0, cy = 0.0, cross_sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % n];
    // Shoelace term of the edge a-b. The sum is twice the signed area, hence the division by 3 *
    // cross_sum below, and the sign cancels, so the winding direction does not matter. For the
    // square (0,0) (2,0) (2,2) (0,2) the terms are 0, 4, 4, 0; cx is 24 and cross_sum 8, giving x
    // = 24 / 24 = 1.
    const double c = a.x * b.y - b.x * a.y;
    cx += (a.x + b.x) * c;
    cy += (a.y + b.y) * c;
    cross_sum += c;
  }
  if (std::abs(cross_sum) <= 1e-12) return mean_point(pts);
  return {cx / (3.0 * cross_sum), cy / (3.0 * cross_sum)};
}

// The zone factor the record keeps: the first proposal's, 1.0 when unusable.
double plan_factor(const DimSnapPlan& plan) {
  if (plan.proposals.empty()) return 1.0;
  const double sf = plan.proposals.front().sf;
  return (sf == 0.0 || !std::isfinite(sf)) ? 1.0 : sf;
}

// Builds the new figure from the solved points and carries over layer, grouping, sign, label,
// thickness and slope from `src`, which is only read. The id must be unused; the caller counts it
// up.
EntityPtr fitted_region(const DrawingEntity& src, const DimSnapSolution& sol, double sf, long long id) {
  auto r = std::make_shared<DrawingEntity>(src.entity_type.empty() ? std::string_view("POLYGON(LINE結合)") : src.entity_type.view(), id);
  r->layer = src.layer;
  r->color = Color{255, 140, 0};
  r->points = sol.points;
  double area = 0.0;
  try {
    area = std::abs(_precision_shoelace(r->points));
  } catch (const std::exception&) {
    area = std::numeric_limits<double>::quiet_NaN();
  }
  // The area is recomputed from the fitted points; the solver's own value serves only when that
  // throws or is not finite.
  r->area = std::isfinite(area) ? area : sol.area_raw;
  r->centroid = area_centroid(r->points);
  r->is_composed = r->is_user_added = r->is_measured_region = true;
  r->selected = true;
  r->source_ids = src.source_ids;
  r->measure_group = src.measure_group;
  r->subtract = src.subtract;
  r->text_mut().text_label = src.text().text_label;
  r->extra_mut().thickness_mm = src.extra().thickness_mm;
  r->extra_mut().slope_ratio = src.extra().slope_ratio;
  r->_bbox = bbox_of(r->points);
  // Has to be set before the formula is built, since annotate_formula reads it back from the
  // region.
  r->extra_mut().dim_snap = std::make_shared<DimSnapResult>(make_dim_snap_result(sol, sf));
  try {
    FormulaRecord f = FormulaBuilder::for_polygon(r->points, r->area, "mm2", true);
    annotate_formula(&f, r->extra().dim_snap.get(), sf);
    r->formula = std::move(f);
  } catch (const std::exception&) {
    // the region measures without a calculation basis
  }
  return r;
}

}  // namespace

std::vector<DimSnapPlan> CanvasModel::propose_dim_snaps(const EntityList& targets) const {
  return korvane::propose_dim_snaps(*this, targets, {});
}

std::vector<DimSnapPlan> propose_dim_snaps(const CanvasModel& canvas, const EntityList& targets,
                                           const std::vector<DimRecord>& dimensions) {
  std::vector<DimSnapPlan> plans;
  std::vector<DimRecord> index;
  try {
    index = build_dim_index(canvas.entities);
  } catch (const std::exception&) {
    index.clear();  // the DIMENSION entities may still serve
  }
  // Dimensions passed by the caller come after those found in the drawing, and they still serve if
  // indexing the drawing failed.
  index.insert(index.end(), dimensions.begin(), dimensions.end());
  if (index.empty()) return plans;
  const ScaleAt sf_at = [&canvas](double x, double y) { return canvas.get_scale_factor(x, y); };
  for (const EntityPtr& target : targets) {
    if (!target) continue;
    std::vector<DimSnapProposal> proposals;
    try {
      proposals = propose_edge_snaps(target->points, index, sf_at);
    } catch (const std::exception&) {
      // One figure that cannot be evaluated does not stop the others. Figures without a proposal
      // get no plan either, so the result may be shorter than `targets`.
      continue;
    }
    if (!proposals.empty()) plans.push_back({target, std::move(proposals)});
  }
  return plans;
}

std::pair<int, int> CanvasModel::apply_dim_snaps(const std::vector<DimSnapPlan>& plans,
                                                 const std::optional<DimSnapAccepted>& accepted) {
  long long largest = 0;
  for (const EntityPtr& e : entities)
    if (e) largest = std::max(largest, e->entity_id);
  // New regions are numbered from 900001 or above the largest id in use: with a largest id of 1200
  // the first is 900001, with 900005 it is 900006.
  long long next_id = std::max<long long>(largest + 1, 900001);

  std::vector<ReplacedFigure> made;
  int applied_edges = 0;
  for (const DimSnapPlan& plan : plans) {
    if (!plan.entity || plan.proposals.empty()) continue;
    std::optional<std::set<int>> edge_set;
    // Without `accepted` edge_set stays empty and no edge selection is passed on. With it, a
    // figure that is not listed, or is listed with no edges, is left as it is.
    if (accepted) {
      const auto it = accepted->find(plan.entity.get());
      if (it == accepted->end() || it->second.empty()) continue;
      edge_set = it->second;
    }
    std::optional<DimSnapSolution> sol;
    try {
      sol = apply_proposals(plan.entity->points, plan.proposals, edge_set);
    } catch (const std::exception&) {
      continue;
    }
    if (!sol || sol->points.size() < 3) continue;

    const EntityPtr region = fitted_region(*plan.entity, *sol, plan_factor(plan), next_id++);
    // The selection flag is recorded before the next line clears it, so the undo record holds the
    // source's earlier state. The source itself stays in `entities`.
    made.push_back({region, plan.entity, plan.entity->selected});
    plan.entity->selected = false;
    entities.push_back(region);
    try {
      if (_spatial_grid) _spatial_grid->insert(region);
    } catch (const std::exception&) {
      // the next grid rebuild takes the region in
    }
    applied_edges += sol->applied_count();
  }
  if (made.empty()) return {0, 0};

  // Counted now, because `made` is moved into the undo record below.
  const int regions = static_cast<int>(made.size());
  try {
    MeasureUndoRecord rec;
    rec.tag = "dim_snap";
    rec.replaced = std::move(made);
    _push_measure_record(std::move(rec));
  } catch (const std::exception&) {
    // the regions stay; only the undo step is missing
  }
  // Sent once after all plans, when sources and regions are in their final state; a call that fits
  // nothing returns earlier and sends nothing.
  _emit_selection_changed();
  _emit_entities_edited();
  _request_repaint();
  return {regions, applied_edges};
}

}  // namespace korvane
