/*
 * Finds composed regions whose outline the drawing's other figures no longer trace. The figures
 * that are not composed are collected once as line work, then each selected region is sampled
 * along its edges and the samples lying near a line are counted. Regions never serve as line work,
 * so one cannot vouch for itself or for a neighbour.
 */
#include "core/checks/line_work_cover.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

// Projects p onto the line and clamps to the segment's ends; a segment of zero length is measured
// from a, which avoids dividing by zero.
double segment_distance(const PointF& p, const PointF& a, const PointF& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0.0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

struct Segment {
  PointF a, b;
};

}  // namespace

double outline_share_on_lines(const PointList& outline, const std::vector<const DrawingEntity*>& lines, double tol) {
  if (outline.size() < 2) return 1.0;
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x, max_x = -min_x, max_y = -min_x;
  for (const PointF& p : outline) {
    min_x = std::min(min_x, p.x), min_y = std::min(min_y, p.y);
    max_x = std::max(max_x, p.x), max_y = std::max(max_y, p.y);
  }
  // Only the segments near the outline's box take part.
  std::vector<Segment> near;
  // The box is widened by tol on every side, so a segment dropped here could not have matched a
  // sample and the share is unaffected.
  const auto add = [&](const PointF& a, const PointF& b) {
    if (std::max(a.x, b.x) < min_x - tol || std::min(a.x, b.x) > max_x + tol || std::max(a.y, b.y) < min_y - tol ||
        std::min(a.y, b.y) > max_y + tol)
      return;
    near.push_back({a, b});
  };
  for (const DrawingEntity* e : lines) {
    if (!e || e->points.size() < 2) continue;
    for (std::size_t i = 0; i + 1 < e->points.size(); ++i) add(e->points[i], e->points[i + 1]);
    if (e->is_closed.value_or(false)) add(e->points[e->points.size() - 1], e->points[0]);
  }
  int on = 0, all = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const PointF& a = outline[i];
    const PointF& b = outline[(i + 1) % outline.size()];
    // The end of an edge is left out because the next edge starts there. A square gives 16
    // samples; with one side undrawn, only its three inner samples miss, leaving 13/16 = 0.81.
    for (const double t : {0.0, 0.25, 0.5, 0.75}) {
      const PointF p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
      ++all;
      for (const Segment& s : near) {
        if (segment_distance(p, s.a, s.b) <= tol) {
          ++on;
          break;
        }
      }
    }
  }
  return all ? static_cast<double>(on) / all : 1.0;
}

std::vector<EntityPtr> regions_without_line_work(const EntityList& entities, double min_share) {
  std::vector<const DrawingEntity*> lines;
  for (const EntityPtr& e : entities)
    if (e && !e->deleted && !e->is_composed && e->points.size() >= 2) lines.push_back(e.get());
  std::vector<EntityPtr> out;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || !e->selected || !e->is_composed || e->points.size() < 3) continue;
    const PointList outline(e->points.begin(), e->points.end());
    double min_x = outline[0].x, max_x = min_x, min_y = outline[0].y, max_y = min_y;
    for (const PointF& p : outline) {
      min_x = std::min(min_x, p.x), max_x = std::max(max_x, p.x);
      min_y = std::min(min_y, p.y), max_y = std::max(max_y, p.y);
    }
    // A line within a thousandth of the region's size counts as its own.
    const double tol = std::max(1e-6, 1e-3 * std::hypot(max_x - min_x, max_y - min_y));
    // The tolerance grows with the region: 3000 × 4000 has a diagonal of 5000 and allows 5 units.
    // A share equal to min_share still keeps the region off the list.
    if (outline_share_on_lines(outline, lines, tol) < min_share) out.push_back(e);
  }
  return out;
}

}  // namespace korvane
