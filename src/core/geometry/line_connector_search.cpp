// The group search of the line connector: end points are joined into nodes,
// and the resulting graph is searched depth first for simple closed loops,
// bounded in path length, component size, stack size and time.
#include "core/geometry/disjoint_sets.h"
#include "core/geometry/line_connector.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <unordered_map>

namespace korvane {

namespace {

struct Adjacent {
  int node;
  int piece;
  bool forward;
};

// Grid cell index of a coordinate, truncated toward zero and clamped so that
// far-out coordinates over a tiny tolerance stay representable.
long long cell_of(double v, double side) {
  const double c = std::trunc(v / side);
  constexpr double kLimit = 4e18;
  return static_cast<long long>(std::clamp(c, -kLimit, kLimit));
}

struct CellKey {
  long long x, y;
  bool operator==(const CellKey&) const = default;
};

struct CellHash {
  std::size_t operator()(const CellKey& k) const {
    return std::hash<long long>()(k.x) ^ (std::hash<long long>()(k.y) * 0x9E3779B97F4A7C15ULL);
  }
};

// One open path of the depth-first search. The path never holds more than
// MAX_SEG_PER_LOOP + 1 steps, so fixed arrays avoid an allocation per state.
struct SearchState {
  static constexpr int kMaxSteps = LineConnector::MAX_SEG_PER_LOOP + 1;
  int node = 0;
  int depth = 0;  // number of steps; the path holds depth + 1 nodes
  std::array<int, kMaxSteps + 1> nodes{};
  std::array<int, kMaxSteps> pieces{};
  std::array<bool, kMaxSteps> forward{};

  bool has_node(int n) const {
    for (int i = 0; i <= depth; ++i)
      if (nodes[i] == n) return true;
    return false;
  }
  bool has_piece(int p) const {
    for (int i = 0; i < depth; ++i)
      if (pieces[i] == p) return true;
    return false;
  }
};

// Everything one group search works on.
class GroupSearch {
 public:
  GroupSearch(const std::vector<LinePiece>& segs, const std::string& layer, double tol,
              EntityList& result, long long next_id, const LineConnectorOptions& options)
      : segs_(segs), layer_(layer), tol_(tol), result_(result), next_id_(next_id),
        options_(options) {}

  long long run() {
    if (segs_.empty()) return next_id_;
    cluster();
    build_graph();
    const auto timeout = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(options_.timeout_sec));
    deadline_ = now() + timeout;
    for (const auto& comp : components_) {
      if (comp.size() > LineConnector::MAX_COMPONENT_SIZE) continue;
      if (deadline_passed()) break;
      search_component(comp);
    }
    return next_id_;
  }

 private:
  std::chrono::steady_clock::time_point now() const {
    return options_.clock ? options_.clock() : std::chrono::steady_clock::now();
  }
  bool deadline_passed() const { return now() > deadline_; }

  // Joins end points within tol into nodes; chains join transitively.
  void cluster() {
    const std::size_t n_ep = segs_.size() * 2;
    std::vector<PointF> ep(n_ep);
    for (std::size_t i = 0; i < segs_.size(); ++i) {
      ep[2 * i] = segs_[i].start;
      ep[2 * i + 1] = segs_[i].end;
    }
    const double side = tol_ > 0 ? tol_ : 1.0;
    const double tol2 = tol_ > 0 ? tol_ * tol_ : 0.0;
    std::unordered_map<CellKey, std::vector<int>, CellHash> grid;
    grid.reserve(n_ep);
    std::vector<CellKey> cell(n_ep);
    for (std::size_t i = 0; i < n_ep; ++i) {
      cell[i] = {cell_of(ep[i].x, side), cell_of(ep[i].y, side)};
      grid[cell[i]].push_back(static_cast<int>(i));
    }
    DisjointSets sets(n_ep);
    for (std::size_t i = 0; i < n_ep; ++i) {
      for (long long dx = -1; dx <= 1; ++dx) {
        for (long long dy = -1; dy <= 1; ++dy) {
          auto it = grid.find({cell[i].x + dx, cell[i].y + dy});
          if (it == grid.end()) continue;
          for (int j : it->second) {
            if (j <= static_cast<int>(i)) continue;
            const double ddx = ep[i].x - ep[j].x, ddy = ep[i].y - ep[j].y;
            if (ddx * ddx + ddy * ddy <= tol2) sets.unite(static_cast<int>(i), j);
          }
        }
      }
    }
    // Nodes are numbered in the order of their first end point.
    std::vector<int> node_of_root(n_ep, -1);
    std::vector<int> node_of_ep(n_ep);
    std::vector<int> members;
    for (std::size_t i = 0; i < n_ep; ++i) {
      const int root = sets.find(static_cast<int>(i));
      if (node_of_root[root] < 0) {
        node_of_root[root] = static_cast<int>(centres_.size());
        centres_.push_back({0.0, 0.0});
        members.push_back(0);
      }
      const int node = node_of_root[root];
      node_of_ep[i] = node;
      centres_[node].x += ep[i].x;
      centres_[node].y += ep[i].y;
      ++members[node];
    }
    for (std::size_t k = 0; k < centres_.size(); ++k) {
      centres_[k].x /= members[k];
      centres_[k].y /= members[k];
    }
    seg_nodes_.resize(segs_.size());
    for (std::size_t i = 0; i < segs_.size(); ++i)
      seg_nodes_[i] = {node_of_ep[2 * i], node_of_ep[2 * i + 1]};
  }

