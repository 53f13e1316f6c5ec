/*
 * Turns a drawing's line work into closed regions and sifts them by size and shape. The inputs are
 * chosen and the bounds measured first, since the bounds set both the area limits and the
 * tolerance with which ends are made to meet. compute_async_compose_payload() then runs one of two
 * engines, filters its regions and infers rectangles against a list that grows in merge order. The
 * functions keep no state between calls, and what they pass on travels in their arguments and
 * results.
 */
#include "core/picking/whole_drawing_composition.h"

#include "core/conversion/curve_functions.h"
#include "core/figures/area_math.h"
#include "core/geometry/end_meeting.h"
#include "core/geometry/line_connector.h"
#include "core/geometry/t_junctions.h"
#include "core/geometry/topology_connector.h"
#include "core/picking/rectangle_inference.h"
#include "core/picking/user_line_composition.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <unordered_set>

namespace korvane {

namespace {

// A linear search over a vector keeps the keys in the order they were first seen, which the log
// texts rely on.
void count(LinetypeCounts& counts, const std::string& key) {
  for (auto& [k, n] : counts) {
    if (k == key) {
      ++n;
      return;
    }
  }
  counts.emplace_back(key, 1);
}

// The connector's join tolerance does not make corners exact; meeting ends do.
// The canvas does not know the file's unit, so millimetres are assumed, held
// within a ten-thousandth of the drawing's extent.
double meeting_tolerance(double extent_diag) { return end_meeting_tolerance(1.0, extent_diag); }

}  // namespace

bool is_automatic_region(const DrawingEntity& e) {
  return e.is_composed && !e.is_measured_region && !e.is_user_added;
}

// The checks run in a fixed order and the first that fails decides, so a noise line is counted as
// noise whatever its type or length. Arcs pass through the same noise and line type checks but are
// never counted.
ComposeLineInputs compose_line_inputs(const EntityList& entities, double tol, double noise_threshold) {
  ComposeLineInputs in;
  in.tol = tol;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted) continue;
    const bool line = e->entity_type == "LINE";
    if (!line && e->entity_type != "ARC") continue;
    // An unset line type takes the name Continuous, so such lines share one count with those that
    // name it.
    const std::string lt = e->linetype.empty() ? std::string("Continuous") : e->linetype;
    if (e->is_noise) {
      if (line) count(in.excluded, "<is_noise>");
      continue;
    }
    if (_is_noncontinuous_linetype(lt)) {
      if (line) count(in.excluded, lt);
      continue;
    }
    if (line) {
      // Only the first segment is measured. A line with fewer than two points has no length to
      // test and is included.
      if (noise_threshold > 0.0 && e->points.size() >= 2 &&
          std::hypot(e->points[1].x - e->points[0].x, e->points[1].y - e->points[0].y) < noise_threshold) {
        count(in.excluded, "<short_noise>");
        continue;
      }
      count(in.included, lt);
      in.lines.push_back(e);
    } else {
      in.arcs.push_back(e);
    }
  }
  return in;
}

std::string format_linetype_counts(const LinetypeCounts& counts) {
  std::string s = "{";
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i) s += ", ";
    s += "'" + counts[i].first + "': " + std::to_string(counts[i].second);
  }
  return s + "}";
}

std::string format_top_linetypes(const LinetypeCounts& counts, std::size_t top) {
  LinetypeCounts sorted = counts;
  // The sort is stable, so equal counts keep their first-seen order: A 1, B 3, C 1 with a top of 2
  // gives B, then A.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (sorted.size() > top) sorted.resize(top);
  std::string s = "[";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i) s += ", ";
    s += "('" + sorted[i].first + "', " + std::to_string(sorted[i].second) + ")";
  }
  return s + "]";
}

DrawingBounds compute_drawing_bounds(const EntityList& entities) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0;
  double x1 = -x0, y1 = -x0;
  bool any = false;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || e->points.empty() || is_automatic_region(*e)) continue;
    for (const PointF& p : e->points) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      any = true;
    }
  }
  // Without any point both values are 0, and an area of 0 switches the area filter off. A drawing
  // of one horizontal line also has area 0, but a positive diagonal.
  if (!any) return {};
  return {(x1 - x0) * (y1 - y0), std::hypot(x1 - x0, y1 - y0)};
}

