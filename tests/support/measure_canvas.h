// Measure-mode canvas tests' common pieces: an axis-parallel composed room
// with its area and centroid, and a count from the learning store of the
// current KORVANE_LEARNING_DB_DIR.
#pragma once

#include "core/figures/figure_model.h"
#include "io/learning/learning_db.h"
#include "io/learning/sqlite_connection.h"

#include <memory>
#include <string>

namespace korvane::testing {

inline EntityPtr composed_box(long long id, double x0, double y0, double x1, double y1) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", id);
  e->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  e->area = (x1 - x0) * (y1 - y0);
  e->centroid = {(x0 + x1) / 2, (y0 + y1) / 2};
  e->is_composed = true;
  return e;
}

// The first column of the first row of `sql`, -1 without a row.
inline long long learning_count(const std::string& sql) {
  LearningDB db;
  SqliteStatement q = db.conn().prepare(sql);
  return q.step() ? q.column_int(0) : -1;
}

}  // namespace korvane::testing
