// The forced composition of a large drawing with L-shaped corners: the
// worker and the synchronous road give the same regions, rectangles and ids,
// and a click inside an inferred rectangle selects it.
#include "window_fixture.h"

#include "core/picking/rectangle_inference.h"
#include "ui/canvas/drawing_view.h"

#include <QProgressDialog>
#include <QTest>

namespace korvane {
namespace {

using testing::WindowTest;

// 370 rooms of 1000 × 800 and 12 Ls of 4000 × 2500: 1504 lines.
std::string rooms_and_ls() {
  std::string body;
  // Rooms stand 20 to a row on a 1500 grid, so neighbours are 500 apart in x and 700 in y and
  // share no edge. i / 20 is integer division: i = 369 gives column 9 and row 18, corner (13500,
  // 27000).
  for (int i = 0; i < 370; ++i) {
    const double x = (i % 20) * 1500.0, y = (i / 20) * 1500.0;
    body += testing::dxf_line(x, y, x + 1000, y) + testing::dxf_line(x + 1000, y, x + 1000, y + 800) +
            testing::dxf_line(x + 1000, y + 800, x, y + 800) + testing::dxf_line(x, y + 800, x, y);
  }
  // An L is only a bottom and a left line meeting at (x, y); the other two sides are left to be
  // inferred. The Ls span y = -6000 to -3500, clear of the rooms, which start at y = 0.
  for (int i = 0; i < 12; ++i) {
    const double x = i * 5000.0, y = -6000.0;
    body += testing::dxf_line(x, y, x + 4000, y) + testing::dxf_line(x, y, x, y + 2500);
  }
  return testing::dxf_of(body);
}

struct Region {
  long long id;
  std::string type;
  PointList points;
  std::vector<long long> sources;
  double area;
  friend bool operator==(const Region&, const Region&) = default;
};

// Copies the values out in entity order, so comparing two results also compares the order of the
// regions.
std::vector<Region> composed_of(const MainWindow& w) {
  std::vector<Region> out;
  for (const EntityPtr& e : w._view->entities) {
    if (e->is_composed) out.push_back({e->entity_id, e->entity_type, e->points, e->source_ids, e->area});
  }
  return out;
}

// Events are processed between looks at the thread pointer, for at most 30 seconds. The function
// returns void because ASSERT_EQ needs that; a failure leaves this helper but not the calling
// test.
void wait_for_worker(MainWindow& w) {
  QElapsedTimer t;
  t.start();
  while (w._compose_thread && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(w._compose_thread, nullptr);
}

class LDrawing : public WindowTest {
 protected:
  void load(MainWindow& w) {
    // Queued before the load, which asks its question while it runs.
    prompts.answers.push_back(QMessageBox::No);  // compose later
    ASSERT_TRUE(w._load_dxf(path));
    ASSERT_TRUE(w._view->_composed_deferred);
  }
  QString path = write(QStringLiteral("rooms.dxf"), rooms_and_ls());
};

TEST_F(LDrawing, WorkerAndSynchronousRunsGiveTheSameRegionsAndIds) {
  load(*window);
  prompts.answers.push_back(QMessageBox::Yes);
  window->_force_rebuild_composed();
  ASSERT_NE(window->_compose_thread, nullptr);
  wait_for_worker(*window);
  const auto threaded = composed_of(*window);
  int rects = 0, rooms = 0;
  for (const Region& r : threaded) {
    if (r.type == INFERRED_RECT_TYPE) {
      ++rects;
      EXPECT_GE(r.id, INFERRED_RECT_FIRST_ID);
      EXPECT_EQ(r.area, 4000.0 * 2500.0);
    } else {
      ++rooms;
      EXPECT_EQ(r.area, 1000.0 * 800.0);
    }
  }
  EXPECT_EQ(rooms, 370);
  EXPECT_EQ(rects, 12);
  EXPECT_EQ(status(), QStringLiteral("✅ LINE自動接続完了: 382個の閉領域を検出"));

  MainWindow sync;
  load(sync);
  // Set before the request, as the road is chosen there; the null thread pointer right after the
  // call shows that no worker was started.
  sync._compose_worker_disabled = true;
  prompts.answers.push_back(QMessageBox::Yes);
  sync._force_rebuild_composed();
  EXPECT_EQ(sync._compose_thread, nullptr);
  EXPECT_EQ(composed_of(sync), threaded);
}

TEST_F(LDrawing, AClickInAnInferredRectangleSelectsIt) {
  window->resize(1400, 900);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  load(*window);
  prompts.answers.push_back(QMessageBox::Yes);
  window->_force_rebuild_composed();
  wait_for_worker(*window);
  ASSERT_TRUE(status().startsWith(QStringLiteral("✅ LINE自動接続完了: ")));
  // The view is fitted first because the click position below is computed from the current view.
  window->_view->_fit_view();
  testing::spin_events(100);

  EntityPtr rect;
  for (const EntityPtr& e : window->_view->entities) {
    // The L with i = 2 starts at x = 10000 and is 4000 wide, so its centre is 12000.
    if (is_inferred_rectangle(*e) && e->centroid.x == 12000.0) rect = e;
  }
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->centroid.y, -6000.0 + 1250.0);
  const PointF at = window->_view->_to_screen(rect->centroid.x, rect->centroid.y);
  QTest::mouseClick(window->_view, Qt::LeftButton, {}, QPoint(static_cast<int>(at.x), static_cast<int>(at.y)));
  testing::spin_events(100);
  EXPECT_TRUE(rect->selected);
  if (const QByteArray dir = qgetenv("KORVANE_SHOT_DIR"); !dir.isEmpty()) {
    window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/forced_compose_l_rect.png"));
  }
}

}  // namespace
}  // namespace korvane