  void build_graph() {
    const std::size_t n_nodes = centres_.size();
    adjacency_.assign(n_nodes, {});
    for (std::size_t i = 0; i < segs_.size(); ++i) {
      const auto [sn, en] = seg_nodes_[i];
      if (sn == en) continue;  // too short, or closed on itself: takes part in no loop
      adjacency_[sn].push_back({en, static_cast<int>(i), true});
      adjacency_[en].push_back({sn, static_cast<int>(i), false});
    }
    // Components: pieces that meet at a node, in order of their lowest piece.
    DisjointSets sets(segs_.size());
    std::vector<int> first_piece_at(n_nodes, -1);
    for (std::size_t i = 0; i < segs_.size(); ++i) {
      for (int node : {seg_nodes_[i].first, seg_nodes_[i].second}) {
        if (first_piece_at[node] < 0) first_piece_at[node] = static_cast<int>(i);
        else sets.unite(first_piece_at[node], static_cast<int>(i));
      }
    }
    std::vector<int> comp_of_root(segs_.size(), -1);
    for (std::size_t i = 0; i < segs_.size(); ++i) {
      const int root = sets.find(static_cast<int>(i));
      if (comp_of_root[root] < 0) {
        comp_of_root[root] = static_cast<int>(components_.size());
        components_.emplace_back();
      }
      components_[comp_of_root[root]].push_back(static_cast<int>(i));
    }
    used_.assign(segs_.size(), false);
    dist_.assign(n_nodes, kFar);
    mark_.assign(n_nodes, 0);
  }

  void search_component(const std::vector<int>& comp) {
    std::vector<int> starts;
    for (int p : comp) {
      starts.push_back(seg_nodes_[p].first);
      starts.push_back(seg_nodes_[p].second);
    }
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());

    steps_ = 0;
    cap_hit_ = false;
    for (int s : starts) {
      if (cap_hit_ || deadline_passed()) break;
      if (open_entries(s) < 2) continue;  // no loop can pass through s any more
      search_from(s);
    }
    if (options_.diag_comp_iters)
      options_.diag_comp_iters->push_back({comp.size(), steps_, cap_hit_});
  }

  int open_entries(int node) const {
    int n = 0;
    for (const auto& a : adjacency_[node])
      if (!used_[a.piece]) ++n;
    return n;
  }

  // Fewest steps from every node back to `start` over pieces not yet used,
  // up to the longest loop. A path that cannot get back within the loop
  // length limit is never pushed: it could not close, so leaving it out only
  // saves time and changes none of the loops found.
  void compute_distances(int start) {
    for (int n : touched_) dist_[n] = kFar;
    touched_.clear();
    std::deque<int> queue{start};
    dist_[start] = 0;
    touched_.push_back(start);
    while (!queue.empty()) {
      const int n = queue.front();
      queue.pop_front();
      if (dist_[n] >= SearchState::kMaxSteps) continue;
      for (const auto& a : adjacency_[n]) {
        if (used_[a.piece] || dist_[a.node] != kFar) continue;
        dist_[a.node] = dist_[n] + 1;
        touched_.push_back(a.node);
        queue.push_back(a.node);
      }
    }
  }

  bool touches_used(const SearchState& st) const {
    for (int i = 0; i < st.depth; ++i)
      if (used_[st.pieces[i]]) return true;
    return false;
  }

