// Object snap: exact points of the line work (ends, middles, crossings)
// around a point in drawing coordinates, best first.
#pragma once

#include "core/figures/figure_model.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class SpatialGrid;

struct SnapPoint {
  double x = 0.0;  // drawing coordinates
  double y = 0.0;
  std::string kind;
  int priority = 0;  // lower wins: endpoint 1, intersection 2, midpoint 3
  std::optional<long long> source_id;  // none for crossings
  friend bool operator==(const SnapPoint&, const SnapPoint&) = default;
};

class SnapEngine {
 public:
  static constexpr std::string_view KIND_ENDPOINT = "endpoint";
  static constexpr std::string_view KIND_INTERSECTION = "intersection";
  static constexpr std::string_view KIND_MIDPOINT = "midpoint";
  static constexpr double DEFAULT_SEARCH_RADIUS = 5.0;  // drawing units
  static constexpr int MAX_CANDIDATES = 10;
  // Lines paired for crossings: at most this many, nearest-listed first.
  static constexpr int MAX_CROSSING_LINES = 11;

  // Snap candidates within `radius` of (dxf_x, dxf_y), sorted by (priority,
  // squared distance), at most 10. Figures on `hidden_layers` and of kinds
  // without snap points are left out; an empty `snap_kinds` means all kinds.
  // With a clean `grid` only its figures around the point are looked at.
  // Crossings are searched among the LINEs that pass within the radius.
  static std::vector<SnapPoint> find_snap_candidates(double dxf_x, double dxf_y, const EntityList& entities,
                                                     double radius = DEFAULT_SEARCH_RADIUS,
                                                     const std::set<std::string>& hidden_layers = {},
                                                     const std::set<std::string>& snap_kinds = {},
                                                     const SpatialGrid* grid = nullptr);
  static std::optional<SnapPoint> best_snap(double dxf_x, double dxf_y, const EntityList& entities,
                                            double radius = DEFAULT_SEARCH_RADIUS,
                                            const std::set<std::string>& hidden_layers = {},
                                            const std::set<std::string>& snap_kinds = {},
                                            const SpatialGrid* grid = nullptr);
  // Crossing of segments p1p2 and p3p4 (ends included), none when parallel.
  static std::optional<PointF> _line_line_intersection(PointF p1, PointF p2, PointF p3, PointF p4,
                                                       double eps = 1e-9);
  static Color kind_color(std::string_view kind);
  static std::string kind_label(std::string_view kind);
  static int kind_priority(std::string_view kind);
  // Whether the figure's kind offers snap points.
  static bool offers_snap(const DrawingEntity& e);
};

// Whether two hover answers differ (one missing, or another x, y or kind).
bool snap_changed(const SnapPoint* a, const SnapPoint* b);

}  // namespace korvane
