// The label boxes already placed in one paint, so that later labels keep
// clear of earlier ones; a grid of screen cells keeps the overlap test
// quick with thousands of labels.
#pragma once

#include <QRectF>

#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace korvane {

class PlacedLabels {
 public:
  void add(const QRectF& r) {
    const int idx = static_cast<int>(_rects.size());
    _rects.push_back(r);
    for_cells(r, [&](std::int64_t key) {
      _cells[key].push_back(idx);
      return false;
    });
  }
  // Whether `r` overlaps the area of a placed box; touching does not count.
  bool overlaps(const QRectF& r) const {
    return for_cells(r, [&](std::int64_t key) {
      const auto it = _cells.find(key);
      if (it == _cells.end()) return false;
      for (const int i : it->second) {
        const QRectF& b = _rects[i];
        if (r.left() < b.right() && b.left() < r.right() && r.top() < b.bottom() && b.top() < r.bottom()) return true;
      }
      return false;
    });
  }
  std::size_t size() const { return _rects.size(); }
  const std::vector<QRectF>& rects() const { return _rects; }

 private:
  static constexpr double kCell = 64.0;
  // Calls `fn` with each cell the box covers until it answers true.
  template <class Fn>
  static bool for_cells(const QRectF& r, Fn&& fn) {
    const auto x0 = static_cast<std::int64_t>(std::floor(r.left() / kCell));
    const auto x1 = static_cast<std::int64_t>(std::floor(r.right() / kCell));
    const auto y0 = static_cast<std::int64_t>(std::floor(r.top() / kCell));
    const auto y1 = static_cast<std::int64_t>(std::floor(r.bottom() / kCell));
    for (std::int64_t y = y0; y <= y1; ++y) {
      for (std::int64_t x = x0; x <= x1; ++x) {
        if (fn((y << 32) ^ (x & 0xffffffff))) return true;
      }
    }
    return false;
  }
  std::vector<QRectF> _rects;
  std::unordered_map<std::int64_t, std::vector<int>> _cells;
};

}  // namespace korvane
