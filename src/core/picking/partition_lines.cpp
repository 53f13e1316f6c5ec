#include "core/picking/partition_lines.h"

#include "core/picking/key_index.h"
#include "core/platform/parallel_for.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace korvane {

namespace {

double dist(PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y); }

double point_segment_distance(PointF p, PointF a, PointF b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double l2 = dx * dx + dy * dy;
  const double t = l2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// Whether p lies within 2·r of the box of the segment ab: a test before the
// distance, which alone decides near the limit.
bool near_box(PointF p, PointF a, PointF b, double r) {
  const double m = 2.0 * r;
  return p.x >= std::min(a.x, b.x) - m && p.x <= std::max(a.x, b.x) + m && p.y >= std::min(a.y, b.y) - m &&
         p.y <= std::max(a.y, b.y) + m;
}

// Whether the boxes of two pieces come within `r` of each other.
bool boxes_meet(const PlanPiece& s, const PlanPiece& t, double r) {
  return std::max(s.a.x, s.b.x) + r >= std::min(t.a.x, t.b.x) && std::max(t.a.x, t.b.x) + r >= std::min(s.a.x, s.b.x) &&
         std::max(s.a.y, s.b.y) + r >= std::min(t.a.y, t.b.y) && std::max(t.a.y, t.b.y) + r >= std::min(s.a.y, s.b.y);
}

std::int64_t key_of(std::int64_t x, std::int64_t y) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ULL ^
                                   (static_cast<std::uint64_t>(y) + 0x7F4A7C159E3779B9ULL));
}

// Pieces filed under the cells of a square grid that their boxes cover,
// each kept with its ends (a look-up reads one run of memory). The cells
// of the pieces' extent are one array where it is not much larger than
// the pieces; else the cells are filed by key.
class PieceGrid {
 public:
  // The cells of each piece are worked out on up to `max_threads` threads,
  // and the array of cells filled on them, a cell's pieces in their order.
  PieceGrid(std::span<const PlanPiece> pieces, double size, unsigned max_threads) : size_(size) {
    UninitVector<Cells> cells_of_piece(pieces.size());
    parallel_for_shared(pieces.size(), [&](std::size_t i) {
      const PlanPiece& p = pieces[i];
      cells_of_piece[i] = cells_of(std::min(p.a.x, p.b.x), std::min(p.a.y, p.b.y), std::max(p.a.x, p.b.x), std::max(p.a.y, p.b.y));
    }, 8192, max_threads);
    std::int64_t gx0 = std::numeric_limits<std::int64_t>::max(), gy0 = gx0;
    std::int64_t gx1 = std::numeric_limits<std::int64_t>::min(), gy1 = gx1;
    double filed = 0.0;
    for (const Cells& c : cells_of_piece) {
      if (c.absurd) continue;
      gx0 = std::min(gx0, c.x0);
      gy0 = std::min(gy0, c.y0);
      gx1 = std::max(gx1, c.x1);
      gy1 = std::max(gy1, c.y1);
      filed += static_cast<double>((c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1));
    }
    if (filed == 0.0) return;
    const double cells = (static_cast<double>(gx1) - static_cast<double>(gx0) + 1.0) *
                         (static_cast<double>(gy1) - static_cast<double>(gy0) + 1.0);
    dense_ = cells <= std::max(4.0 * filed, 1048576.0);
    if (dense_) {
      x0_ = gx0;
      y0_ = gy0;
      x1_ = gx1;
      y1_ = gy1;
      ny_ = gy1 - gy0 + 1;
      // (cell, piece) for the pieces of each run, then filed by cell.
      const std::size_t runs_n = std::clamp<std::size_t>(pieces.size() / 8192, 1, std::max(1u, max_threads));
      using InCell = std::pair<std::uint32_t, std::uint32_t>;
      std::vector<std::vector<InCell>> in_cells(runs_n);
      parallel_for_shared(runs_n, [&](std::size_t r) {
        for (std::size_t i = pieces.size() * r / runs_n, e = pieces.size() * (r + 1) / runs_n; i < e; ++i) {
          const Cells& c = cells_of_piece[i];
          if (c.absurd) continue;
          for (std::int64_t x = c.x0; x <= c.x1; ++x)
            for (std::int64_t y = c.y0; y <= c.y1; ++y)
              in_cells[r].push_back({static_cast<std::uint32_t>((x - x0_) * ny_ + (y - y0_)), static_cast<std::uint32_t>(i)});
        }
      }, 1, max_threads);
      items_.resize(static_cast<std::size_t>(filed));
      const std::vector<std::span<const InCell>> runs(in_cells.begin(), in_cells.end());
      file_by_slot<InCell>(
          runs, static_cast<std::size_t>(cells), [](const InCell& f) { return f.first; },
          [&](std::size_t k, const InCell& f) { items_[k] = {f.second, pieces[f.second]}; }, starts_, max_threads);
      return;
    }
    index_.reserve(static_cast<std::size_t>(filed));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Cells& c = cells_of_piece[i];
      if (c.absurd) continue;
      for (std::int64_t x = c.x0; x <= c.x1; ++x)
        for (std::int64_t y = c.y0; y <= c.y1; ++y)
          index_.add(static_cast<std::uint64_t>(key_of(x, y)), {static_cast<std::uint32_t>(i), pieces[i]});
    }
    index_.seal(max_threads);
  }
  // f(index, piece) for each piece whose cell meets the box, once per cell
  // (callers tolerate repeats).
  template <class F>
  void query(double qx0, double qy0, double qx1, double qy1, F&& f) const {
    const Cells c = cells_of(qx0, qy0, qx1, qy1);
    if (c.absurd) return;
    if (dense_) {
      for (std::int64_t x = std::max(c.x0, x0_), xe = std::min(c.x1, x1_); x <= xe; ++x) {
        const std::int64_t ye = std::min(c.y1, y1_);
        for (std::int64_t y = std::max(c.y0, y0_); y <= ye; ++y) {
          const auto cell = static_cast<std::size_t>((x - x0_) * ny_ + (y - y0_));
          for (std::uint32_t k = starts_[cell], e = starts_[cell + 1]; k < e; ++k)
            f(static_cast<std::size_t>(items_[k].index), items_[k].piece);
        }
      }
      return;
    }
    for (std::int64_t x = c.x0; x <= c.x1; ++x)
      for (std::int64_t y = c.y0; y <= c.y1; ++y)
        index_.at(static_cast<std::uint64_t>(key_of(x, y)),
                  [&](const Filed& e) { f(static_cast<std::size_t>(e.index), e.piece); });
  }

 private:
  struct Filed {
    std::uint32_t index;
    PlanPiece piece;
  };
  struct Cells {
    std::int64_t x0, y0, x1, y1;
    bool absurd;  // a box over more than a million cells: no cells
  };
  Cells cells_of(double x0, double y0, double x1, double y1) const {
    const auto c = [&](double v) { return static_cast<std::int64_t>(std::floor(v / size_)); };
    Cells out{c(x0), c(y0), c(x1), c(y1), false};
    out.absurd = (out.x1 - out.x0 + 1) * (out.y1 - out.y0 + 1) > 1'000'000;
    return out;
  }
  double size_;
  bool dense_ = false;
  std::int64_t x0_ = 0, y0_ = 0, x1_ = -1, y1_ = -1, ny_ = 1;
  std::vector<std::uint32_t> starts_;
  UninitVector<Filed> items_;
  KeyIndex<Filed> index_;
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

