// Large drawings: the deferral question at load, the forced composition on a
// worker thread against the synchronous road, repeated requests, cancel and
// closing the window while the worker runs.
#include "window_fixture.h"

#include "support/scoped_env.h"
#include "core/picking/rectangle_inference.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/compose_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QProgressDialog>
#include <QTest>

namespace korvane {
namespace {

using testing::WindowTest;

// The defaulted comparison takes in the selection too, so two runs that differ only in what is
// selected count as different.
struct Region {
  long long id;
  PointList points;
  std::vector<long long> sources;
  bool selected;
  friend bool operator==(const Region&, const Region&) = default;
};

// The snapshot holds copies in entity order. It stays usable after a later run has replaced the
// composed entities, and a plain vector comparison also checks their order.
std::vector<Region> composed_of(const MainWindow& w) {
  std::vector<Region> out;
  for (const EntityPtr& e : w._view->entities) {
    if (e->is_composed) out.push_back({e->entity_id, e->points, e->source_ids, e->selected});
  }
  return out;
}

// Must run on the GUI thread: it processes events until the controller gives up its thread
// pointer, or for 20 seconds at most. After a timeout the assertion fails the test but returns
// only from this helper, so the caller goes on.
void wait_for_worker(MainWindow& w) {
  QElapsedTimer t;
  t.start();
  while (w.compose().compose_thread() && t.elapsed() < 20000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(w.compose().compose_thread(), nullptr);
}

class LargeDrawing : public WindowTest {
 protected:
  // 375 squares and one stray line: 1501 lines, composition deferred.
  void load_large(MainWindow& w) {
    // The No has to be waiting before the load asks. The shown prompts are cleared afterwards, so
    // that tests count and index only the boxes that come after loading.
    prompts.answers.push_back(QMessageBox::No);
    ASSERT_TRUE(w.drawing_open()._load_dxf(path));
    prompts.shown.clear();
  }
  // Written while the fixture is constructed, so the drawing exists before a test body starts. 375
  // squares of 4 lines plus 1 stray give 1501, one over the limit of 1500.
  QString path = write(QStringLiteral("large.dxf"), testing::dxf_squares(375, 1));
};

// No answer is queued here, and the composition still ends up deferred: the load goes ahead only
// on an explicit Yes.
TEST_F(LargeDrawing, TheLoadAsksWhetherToComposeNow) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(path));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("大規模図面の処理"));
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("LINE数 1501本 が閾値 (1500本) を超えたため、\n")));
  EXPECT_TRUE(prompts.shown[0].text.contains(
      QStringLiteral("  • Yes → 今すぐ実行: 処理は裏で行うため、その間も画面操作は止まりません（途中で「キャンセル」できます）。\n")));
  EXPECT_FALSE(prompts.shown[0].text.contains(QStringLiteral("応答停止")));
  EXPECT_TRUE(window->_view->_composed_deferred);
  EXPECT_EQ(status(), QStringLiteral("読み込み完了: large.dxf  (1501個: LINE 1501, ARC 0, POLY 0, 自動接続 0)"
                                     "  ⚠ 大規模図面のため LINE自動接続をスキップ"));

  // 1500 lines compose during the load, without a question.
  prompts.shown.clear();
  // 375 × 4 = 1500 lines is exactly the limit. The question comes only above it, so this load
  // composes at once and leaves nothing deferred.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("limit.dxf"), testing::dxf_squares(375))));
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_FALSE(window->_view->_composed_deferred);
  EXPECT_EQ(composed_of(*window).size(), 375u);
}

// Yes at the load runs the composition on the worker without a second box.
TEST_F(LargeDrawing, OneBoxAtTheLoadThenTheRun) {
  prompts.answers.push_back(QMessageBox::Yes);
  ASSERT_TRUE(window->drawing_open()._load_dxf(path));
  // The box is checked twice: here, with the worker just started, and again after it has finished,
  // so a second question at either point would fail the test.
  EXPECT_EQ(titles(), QStringList{QStringLiteral("大規模図面の処理")});
  ASSERT_NE(window->compose().compose_thread(), nullptr);
  wait_for_worker(*window);
  EXPECT_EQ(composed_of(*window).size(), 375u);
  EXPECT_EQ(titles(), QStringList{QStringLiteral("大規模図面の処理")});

  // With a line the user added the run stays on the window, and the box says so.
  MainWindow sync;
  load_large(sync);
  // The added line has to be in the view before the request, which counts the lines and looks for
  // user additions at that moment: 1501 + 1 = 1502 in the message.
  auto added = std::make_shared<DrawingEntity>("LINE", 99999);
  added->points = {{0, 500}, {50, 500}};
  added->is_user_added = true;
  sync._view->entities.push_back(added);
  prompts.answers.push_back(QMessageBox::Yes);
  sync.compose()._force_rebuild_composed();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("LINE 1502本 から閉領域を自動生成します。\n\n"
                           "追加した線の端点をそろえながら処理するため、終わるまで画面の操作はできません。\n\n続行しますか？"));
  // The worker was not disabled for this window, so the user's line alone is what keeps the run on
  // the GUI thread. The result is there as soon as the call returns, without waiting.
  EXPECT_EQ(sync.compose().compose_thread(), nullptr);
  EXPECT_FALSE(sync._view->_composed_deferred);
}

