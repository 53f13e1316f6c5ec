// The columns every template query of the store selects first.
#pragma once

#include "core/learning/learning_records.h"
#include "io/learning/sqlite_connection.h"

namespace korvane {

// Select list of the template size columns, in the order read_template_sizes expects.
inline constexpr const char* kTemplateSizeColumns = "area_mm2, aspect_ratio, n_vertices, width_mm, height_mm, weight";

// A template from the current row's first six columns (kTemplateSizeColumns);
// purpose and source keep their defaults.
ShapeTemplate read_template_sizes(const SqliteStatement& row);

}  // namespace korvane