std::vector<std::size_t> partition_pieces(std::span<const PlanPiece> loose, std::span<const PlanPiece> walls,
                                          std::span<const PlanPiece> patterns, double tol, double min_length,
                                          double fixture_depth, unsigned max_threads) {
  std::vector<std::size_t> out;
  if (loose.empty() || walls.empty() || !(tol > 0.0)) return out;
  // Loose ends by cell of twice `tol`: which pieces end within `tol` of a
  // point (a point's neighbourhood meets at most two cells each way).
  struct FiledEnd {
    std::uint32_t end;  // 2 · piece, + 1 at its b end
    PointF p;
  };
  KeyIndex<FiledEnd> ends;
  const auto cell = [&](double v) { return static_cast<std::int64_t>(std::floor(v / (2.0 * tol))); };
  {
    const std::size_t parts_n = std::clamp<std::size_t>(loose.size() / 16384, 1, std::max(1u, max_threads));
    std::vector<std::vector<std::pair<std::uint64_t, FiledEnd>>> parts(parts_n);
    parallel_for_shared(parts_n, [&](std::size_t c) {
      for (std::size_t i = loose.size() * c / parts_n, e = loose.size() * (c + 1) / parts_n; i < e; ++i) {
        const auto k = static_cast<std::uint32_t>(2 * i);
        parts[c].push_back({static_cast<std::uint64_t>(key_of(cell(loose[i].a.x), cell(loose[i].a.y))), {k, loose[i].a}});
        parts[c].push_back({static_cast<std::uint64_t>(key_of(cell(loose[i].b.x), cell(loose[i].b.y))), {k + 1, loose[i].b}});
      }
    }, 1, max_threads);
    ends.seal_parts(parts, max_threads);
  }
  // How many ends of pieces other than `self` lie within `tol` of `p`
  // (counting stops at two: only "exactly one" leads on), and the first.
  const auto other_ends_at = [&](PointF p, std::size_t self, End& first) {
    int count = 0;
    const std::int64_t x0 = cell(p.x - tol), x1 = cell(p.x + tol), y0 = cell(p.y - tol), y1 = cell(p.y + tol);
    for (std::int64_t x = x0; x <= x1 && count < 2; ++x) {
      for (std::int64_t y = y0; y <= y1 && count < 2; ++y) {
        ends.at(static_cast<std::uint64_t>(key_of(x, y)), [&](const FiledEnd& f) {
          const End e{f.end / 2, (f.end & 1) != 0};
          if (count == 2 || e.piece == self || dist(p, f.p) > tol) return;
          if (count == 0) first = e;
          ++count;
        });
      }
    }
    return count;
  };
  const PieceGrid wall_grid(walls, std::max(min_length, 100.0 * tol), max_threads);
  const auto on_wall = [&](PointF p) {
    bool on = false;
    wall_grid.query(p.x - tol, p.y - tol, p.x + tol, p.y + tol, [&](std::size_t, const PlanPiece& w) {
      if (!on && near_box(p, w.a, w.b, tol) && point_segment_distance(p, w.a, w.b) <= tol) on = true;
    });
    return on;
  };
  // The end `p` of piece `s` rests on a wall that `s` meets square (a
  // partition stands square on the walls; a stair's winder or a closet's
  // cross does not).
  const auto stands_on_wall = [&](const PlanPiece& s, PointF p) {
    const double ls = dist(s.a, s.b);
    bool on = false;
    wall_grid.query(p.x - tol, p.y - tol, p.x + tol, p.y + tol, [&](std::size_t, const PlanPiece& w) {
      if (on || !near_box(p, w.a, w.b, tol)) return;
      const double lw = dist(w.a, w.b);
      if (!(lw > tol) || point_segment_distance(p, w.a, w.b) > tol) return;
      const double dot = ((s.b.x - s.a.x) * (w.b.x - w.a.x) + (s.b.y - s.a.y) * (w.b.y - w.a.y)) / (ls * lw);
      if (std::fabs(dot) <= 0.05) on = true;
    });
    return on;
  };
  // Another loose piece ends on the body of `s` (a tatami edge or a
  // fixture's detail meets it there).
  // The loose and pattern pieces are filed when a chain gets this far.
  std::optional<PieceGrid> loose_grid, pattern_grid;
  const auto met_on_body = [&](std::size_t i) {
    const PlanPiece& s = loose[i];
    bool met = false;
    loose_grid->query(std::min(s.a.x, s.b.x) - tol, std::min(s.a.y, s.b.y) - tol, std::max(s.a.x, s.b.x) + tol,
                     std::max(s.a.y, s.b.y) + tol, [&](std::size_t j, const PlanPiece& t) {
                       if (met || j == i) return;
                       for (const PointF& p : {t.a, t.b}) {
                         if (near_box(p, s.a, s.b, tol) && dist(p, s.a) > tol && dist(p, s.b) > tol &&
                             point_segment_distance(p, s.a, s.b) <= tol)
                           met = true;
                       }
                     });
    return met;
  };
  // Other line work crosses the body of `s` (a tatami edge crossed by the
  // mats' other edges, a grid line).
  const auto crossed = [&](std::size_t i) {
    const PlanPiece& s = loose[i];
    bool hit = false;
    const double x0 = std::min(s.a.x, s.b.x), y0 = std::min(s.a.y, s.b.y);
    const double x1 = std::max(s.a.x, s.b.x), y1 = std::max(s.a.y, s.b.y);
    loose_grid->query(x0, y0, x1, y1, [&](std::size_t j, const PlanPiece& t) {
      if (!hit && j != i && boxes_meet(s, t, tol) && crosses_inside(s, t, tol)) hit = true;
    });
    pattern_grid->query(x0, y0, x1, y1, [&](std::size_t, const PlanPiece& t) {
      if (!hit && boxes_meet(s, t, tol) && crosses_inside(s, t, tol)) hit = true;
    });
    return hit;
  };
  // Within `fixture_depth` of a wall face parallel to it over half its length.
  const auto fronts_a_wall = [&](const PlanPiece& s) {
    const double len = dist(s.a, s.b);
    const double ux = (s.b.x - s.a.x) / len, uy = (s.b.y - s.a.y) / len;
    bool near = false;
    wall_grid.query(std::min(s.a.x, s.b.x) - fixture_depth, std::min(s.a.y, s.b.y) - fixture_depth,
                    std::max(s.a.x, s.b.x) + fixture_depth, std::max(s.a.y, s.b.y) + fixture_depth, [&](std::size_t, const PlanPiece& w) {
                      if (near) return;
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

  // Which other end each piece's end meets, worked out for all ends on a
  // few threads: the walk below only reads it.
  struct Joint {
    int others = 0;  // 0, 1 or 2 (two or more)
    End next{};
  };
  std::vector<Joint> joint(2 * loose.size());
  parallel_for_shared(loose.size(), [&](std::size_t i) {
    for (const bool at_b : {false, true}) {
      Joint& j = joint[2 * i + (at_b ? 1 : 0)];
      j.others = other_ends_at(at_b ? loose[i].b : loose[i].a, i, j.next);
    }
  }, 1024, max_threads);
  struct Chain {
    std::vector<std::size_t> pieces;
    PointF ends[2];  // at the last piece, at the first
  };
  std::vector<Chain> chains;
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
        const Joint& j = joint[2 * piece + (leave_at_b ? 1 : 0)];
        const End next = j.next;
        if (j.others != 1) {
          if (j.others > 1) branched = true;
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
    Chain c;
    c.pieces.assign(walked[1].rbegin(), walked[1].rend());
    c.pieces.push_back(start);
    c.pieces.insert(c.pieces.end(), walked[0].begin(), walked[0].end());
    c.ends[0] = chain_end[0];
    c.ends[1] = chain_end[1];
    chains.push_back(std::move(c));
  }
  // The chains' tests on a few threads, the cheap ones first: the length,
  // then the two ends on the walls, then each piece's middle off the walls.
  std::vector<std::size_t> longest_of(chains.size());
  std::vector<char> passed(chains.size(), 0);
  parallel_for_shared(chains.size(), [&](std::size_t k) {
    const std::vector<std::size_t>& chain = chains[k].pieces;
    double length = 0.0;
    std::size_t longest = chain.front();
    for (std::size_t i : chain) {
      const double l = dist(loose[i].a, loose[i].b);
      length += l;
      if (l > dist(loose[longest].a, loose[longest].b)) longest = i;
    }
    longest_of[k] = longest;
    if (length < min_length) return;
    if (!stands_on_wall(loose[chain.back()], chains[k].ends[0]) ||
        !stands_on_wall(loose[chain.front()], chains[k].ends[1]))
      return;
    const bool along_wall = std::any_of(chain.begin(), chain.end(), [&](std::size_t i) {
      return on_wall({(loose[i].a.x + loose[i].b.x) / 2.0, (loose[i].a.y + loose[i].b.y) / 2.0});
    });
    passed[k] = along_wall ? 0 : 1;
  }, 256, max_threads);
  if (std::find(passed.begin(), passed.end(), 1) != passed.end()) {
    loose_grid.emplace(loose, std::max(min_length, 100.0 * tol), max_threads);
    pattern_grid.emplace(patterns, std::max(min_length, 100.0 * tol), max_threads);
  }
  parallel_for_shared(chains.size(), [&](std::size_t k) {
    if (!passed[k]) return;
    passed[k] = 0;
    const std::vector<std::size_t>& chain = chains[k].pieces;
    if (std::any_of(chain.begin(), chain.end(), met_on_body) || std::any_of(chain.begin(), chain.end(), crossed))
      return;
    // Corners: joints where the direction turns by more than a few degrees.
    int corners = 0;
    for (std::size_t m = 0; m + 1 < chain.size(); ++m) {
      const PlanPiece& s = loose[chain[m]];
      const PlanPiece& t = loose[chain[m + 1]];
      const double ls = dist(s.a, s.b), lt = dist(t.a, t.b);
      const double cross = ((s.b.x - s.a.x) * (t.b.y - t.a.y) - (s.b.y - s.a.y) * (t.b.x - t.a.x)) / (ls * lt);
      if (std::fabs(cross) > 0.1) ++corners;
    }
    if (corners > 1 || fronts_a_wall(loose[longest_of[k]])) return;
    passed[k] = 1;
  }, 16, max_threads);
  for (std::size_t k = 0; k < chains.size(); ++k)
    if (passed[k]) out.insert(out.end(), chains[k].pieces.begin(), chains[k].pieces.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace korvane

