// Circular-arc edges of a traced polygon, kept in the order they were added
// (the shape description names the first one).
#pragma once

#include <utility>
#include <vector>

namespace korvane {

// The arc drawn on one edge: centre, radius and the start and end angle in
// degrees in the direction of travel (the sign of ea − sa gives it).
struct ArcEdge {
  double cx = 0.0;
  double cy = 0.0;
  double r = 0.0;
  double sa = 0.0;
  double ea = 0.0;
  friend bool operator==(const ArcEdge&, const ArcEdge&) = default;
};

// An edge from vertex i to vertex i + 1; the closing edge is (n − 1, 0).
using EdgeKey = std::pair<int, int>;

// Arc edges by edge, in insertion order; setting an existing edge replaces
// its arc in place.
class ArcEdgeMap {
 public:
  using Item = std::pair<EdgeKey, ArcEdge>;

  const ArcEdge* find(EdgeKey edge) const {
    for (const Item& it : items_) {
      if (it.first == edge) return &it.second;
    }
    return nullptr;
  }
  void set(EdgeKey edge, const ArcEdge& arc) {
    for (Item& it : items_) {
      if (it.first == edge) {
        it.second = arc;
        return;
      }
    }
    items_.emplace_back(edge, arc);
  }
  bool erase(EdgeKey edge) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
      if (it->first == edge) {
        items_.erase(it);
        return true;
      }
    }
    return false;
  }
  void clear() { items_.clear(); }
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  friend bool operator==(const ArcEdgeMap&, const ArcEdgeMap&) = default;

 private:
  std::vector<Item> items_;
};

}  // namespace korvane
