// A uniform grid of buckets answering which items may lie in a box: the
// near-pair searches of the selection clean-up and of the load checks use it
// so that they never compare every item with every other.
#pragma once

#include "core/figures/geometry_types.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvane {

// Items are numbered by the caller. An item whose box would cover too many
// cells, or whose box is not finite, is answered for every query; so is
// every item when the query box covers too many cells. Answers are
// candidates: callers test them exactly.
class BoxIndex {
 public:
  explicit BoxIndex(double cell);

  void insert(std::size_t item, const BBox& box);
  // Items whose cells the box touches, each once, in ascending order.
  std::vector<std::size_t> query(const BBox& box) const;

 private:
  static constexpr long long kMaxCells = 4096;
  static std::uint64_t key(long long x, long long y);
  bool cells_of(const BBox& b, long long& x0, long long& y0, long long& x1, long long& y1) const;

  double cell_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells_;
  std::vector<std::size_t> everywhere_;
};

}  // namespace korvane