namespace {

// The region is the drawing's whole content: its own lines span the
// drawing's box, and no other line has a point inside it.
bool is_whole_content(const DrawingEntity& region, const EntityList& lines, double bounds_area) {
  if (region.points.size() < 3 || !(region.area > 0.0)) return false;
  // Closed without slivers: the plausibility test's shape limit still holds.
  const BBox b = bbox_of(region.points);
  const double box = (b.max_x - b.min_x) * (b.max_y - b.min_y);
  if (!(box > 0.0) || region.area / box < 0.3) return false;
  // The region's source ids tell its own lines, which have to span the drawing, from the others,
  // which have to stay outside.
  const std::unordered_set<long long> own(region.source_ids.begin(), region.source_ids.end());
  // The tolerance is a millionth of the region's diagonal, 0.001 for a diagonal of 1000. Points
  // this close to an edge count as lying on it, so a line that merely touches the outline does not
  // disqualify the region.
  const double tol = 1e-6 * std::hypot(b.max_x - b.min_x, b.max_y - b.min_y);
  auto strictly_inside = [&](PointF p) {
    // The cheap box test comes first, so the polygon and edge tests run only for points that could
    // be inside.
    if (p.x <= b.min_x || p.x >= b.max_x || p.y <= b.min_y || p.y >= b.max_y) return false;
    if (!_point_in_polygon(p.x, p.y, region.points)) return false;
    const std::size_t n = region.points.size();
    for (std::size_t i = 0; i < n; ++i) {
      const PointF a = region.points[i], c = region.points[(i + 1) % n];
      const double dx = c.x - a.x, dy = c.y - a.y, l2 = dx * dx + dy * dy;
      // This is the position of the nearest point along the edge, held between its ends. For an
      // edge from (0,0) to (10,0) and the point (4,3) it is 40 / 100 = 0.4, and the distance is 3.
      // A zero-length edge is measured from its start.
      const double t = l2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
      if (std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy) <= tol) return false;
    }
    return true;
  };
  // The box starts inverted, so the first point sets all four sides and a region without any
  // matching line can be recognised afterwards.
  BBox span{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (const EntityPtr& l : lines) {
    if (!l || !own.count(l->entity_id)) continue;
    for (const PointF& p : l->points) {
      span.min_x = std::min(span.min_x, p.x), span.max_x = std::max(span.max_x, p.x);
      span.min_y = std::min(span.min_y, p.y), span.max_y = std::max(span.max_y, p.y);
    }
  }
  // The first test has to come before the product: with no line found, both spans are minus
  // infinity, their product is plus infinity and would pass the area test. The factor just below 1
  // absorbs rounding.
  if (!(span.max_x > span.min_x) || (span.max_x - span.min_x) * (span.max_y - span.min_y) < (1.0 - 1e-9) * bounds_area)
    return false;
  for (const EntityPtr& l : lines) {
    if (!l || l->points.size() < 2 || own.count(l->entity_id)) continue;
    const PointF a = l->points.front(), c = l->points.back();
    // The midpoint catches a line that crosses the region from edge to edge, as both its ends lie
    // on the outline and do not count as inside.
    for (const PointF& p : {a, c, PointF{(a.x + c.x) / 2.0, (a.y + c.y) / 2.0}}) {
      if (strictly_inside(p)) return false;
    }
  }
  return true;
}

}  // namespace

EntityList filter_composed_area(const EntityList& regions, double bounds_area, bool glass_sash,
                                const EntityList* lines) {
  // This path hands the list back as it came, null entries included, while the loop below drops
  // them.
  if (!(bounds_area > 0.0)) return regions;
  // With a bounds area of 1000 a region has to stay below 300, or below 50 for glass_sash.
  // is_valid_composed() holds the region's box below 300 in both cases.
  const double limit = bounds_area * (glass_sash ? 0.05 : 0.3);
  EntityList out;
  out.reserve(regions.size());
  for (const EntityPtr& r : regions) {
    if (!r) continue;
    // A pane or a sash is never a drawing's whole content: the exemption serves rooms and sites.
    if (is_valid_composed(*r, limit, bounds_area) ||
        (lines && !glass_sash && is_whole_content(*r, *lines, bounds_area))) {
      out.push_back(r);
    }
  }
  return out;
}

EntityList connect_line_work(const EntityList& lines, const EntityList& arcs, double tol, bool bypass_layer,
                             double extent_diag) {
  EntityList work = lines;
  work.insert(work.end(), arcs.begin(), arcs.end());
  const double meeting = meeting_tolerance(extent_diag);
  // Lines and arcs go through in one list so that the end of a line can also meet the end of an
  // arc.
  work = meet_near_ends(work, meeting);
  // The cut is taken after the assignment, which invalidates earlier iterators. It holds only
  // while meet_near_ends() returns the pieces in the same number and order.
  const auto split = work.begin() + static_cast<std::ptrdiff_t>(lines.size());
  // The connector joins ends only: a sloped line ending on the body of another, or
  // a line ending on the body of a sloped one, is made to meet it there.
  const EntityList met_lines = split_lines_at_t_junctions(EntityList(work.begin(), split), meeting, true);
  return LineConnector::connect(met_lines, EntityList(split, work.end()), {}, tol, bypass_layer);
}

