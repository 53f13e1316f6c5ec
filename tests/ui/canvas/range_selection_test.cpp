// Range selection in measure mode on an offscreen 800 × 600 canvas with a real
// learning store in a temporary folder: the three rules, Shift removal, lines
// acting on their rooms, groups, AI highlights, batch feedback, the status
// message and deduplication.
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
constexpr auto room = testing::composed_box;

struct RangeSelection : testing::MeasureCanvasTest {
  void load(EntityList list) { show_measure(std::move(list)); }
  void drag(double x0, double y0, double x1, double y1, bool ctrl = false, bool shift = false) {
    view.measure_tool().apply_range_selection(RectF{100 + x0 / 10, 500 - y1 / 10, (x1 - x0) / 10, (y1 - y0) / 10}, ctrl, shift);
  }
};

TEST_F(RangeSelection, RulesDecideWhatTheBoxCovers) {
  struct Case {
    std::string_view rule;
    bool inside_room, crossing_room;
  };
  // The box (0, 0)–(3000, 3000): one room inside, one leaving it by one vertex.
  const Case cases[] = {{DrawingView::MODE_CENTROID, true, true},
                        {DrawingView::MODE_INTERSECT, true, true},
                        {DrawingView::MODE_CONTAIN, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule));
    auto a = room(1, 100, 100, 1000, 1000);
    auto b = std::make_shared<DrawingEntity>(*room(2, 1500, 1500, 2500, 2500));
    b->points.mut()[2] = {3200, 2500};  // one vertex outside the box
    load({a, b});
    view.select_mode = std::string(c.rule);
    drag(0, 0, 3000, 3000);
    EXPECT_EQ(a->selected, c.inside_room);
    EXPECT_EQ(b->selected, c.crossing_room);
  }
  // "intersect" needs a vertex inside: an edge crossing the box is not enough.
  auto big = room(3, -5000, 1000, 9000, 2000);
  load({big});
  view.select_mode = std::string(DrawingView::MODE_INTERSECT);
  drag(0, 0, 3000, 3000);
  EXPECT_FALSE(big->selected);
}

TEST_F(RangeSelection, ShiftRemovesCtrlShiftIsShiftAndFeedbackFollows) {
  auto a = room(1, 100, 100, 1000, 1000), b = room(2, 1500, 100, 2500, 1000);
  auto wall = std::make_shared<DrawingEntity>("LINE", 3);
  wall->points = {{1500, 100}, {2500, 100}};
  wall->centroid = {2000, 100};
  load({a, b, wall});
  view._source_to_composed[3] = b;
  QSignalSpy learned(&view, &DrawingView::learningRecorded);
  QSignalSpy selection(&view, &DrawingView::selectionChanged);

  drag(0, 0, 3000, 3000, true);
  EXPECT_TRUE(a->selected && b->selected);
  EXPECT_FALSE(wall->selected);  // the line acted on its room
  EXPECT_EQ(last(), QStringLiteral("範囲追加選択（Ctrl＋ドラッグ）: 2 件"));  // the line and its room: one change
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM feedback WHERE label = 'accept'"), 2);
  ASSERT_EQ(learned.count(), 1);
  EXPECT_EQ(learned[0][2].toString(), "batch");

  drag(1200, 0, 3000, 3000, true, true);
  EXPECT_TRUE(a->selected);
  EXPECT_FALSE(b->selected);
  EXPECT_EQ(last(), QStringLiteral("範囲解除（Shift＋ドラッグ）: 1 件"));
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM feedback WHERE label = 'reject'"), 1);

  // One undo step per drag.
  view.measure_undo();
  EXPECT_TRUE(b->selected);
  // A plain drag over nothing: no message, one selection signal.
  const auto messages = host.messages.size();
  const int before = selection.count();
  drag(50000, 50000, 60000, 60000);
  EXPECT_EQ(host.messages.size(), messages);
  EXPECT_EQ(selection.count(), before + 1);
}

TEST_F(RangeSelection, GroupsAiHighlightsAndDeduplication) {
  // Selected in group 1, dragged over while group 2 is current: moved, no change counted.
  auto a = room(1, 100, 100, 1000, 1000);
  a->selected = true;
  a->measure_group = 1;
  load({a});
  view._measure_cur_grp = 2;
  drag(0, 0, 3000, 3000, true);
  EXPECT_EQ(a->measure_group, 2);
  EXPECT_EQ(last(), QStringLiteral("範囲追加選択（Ctrl＋ドラッグ）: 0 件"));
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM feedback"), 0);

  // A Shift drag over a highlighted AI candidate only drops its highlight; undo gives it back.
  auto cand = room(5, 100, 100, 1000, 1000);
  cand->extra_mut()._highlight_color = Color{255, 0, 0};
  cand->is_loose_closure = true;
  load({cand});
  view._ai_highlight_active = true;
  drag(0, 0, 3000, 3000, false, true);
  EXPECT_FALSE(cand->extra()._highlight_color);
  EXPECT_TRUE(view.entities.empty());  // a loose closure leaves the list
  EXPECT_EQ(last(), QStringLiteral("範囲解除（Shift＋ドラッグ）: 0 件"));
  view.measure_undo();
  ASSERT_EQ(view.entities.size(), 1u);
  EXPECT_TRUE(cand->extra()._highlight_color);
  view._ai_highlight_active = false;

  // Two copies of one room selected by one drag: the second signal follows the deduplication.
  auto r1 = room(7, 100, 100, 1000, 1000), r2 = room(8, 100, 100, 1000, 1001);
  load({r1, r2});
  QSignalSpy selection(&view, &DrawingView::selectionChanged);
  drag(0, 0, 3000, 3000);
  EXPECT_NE(r1->selected, r2->selected);
  EXPECT_EQ(selection.count(), 2);
}

}  // namespace
}  // namespace korvane
