/*
 * Fills a template's size fields by column position, so the select list and these indexes must
 * change together.
 */
#include "io/learning/template_columns.h"

namespace korvane {

ShapeTemplate read_template_sizes(const SqliteStatement& row) {
  ShapeTemplate t;
  t.area_mm2 = row.column_double(0);
  t.aspect_ratio = row.column_double(1);
  t.n_vertices = static_cast<int>(row.column_int(2));
  t.width_mm = row.column_double(3);
  t.height_mm = row.column_double(4);
  t.weight = row.column_double(5);
  return t;
}

}  // namespace korvane
