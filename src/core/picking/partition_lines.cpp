#include "core/picking/partition_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

namespace korvane {

namespace {

double dist(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

double point_segment_distance(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

std::int64_t key_of(std::int64_t x, std::int64_t y) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^
                                   (static_cast<std::uint64_t>(y) + 0x7F4A7C159E3779B9ULL));
}

// Pieces filed under the cells of a square grid that their boxes cover.
class PieceGrid {
 public:
  PieceGrid(const std::vector<PlanPiece>& pieces, double size) : pieces_(pieces), size_(size) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const PlanPiece& p = pieces[i];
      for_cells(std::min(p.a.x, p.b.x), std::min(p.a.y, p.b.y), std::max(p.a.x, p.b.x), std::max(p.a.y, p.b.y),
                [&](std::int64_t k) { cells_[k].push_back(i); });
    }
  }
  // Each piece whose cell meets the box, once per cell (callers tolerate repeats).
  template <class F>
  void query(double x0, double y0, double x1, double y1, F&& f) const {
    for_cells(x0, y0, x1, y1, [&](std::int64_t k) {
      const auto it = cells_.find(k);
      if (it != cells_.end())
        for (std::size_t i : it->second) f(i);
    });
  }

 private:
  template <class F>
  void for_cells(double x0, double y0, double x1, double y1, F&& f) const {
    const auto c = [&](double v) { return static_cast<std::int64_t>(std::floor(v / size_)); };
    const std::int64_t cx0 = c(x0), cx1 = c(x1), cy0 = c(y0), cy1 = c(y1);
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 1'000'000) return;  // an absurd piece: no cells
    for (std::int64_t x = cx0; x <= cx1; ++x)
      for (std::int64_t y = cy0; y <= cy1; ++y) f(key_of(x, y));
  }
  const std::vector<PlanPiece>& pieces_;
  double size_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells_;
};

// The open pieces cross at a point inside both, away from their ends.
bool crosses_inside(const PlanPiece& s, const PlanPiece& t, double tol) {
  const double d1x = s.b.x - s.a.x, d1y = s.b.y - s.a.y, d2x = t.b.x - t.a.x, d2y = t.b.y - t.a.y;
  const double den = d1x * d2y - d1y * d2x;
  const double l1 = std::hypot(d1x, d1y), l2 = std::hypot(d2x, d2y);
  if (std::fabs(den) <= 1e-9 * l1 * l2) return false;
  const double u = ((t.a.x - s.a.x) * d2y - (t.a.y - s.a.y) * d2x) / den;
  const double v = ((t.a.x - s.a.x) * d1y - (t.a.y - s.a.y) * d1x) / den;
  return u * l1 > tol && (1.0 - u) * l1 > tol && v * l2 > tol && (1.0 - v) * l2 > tol;
}

struct End {
  std::size_t piece;
  bool at_b;
};

}  // namespace

