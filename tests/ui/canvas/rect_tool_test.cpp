// The two-point rectangle tool on an offscreen 800 × 600 canvas with a real
// learning store in a temporary folder: corner order, refusals, same-size
// placement fitted to cell lines, the learning records and the undo.
#include "core/canvas/measure_undo.h"
#include "support/canvas_line_work.h"
#include "support/measure_canvas.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::learning_count;

struct RectTool : testing::MeasureCanvasTest {
  long long id = 0;
  void load(EntityList list) {
    show_measure(std::move(list));
    view._snap_enabled = false;
    view.tools().rect.set_active(true);
  }
  void click(double x, double y) { view.measure_tool().apply_click_toggle(at(x, y), false, false); }
  EntityPtr newest() const { return view.entities.back(); }
};

TEST_F(RectTool, TwoCornersInAnyOrderMakeTheMeasuredRectangle) {
  auto far = testing::line(id, "0", {0, 0}, {100, 0});
  far->entity_id = 950123;
  load({far});
  QSignalSpy learned(&view, &DrawingView::learningRecorded);
  QSignalSpy selection(&view, &DrawingView::selectionChanged);
  click(3000, 2500);
  EXPECT_EQ(last(), QStringLiteral("2点で枠: 対角のもう1点をクリック（端点/交点に吸着）"));
  click(1000, 1000);
  const EntityPtr r = newest();
  EXPECT_EQ(r->points, (PointList{{1000, 1000}, {3000, 1000}, {3000, 2500}, {1000, 2500}}));
  EXPECT_DOUBLE_EQ(r->area, 3000000.0);
  EXPECT_EQ(r->entity_id, 950124);
  EXPECT_TRUE(r->selected && r->is_measured_region && r->is_user_added && r->is_composed);
  EXPECT_EQ(r->color, (Color{255, 140, 0}));
  ASSERT_TRUE(r->formula);
  EXPECT_EQ(last(), QStringLiteral("枠: 確定（2000×1500）。続けて対角2点で次の枠／「□同サイズ連続」ONで1クリック配置"));
  EXPECT_EQ(selection.count(), 1);
  ASSERT_EQ(learned.count(), 1);
  EXPECT_EQ(learned[0][2].toString(), "manual");
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM feedback WHERE label = 'accept' AND source = 'manual'"), 1);
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM shape_templates WHERE weight = 5.0 AND source = 'manual'"), 1);
  ASSERT_TRUE(view.tools().rect.tile_size());
  EXPECT_EQ(*view.tools().rect.tile_size(), (std::pair{2000.0, 1500.0}));

  // Undo takes the region off the canvas; the learning stays.
  EXPECT_EQ(view._measure_undo_stack.back()->tag, "corner_add");
  view.measure_undo();
  EXPECT_EQ(std::count(view.entities.begin(), view.entities.end(), r), 0);
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM feedback"), 1);
  view.measure_redo();
  EXPECT_EQ(newest(), r);
  EXPECT_TRUE(r->selected);

  // Two clicks on one y: refused, the held corner gone.
  const std::size_t n = view.entities.size();
  click(5000, 1000);
  click(6000, 1000);
  EXPECT_EQ(last(), QStringLiteral("2点で枠: 矩形が小さすぎます。対角の2点を離してクリックしてください"));
  EXPECT_EQ(view.entities.size(), n);
  EXPECT_FALSE(view.tools().rect.first());

  // A small drawing: the id is at least 900001.
  load({testing::line(id, "0", {0, 0}, {100, 0})});
  click(0, 0);
  click(500, 500);
  EXPECT_EQ(newest()->entity_id, 900001);
}

TEST_F(RectTool, SameSizePlacementFitsTheCellLines) {
  // Glass cells of 1000 × 800 on x = 0, 1000, 2000, 3000 and y = 0, 800; a
  // deleted line inside the second cell attracts nothing.
  EntityList list;
  for (int i = 0; i <= 3; ++i) list.push_back(testing::line(id, "G", {i * 1000.0, 0}, {i * 1000.0, 800}));
  list.push_back(testing::line(id, "G", {0, 0}, {3000, 0}));
  list.push_back(testing::line(id, "G", {0, 800}, {3000, 800}));
  auto ghost = testing::line(id, "G", {1300, 0}, {1300, 800});
  ghost->deleted = true;
  list.push_back(ghost);
  load(list);
  view.tools().rect.set_tile_active(true);
  // Before any rectangle the clicks are two-point clicks.
  click(0, 0);
  EXPECT_TRUE(view.tools().rect.first());
  click(1000, 800);
  EXPECT_EQ(last(), QStringLiteral("枠: 確定（1000×800）。同サイズを1クリックで配置／別サイズは右クリックで測り直し"));
  struct Case {
    const char* name;
    PointF at;
    std::array<double, 4> box;
  };
  const Case cases[] = {
      {"a closed cell", {1450, 350}, {1000, 0, 2000, 800}},
      {"lines on one side only: the other side at the size", {3300, 400}, {3000, 0, 4000, 800}},
      {"off the grid: centred", {9000, 9000}, {8500, 8600, 9500, 9400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    click(c.at.x, c.at.y);
    const EntityPtr r = newest();
    EXPECT_EQ(r->points, (PointList{{c.box[0], c.box[1]}, {c.box[2], c.box[1]}, {c.box[2], c.box[3]}, {c.box[0], c.box[3]}}));
    EXPECT_EQ(last(), QStringLiteral("同サイズ連続: 配置（1000×800）。次の位置をクリック（「同サイズ連続」OFFで通常の2点に戻る）"));
  }
  // The remembered size never changes by placing.
  EXPECT_EQ(*view.tools().rect.tile_size(), (std::pair{1000.0, 800.0}));
  // Lines that would make the cell too narrow: centred in x, fitted in y.
  const auto box = view.tools().rect.snap_to_grid(500, 400, 3000, 800);
  EXPECT_EQ(box, (std::array<double, 4>{-1000, 0, 2000, 800}));
}

}  // namespace
}  // namespace korvane