// Runs the same drawing through both roads in two windows and compares full snapshots, then forces
// a second run in the first window to see what happens to a selection.
TEST_F(LargeDrawing, ThreadedAndSynchronousRoadsGiveTheSameRegions) {
  load_large(*window);
  prompts.answers.push_back(QMessageBox::Yes);
  window->compose()._force_rebuild_composed();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("LINE自動接続を実行"));
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("LINE 1501本 から閉領域を自動生成します。")));
  ASSERT_NE(window->compose().compose_thread(), nullptr);  // threaded road
  wait_for_worker(*window);
  // Taken before the second window is built and before the later rerun, so it keeps the first
  // result for comparison.
  const auto threaded = composed_of(*window);
  ASSERT_EQ(threaded.size(), 375u);
  EXPECT_FALSE(window->_view->_composed_deferred);
  EXPECT_EQ(status(), QStringLiteral("✅ LINE自動接続完了: 375個の閉領域を検出"));

  MainWindow sync;
  load_large(sync);
  // Has to be set before the request, since the road is chosen when the composition starts.
  sync.compose().set_worker_disabled(true);  // the synchronous road
  prompts.answers.push_back(QMessageBox::Yes);
  sync.compose()._force_rebuild_composed();
  EXPECT_EQ(sync.compose().compose_thread(), nullptr);
  EXPECT_EQ(composed_of(sync), threaded);

  // A region selected before another forced run keeps its selection.
  window->_view->entities.back()->selected = true;
  // Copied, not referenced, because the rerun replaces the composed entities. The source ids
  // identify the region across runs. This relies on composed regions standing at the end of the
  // list: a plain line there would leave the count below at 0.
  const std::vector<long long> kept = window->_view->entities.back()->source_ids;
  prompts.answers.push_back(QMessageBox::Yes);
  window->compose()._force_rebuild_composed();
  wait_for_worker(*window);
  int selected = 0;
  for (const Region& r : composed_of(*window)) {
    if (r.selected) {
      ++selected;
      EXPECT_EQ(r.sources, kept);
    }
  }
  // Exactly one: 0 would mean the selection was lost, 2 or more that it spread to other regions.
  EXPECT_EQ(selected, 1);
}

TEST_F(LargeDrawing, ASecondRequestWhileTheWorkerRunsDoesNothing) {
  load_large(*window);
  prompts.answers.push_back(QMessageBox::Yes);
  window->compose()._force_rebuild_composed();
  ASSERT_NE(window->compose().compose_thread(), nullptr);
  // No answer is queued for this call because it must return before asking; the prompt count stays
  // at the 1 from the first request.
  window->compose()._force_rebuild_composed();
  EXPECT_EQ(prompts.shown.size(), 1u);
  wait_for_worker(*window);
}

// Cancelling does not stop the worker at once. The flag and the status change immediately, while
// the thread pointer stays set until the worker ends, and whatever it then delivers is thrown
// away.
TEST_F(LargeDrawing, ACancelledResultIsDropped) {
  load_large(*window);
  prompts.answers.push_back(QMessageBox::Yes);
  window->compose()._force_rebuild_composed();
  ASSERT_TRUE(window->compose().compose_progress());
  // Emitting the signal directly stands for the button press. The handler runs within this call,
  // so the next lines can check its effects without processing events.
  emit window->compose().compose_progress()->canceled();  // the cancel button
  EXPECT_TRUE(window->compose().compose_cancelled());
  EXPECT_EQ(status(), QStringLiteral("LINE自動接続をキャンセルしました（裏の処理は間もなく終了します）"));
  // Until the worker ends, requests are ignored.
  if (window->compose().compose_thread()) {
    window->compose()._force_rebuild_composed();
    EXPECT_EQ(prompts.shown.size(), 1u);
  }
  wait_for_worker(*window);
  // Waiting comes first, since a result that wrongly got through would only arrive with the
  // worker's end. The drawing stays deferred, so the composition can still be asked for later.
  EXPECT_TRUE(composed_of(*window).empty());
  EXPECT_TRUE(window->_view->_composed_deferred);
}

