// Replacing the open drawing by a revised one: the report of what came
// over, the shift and size warning, moved lines dropped and added lines
// carried, and the temporary project gone afterwards.
#include "window_fixture.h"

#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/replace_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/project_controller.h"

#include <QStatusBar>

namespace korvane {
namespace {

using testing::WindowTest;

// Four 100 × 100 rooms in a row (0..700 × 0..100), scaled by `s` about the
// middle (350, 50) and moved by `dx`.
std::string rooms(double s = 1.0, double dx = 0.0, int left_out = -1) {
  const auto X = [&](double x) { return 350 + (x - 350) * s + dx; };
  const auto Y = [&](double y) { return 50 + (y - 50) * s; };
  std::string body;
  for (int i = 0; i < 4; ++i) {
    if (i == left_out) continue;
    const double x = i * 200.0;
    body += testing::dxf_line(X(x), Y(0), X(x + 100), Y(0)) + testing::dxf_line(X(x + 100), Y(0), X(x + 100), Y(100)) +
            testing::dxf_line(X(x + 100), Y(100), X(x), Y(100)) + testing::dxf_line(X(x), Y(100), X(x), Y(0));
  }
  return testing::dxf_of(body);
}

QStringList replace_folders() {
  return QDir(QDir::tempPath()).entryList({QStringLiteral("Korvane_replace_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

class ReplaceTest : public WindowTest {
 protected:
  // A temporary folder of this test's own, so that the check for left-over
  // replacement folders sees no other test's.
  QTemporaryDir own_tmp;
  testing::ScopedEnv env;
  void SetUp() override {
    env.set("TMPDIR", own_tmp.path().toStdString());
    WindowTest::SetUp();
  }
  void open_measured() {
    ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("old.dxf"), rooms())));
    DrawingView& v = *window->_view;
    int n = 0;
    for (const EntityPtr& e : v.entities) {
      if (e->is_composed && n < 2) {
        e->selected = true;
        ++n;
      }
    }
    auto shape = std::make_shared<ManualShape>(0);
    shape->vertices = {{0, 200}, {50, 200}, {50, 250}};
    shape->closed = true;
    shape->compute_area();
    v._manual_shapes.push_back(shape);
    window->project().set_unsaved(true);
  }
  QString report() const {
    for (const auto& s : prompts.shown) {
      if (s.title == QStringLiteral("図面の差し替え")) return s.text;
    }
    return {};
  }
};

TEST_F(ReplaceTest, IdenticalDrawingReportsWhatCameOver) {
  open_measured();
  const QString fresh = write(QStringLiteral("new.dxf"), rooms());
  ASSERT_TRUE(window->replace()._replace_drawing(fresh));
  EXPECT_EQ(report(), QStringLiteral("図面を差し替えました: old.dxf → new.dxf\n\n・計測した図形: 0 → 2\n・手動計測: 1 → 1\n\n"
                                     "計測の面積は差し替え前の形のままです。新しい図面の線と合っているかを画面で確かめてください。"));
  EXPECT_EQ(status(), QStringLiteral("🔁 図面を差し替えました（new.dxf）・保存していません"));
  EXPECT_EQ(window->drawing_open().drawing().path, fresh);
  EXPECT_TRUE(window->project().unsaved());
  EXPECT_EQ(window->measure_table().canvas_selection().size(), 2u);
  EXPECT_TRUE(replace_folders().isEmpty());
  // The temporary project that carries the measurements over is nothing the
  // user sees: only the replacement's own report.
  EXPECT_EQ(titles(), QStringList{QStringLiteral("図面の差し替え")});
  for (const auto& shown : prompts.shown) EXPECT_FALSE(shown.text.contains(QStringLiteral("Korvane_replace_"))) << shown.text.toStdString();
}

// A measured room that the revised drawing no longer has comes over from
// its saved outline; the report names it instead of counting it as kept.
TEST_F(ReplaceTest, AFigureWhosePlaceIsGoneIsReported) {
  open_measured();
  int measured_room = -1;
  for (const EntityPtr& e : window->_view->entities)
    if (e->selected && e->is_composed && measured_room < 0) measured_room = static_cast<int>(e->centroid.x / 200.0);
  ASSERT_GE(measured_room, 0);
  ASSERT_TRUE(window->replace()._replace_drawing(write(QStringLiteral("new.dxf"), rooms(1.0, 0.0, measured_room))));
  const QString text = report();
  EXPECT_TRUE(text.contains(QStringLiteral("・⚠ 新しい図面に線が無い計測図形 1 個（No. ")) &&
              text.contains(QStringLiteral("面積は前の図面のままです。図形を確かめて解除するか測り直してください")))
      << text.toStdString();
  // The same drawing again: every room has its place.
  prompts.shown.clear();
  ASSERT_TRUE(window->replace()._replace_drawing(write(QStringLiteral("same.dxf"), rooms())));
  EXPECT_FALSE(report().contains(QStringLiteral("線が無い"))) << report().toStdString();
}

TEST_F(ReplaceTest, ShiftAndSizeWarnings) {
  struct Case {
    const char* name;
    double scale, dx;
    bool warns;
  };
  const double diag = std::hypot(700.0, 100.0);
  const std::vector<Case> cases{{"moved_12pct", 1.0, 0.12 * diag, true}, {"x0.8", 0.8, 0, false},
                                {"x1.25", 1.25, 0, false},                {"x0.79", 0.79, 0, true},
                                {"x1.26", 1.26, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window = std::make_unique<MainWindow>();
    prompts.shown.clear();
    open_measured();
    ASSERT_TRUE(window->replace()._replace_drawing(write(QStringLiteral("new_%1.dxf").arg(c.name), rooms(c.scale, c.dx))));
    const QString r = report();
    EXPECT_EQ(r.contains(QStringLiteral("⚠ 新しい図面は、前の図面と位置か大きさがずれています")), c.warns) << r.toStdString();
    if (std::string(c.name) == "moved_12pct") {
      EXPECT_TRUE(r.endsWith(QStringLiteral("\n⚠ 新しい図面は、前の図面と位置か大きさがずれています（中心のずれ 12%・大きさ ×1.00）。\n"
                                            "計測は前の図面の位置に戻しています。図面の原点や縮尺が変わっていないか確かめてください。")))
          << r.toStdString();
    }
  }
}

TEST_F(ReplaceTest, MovedLinesDroppedAddedLinesCarriedNothingMeasured) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("old.dxf"), rooms())));
  DrawingView& v = *window->_view;
  // One drawing line moved, one line added.
  for (const EntityPtr& e : v.entities) {
    if (e->entity_type == "LINE") {
      DrawingView::_set_line_points(*e, {0, 0}, {100, 5});
      break;
    }
  }
  auto added = std::make_shared<DrawingEntity>("LINE", v._dxf_max_entity_id + 1);
  added->points = {{0, 500}, {300, 500}};
  added->centroid = {150, 500};
  added->is_user_added = true;
  v.entities.push_back(added);
  const QString fresh = write(QStringLiteral("new.dxf"), rooms());
  ASSERT_TRUE(window->replace()._replace_drawing(fresh));
  EXPECT_EQ(report(), QStringLiteral("図面を差し替えました: old.dxf → new.dxf\n\n"
                                     "・編集モードで動かした線 1 本は引き継いでいません（新しい図面の線で測り直してください）\n\n"
                                     "計測の面積は差し替え前の形のままです。新しい図面の線と合っているかを画面で確かめてください。"));
  bool carried = false;
  for (const EntityPtr& e : window->_view->entities) carried |= e->entity_type == "LINE" && e->points.size() == 2 && e->points[1].x == 300;
  EXPECT_TRUE(carried);
}

