// Size templates from the shapes the user has traced by hand, and new
// rectangle candidates of those sizes made from the drawing's real LINEs.
// Traced places are as a rule those where line ends do not meet, so the
// generator looks for edges rather than corners: two horizontal lines the
// template's height apart and two vertical lines its width apart that
// together run along the sides of a rectangle of that size.
#pragma once

#include "core/geometry/candidate_shapes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// A template size of a traced shape's box, drawing units, both above 1.0.
struct SizeTemplate {
  double short_side = 0.0;
  double long_side = 0.0;
  friend bool operator==(const SizeTemplate&, const SizeTemplate&) = default;
};

// A horizontal line (at `at` = y, from `lo` to `hi` in x) or a vertical one
// (at x, from y to y), lo < hi.
struct AxisSegment {
  double at = 0.0;
  double lo = 0.0;
  double hi = 0.0;
};

struct AxisSegments {
  std::vector<AxisSegment> horizontal;
  std::vector<AxisSegment> vertical;
};

// Centre and size of the box of a region that is already there.
struct BoxSignature {
  double cx = 0.0, cy = 0.0, w = 0.0, h = 0.0;
};

class ManualPatternExpander {
 public:
  static constexpr double CLUSTER_REL = 0.12;
  static constexpr double MATCH_REL = 0.08;
  static constexpr double REL_FLOOR = 0.5;
  static constexpr double AXIS_TOL_MM = 1.0;
  static constexpr double MIN_SEG_LEN_MM = 1.0;
  static constexpr double DEFAULT_EDGE_COVER = 0.6;
  static constexpr long long FIRST_ID = 970000;
  // Line pairings one call may examine. A dense field of axis lines
  // (exploded tile or board hatching) pairs almost every line with almost
  // every other; past this many pairings the call ends quietly with the
  // candidates made so far instead of freezing the caller.
  static constexpr std::size_t MAX_EDGE_STEPS = 20'000'000;

  // Templates in the order first seen: the box sizes of the closed traced
  // shapes (3 vertices or more) and of `selected_composed` (3 points or
  // more); a size within max(0.5, 0.12 × a kept size) of it on both sides
  // joins that template and changes nothing.
  static std::vector<SizeTemplate> extract_templates(const ManualShapePtrList& manual_shapes,
                                                     const EntityList& selected_composed = {});

  // Rectangle candidates of the template sizes whose four sides are each
  // covered by a drawing line over `edge_cover` of their length, ids from
  // 970000 in the order made. Places of composed regions and traced shapes
  // of about the same size are not made again. `max_area_mm2` bounds the
  // template area in drawing units². The search ends early, with what it
  // made so far, after `step_budget` line pairings.
  static EntityList expand_by_edges(const ManualShapePtrList& manual_shapes,
                                    const EntityList& all_entities,
                                    const std::string& purpose = "unspecified",
                                    const EntityList& selected_composed = {},
                                    std::optional<double> max_area_mm2 = std::nullopt,
                                    std::size_t max_results = 200,
                                    double edge_cover = DEFAULT_EDGE_COVER,
                                    std::size_t step_budget = MAX_EDGE_STEPS);

  // expand_by_edges with the default edge cover.
  static EntityList expand(const ManualShapePtrList& manual_shapes, const EntityList& all_entities,
                           const std::string& purpose = "unspecified",
                           const EntityList& selected_composed = {},
                           std::optional<double> max_area_mm2 = std::nullopt,
                           std::size_t max_results = 200);

  // The drawing's own continuous LINEs that run along an axis (within 1.0
  // across it, longer than 1.0), in entity order.
  static AxisSegments _collect_axis_segments(const EntityList& all_entities);

  // Box centres and sizes of the composed entities with 3 points or more.
  static std::vector<BoxSignature> _existing_composed_sigs(const EntityList& all_entities);
};

// True when [seg_lo, seg_hi] overlaps [a, b] by at least cover × (b − a);
// false when b − a ≤ 0.
bool _covers(double seg_lo, double seg_hi, double a, double b, double cover);

}  // namespace korvane