EntityList topology_regions(const EntityList& lines, const EntityList& arcs, const EntityList& circles, double tol,
                            const DrawingBounds& bounds, std::vector<std::string>& warnings) {
  try {
    EntityList work = lines;
    work.insert(work.end(), arcs.begin(), arcs.end());
    work = meet_near_ends(work, meeting_tolerance(bounds.diag));
    const auto split = work.begin() + static_cast<std::ptrdiff_t>(lines.size());
    const EntityList met_lines(work.begin(), split), met_arcs(split, work.end());
    auto [regions, info] =
        TopologyConnector::connect(met_lines, met_arcs, {}, circles, tol, bounds.diag, bounds.area);
    if (regions.empty() && info.error && lines.size() >= 4) {
      // The fallback works on pieces whose ends have already met, but without the T-junction split
      // that connect_line_work() makes.
      regions = LineConnector::connect(met_lines, met_arcs, {}, tol);
      // The input lines are passed along so that a lone site or room can pass the filter as the
      // drawing's whole content here too.
      if (bounds.area > 0.0) regions = filter_composed_area(regions, bounds.area, false, &lines);
    }
    return regions;
  } catch (const std::exception& e) {
    warnings.push_back(std::string("topology connect failed: ") + e.what());
  } catch (...) {
    warnings.push_back("topology connect failed: unknown error");
  }
  return {};
}

EntityList copy_entities(const EntityList& entities) {
  EntityList out;
  out.reserve(entities.size());
  for (const EntityPtr& e : entities) {
    // Null entries are dropped, so positions in the copy can differ from those in the input.
    if (e) out.push_back(std::make_shared<DrawingEntity>(*e));
  }
  return out;
}

EntityList compose_snapshot(const EntityList& entities) {
  EntityList out;
  out.reserve(entities.size());
  for (const EntityPtr& e : entities) {
    if (!e || is_automatic_region(*e)) continue;
    if (e->entity_type == "LINE" || e->entity_type == "CIRCLE" || e->is_composed) {
      out.push_back(std::make_shared<DrawingEntity>(*e));
      continue;
    }
    // The stub keeps the entity's id and place in the list visible to the worker without the cost
    // of copying its points. Composed entities never get here, as they were copied in full above.
    auto stub = std::make_shared<DrawingEntity>(e->entity_type, e->entity_id);
    stub->deleted = e->deleted;
    out.push_back(std::move(stub));
  }
  return out;
}

EntityList second_pass_rectangles(const EntityList& entities, double tol) {
  EntityList lines, composed;
  for (const EntityPtr& e : entities) {
    if (!e) continue;
    // Composed entities are collected even when deleted, whereas deleted lines are left out.
    if (e->is_composed) composed.push_back(e);
    if (e->entity_type == "LINE" && !e->deleted) lines.push_back(e);
  }
  return infer_rectangles(lines, composed, tol, entities);
}

ComposePayload compute_async_compose_payload(const EntityList& lines, const EntityList& arcs, double tol,
                                             const DrawingBounds& bounds, bool glass_sash,
                                             const EntityList& snapshot, const std::string& engine) {
  ComposePayload out;
  EntityList kept;
  kept.reserve(snapshot.size());
  // Automatic regions are dropped here as well, so a snapshot that still holds them gives the same
  // list as one from compose_snapshot().
  for (const EntityPtr& e : snapshot) {
    if (e && !is_automatic_region(*e)) kept.push_back(e);
  }
  EntityList list = kept;  // the GUI thread's list at each step of its merge
  EntityList filtered;
  if (engine == COMPOSE_ENGINE_TOPOLOGY) {
    EntityList circles;
    for (const EntityPtr& e : kept) {
      if (e->entity_type == "CIRCLE" && !e->deleted) circles.push_back(e);
    }
    out.raw = topology_regions(lines, arcs, circles, tol, bounds, out.warnings);
    // Topology regions are filtered here only for glass_sash; otherwise they enter the list
    // exactly as topology_regions() returned them.
    filtered = glass_sash ? filter_composed_area(out.raw, bounds.area, true) : out.raw;
    list.insert(list.end(), filtered.begin(), filtered.end());
  } else {
    // The payload carries these regions unfiltered; the filtered list serves only the inference
    // steps below.
    out.raw = connect_line_work(lines, arcs, tol, false, bounds.diag);
    filtered = filter_composed_area(out.raw, bounds.area, glass_sash, &lines);
    list.insert(list.end(), filtered.begin(), filtered.end());
    // The filtered regions have to be in the list before this call, because the rectangles are
    // numbered against it. No lines are passed to the filter, so an inferred rectangle gets no
    // whole-content exemption.
    out.inferred1 = filter_composed_area(infer_rectangles(lines, filtered, tol, list), bounds.area, glass_sash);
    list.insert(list.end(), out.inferred1.begin(), out.inferred1.end());
  }
  // The second pass takes its lines from the merged list, not from the lines argument, and sees
  // the first rectangles as composed entities if they are marked so. Its result is not filtered by
  // area here.
  out.inferred2 = second_pass_rectangles(list, tol);
  return out;
}

}  // namespace korvane