TEST_F(ReplaceTest, TheOpenDrawingAgainAndARefusedRestore) {
  open_measured();
  const QString old = window->drawing_open().drawing().path;
  const auto doc = window->drawing_open().drawing().document;
  ASSERT_TRUE(window->replace()._replace_drawing(old));
  EXPECT_EQ(window->drawing_open().drawing().document, doc);  // not read again
  EXPECT_TRUE(report().startsWith(QStringLiteral("図面を差し替えました: old.dxf → old.dxf\n")));
  // A drawing that cannot be read: the restore ends, the old drawing stays.
  prompts.shown.clear();
  EXPECT_FALSE(window->replace()._replace_drawing(write(QStringLiteral("broken.dxf"), "not a drawing")));
  EXPECT_EQ(status(), QStringLiteral("図面の差し替えを取りやめました（前の図面のままです）"));
  EXPECT_EQ(window->drawing_open().drawing().path, old);
  EXPECT_TRUE(replace_folders().isEmpty());
  // Nothing open: the notice.
  window = std::make_unique<MainWindow>();
  prompts.shown.clear();
  EXPECT_FALSE(window->replace()._replace_drawing(old));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("先に図面を開いてください（差し替える元の図面が要ります）。"));
}

}  // namespace
}  // namespace korvane
