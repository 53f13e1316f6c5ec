// Union-find over the indexes 0 … n − 1, with union by rank and path
// halving: groups of end points, pieces or clusters that meet.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace korvane {

class DisjointSets {
 public:
  explicit DisjointSets(std::size_t n) : parent_(n), rank_(n, 0) {
    for (std::size_t i = 0; i < n; ++i) parent_[i] = static_cast<int>(i);
  }
  int find(int x) {
    while (parent_[x] != x) {
      parent_[x] = parent_[parent_[x]];
      x = parent_[x];
    }
    return x;
  }
  // The root of x's set without shortening the path: several threads may
  // ask at once while no set changes.
  int root(int x) const {
    while (parent_[x] != x) x = parent_[x];
    return x;
  }
  void unite(int a, int b) { unite_roots(find(a), find(b)); }
  // Joins the sets of the roots `a` and `b`; the root of the joined set.
  int unite_roots(int a, int b) {
    if (a == b) return a;
    if (rank_[a] < rank_[b]) std::swap(a, b);
    parent_[b] = a;
    if (rank_[a] == rank_[b]) ++rank_[a];
    return a;
  }

 private:
  std::vector<int> parent_;
  std::vector<unsigned char> rank_;
};

}  // namespace korvane