TEST_F(LargeDrawing, ClosingTheWindowWhileTheWorkerRunsEndsCleanly) {
  load_large(*window);
  prompts.answers.push_back(QMessageBox::Yes);
  window->compose()._force_rebuild_composed();
  ASSERT_NE(window->compose().compose_thread(), nullptr);
  // The thread pointer is checked straight after close() with no event processing between, so
  // closing itself must see the worker off.
  window->close();
  EXPECT_EQ(window->compose().compose_thread(), nullptr);
  EXPECT_TRUE(composed_of(*window).empty());
  // Destroys the window first and processes events afterwards; a late call still aimed at the
  // window would then run against a dead object and show up here.
  window.reset();
  testing::spin_events(50);  // nothing queued for the window may run now
}

TEST_F(WindowTest, ForcedCompositionWithoutADrawingExplains) {
  // Without a drawing the request ends in a message, not the usual question, so no answer is
  // queued.
  window->compose()._force_rebuild_composed();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("LINE自動接続"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("DXFを読み込んでからご利用ください。"));
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST_F(LargeDrawing, ReloadAndForceComposesOnTheGuiThread) {
  load_large(*window);
  // A second No is needed because load_large used up its own, and the reload asks again. That No
  // only skips composing during the load; the forced run follows regardless, without a
  // confirmation box of its own.
  prompts.answers.push_back(QMessageBox::No);  // the load's deferral question
  window->compose()._reload_and_force_rebuild();
  EXPECT_EQ(titles(), QStringList{QStringLiteral("大規模図面の処理")});
  EXPECT_EQ(window->compose().compose_thread(), nullptr);
  EXPECT_FALSE(window->_view->_composed_deferred);
  EXPECT_EQ(composed_of(*window).size(), 375u);
  EXPECT_EQ(status(), QStringLiteral("✅ 再読込 + LINE自動接続完了: 375個の閉領域"));
}

TEST_F(WindowTest, TheDiscardQuestionListsGeometryEdits) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), testing::dxf_squares(4))));
  EXPECT_EQ(window->drawing_open()._count_geometry_edits(), 0);
  for (const EntityPtr& e : window->_view->entities) {
    if (e->entity_type == "LINE") {
      // mut() gives write access to the points. Moving one end of one line by 5 counts as a single
      // edit, and the break keeps it to that line.
      e->points.mut()[0].x += 5.0;  // a moved line
      break;
    }
  }
  auto added = std::make_shared<DrawingEntity>("LINE", 5000);
  added->points = {{0, 0}, {1, 1}};
  added->is_user_added = true;
  window->_view->entities.push_back(added);
  window->_view->entities.back()->selected = false;
  // One moved line plus one added line make 2, the number that the question below repeats.
  EXPECT_EQ(window->drawing_open()._count_geometry_edits(), 2);
  // With no answer queued the question counts as declined, so the call returns false and the
  // measurements are kept.
  EXPECT_FALSE(window->drawing_open()._confirm_discard_measurements(QStringLiteral("プロジェクトの復元で置き換えられます")));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("現在の計測データ（図面の線の編集 2件）が\nプロジェクトの復元で置き換えられます。\n\n続行しますか？"));
  // While a replacement runs nothing is asked.
  window->project().set_replacing(true);
  // Now the answer is true without a box: the prompt count stays at 1. Whoever sets the flag must
  // therefore have settled the matter with the user beforehand.
  EXPECT_TRUE(window->drawing_open()._confirm_discard_measurements());
  EXPECT_EQ(prompts.shown.size(), 1u);
}

}  // namespace
}  // namespace korvane

