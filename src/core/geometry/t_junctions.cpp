/*
 * Splits line segments where the end of another segment touches their body, so that the touch
 * becomes a shared vertex. `t_points` does the search for both public functions: it files each
 * segment's box, widened by `tol`, in a box index, queries that index with the segment ends, and
 * returns for each segment its cut points sorted along it. `split_at_t_junctions` turns the cuts
 * into bare segments, while `split_lines_at_t_junctions` turns them into copies of the drawing
 * figures and passes uncut ones through. No state is kept between calls.
 */
#include "core/geometry/t_junctions.h"

#include "core/figures/box_index.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace korvane {

namespace {

// For each segment, the parameters along it (0 … 1, ascending, distinct)
// of the other segments' ends lying on its body, with those ends.
std::vector<std::vector<std::pair<double, PointF>>> t_points(const std::vector<LineSegment>& segs, double tol,
                                                             bool sloped_only) {
  std::vector<std::vector<std::pair<double, PointF>>> cuts(segs.size());
  if (segs.size() < 2 || !(tol > 0.0)) return cuts;
  double total = 0.0;
  for (const auto& [a, b] : segs) total += std::hypot(b.x - a.x, b.y - a.y);
  // The cell side is the mean segment length, so a typical box covers few cells; the floor of 4 ×
  // `tol` keeps the widened boxes of tiny segments from spreading over many.
  const double cell = std::max(total / static_cast<double>(segs.size()), 4.0 * tol);
  BoxIndex hosts(cell);
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const auto& [a, b] = segs[i];
    hosts.insert(i, BBox{std::min(a.x, b.x) - tol, std::min(a.y, b.y) - tol, std::max(a.x, b.x) + tol,
                         std::max(a.y, b.y) + tol});
  }
  for (std::size_t j = 0; j < segs.size(); ++j) {
    const bool j_sloped = is_sloped_segment(segs[j].first, segs[j].second);
    for (const PointF p : {segs[j].first, segs[j].second}) {
      for (const std::size_t i : hosts.query(BBox{p.x, p.y, p.x, p.y})) {
        if (i == j) continue;
        const auto& [a, b] = segs[i];
        if (sloped_only && !j_sloped && !is_sloped_segment(a, b)) continue;
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        // A host this short has no point farther than `tol` from both its ends. The test also
        // keeps the divisions by `len` below away from zero.
        if (!(len > 2.0 * tol)) continue;
        // Host (0,0)–(100,0), `tol` 0.5, end (40,0.3): t is 0.4, 40 and 60 both exceed 0.5, and
        // `off` is 0.3, so the host is cut at 0.4. An end at (0.4,0) is too near the host's own
        // end to cut it.
        const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (len * len);
        if (!(t * len > tol && (1.0 - t) * len > tol)) continue;
        const double off = std::abs((p.x - a.x) * dy - (p.y - a.y) * dx) / len;
        if (off > tol) continue;
        cuts[i].emplace_back(t, p);
      }
    }
  }
  for (auto& c : cuts) {
    std::sort(c.begin(), c.end(), [](const auto& u, const auto& v) { return u.first < v.first; });
    // Ends meeting the body at one place (two lines ending there) cut it once.
    c.erase(std::unique(c.begin(), c.end(),
                        [tol](const auto& u, const auto& v) {
                          return std::hypot(u.second.x - v.second.x, u.second.y - v.second.y) <= tol;
                        }),
            c.end());
  }
  return cuts;
}

}  // namespace

bool is_sloped_segment(PointF a, PointF b) {
  const double dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
  const double eps = 1e-9 * std::hypot(dx, dy);
  return dx > eps && dy > eps;
}

std::vector<LineSegment> split_at_t_junctions(const std::vector<LineSegment>& segments, double tol,
                                              bool sloped_only) {
  const auto cuts = t_points(segments, tol, sloped_only);
  std::vector<LineSegment> out;
  out.reserve(segments.size());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    PointF from = segments[i].first;
    for (const auto& [t, p] : cuts[i]) {
      // Pieces run through the touching point, not its projection, so both lines share identical
      // coordinates; n cuts give n + 1 pieces.
      out.emplace_back(from, p);
      from = p;
    }
    out.emplace_back(from, segments[i].second);
  }
  return out;
}

EntityList split_lines_at_t_junctions(const EntityList& lines, double tol, bool sloped_only) {
  std::vector<LineSegment> segs;
  // Maps each usable segment back to its figure. Null, deleted or one-point figures get no
  // segment, hence no cuts, and are passed through below in their old place.
  std::vector<std::size_t> owner;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const EntityPtr& e = lines[k];
    if (!e || e->deleted || e->points.size() < 2) continue;
    segs.emplace_back(e->points.front(), e->points.back());
    owner.push_back(k);
  }
  const auto cuts = t_points(segs, tol, sloped_only);
  std::vector<std::vector<std::pair<double, PointF>>> by_line(lines.size());
  for (std::size_t i = 0; i < segs.size(); ++i) by_line[owner[i]] = cuts[i];
  EntityList out;
  out.reserve(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const EntityPtr& e = lines[k];
    if (by_line[k].empty()) {
      out.push_back(e);
      continue;
    }
    PointF from = e->points.front();
    const PointF last = e->points.back();
    const auto piece = [&](PointF a, PointF b) {
      auto copy = std::make_shared<DrawingEntity>(*e);
      copy->points = {a, b};
      copy->centroid = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
      // The copied box would still describe the whole line.
      copy->_bbox.reset();
      out.push_back(std::move(copy));
    };
    for (const auto& [t, p] : by_line[k]) {
      piece(from, p);
      from = p;
    }
    piece(from, last);
  }
  return out;
}

}  // namespace korvane
