// Small pieces shared by the candidate sources that work from traced shapes
// and plain drawing lines: which LINEs count as the drawing's own line work,
// boxes of point lists and traced shapes, and the axis-parallel box
// candidate they hand to the scorer.
#pragma once

#include "core/figure_model.h"

#include <memory>
#include <optional>
#include <string>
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

}  // namespace korvane
