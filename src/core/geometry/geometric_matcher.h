// Translated copies of a window the user has traced by hand. The LINEs in
// the traced shape's box form a template; every drawing LINE with the same
// quantised direction and length votes for the offset that would carry a
// template line onto it, and an offset voted for by most template lines is
// the place of a copy. Only translation is searched, so the result does not
// depend on the drawing unit or the scale.
#pragma once

#include "core/geometry/candidate_shapes.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// A usable drawing LINE as the matcher reads it.
struct MatcherSegment {
  double angle = 0.0;   // direction folded into [0, 180) degrees
  double length = 0.0;  // first to last point
  double mx = 0.0;      // midpoint
  double my = 0.0;
};

class GeometricMatcher {
 public:
  static constexpr double ANGLE_Q = 2.0;
  static constexpr double LEN_Q = 2.0;
  static constexpr double OFFSET_Q = 2.0;
  static constexpr std::size_t VOTE_FREQ_MAX = 2000;
  static constexpr double DEFAULT_COVERAGE = 0.7;
  static constexpr double NEAR_REL = 0.8;
  static constexpr long long FIRST_ID = 980000;

  // Copies of the traced shapes (closed, 3 vertices or more, both box sides
  // above 1.0, box area not above `max_area_mm2` in drawing units²), each a
  // composed box candidate with ids from 980000 in the order found. The
  // traced places themselves and places within 0.8 × the shape's shorter
  // side (on both axes) of a traced shape or an earlier copy are left out.
  static EntityList find_copies(const ManualShapePtrList& manual_shapes,
                                const EntityList& all_entities,
                                const std::string& purpose = "unspecified",
                                std::optional<double> max_area_mm2 = std::nullopt,
                                std::size_t max_results = 300, double coverage = DEFAULT_COVERAGE);

  // The usable LINEs (the drawing's own continuous line work, at least 1.0
  // long), in entity order.
  static std::vector<MatcherSegment> _collect_segments(const EntityList& all_entities);

  // Direction and length each divided by 2 and rounded to the nearest
  // integer, halves to even.
  static std::pair<long long, long long> _seg_key(double ang, double length);
};

}  // namespace korvane
