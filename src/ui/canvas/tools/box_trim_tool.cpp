// Open polylines in the trimmed box are split into lines first and put back
// afterwards when none of their lines changed.
#include "ui/canvas/tools/box_trim_tool.h"

#include "core/canvas/measure_undo.h"
#include "core/canvas/spatial_grid.h"
#include "core/picking/local_composition.h"
#include "ui/canvas/grid_candidates.h"
#include "ui/canvas/tools/corner_repair_tool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace korvane {

namespace {

double dist(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

bool is_polyline(const DrawingEntity& e) { return e.entity_type == "LWPOLYLINE" || e.entity_type == "POLYLINE"; }

// Gives the place of p's foot on the line through a and b as a fraction: 0 at a, 1 at b, outside
// that range beyond the ends. For a = (0, 0), b = (10, 0) and p = (12, 5) it is 120 / 100 = 1.2. A
// line with no length gives 0.
double position_along(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  if (l2 <= 1e-12) return 0.0;
  return ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2;
}

bool near_both_axes(PointF a, PointF b, double tol) { return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol; }

using NodeKey = std::pair<long long, long long>;

struct NodeHash {
  std::size_t operator()(const NodeKey& k) const noexcept {
    return std::hash<long long>()(k.first) * 1000003u ^ std::hash<long long>()(k.second);
  }
};

// Nearest integer, halves to even (the default rounding mode).
NodeKey node_of(PointF p, double tol) {
  // Close points can still get different nodes: with tol 0.5, x = 0.74 goes to 1 and x = 0.76 to
  // 2. A search by node therefore has to look at the neighbours too.
  return {static_cast<long long>(std::nearbyint(p.x / tol)), static_cast<long long>(std::nearbyint(p.y / tol))};
}

}  // namespace

std::vector<std::pair<EntityPtr, EntityList>> BoxTrimTool::explode_polylines_in_box(double x0, double y0, double x1,
                                                                                  double y1) {
  CanvasModel& m = canvas_.model();
  const EntityList cands = grid_or_all(m, x0, y0, x1, y1);
  // New lines are numbered on from the highest id in the whole list, not just among the
  // candidates, so that no id is given twice.
  long long next = 0;
  for (const EntityPtr& e : m.entities)
    if (e) next = std::max(next, e->entity_id);
  std::vector<std::pair<EntityPtr, EntityList>> out;
  EntityList made;
  for (const EntityPtr& poly : cands) {
    // Closed outlines are never split here; a measured polyline stays whole.
    if (!poly || poly->deleted || poly->is_composed || poly->selected || !is_polyline(*poly) || poly->points.size() < 2)
      continue;
    // An outline counts as closed by its flag or by ends that meet, since one drawn back to its
    // start may lack the flag.
    if (poly->is_closed.value_or(false) || dist(poly->points.front(), poly->points.back()) <= 1e-6) continue;
    EntityList lines;
    for (std::size_t i = 0; i + 1 < poly->points.size(); ++i) {
      const PointF a = poly->points[i], b = poly->points[i + 1];
      // A repeated vertex makes no line and uses up no id.
      if (dist(a, b) < 1e-9) continue;
      auto l = std::make_shared<DrawingEntity>("LINE", ++next);
      l->layer = poly->layer.empty() ? InternedString("0") : poly->layer;
      l->color = poly->color;
      l->points = {a, b};
      l->centroid = {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0};
      ensure_bbox(*l);
      lines.push_back(l);
    }
    if (lines.empty()) continue;
    m.entities.insert(m.entities.end(), lines.begin(), lines.end());
    // The polyline stays in the list, only marked as deleted, so that put_back or an undo can
    // bring it back.
    poly->deleted = true;
    made.insert(made.end(), lines.begin(), lines.end());
    out.emplace_back(poly, std::move(lines));
  }
  // The search in trim() may read the grid, so the new lines are reported to it before this
  // returns.
  if (!made.empty()) CornerRepairTool::grid_update(m, made);
  return out;
}

void BoxTrimTool::trim(const RectF& rect) {
  CanvasModel& m = canvas_.model();
  const PointF a = m._to_dxf(rect.x, rect.y), b = m._to_dxf(rect.x + rect.width, rect.y + rect.height);
  // Corners that are not finite would spoil every comparison below, so the trim ends here before
  // it has changed anything.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
  const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x), y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y);
  auto explosions = explode_polylines_in_box(x0, y0, x1, y1);
  // The limits grow with the box: one of 300 by 400 units has diag 500, margin 26 and tol 1.
  const double diag = std::hypot(x1 - x0, y1 - y0);
  const double margin = 0.05 * diag + 1.0;
  const double tol = std::max(0.002 * diag, 1e-6);
  const double max_stub = diag * CanvasModel::BOX_TRIM_DANGLE_FRAC;

  // Undoes the split for the given polylines: they are revived, their lines leave the list, and
  // the grid is built anew from what remains. The exits that change nothing need this too, or the
  // split would stay without an undo record.
  auto put_back = [&m](const std::vector<std::pair<EntityPtr, EntityList>>& back) {
    if (back.empty()) return;
    std::unordered_set<const DrawingEntity*> gone;
    for (const auto& [poly, lines] : back) {
      poly->deleted = false;
      for (const EntityPtr& l : lines) gone.insert(l.get());
    }
    std::erase_if(m.entities, [&](const EntityPtr& e) { return gone.count(e.get()) > 0; });
    try {
      if (m._spatial_grid) m._spatial_grid->build(m.entities);
    } catch (const std::exception&) {
    }
  };

  // 3. Candidate lines: axis-parallel work near the box (user-drawn lines at any angle).
  const EntityList found = grid_or_all(m, x0 - margin, y0 - margin, x1 + margin, y1 + margin);
  EntityList lines;
  for (const EntityPtr& e : found) {
    if (!e || e->deleted || e->is_composed || e->entity_type != "LINE" || e->points.size() < 2) continue;
    if (_is_noise_diagonal(*e)) continue;
    lines.push_back(e);
  }
  if (lines.empty()) {
    put_back(explosions);
    canvas_.status(QStringLiteral("範囲トリム: 範囲内に（軸並行の）線がありません"), 3000);
    canvas_.repaint();
    return;
  }
  // Each free end is tested against all candidates, so the work grows with the square of their
  // number; the limit bounds it.
  if (lines.size() > static_cast<std::size_t>(CanvasModel::BOX_TRIM_MAX)) {
    put_back(explosions);
    canvas_.status(QStringLiteral("範囲トリム: 範囲が広すぎます（線 %1 本）。角の周辺をもっと小さく囲ってください").arg(lines.size()),
            5000);
    canvas_.repaint();
    return;
  }

  // 6. Node and pair maps over the candidates, on the geometry before the run.
  const std::size_t n = lines.size();
  // All tests below read these copies of the ends, so a corner found for one line does not alter
  // what the later lines see.
  std::vector<PointF> p0(n), p1(n);
  std::vector<NodeKey> k0(n), k1(n);
  std::unordered_map<NodeKey, std::vector<std::size_t>, NodeHash> at_node;
  std::map<std::pair<NodeKey, NodeKey>, std::vector<std::size_t>> pairs;
  std::vector<std::pair<NodeKey, NodeKey>> pair_of(n);
  for (std::size_t i = 0; i < n; ++i) {
    p0[i] = lines[i]->points.front();
    p1[i] = lines[i]->points.back();
    k0[i] = node_of(p0[i], tol);
    k1[i] = node_of(p1[i], tol);
    at_node[k0[i]].push_back(i);
    // A line with both ends in one node is listed there once.
    if (k1[i] != k0[i]) at_node[k1[i]].push_back(i);
    // The smaller node comes first, so duplicates share a pair even when drawn in opposite
    // directions.
    pair_of[i] = std::minmax(k0[i], k1[i]);
    pairs[pair_of[i]].push_back(i);
  }
  auto same_pair = [&](std::size_t i, std::size_t j) { return pair_of[i] == pair_of[j]; };
  // 7. A free end: no candidate other than the line and its duplicates ends there.
  auto is_free = [&](std::size_t i, PointF e) {
    const NodeKey k = node_of(e, tol);
    for (long long dx = -1; dx <= 1; ++dx) {
      for (long long dy = -1; dy <= 1; ++dy) {
        // Ends within tol may lie one node over, so the block of nine nodes is searched and the
        // real distance decides.
        const auto it = at_node.find({k.first + dx, k.second + dy});
        if (it == at_node.end()) continue;
        for (std::size_t j : it->second) {
          if (j == i || same_pair(i, j)) continue;
          if (near_both_axes(p0[j], e, tol) || near_both_axes(p1[j], e, tol)) return false;
        }
      }
    }
    return true;
  };
  std::vector<std::array<bool, 2>> free_end(n);
  for (std::size_t i = 0; i < n; ++i) free_end[i] = {is_free(i, p0[i]), is_free(i, p1[i])};
  // Per line, the terms the wall tests and the intersection formula use.
  std::vector<double> ax(n), ay(n), cross(n), mlen(n);
  for (std::size_t j = 0; j < n; ++j) {
    ax[j] = p0[j].x - p1[j].x;
    ay[j] = p0[j].y - p1[j].y;
    cross[j] = p0[j].x * p1[j].y - p0[j].y * p1[j].x;
    mlen[j] = std::sqrt(ax[j] * ax[j] + ay[j] * ay[j]);
  }
  std::vector<double> bx0(n), by0(n), bx1(n), by1(n);
  for (std::size_t j = 0; j < n; ++j) {
    bx0[j] = std::min(p0[j].x, p1[j].x);
    bx1[j] = std::max(p0[j].x, p1[j].x);
    by0[j] = std::min(p0[j].y, p1[j].y);
    by1[j] = std::max(p0[j].y, p1[j].y);
  }
  std::vector<std::size_t> walls;
  walls.reserve(n);

  // Work copies in the order the lines are first touched.
  std::vector<std::size_t> touched;
  std::vector<std::optional<std::pair<PointF, PointF>>> work(n);
  // Makes the work copy on first use. The reference stays valid while others are made, since
  // `work` keeps its size.
  auto copy_of = [&](std::size_t i) -> std::pair<PointF, PointF>& {
    if (!work[i]) {
      work[i] = std::pair{p0[i], p1[i]};
      touched.push_back(i);
    }
    return *work[i];
  };
  // Moves the end of every line of i's pair that still lies at `e` to `to`.
  auto move_pair_end = [&](std::size_t i, PointF e, PointF to) {
    // Duplicates move together, or one would leave its whisker in place. The test is on the work
    // copy, so an end that an earlier line has already carried away from `e` is not moved again.
    for (std::size_t j : pairs[pair_of[i]]) {
      auto& w = copy_of(j);
      if (near_both_axes(w.first, e, tol)) w.first = to;
      else if (near_both_axes(w.second, e, tol)) w.second = to;
    }
  };

  for (std::size_t i = 0; i < n; ++i) {
    const double len = dist(p0[i], p1[i]);
    if (len < 1e-9) continue;
    struct Best {
      int end = -1;
      PointF corner;
      std::size_t wall = 0;
      bool wall_through = true;
      int wall_end = 0;
      // The first number ranks the kind of move, the second its length; `end` at -1 means no
      // corner has been found.
      std::pair<int, double> key{2, 0.0};
    } best;
    for (int end = 0; end < 2; ++end) {
      if (!free_end[i][end]) continue;
      const PointF e = end == 0 ? p0[i] : p1[i];
      const bool other_free = free_end[i][1 - end];
      // Walls: the candidates whose box meets the square of half-size
      // max_stub + tol around the end (at most 3000 boxes: a plain scan
      // costs less than a grid query per end).
      walls.clear();
      {
        const double r = max_stub + tol;
        const double qx0 = e.x - r, qx1 = e.x + r, qy0 = e.y - r, qy1 = e.y + r;
        for (std::size_t j = 0; j < n; ++j)
          if (bx1[j] >= qx0 && bx0[j] <= qx1 && by1[j] >= qy0 && by0[j] <= qy1) walls.push_back(j);
      }
      for (std::size_t j : walls) {
        if (j == i || same_pair(i, j)) continue;
        if (mlen[j] * mlen[j] <= 1e-12) continue;
        // This is the cosine of the angle between the lines: below 0.34 they cross at more than
        // about 70 degrees. A wall at 80 degrees (0.17) passes, one at 60 degrees (0.5) does not.
        if (std::abs((ax[i] * ax[j] + ay[i] * ay[j]) / (len * mlen[j])) >= 0.34) continue;
        // The intersection of the two infinite lines (as _line_intersection).
        const double den = ax[i] * ay[j] - ay[i] * ax[j];
        if (std::abs(den) < 1e-12) continue;
        const std::optional<PointF> I =
            PointF{(cross[i] * ax[j] - ax[i] * cross[j]) / den, (cross[i] * ay[j] - ay[i] * cross[j]) / den};
        const double tI = position_along(*I, p0[i], p1[i]);
        // The corner must not lie at or beyond the far end. For a line from (0, 0) to (10, 0), a
        // wall at x = 1 gives end 0 a tI of 0.1, a cut; a wall at x = -1 gives -0.1, an extension.
        if (end == 0 ? tI >= 0.98 : tI <= 0.02) continue;
        const double stub = dist(e, *I);
        // Below tol the end already sits at the corner; above max_stub the piece is too long to be
        // a whisker.
        if (stub < tol || stub > max_stub) continue;
        // A line free at both ends has nothing to show which part is the whisker, so it may lose
        // or gain less than half its length.
        if (other_free && stub >= 0.5 * len) continue;
        if (I->x < x0 || I->x > x1 || I->y < y0 || I->y > y1) continue;
        const double sM = position_along(*I, p0[j], p1[j]);
        // The wall may miss the corner by 2 % of its length and still count as reaching it.
        const bool through = sM >= -0.02 && sM <= 1.02;
        const int m_end = sM < 0.0 ? 0 : 1;
        if (!through) {
          const PointF me = m_end == 0 ? p0[j] : p1[j];
          // A wall that stops short is drawn out to the corner only if that end is free; moving a
          // shared end would pull another joint apart.
          if (dist(me, *I) > max_stub || !free_end[j][m_end]) continue;
        }
        // Pairs compare by their first number, so a cut of 5 units beats an extension of 1; among
        // equals the shorter stub wins, and a tie keeps the wall found first.
        const std::pair<int, double> key{(tI > 0.0 && tI < 1.0) ? 0 : 1, stub};
        if (best.end < 0 || key < best.key) best = {end, *I, j, through, m_end, key};
      }
    }
    if (best.end < 0) continue;
    move_pair_end(i, best.end == 0 ? p0[i] : p1[i], best.corner);
    // Both lines end at the same point, so the corner closes exactly.
    if (!best.wall_through) move_pair_end(best.wall, best.wall_end == 0 ? p0[best.wall] : p1[best.wall], best.corner);
  }

  // 10. Edits in first-touched order.
  std::vector<LineEndEdit> edits;
  std::unordered_set<const DrawingEntity*> edited;
  for (std::size_t i : touched) {
    const auto& w = *work[i];
    const PointF c0 = lines[i]->points.front(), c1 = lines[i]->points.back();
    // The copies are compared with the real points, so a line that was touched but did not move
    // gets no undo entry.
    const bool differs = std::abs(w.first.x - c0.x) >= 1e-6 || std::abs(w.first.y - c0.y) >= 1e-6 ||
                         std::abs(w.second.x - c1.x) >= 1e-6 || std::abs(w.second.y - c1.y) >= 1e-6;
    if (!differs) continue;
    edits.push_back({lines[i], {c0, c1}, w});
    edited.insert(lines[i].get());
  }
  // 11. Explosions with an edited line stay; the others are put back.
  std::vector<std::pair<EntityPtr, EntityList>> stay, back;
  for (auto& ex : explosions) {
    const bool kept = std::any_of(ex.second.begin(), ex.second.end(), [&](const EntityPtr& l) { return edited.count(l.get()); });
    (kept ? stay : back).push_back(std::move(ex));
  }
  // With no edits every split polyline is in `back`, so the exit below leaves the line work as it
  // was before the drag.
  put_back(back);
  if (edits.empty()) {
    canvas_.status(QStringLiteral("範囲トリム: 飛び出し（ヒゲ）が見つかりませんでした"), 3500);
    canvas_.repaint();
    return;
  }
  EntityList moved;
  for (const LineEndEdit& e : edits) {
    m._set_line_points(*e.line, e.new_ends.first, e.new_ends.second);
    moved.push_back(e.line);
  }
  // The split is recorded before the trim, so stepping back from the newest record returns the
  // line ends first and the whole polylines after them.
  if (!stay.empty()) {
    MeasureUndoRecord ex;
    ex.tag = "corner_explode";
    for (const auto& [poly, ls] : stay) {
      ex.polys.push_back(poly);
      ex.added.insert(ex.added.end(), ls.begin(), ls.end());
    }
    m._push_measure_record(std::move(ex));
  }
  // The count is taken now because `edits` is moved into the record below.
  const std::size_t count = edits.size();
  MeasureUndoRecord rec;
  rec.tag = "corner_trim";
  rec.edits = std::move(edits);
  m._push_measure_record(std::move(rec));
  if (back.empty()) CornerRepairTool::grid_update(m, moved);
  // An exception from a listener must not keep the canvas from its repaint and message, as the
  // edits are already made and recorded.
  try {
    canvas_.entities_edited();
  } catch (const std::exception&) {
  }
  canvas_.repaint();
  canvas_.status(QStringLiteral("✂ 範囲内の飛び出し %1 本をカットしました（戻るで取り消し）").arg(count), 5000);
}

}  // namespace korvane
