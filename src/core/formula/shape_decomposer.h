// Recovers circular arcs and straight edges from a curve traced by many
// clicks (a round terrace corner, a bay window), so that the calculation
// basis can name the curve and give the exact sector or circular-segment
// area beside the measured one. It only describes: the measured area stays
// the adopted area.
#pragma once

#include "core/formula/shape_classifier.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace korvane {

struct CircleFit {
  double cx = 0.0;
  double cy = 0.0;
  double r = 0.0;
};

// A circle fitted to a run of vertices, with the unwrapped polar angles of
// its first and last point (degrees).
struct ArcFit {
  double cx = 0.0;
  double cy = 0.0;
  double r = 0.0;
  double sa = 0.0;
  double ea = 0.0;
  double theta_deg = 0.0;
};

// One piece of the traced outline.
struct DecomposedSegment {
  std::string type;  // "arc" or "line"
  int start = 0;     // index of the first vertex
  int end = 0;       // index of the last vertex, modulo n
  ArcFit arc;        // arcs only
  PointList pts;     // the arc's run of vertices, or the line's two end points
  double length = 0.0;  // lines only
};

class ShapeDecomposer {
 public:
  static constexpr double ARC_TOL_RATIO = 0.025;  // largest relative radial deviation
  static constexpr int MIN_ARC_PTS = 4;           // an arc spans at least 4 edges

  // The description of a traced outline with at least one arc ("sector" or
  // "composite"), or nothing below 5 vertices or when no arc is found.
  // About n²/2 runs are fitted, each in time proportional to its length.
  static std::optional<ShapeDescription> analyze(std::span<const PointF> vertices, double area);

  static std::optional<CircleFit> _fit_circle_3pts(const PointF& p1, const PointF& p2, const PointF& p3);
  static std::optional<ArcFit> _check_fit(std::span<const PointF> pts, double tol = ARC_TOL_RATIO);
  static std::vector<DecomposedSegment> _segment(std::span<const PointF> vertices);
  static PointList _straight_polygon(std::span<const PointF> vertices, const std::vector<DecomposedSegment>& segs);
  static double _poly_area(std::span<const PointF> pts);
  static std::string _poly_name(std::span<const PointF> pts);
  static ShapeDescription _build_result(std::span<const PointF> vertices, const std::vector<DecomposedSegment>& segs,
                                        double area);
  static ShapeDescription _build_sector_result(const DecomposedSegment& arc, double area);
  static ShapeDescription _build_composite_result(std::span<const PointF> vertices,
                                                  const std::vector<DecomposedSegment>& segs, double area);
};

}  // namespace korvane
