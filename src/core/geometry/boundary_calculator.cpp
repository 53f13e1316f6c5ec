/*
 * Turns picked figures into one closed outline with area and formula. calc reduces each pick to a
 * piece with two ends, _order_segs walks from piece to piece and fixes the direction of each, and
 * _build_dense lays them out as one point list with one info record per piece. The walk must come
 * first, because its directions decide how arcs are swept. When a stage cannot deliver, calc
 * returns null before any figure is created.
 */
#include "core/geometry/boundary_calculator.h"

#include "core/figures/area_math.h"
#include "core/geometry/line_connector.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Ends closer than this count as touching: no bridging edge between them.
constexpr double JOIN_TOL = 0.01;

// An arc's ends come from its centre, radius and angles, so its point list is not read. Other
// types give only points 0 and 1: a five-point polyline counts as its first edge.
std::optional<BoundaryCalculator::Segment> segment_of(const DrawingEntity& e) {
  BoundaryCalculator::Segment s;
  s.entity = &e;
  if (e.entity_type == "ARC") {
    s.is_arc = true;
    s.cx = e.arc().arc_cx;
    s.cy = e.arc().arc_cy;
    s.r = e.arc().arc_r;
    s.sa = e.arc().arc_sa;
    s.ea = e.arc().arc_ea;
    s.start = point_on_circle(s.cx, s.cy, s.r, s.sa);
    s.end = point_on_circle(s.cx, s.cy, s.r, s.ea);
    return s;
  }
  if (e.points.size() < 2) return std::nullopt;
  s.start = e.points[0];
  s.end = e.points[1];
  return s;
}

}  // namespace

double BoundaryCalculator::_dist(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

std::optional<std::vector<BoundaryCalculator::ChainItem>> BoundaryCalculator::_order_segs(
    const std::vector<Segment>& segs, double max_gap) {
  if (segs.empty()) return std::nullopt;
  std::vector<ChainItem> chain{{segs[0], true}};
  PointF cur = segs[0].end;
  std::vector<Segment> rest(segs.begin() + 1, segs.end());
  while (!rest.empty()) {
    // Twice max_gap only admits candidates; the test after the loop decides. With max_gap 10 and
    // the nearest end at 15, the piece is chosen here and then refused. A NaN distance fails both
    // comparisons, so such a piece is never picked and the walk ends in nothing.
    double best = 2.0 * max_gap;
    std::optional<std::size_t> best_i;
    bool best_fwd = true;
    // "Not greater than" on purpose: at equal distance the later candidate
    // wins, and for one piece the backward direction wins over forward.
    for (std::size_t i = 0; i < rest.size(); ++i) {
      const double df = _dist(cur, rest[i].start);
      if (df <= best) {
        best = df;
        best_i = i;
        best_fwd = true;
      }
      const double db = _dist(cur, rest[i].end);
      if (db <= best) {
        best = db;
        best_i = i;
        best_fwd = false;
      }
    }
    if (!best_i || best > max_gap) return std::nullopt;
    const Segment s = rest[*best_i];
    chain.push_back({s, best_fwd});
    cur = best_fwd ? s.end : s.start;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(*best_i));
  }
  return chain;
}

BoundaryCalculator::Dense BoundaryCalculator::_build_dense(const std::vector<ChainItem>& ordered) {
  Dense d;
  for (std::size_t k = 0; k < ordered.size(); ++k) {
    const ChainItem& item = ordered[k];
    const Segment& s = item.seg;
    if (!s.is_arc) {
      const PointF a = item.forward ? s.start : s.end;
      const PointF b = item.forward ? s.end : s.start;
      // A gap to the previous piece is bridged by a straight edge to this
      // piece's near end, so the outline follows every picked piece.
      if (k == 0 || _dist(d.points.back(), a) > JOIN_TOL) d.points.push_back(a);
      d.points.push_back(b);
      ArcSegmentInfo info;
      info.type = "LINE";
      info.start = a;
      info.end = b;
      d.seg_infos.push_back(info);
      continue;
    }
    d.has_arc = true;
    double from = 0.0;
    double to = 0.0;
    double step = ARC_STEP_DEG;
    // Unwrapping keeps the sweep running one way: an arc from 350 to 10 goes 350 to 370 forward,
    // and 10 to -10 when walked backward.
    if (item.forward) {
      from = s.sa;
      to = s.ea;
      if (to < from) to += 360.0;
    } else {
      from = s.ea;
      to = s.sa;
      if (to > from) to -= 360.0;
      step = -ARC_STEP_DEG;
    }
    const PointList run = LineConnector::_arc_pts(s.cx, s.cy, s.r, from, to, step);
    d.seg_infos.push_back(arc_run_info(s.cx, s.cy, s.r, from, to, item.forward, run));
    // Only a run point that repeats the outline's last point is dropped; otherwise the jump
    // between the two is the bridging edge. An empty run leaves joins false, so the iterator never
    // passes the end.
    const bool joins = !d.points.empty() && !run.empty() && _dist(d.points.back(), run.front()) <= JOIN_TOL;
    d.points.insert(d.points.end(), run.begin() + (joins ? 1 : 0), run.end());
  }
  return d;
}

EntityPtr BoundaryCalculator::calc(const EntityList& seg_entities, double max_gap) {
  if (seg_entities.size() < 2) return nullptr;
  std::vector<Segment> segs;
  for (const EntityPtr& e : seg_entities) {
    if (!e) continue;
    if (auto s = segment_of(*e)) segs.push_back(*s);
  }
  if (segs.size() < 2) return nullptr;
  auto ordered = _order_segs(segs, max_gap);
  if (!ordered) return nullptr;
  Dense dense = _build_dense(*ordered);
  if (dense.points.size() < 3) return nullptr;
  const double area = std::fabs(_precision_shoelace(dense.points));
  // The negated form refuses a NaN area too.
  if (!(area >= 1e-9)) return nullptr;

  long long max_id = 0;
  // Lets the first id replace the initial 0, so negative ids work: -5 and -3 give -3.
  bool first = true;
  for (const EntityPtr& e : seg_entities) {
    if (!e) continue;
    if (first || e->entity_id > max_id) max_id = e->entity_id;
    first = false;
  }
  auto out = std::make_shared<DrawingEntity>(dense.has_arc ? "手動境界(LINE+ARC)" : "手動境界(LINE)", max_id + 800000);
  for (const EntityPtr& e : seg_entities) {
    if (e) {
      out->layer = e->layer;
      break;
    }
  }
  out->color = {255, 160, 0};
  out->points = dense.points;
  out->area = area;
  out->centroid = mean_point(dense.points);
  out->is_composed = true;
  for (const EntityPtr& e : seg_entities) {
    if (e) out->source_ids.push_back(e->entity_id);
  }
  if (dense.has_arc) {
    out->formula = FormulaBuilder::for_arc_polygon(dense.seg_infos, area);
  } else {
    PointList corners = dense.points;
    // Four joined sides arrive as five points, the last repeating the first; without this removal
    // they would miss the rectangle formula. A triangle drops to 3 corners and takes the polygon
    // formula.
    if (corners.size() >= 4 && std::fabs(corners.back().x - corners.front().x) <= 0.01 &&
        std::fabs(corners.back().y - corners.front().y) <= 0.01) {
      corners.pop_back();
    }
    std::optional<FormulaRecord> rect;
    if (corners.size() == 4) rect = FormulaBuilder::for_rectangle(corners, area);
    out->formula = rect ? std::move(*rect) : FormulaBuilder::for_polygon(dense.points, area, "mm2", /*composed=*/true);
  }
  return out;
}

}  // namespace korvane
