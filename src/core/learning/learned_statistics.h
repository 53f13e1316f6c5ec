// The arithmetic of the learned queries, apart from the database: position
// scores, area statistics and thinning, shape similarity, template refusals
// and the shapes rebuilt from feedback rows and project samples.
#pragma once

#include "core/learning/learning_records.h"

#include <optional>
#include <span>
#include <vector>

namespace korvane {

// Widest and narrowest template side that is stored, real mm.
inline constexpr double kTemplateMinSideMm = 0.001;
inline constexpr double kTemplateMaxSideMm = 100000.0;
// Templates of a lower fill ratio are refused.
inline constexpr double kTemplateMinFill = 0.3;

// Distance-weighted vote of the matches in [−1, 1]: weight exp(−d / (0.5 r)),
// accept +, reject −, other labels count in the weight only. 0.0 for no
// matches. `radius` must be above 0.
double position_score(std::span<const PositionMatch> matches, double radius);

// Count, extremes, upper median and 95th percentile of ascending values.
AreaStats area_stats_of(std::span<const double> ascending);

// At most `max_count` values of an ascending list, taken at the indexes
// floor(i × n / max_count): the smallest value stays and the distribution
// follows the whole. A list within the limit comes back unchanged.
std::vector<double> thin_ascending(std::vector<double> ascending, std::size_t max_count);

// Whether a template of these sizes is refused (area not above 0, a side at
// most 0.001 or above 100000 mm, fill below 0.3).
bool template_refused(double area_mm2, double width_mm, double height_mm, double fill_ratio);

// Whether the n-th template of a purpose asks for a full cluster rebuild:
// every 5th below 200 templates, every 50th from 200 on.
bool cluster_rebuild_due(long long n);

// Similarity in [0, 1] of a candidate shape to one template: 0.4 dimensions
// (straight or turned, 0.5 when a size is missing) + 0.3 area + 0.2 aspect
// + 0.1 vertex count.
double shape_similarity(const ShapeTemplate& candidate, const ShapeTemplate& tmpl);

// Weighted mean similarity of the candidate to the templates, at most 1.0;
// 0.0 for no templates or a weight sum of 0.
double shape_score_of(const ShapeTemplate& candidate, std::span<const ShapeTemplate> templates);

// A template rebuilt from an accepted feedback row's area, aspect, vertex
// count and fill ratio (empty values as 0); nullopt when the area is not
// above 0 or a side falls outside the stored range. Width is the longer side.
std::optional<ShapeTemplate> template_from_feedback(double area_mm2, double aspect_ratio, int n_vertices,
                                                    double fill_ratio);

// A template from a project sample, brought to real size by its scale, and
// the sample's position (mean of its vertices, drawing units; (0, 0) with
// fewer than 3 vertices). Nullopt when the sample gives no usable shape.
struct SampleShape {
  ShapeTemplate shape;
  PointF position;
};
// The template of a shape drawn on the canvas: `area` in drawing units², its
// points' bounding box (the smaller side floored at 1.0 for the aspect, the
// box area at 1.0 for the fill), sizes brought to real size by `scale` (real
// millimetres per drawing unit). Fill 1.0 when the area is 0.
ShapeTemplate template_of_shape(std::span<const PointF> points, double area, double scale, std::string purpose,
                                double weight, std::string source);

std::optional<SampleShape> template_from_sample(const LearningSample& sample);

}  // namespace korvane
