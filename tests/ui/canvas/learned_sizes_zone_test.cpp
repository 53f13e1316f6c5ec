// Sizes learned from accepted figures come back, for the glass and sash
// picking, in the drawing units of the place clicked: a pane accepted inside
// a 1:50 detail zone of a 1:100 sheet is the same pane when asked for there,
// and a pane of the sheet is the same pane outside the zone.
#include "io/learning/learning_db.h"
#include "support/canvas_line_work.h"
#include "support/scale_zone_fixtures.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane {
namespace {

EntityPtr pane(long long id, double x0, double y0, double w, double h) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", id);
  e->points = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
  e->area = w * h;
  e->centroid = {x0 + w / 2, y0 + h / 2};
  e->is_composed = true;
  return e;
}

TEST(LearnedSizesInZones, AcceptedSizesComeBackInTheUnitsOfThePlace) {
  QTemporaryDir store;
  testing::ScopedEnv env;
  env.set("KORVANE_LEARNING_DB_DIR", store.path().toStdString());
  testing::RecordingCanvasHost host(QStringLiteral("/drawings/南立面図.dxf"), QStringLiteral("0123456789abcdef"));
  DrawingView view;
  view._main_window_ref = &host;
  view._base_scale = 100.0;
  // A 1:50 detail in the box (0, 0)–(10000, 10000): its figures count half size.
  view._scale_zones.push_back(testing::make_zone(0, 0, 10000, 10000, 50.0));
  struct Case {
    const char* where;
    PointF corner;
    double w, h;
  };
  // 30 × 20 units: a 1500 × 1000 mm pane in the detail, 3000 × 2000 mm on the sheet.
  const Case cases[] = {{"inside the detail zone", {1000, 1000}, 30, 20}, {"on the sheet", {20000, 1000}, 30, 20}};
  long long id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    QTemporaryDir fresh;
    env.set("KORVANE_LEARNING_DB_DIR", fresh.path().toStdString());
    const EntityPtr p = pane(id++, c.corner.x, c.corner.y, c.w, c.h);
    view.set_entities({p});
    view._measure_purpose = "glass";
    {
      LearningDB db;
      for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(view.click_learning().record_region_feedback(db, p, "accept", {}, "elevation", "0123456789abcdef"));
    }
    const PointF inside = p->centroid;
    ClickServices& svc = view.click_composer();
    EXPECT_EQ(svc.click_learned_size_set("glass", inside), (std::vector<double>{c.w * c.h}));
    EXPECT_EQ(svc.click_learned_global_set("glass", inside), (std::vector<double>{c.w * c.h}));
  }
}

}  // namespace
}  // namespace korvane
