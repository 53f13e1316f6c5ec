// Measure-mode canvas tests' common pieces: an axis-parallel composed room
// with its area and centroid, a count from the learning store of the
// current KORVANE_LEARNING_DB_DIR, and a fixture of an offscreen 800 × 600
// canvas with a learning store in a temporary folder and a recording host.
#pragma once

#include "core/figures/figure_model.h"
#include "io/learning/learning_db.h"
#include "io/learning/sqlite_connection.h"
#include "support/canvas_line_work.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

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

// The click tests' canvas: 800 × 600 offscreen, the learning store in
// `store`, the face-rule switches at their defaults, base scale 1, no snap
// and no learned standard sizes.
inline void prepare_click_canvas(DrawingView& view, CanvasHost& host, ScopedEnv& env, const QTemporaryDir& store) {
  ASSERT_TRUE(store.isValid());
  env.set("KORVANE_LEARNING_DB_DIR", store.path().toStdString());
  env.unset("KORVANE_WALLSTOP");
  env.unset("KORVANE_SUBDIVIDE");
  view.resize(800, 600);
  view._main_window_ref = &host;
  view._base_scale = 1.0;
  view._snap_enabled = false;
  view.click_learning().set_standard_specs(std::vector<StandardSize>{});
}

// Drawing (x, y) lies at widget (100 + x / 10, 500 − y / 10).
struct MeasureCanvasTest : ::testing::Test {
  QTemporaryDir store;
  ScopedEnv env;
  RecordingCanvasHost host;
  DrawingView view;
  void SetUp() override {
    env.set("KORVANE_LEARNING_DB_DIR", store.path().toStdString());
    view.resize(800, 600);
    view._main_window_ref = &host;
  }
  // The figures in measure mode at the fixed view, the spatial grid built.
  void show_measure(EntityList list) {
    view.set_entities(std::move(list));
    view.app_mode = AppMode::MEASURE;
    view._scale = 0.1;
    view._offset = {100.0, 500.0};
    view._rebuild_spatial_index();
  }
  QPointF at(double x, double y) const { return {100 + x / 10, 500 - y / 10}; }
  QString last() const { return host.messages.empty() ? QString() : host.messages.back().first; }
};

}  // namespace korvane::testing
