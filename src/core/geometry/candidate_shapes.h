// Small pieces shared by the candidate sources that work from traced shapes
// and plain drawing lines: which LINEs count as the drawing's own line work,
// boxes of point lists and traced shapes, and the axis-parallel box
// candidate they hand to the scorer.
#pragma once

#include "core/figures/figure_model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace korvane {

struct ManualShape;
using ManualShapePtrList = std::vector<std::shared_ptr<ManualShape>>;

// True for a LINE of the drawing's own continuous line work: not deleted,
// not composed, not added by the user, not noise, not of a dashed, dotted or
// chained line type, with at least 2 points.
bool is_plain_drawing_line(const DrawingEntity& e);

// Bounding box of the points; nothing for fewer than 2 points.
std::optional<BBox> _bbox_of(const PointList& points);

// Box of a traced shape's vertices; nothing unless the shape is closed with
// at least 3 vertices (only such shapes count as measured).
std::optional<BBox> _shape_bbox(const ManualShape& ms);

// A composed axis-parallel rectangle candidate: type "COMPOSED", points
// counter-clockwise from the lower left with the first repeated, area and
// centre of the box, marked as a pattern copy and as a loose closure of
// `purpose`. Other fields keep the figure model's defaults.
EntityPtr make_box_candidate(const BBox& box, long long id, const std::string& purpose);

// Items hashed by the cell of a point, for "is anything within `reach` on
// both axes" tests that look only at the 3 × 3 cells around a point. The
// cells are a quarter wider than `reach`, so the rounding of the cell
// division can never push an item within reach out of that block: a search
// finds what a test against every item would find. Items at non-finite
// points are left out (nothing is ever within reach of them).
template <class Item>
class NeighbourCells {
 public:
  explicit NeighbourCells(double reach) : _side(std::max(reach, 0.5) * 1.25) {}

  void add(double x, double y, const Item& item) {
    if (!std::isfinite(x) || !std::isfinite(y)) return;
    _cells[key(cell(x), cell(y))].push_back(item);
  }

  // True when `pred` holds for an item of the 3 × 3 cells around (x, y).
  template <class Pred>
  bool any_near(double x, double y, Pred&& pred) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const std::int64_t i0 = cell(x), j0 = cell(y);
    for (std::int64_t i = i0 - 1; i <= i0 + 1; ++i) {
      for (std::int64_t j = j0 - 1; j <= j0 + 1; ++j) {
        const auto it = _cells.find(key(i, j));
        if (it == _cells.end()) continue;
        for (const Item& item : it->second) {
          if (pred(item)) return true;
        }
      }
    }
    return false;
  }

 private:
  std::int64_t cell(double v) const {
    return static_cast<std::int64_t>(std::clamp(std::floor(v / _side), -1e15, 1e15));
  }
  static std::uint64_t key(std::int64_t i, std::int64_t j) {
    return static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL ^ static_cast<std::uint64_t>(j);
  }
  double _side;
  std::unordered_map<std::uint64_t, std::vector<Item>> _cells;
};

}  // namespace korvane