  // True when the path can still be closed: some node-disjoint way from its
  // current node back to `s` over free pieces fits into the loop length
  // limit. A path that fails this test can produce no loop in any
  // continuation, so dropping it changes none of the loops found; without
  // it, dense line work would spend the whole deadline enumerating walks
  // that never return. Used from three steps on, where every closing
  // makes a loop of at least four pieces.
  bool can_close(const SearchState& st, int s) {
    ++stamp_;
    for (int i = 0; i <= st.depth; ++i) mark_[st.nodes[i]] = stamp_;
    const int budget = LineConnector::MAX_SEG_PER_LOOP + 1 - st.depth;
    frontier_.clear();
    frontier_.push_back(st.node);
    for (int level = 1; level <= budget && !frontier_.empty(); ++level) {
      next_frontier_.clear();
      for (int n : frontier_) {
        for (const auto& a : adjacency_[n]) {
          if (used_[a.piece]) continue;
          if (a.node == s) return true;
          if (mark_[a.node] == stamp_) continue;
          mark_[a.node] = stamp_;
          next_frontier_.push_back(a.node);
        }
      }
      std::swap(frontier_, next_frontier_);
    }
    return false;
  }

  void search_from(int s) {
    compute_distances(s);
    std::vector<SearchState> stack;
    stack.reserve(1024);
    SearchState first;
    first.node = s;
    first.nodes[0] = s;
    stack.push_back(first);
    std::vector<LoopStep> loop;

    while (!stack.empty()) {
      if (stack.size() > LineConnector::MAX_STACK_SIZE) {
        const std::size_t keep = LineConnector::MAX_STACK_SIZE / 2;
        stack.erase(stack.begin(), stack.end() - static_cast<std::ptrdiff_t>(keep));
      }
      if (++steps_ > LineConnector::MAX_COMPONENT_ITERS) {
        cap_hit_ = true;
        return;
      }
      const SearchState st = stack.back();
      stack.pop_back();
      if (st.depth > LineConnector::MAX_SEG_PER_LOOP) continue;
      if (deadline_passed()) return;
      // A path through a piece that a loop has taken can never close.
      if (touches_used(st)) continue;
      if (st.depth >= 3 && !can_close(st, s)) continue;

      for (const auto& a : adjacency_[st.node]) {
        if (used_[a.piece] || st.has_piece(a.piece)) continue;
        if (a.node == s && st.depth + 1 >= 3) {
          // Closing entry. Only loops of at least 4 pieces are regions; a
          // closing that yields no region leaves its pieces free, so a
          // triangle or a degenerate loop cannot rob a later loop of them.
          if (st.depth + 1 < 4) continue;
          loop.clear();
          for (int i = 0; i < st.depth; ++i) loop.push_back({st.pieces[i], st.forward[i]});
          loop.push_back({a.piece, a.forward});
          EntityPtr rec = LineConnector::_make_entity(segs_, loop, layer_, next_id_, &centres_,
                                                      &seg_nodes_, tol_);
          if (!rec) continue;
          result_.push_back(std::move(rec));
          ++next_id_;
          for (const auto& step : loop) used_[step.piece] = true;
          steps_ = 0;
          compute_distances(s);
          break;
        }
        if (st.has_node(a.node)) continue;
        if (dist_[a.node] > LineConnector::MAX_SEG_PER_LOOP - st.depth) continue;
        SearchState next = st;
        next.node = a.node;
        next.pieces[st.depth] = a.piece;
        next.forward[st.depth] = a.forward;
        next.depth = st.depth + 1;
        next.nodes[next.depth] = a.node;
        stack.push_back(next);
      }
    }
  }

  static constexpr int kFar = std::numeric_limits<int>::max() / 2;

  const std::vector<LinePiece>& segs_;
  const std::string& layer_;
  double tol_;
  EntityList& result_;
  long long next_id_;
  const LineConnectorOptions& options_;

  std::vector<PointF> centres_;
  std::vector<std::pair<int, int>> seg_nodes_;
  std::vector<std::vector<Adjacent>> adjacency_;
  std::vector<std::vector<int>> components_;
  std::vector<bool> used_;
  std::vector<int> dist_;
  std::vector<int> touched_;
  std::vector<unsigned> mark_;
  unsigned stamp_ = 0;
  std::vector<int> frontier_, next_frontier_;
  std::chrono::steady_clock::time_point deadline_{};
  long long steps_ = 0;
  bool cap_hit_ = false;
};

}  // namespace

long long LineConnector::_process_layer(const std::vector<LinePiece>& segs,
                                        const std::string& layer, double tol, EntityList& result,
                                        long long composed_id,
                                        const LineConnectorOptions& options) {
  return GroupSearch(segs, layer, tol, result, composed_id, options).run();
}

}  // namespace korvane