// A large drawing with L-shaped corners: the worker and the synchronous road
// give the same regions, rectangles and ids; a click inside an inferred
// rectangle selects it.
namespace korvane {
namespace {

// 370 rooms of 1000 × 800 and 12 Ls of 4000 × 2500: 1504 lines.
std::string rooms_and_ls() {
  std::string body;
  // 370 closed rooms give 1480 lines and 12 Ls give 24, together 1504, so the load defers
  // composition. The 1500 grid leaves gaps between the rooms, so each one closes only on its own
  // four lines.
  for (int i = 0; i < 370; ++i) {
    const double x = (i % 20) * 1500.0, y = (i / 20) * 1500.0;
    body += testing::dxf_line(x, y, x + 1000, y) + testing::dxf_line(x + 1000, y, x + 1000, y + 800) +
            testing::dxf_line(x + 1000, y + 800, x, y + 800) + testing::dxf_line(x, y + 800, x, y);
  }
  // Ls are 5000 apart and 4000 wide, leaving 1000 between them, so lines of neighbouring Ls do not
  // touch.
  for (int i = 0; i < 12; ++i) {
    const double x = i * 5000.0, y = -6000.0;
    body += testing::dxf_line(x, y, x + 4000, y) + testing::dxf_line(x, y, x, y + 2500);
  }
  return testing::dxf_of(body);
}

// Named apart from Region because both live in the same unnamed namespace of this translation
// unit. It leaves out the selection and adds type and area, which tell inferred rectangles from
// closed rooms.
struct Shape {
  long long id;
  std::string type;
  PointList points;
  std::vector<long long> sources;
  double area;
  friend bool operator==(const Shape&, const Shape&) = default;
};

std::vector<Shape> shapes_of(const MainWindow& w) {
  std::vector<Shape> out;
  for (const EntityPtr& e : w._view->entities) {
    if (e->is_composed) out.push_back({e->entity_id, e->entity_type, e->points, e->source_ids, e->area});
  }
  return out;
}


// Leaves the prompts uncleared after loading; its tests check status and shapes, not the number of
// boxes.
class LDrawing : public WindowTest {
 protected:
  void load(MainWindow& w) {
    prompts.answers.push_back(QMessageBox::No);  // compose later
    ASSERT_TRUE(w.drawing_open()._load_dxf(path));
    ASSERT_TRUE(w._view->_composed_deferred);
  }
  QString path = write(QStringLiteral("rooms.dxf"), rooms_and_ls());
};

TEST_F(LDrawing, WorkerAndSynchronousRunsGiveTheSameRegionsAndIds) {
  load(*window);
  prompts.answers.push_back(QMessageBox::Yes);
  window->compose()._force_rebuild_composed();
  ASSERT_NE(window->compose().compose_thread(), nullptr);
  wait_for_worker(*window);
  const auto threaded = shapes_of(*window);
  int rects = 0, rooms = 0;
  for (const Shape& r : threaded) {
    if (r.type == INFERRED_RECT_TYPE) {
      ++rects;
      // Inferred rectangles take ids from a range of their own, starting at this constant. Their
      // area is compared exactly, as 4000 × 2500 has no rounding in a double.
      EXPECT_GE(r.id, INFERRED_RECT_FIRST_ID);
      EXPECT_EQ(r.area, 4000.0 * 2500.0);
    } else {
      ++rooms;
      EXPECT_EQ(r.area, 1000.0 * 800.0);
    }
  }
  EXPECT_EQ(rooms, 370);
  EXPECT_EQ(rects, 12);
  // 370 rooms + 12 rectangles = 382: the message counts both kinds together.
  EXPECT_EQ(status(), QStringLiteral("✅ LINE自動接続完了: 382個の閉領域を検出"));

  MainWindow sync;
  load(sync);
  sync.compose().set_worker_disabled(true);
  prompts.answers.push_back(QMessageBox::Yes);
  sync.compose()._force_rebuild_composed();
  EXPECT_EQ(sync.compose().compose_thread(), nullptr);
  // Compares ids and order as well as geometry, so numbering must not depend on which thread did
  // the work.
  EXPECT_EQ(shapes_of(sync), threaded);
}

TEST_F(LDrawing, AClickInAnInferredRectangleSelectsIt) {
  window->resize(1400, 900);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  load(*window);
  prompts.answers.push_back(QMessageBox::Yes);
  window->compose()._force_rebuild_composed();
  wait_for_worker(*window);
  ASSERT_TRUE(status().startsWith(QStringLiteral("✅ LINE自動接続完了: ")));
  window->_view->_fit_view();
  testing::spin_events(100);

  EntityPtr rect;
  for (const EntityPtr& e : window->_view->entities) {
    // Picks the third L: i = 2 gives x = 10000, plus half of 4000 is 12000. Its centre lies 2000
    // and 1250 from the two drawn lines, so the click tests the inside and not an edge.
    if (is_inferred_rectangle(*e) && e->centroid.x == 12000.0) rect = e;
  }
  ASSERT_TRUE(rect);
  EXPECT_EQ(rect->centroid.y, -6000.0 + 1250.0);
  const PointF at = window->_view->_to_screen(rect->centroid.x, rect->centroid.y);
  // The cast drops the fraction of a pixel, which does not matter this far inside the rectangle.
  QTest::mouseClick(window->_view, Qt::LeftButton, {}, QPoint(static_cast<int>(at.x), static_cast<int>(at.y)));
  testing::spin_events(100);
  EXPECT_TRUE(rect->selected);
  // The picture is saved only when the variable names a folder; it has no part in the result of
  // the test.
  if (const QByteArray dir = qgetenv("KORVANE_SHOT_DIR"); !dir.isEmpty()) {
    window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/forced_compose_l_rect.png"));
  }
}

}  // namespace
}  // namespace korvane