std::vector<std::size_t> partition_pieces(const std::vector<PlanPiece>& loose, const std::vector<PlanPiece>& walls,
                                          const std::vector<PlanPiece>& patterns, double tol, double min_length,
                                          double fixture_depth) {
  std::vector<std::size_t> out;
  if (loose.empty() || walls.empty() || !(tol > 0.0)) return out;
  // Loose ends by cell of twice `tol`: which pieces end within `tol` of a
  // point (a point's neighbourhood meets at most two cells each way).
  std::unordered_map<std::int64_t, std::vector<End>> ends;
  ends.reserve(2 * loose.size());
  const auto cell = [&](double v) { return static_cast<std::int64_t>(std::floor(v / (2.0 * tol))); };
  for (std::size_t i = 0; i < loose.size(); ++i) {
    ends[key_of(cell(loose[i].a.x), cell(loose[i].a.y))].push_back({i, false});
    ends[key_of(cell(loose[i].b.x), cell(loose[i].b.y))].push_back({i, true});
  }
  // How many ends of pieces other than `self` lie within `tol` of `p`
  // (counting stops at two: only "exactly one" leads on), and the first.
  const auto other_ends_at = [&](PointF p, std::size_t self, End& first) {
    int count = 0;
    const std::int64_t x0 = cell(p.x - tol), x1 = cell(p.x + tol), y0 = cell(p.y - tol), y1 = cell(p.y + tol);
    for (std::int64_t x = x0; x <= x1 && count < 2; ++x) {
      for (std::int64_t y = y0; y <= y1 && count < 2; ++y) {
        const auto it = ends.find(key_of(x, y));
        if (it == ends.end()) continue;
        for (const End& e : it->second) {
          if (e.piece == self) continue;
          const PointF q = e.at_b ? loose[e.piece].b : loose[e.piece].a;
          if (dist(p, q) > tol) continue;
          if (count == 0) first = e;
          if (++count == 2) break;
        }
      }
    }
    return count;
  };
  const PieceGrid wall_grid(walls, std::max(min_length, 100.0 * tol));
  const auto on_wall = [&](PointF p) {
    bool on = false;
    wall_grid.query(p.x - tol, p.y - tol, p.x + tol, p.y + tol, [&](std::size_t j) {
      if (!on && point_segment_distance(p, walls[j].a, walls[j].b) <= tol) on = true;
    });
    return on;
  };
  // The end `p` of piece `s` rests on a wall that `s` meets square (a
  // partition stands square on the walls; a stair's winder or a closet's
  // cross does not).
  const auto stands_on_wall = [&](const PlanPiece& s, PointF p) {
    const double ls = dist(s.a, s.b);
    bool on = false;
    wall_grid.query(p.x - tol, p.y - tol, p.x + tol, p.y + tol, [&](std::size_t j) {
      const PlanPiece& w = walls[j];
      const double lw = dist(w.a, w.b);
      if (on || !(lw > tol) || point_segment_distance(p, w.a, w.b) > tol) return;
      const double dot = ((s.b.x - s.a.x) * (w.b.x - w.a.x) + (s.b.y - s.a.y) * (w.b.y - w.a.y)) / (ls * lw);
      if (std::fabs(dot) <= 0.05) on = true;
    });
    return on;
  };
  // Another loose piece ends on the body of `s` (a tatami edge or a
  // fixture's detail meets it there).
  const PieceGrid loose_grid(loose, std::max(min_length, 100.0 * tol));
  const auto met_on_body = [&](std::size_t i) {
    const PlanPiece& s = loose[i];
    bool met = false;
    loose_grid.query(std::min(s.a.x, s.b.x) - tol, std::min(s.a.y, s.b.y) - tol, std::max(s.a.x, s.b.x) + tol,
                     std::max(s.a.y, s.b.y) + tol, [&](std::size_t j) {
                       if (met || j == i) return;
                       for (const PointF& p : {loose[j].a, loose[j].b}) {
                         if (dist(p, s.a) > tol && dist(p, s.b) > tol && point_segment_distance(p, s.a, s.b) <= tol)
                           met = true;
                       }
                     });
    return met;
  };
  // Other line work crosses the body of `s` (a tatami edge crossed by the
  // mats' other edges, a grid line).
  const PieceGrid pattern_grid(patterns, std::max(min_length, 100.0 * tol));
  const auto crossed = [&](std::size_t i) {
    const PlanPiece& s = loose[i];
    bool hit = false;
    const double x0 = std::min(s.a.x, s.b.x), y0 = std::min(s.a.y, s.b.y);
    const double x1 = std::max(s.a.x, s.b.x), y1 = std::max(s.a.y, s.b.y);
    loose_grid.query(x0, y0, x1, y1, [&](std::size_t j) {
      if (!hit && j != i && crosses_inside(s, loose[j], tol)) hit = true;
    });
    pattern_grid.query(x0, y0, x1, y1, [&](std::size_t j) {
      if (!hit && crosses_inside(s, patterns[j], tol)) hit = true;
    });
    return hit;
  };
  // Within `fixture_depth` of a wall face parallel to it over half its length.
  const auto fronts_a_wall = [&](const PlanPiece& s) {
    const double len = dist(s.a, s.b);
    const double ux = (s.b.x - s.a.x) / len, uy = (s.b.y - s.a.y) / len;
    bool near = false;
    wall_grid.query(std::min(s.a.x, s.b.x) - fixture_depth, std::min(s.a.y, s.b.y) - fixture_depth,
                    std::max(s.a.x, s.b.x) + fixture_depth, std::max(s.a.y, s.b.y) + fixture_depth, [&](std::size_t j) {
                      if (near) return;
                      const PlanPiece& w = walls[j];
                      const double wl = dist(w.a, w.b);
                      if (!(wl > tol)) return;
                      const double cross = (ux * (w.b.y - w.a.y) - uy * (w.b.x - w.a.x)) / wl;
                      if (std::fabs(cross) > 0.02) return;  // not parallel
                      const double off = std::fabs(-uy * (w.a.x - s.a.x) + ux * (w.a.y - s.a.y));
                      if (off <= tol || off >= fixture_depth) return;
                      const double t0 = ux * (w.a.x - s.a.x) + uy * (w.a.y - s.a.y);
                      const double t1 = ux * (w.b.x - s.a.x) + uy * (w.b.y - s.a.y);
                      const double ov = std::min(std::max(t0, t1), len) - std::max(std::min(t0, t1), 0.0);
                      if (ov >= 0.5 * len) near = true;
                    });
    return near;
  };

  std::vector<char> seen(loose.size(), 0);
  for (std::size_t start = 0; start < loose.size(); ++start) {
    if (seen[start]) continue;
    // Walk the chain both ways from its first piece: a joint is where
    // exactly two loose ends meet.
    std::vector<std::size_t> walked[2];  // from the first piece's b end, then from its a end
    seen[start] = 1;
    bool closed = false, branched = false;
    PointF chain_end[2];
    for (int side = 0; side < 2 && !closed; ++side) {
      std::size_t piece = start;
      bool leave_at_b = side == 0;
      for (;;) {
        const PointF p = leave_at_b ? loose[piece].b : loose[piece].a;
        End next{};
        const int others = other_ends_at(p, piece, next);
        if (others != 1) {
          if (others > 1) branched = true;
          chain_end[side] = p;
          break;
        }
        if (seen[next.piece]) {
          if (next.piece == start) closed = true;
          else branched = true;  // a joint reached twice: doubled line work
          chain_end[side] = p;
          break;
        }
        seen[next.piece] = 1;
        walked[side].push_back(next.piece);
        piece = next.piece;
        leave_at_b = !next.at_b;
      }
    }
    if (closed || branched) continue;
    std::vector<std::size_t> chain(walked[1].rbegin(), walked[1].rend());
    chain.push_back(start);
    chain.insert(chain.end(), walked[0].begin(), walked[0].end());
    // The cheap tests first: the length, then the two ends on the walls,
    // then each piece's middle off the walls.
    double length = 0.0;
    std::size_t longest = chain.front();
    for (std::size_t i : chain) {
      const double l = dist(loose[i].a, loose[i].b);
      length += l;
      if (l > dist(loose[longest].a, loose[longest].b)) longest = i;
    }
    if (length < min_length) continue;
    if (!stands_on_wall(loose[chain.back()], chain_end[0]) || !stands_on_wall(loose[chain.front()], chain_end[1]))
      continue;
    const bool along_wall = std::any_of(chain.begin(), chain.end(), [&](std::size_t i) {
      return on_wall({(loose[i].a.x + loose[i].b.x) / 2.0, (loose[i].a.y + loose[i].b.y) / 2.0});
    });
    if (along_wall) continue;
    if (std::any_of(chain.begin(), chain.end(), met_on_body) || std::any_of(chain.begin(), chain.end(), crossed))
      continue;
    // Corners: joints where the direction turns by more than a few degrees.
    int corners = 0;
    for (std::size_t k = 0; k + 1 < chain.size(); ++k) {
      const PlanPiece& s = loose[chain[k]];
      const PlanPiece& t = loose[chain[k + 1]];
      const double ls = dist(s.a, s.b), lt = dist(t.a, t.b);
      const double cross = ((s.b.x - s.a.x) * (t.b.y - t.a.y) - (s.b.y - s.a.y) * (t.b.x - t.a.x)) / (ls * lt);
      if (std::fabs(cross) > 0.1) ++corners;
    }
    if (corners > 1 || fronts_a_wall(loose[longest])) continue;
    out.insert(out.end(), chain.begin(), chain.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace korvane

