/*
 * Files each item under the square grid cells its box covers and answers a query from the cells
 * the query box covers, sorting the result and removing repeats. cells_of decides for both insert
 * and query whether a box can be gridded; when it cannot, insert puts the item in a list that
 * every query starts from, and query returns everything.
 */
#include "core/figures/box_index.h"

#include <algorithm>
#include <cmath>

namespace korvane {

// A zero, negative, infinite or NaN size becomes 1.0, so the divisions in cells_of are defined.
BoxIndex::BoxIndex(double cell) : cell_(cell > 0 && std::isfinite(cell) ? cell : 1.0) {}

std::uint64_t BoxIndex::key(long long x, long long y) {
  return (static_cast<std::uint64_t>(x) << 32) ^ (static_cast<std::uint64_t>(y) & 0xffffffffull);
}

bool BoxIndex::cells_of(const BBox& b, long long& x0, long long& y0, long long& x1, long long& y1) const {
  const double v[] = {b.min_x / cell_, b.min_y / cell_, b.max_x / cell_, b.max_y / cell_};
  for (double d : v) {
    // The limit keeps cell numbers within 32 bits, so key gives different cells different values
    // and the cell count below cannot overflow.
    if (!std::isfinite(d) || std::abs(d) > 1e9) return false;
  }
  x0 = static_cast<long long>(std::floor(v[0]));
  y0 = static_cast<long long>(std::floor(v[1]));
  x1 = static_cast<long long>(std::floor(v[2]));
  y1 = static_cast<long long>(std::floor(v[3]));
  return x0 <= x1 && y0 <= y1 && (x1 - x0 + 1) * (y1 - y0 + 1) <= kMaxCells;
}

void BoxIndex::insert(std::size_t item, const BBox& box) {
  long long x0, y0, x1, y1;
  if (!cells_of(box, x0, y0, x1, y1)) {
    everywhere_.push_back(item);
    return;
  }
  for (long long x = x0; x <= x1; ++x) {
    for (long long y = y0; y <= y1; ++y) cells_[key(x, y)].push_back(item);
  }
}

std::vector<std::size_t> BoxIndex::query(const BBox& box) const {
  std::vector<std::size_t> out(everywhere_);
  long long x0, y0, x1, y1;
  if (!cells_of(box, x0, y0, x1, y1)) {
    for (const auto& [k, items] : cells_) out.insert(out.end(), items.begin(), items.end());
  } else {
    for (long long x = x0; x <= x1; ++x) {
      for (long long y = y0; y <= y1; ++y) {
        const auto it = cells_.find(key(x, y));
        if (it != cells_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace korvane
