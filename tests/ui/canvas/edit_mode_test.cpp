/*
 * Puts a DrawingView into edit mode and checks what picking, dragging, pasting, drawing, marking
 * and undoing do to its entities, selection and undo stack. load() prepares a known view; input
 * then goes in as mouse and key events or as direct calls on the edit tool. Entities are shared
 * pointers, so a test sees edits and undos through the pointers it made before loading. Where the
 * tool asks the user, a ScriptedPrompter supplies answers and keeps what was asked or shown. Later
 * tests close regions from user lines whose ends nearly meet, and snap points to drawn or learned
 * positions.
 */
#include "core/canvas/canvas_fixtures.h"
#include "core/canvas/edit_undo_state.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using testing::ScriptedPrompter;
using testing_canvas::make_entity;
using testing_canvas::make_line;
using testing_canvas::make_square;

// Drawing (x, y) lies at widget (100 + x / 10, 500 − y / 10).
class EditModeTest : public ::testing::Test {
 protected:
  DrawingView view;

  // Scale and offset come after set_entities, which fits the view and would overwrite them, and
  // the spatial index is rebuilt last, on the final state. Tests that need another submode set it
  // after this call, since it returns to edit_select.
  void load(EntityList list) {
    view.resize(800, 600);
    view.set_entities(std::move(list));
    view.app_mode = AppMode::EDIT;
    view.edit_submode = "edit_select";
    view._scale = 0.1;
    view._offset = {100.0, 500.0};
    view._rebuild_spatial_index();
  }
  // One pixel is 10 drawing units, so coordinates that are no multiple of 10 are rounded: (1500,
  // 1200) gives exactly (250, 380), but (1503, 1200) gives the same pixel.
  static QPoint screen(double x, double y) {
    return QPoint(static_cast<int>(std::lround(100 + x / 10)), static_cast<int>(std::lround(500 - y / 10)));
  }
  void press(QPoint p) { QTest::mousePress(&view, Qt::LeftButton, {}, p); }
  // Sent straight to the canvas: QTest::mouseMove goes through the system
  // cursor, which a hidden offscreen widget does not always follow.
  void move(QPoint p) {
    // A move has no button as its cause, but the left one is reported as held, which is how a drag
    // looks to the canvas.
    QMouseEvent ev(QEvent::MouseMove, QPointF(p), view.mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    // sendEvent returns after the canvas has handled the event, so a test can check the result at
    // once.
    QApplication::sendEvent(&view, &ev);
  }
  void release(QPoint p) { QTest::mouseRelease(&view, Qt::LeftButton, {}, p); }
  void drag(QPoint from, QPoint to) {
    press(from);
    move(to);
    release(to);
  }
  // Finds deleted entities too. The undo tests need that, because an undone paste stays in the
  // list with its deleted flag set.
  EntityPtr by_id(long long id) const {
    for (const EntityPtr& e : view.entities)
      if (e && e->entity_id == id) return e;
    return nullptr;
  }
};

TEST_F(EditModeTest, APressOnAVertexWithoutMovingPushesOneStepThatChangesNothing) {
  load({make_line(1, 0, 0, 1000, 0)});
  EXPECT_EQ(view.tools().edit.dragged_vertex(), -1);
  press(screen(1000, 0));
  EXPECT_EQ(view.tools().edit.dragged(), by_id(1));
  // Vertex 1 is the second point of the line, the end at (1000, 0) that was pressed.
  EXPECT_EQ(view.tools().edit.dragged_vertex(), 1);
  release(screen(1000, 0));
  EXPECT_FALSE(view.tools().edit.dragged());
  EXPECT_EQ(view.tools().edit.dragged_vertex(), -1);
  // The step exists although nothing moved, so the undo below has something to take back and must
  // leave both points and the deleted flag as they were.
  EXPECT_EQ(view._edit_undo_stack.size(), 1u);
  view.edit_history().undo();
  EXPECT_EQ(by_id(1)->points, (PointList{{0, 0}, {1000, 0}}));
  EXPECT_FALSE(by_id(1)->deleted);
}

// Under "H" a dragged vertex may change only its x. Corner 2 starts at (1000, 1000), goes to x
// 1500 by a free drag and to x 2000 by a snap, and its y is compared exactly because even a
// rounding error would tilt the edge.
TEST_F(EditModeTest, HKeepsTheVertexYExactlyAlsoWhenSnappedAndTheAreaFollowsTheGeometry) {
  auto square = make_square(1, 0, 0, 1000);
  square->is_closed = true;
  load({square, make_line(2, 2000, 300, 2500, 300)});
  view._line_constraint = "H";
  // Free drag: the cursor lies 20 px above the vertex's row.
  press(screen(1000, 1000));
  move(screen(1500, 1200));
  EXPECT_EQ(square->points[2].y, 1000.0);
  EXPECT_EQ(square->points[2].x, 1500.0);
  release(screen(1500, 1200));
  // Snapped: the end (2000, 300) is under the cursor; x comes from it, y stays.
  press(screen(1500, 1000));
  move(screen(2000, 300));
  EXPECT_EQ(square->points[2], (PointF{2000.0, 1000.0}));
  release(screen(2000, 300));
  // A trapezoid with parallel sides 1000 and 2000, 1000 apart.
  EXPECT_DOUBLE_EQ(square->area, 1.5e6);
  // Each drag is one step, so two undos lead back to the first square. They write into the loaded
  // entity itself, which is why the old pointer shows the result.
  EXPECT_EQ(view._edit_undo_stack.size(), 2u);
  view.edit_history().undo();
  view.edit_history().undo();
  EXPECT_EQ(square->points[2], (PointF{1000.0, 1000.0}));
  EXPECT_DOUBLE_EQ(square->area, 1e6);
  // A single redo restores only the first drag: parallel sides 1000 and 1500, 1000 apart, give
  // 1.25e6.
  view.edit_history().redo();
  EXPECT_EQ(square->points[2], (PointF{1500.0, 1000.0}));
  EXPECT_DOUBLE_EQ(square->area, 1.25e6);
}

TEST_F(EditModeTest, RubberBandAndClickSelection) {
  auto inside = make_line(1, 1000, 1000, 2000, 1000);
  auto half_out = make_line(2, 1000, 2000, 5000, 2000);
  load({inside, half_out});
  // A band around the first line and the left end of the second.
  drag(screen(500, 2500), screen(2500, 500));
  // The band covers x 500 to 2500 and y 500 to 2500. The second line begins inside it but ends at
  // x 5000, so a figure has to lie wholly inside to be picked.
  EXPECT_EQ(view._edit_selected, EntityList{inside});
  // 20 × 4 px changes nothing.
  drag(QPoint(50, 50), QPoint(70, 54));
  // A selection that survives shows that so flat a band counts neither as a new band nor as a
  // click on empty space, which would have emptied it.
  EXPECT_EQ(view._edit_selected, EntityList{inside});
  // A click on a line selects it; a click on empty space empties the selection.
  drag(screen(3000, 2000), screen(3000, 2000));
  EXPECT_EQ(view._edit_selected, EntityList{half_out});
  drag(QPoint(700, 100), QPoint(700, 100));
  EXPECT_TRUE(view._edit_selected.empty());
}

TEST_F(EditModeTest, CopyPasteTwiceThenUndoAndRedoKeepTheIds) {
  auto a = make_line(7, 0, 0, 1000, 0);
  auto b = make_line(9, 0, 500, 1000, 500);
  load({a, b});
  long long m = 0;
  // The highest id is read from the loaded list and not assumed to be 9, because the pasted ids
  // are expected to follow whatever is there.
  for (const EntityPtr& e : view.entities) m = std::max(m, e->entity_id);
  view._edit_selected = {a, b};
  view.tools().edit.copy();
  view.tools().edit.paste();
  ASSERT_EQ(view._edit_selected.size(), 2u);
  ASSERT_TRUE(by_id(m + 1) && by_id(m + 2));
  // A paste shifts by (2000, −2000): (0, 0) goes to (2000, −2000), and the second line's y goes
  // from 500 to −1500. The ids follow the order of copying.
  EXPECT_EQ(by_id(m + 1)->points, (PointList{{2000, -2000}, {3000, -2000}}));
  EXPECT_EQ(by_id(m + 2)->points, (PointList{{2000, -1500}, {3000, -1500}}));
  view.tools().edit.paste();
  ASSERT_TRUE(by_id(m + 3) && by_id(m + 4));
  // The second paste lands on the same place as the first, so the shift is counted from the copied
  // figures and does not add up.
  EXPECT_EQ(by_id(m + 3)->points, by_id(m + 1)->points);
  EXPECT_EQ(by_id(m + 4)->points, by_id(m + 2)->points);
  view.edit_history().undo();
  // Undo takes back the last paste alone, by flagging its two figures as deleted; redo clears the
  // same flags, so no new ids appear.
  EXPECT_TRUE(by_id(m + 3)->deleted);
  EXPECT_TRUE(by_id(m + 4)->deleted);
  EXPECT_FALSE(by_id(m + 1)->deleted);
  view.edit_history().redo();
  EXPECT_FALSE(by_id(m + 3)->deleted);
  EXPECT_FALSE(by_id(m + 4)->deleted);
  EXPECT_EQ(by_id(m + 3)->points, (PointList{{2000, -2000}, {3000, -2000}}));
}

// A room the program closed, picked by a click, copied and pasted by keys:
// one undo takes the copy away, the redo brings it back, and a rebuild of
// the regions neither drops the copy nor lets it answer for the room's lines.
TEST_F(EditModeTest, UndoTakesAPastedRoomAway) {
  auto room = make_square(20, 0, 0, 1000);
  room->is_composed = room->is_user_added = true;
  // The room names the four lines as its sources. The rebuild below must keep this link although a
  // second figure of the same shape exists.
  room->source_ids = {1, 2, 3, 4};
  load({make_line(1, 0, 0, 1000, 0), make_line(2, 1000, 0, 1000, 1000), make_line(3, 1000, 1000, 0, 1000),
        make_line(4, 0, 1000, 0, 0), room});
  // The middle of the room is 50 px from each of its lines, so the click picks the room and not a
  // line.
  drag(screen(500, 500), screen(500, 500));
  ASSERT_EQ(view._edit_selected, EntityList{room});
  QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  // Finds live copies by shape, as the room moved by (2000, −2000), and leaves out the room
  // itself. It looks through the list anew on each call, so it can be used before and after undo,
  // redo and rebuild.
  auto copies = [&] {
    EntityList out;
    for (const EntityPtr& e : view.entities)
      if (e && !e->deleted && e != room && e->points == PointList{{2000, -2000}, {3000, -2000}, {3000, -1000}, {2000, -1000}})
        out.push_back(e);
    return out;
  };
  ASSERT_EQ(copies().size(), 1u);
  EXPECT_DOUBLE_EQ(copies()[0]->area, 1e6);
  view._rebuild_composed();
  ASSERT_EQ(copies().size(), 1u);
  // After the rebuild each line must still lead to the original room and not to the copy.
  for (long long id : {1, 2, 3, 4}) EXPECT_EQ(view._source_to_composed[id], room);

  QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_TRUE(copies().empty()) << "the pasted room stayed after its undo";
  EXPECT_FALSE(room->deleted);
  QTest::keyClick(&view, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(copies().size(), 1u);
}

TEST_F(EditModeTest, PastedPolylinesMoveTheirVerticesOnce) {
  // As read from a file: a straight polyline's vertices share its outline's
  // buffer; a bulged one's outline has points of its own between them.
  auto straight = make_square(7, 0, 0, 1000);
  // Because both lists share one buffer, a shift applied through each of them could hit the same
  // points twice and put the first corner at (4000, −4000).
  straight->_bulge_pts = straight->points;
  // The outline has an extra point at (500, −100) between the first two vertices, so the two lists
  // differ in length and have to be moved separately.
  auto bulged = make_entity("LWPOLYLINE", 9, {{0, 0}, {500, -100}, {1000, 0}, {1000, 1000}});
  bulged->_bulge_pts = PointList{{0, 0}, {1000, 0}, {1000, 1000}};
  bulged->_bulge_vals = std::vector<double>{0.4, 0, 0};
  load({straight, bulged});
  view._edit_selected = {straight, bulged};
  view.tools().edit.copy();
  view.tools().edit.paste();
  ASSERT_EQ(view._edit_selected.size(), 2u);
  const EntityPtr& a = view._edit_selected[0];
  const EntityPtr& b = view._edit_selected[1];
  EXPECT_EQ(*a->_bulge_pts, (PointList{{2000, -2000}, {3000, -2000}, {3000, -1000}, {2000, -1000}}));
  EXPECT_EQ(*a->_bulge_pts, a->points.list());
  EXPECT_EQ(*b->_bulge_pts, (PointList{{2000, -2000}, {3000, -2000}, {3000, -1000}}));
  // The arc's own point moves as well: (500, −100) plus (2000, −2000).
  EXPECT_EQ(b->points[1], (PointF{2500, -2100}));
  // The copied figures are untouched.
  EXPECT_EQ(*straight->_bulge_pts, (PointList{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}));
  EXPECT_EQ(*bulged->_bulge_pts, (PointList{{0, 0}, {1000, 0}, {1000, 1000}}));
}

TEST_F(EditModeTest, MenuDeleteThenUndoLeavesMeasuredRegionsAsTheyAre) {
  ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  auto line = make_line(1, 0, 0, 3000, 0);
  auto measured = make_square(2, 5000, 5000, 1000);
  measured->is_measured_region = true;
  load({line, measured});
  // The answer is the index of the menu entry, counted from the title at 0, so 2 is the delete
  // entry. A change in the menu's order changes what this test does.
  prompts.menu_answers = {2};  // title, "🎯 …", "🗑 … を削除"
  view.tools().edit.context_menu(QPointF(screen(1500, 0)), QPoint());
  EXPECT_TRUE(line->deleted);
  // These flags change after the delete has stored its step. An undo that put back every stored
  // field would reset them, so it has to leave measured regions out.
  measured->selected = true;
  measured->subtract = true;
  view.edit_history().undo();
  EXPECT_FALSE(line->deleted);
  EXPECT_TRUE(measured->selected);
  EXPECT_TRUE(measured->subtract);
}

// The stack holds 500 steps. The first save and the 499 in the loop fill it with the oldest still
// in front; one more save keeps the size and pushes that one out.
TEST_F(EditModeTest, TheFiveHundredFirstStepDropsTheOldest) {
  load({make_line(1, 0, 0, 1000, 0)});
  view.edit_history().save_snapshot();
  const auto first = view._edit_undo_stack.front();
  for (int i = 0; i < 499; ++i) view.edit_history().save_snapshot();
  EXPECT_EQ(view._edit_undo_stack.front(), first);
  view.edit_history().save_snapshot();
  EXPECT_EQ(view._edit_undo_stack.size(), 500u);
  EXPECT_NE(view._edit_undo_stack.front(), first);
}

struct AddCase {
  double degrees;
  double expect_dx_zero;  // 1: vertical, 0: not
  double expect_dy_zero;  // 1: horizontal, 0: not
};

// At 1° the new line becomes exactly horizontal and at 89° exactly vertical, while 3° is left as
// clicked. The tests compare with 0.0 because a levelled line must have no remainder at all.
TEST_F(EditModeTest, AutoConstraintLevelsOnlyNearHorizontalAndVertical) {
  for (const AddCase c : {AddCase{1.0, 0, 1}, AddCase{3.0, 0, 0}, AddCase{89.0, 1, 0}}) {
    // The only other line lies far from both clicks, so snapping to an end cannot change the angle
    // under test.
    load({make_line(1, -3000, -3000, -2900, -3000)});
    view.edit_submode = "edit_add_line";
    view._line_constraint = "auto";
    const double r = 2000.0;
    const double a = c.degrees * 3.14159265358979 / 180.0;
    view.tools().edit.add_line_click(QPointF(100 + 0.0, 500 - 0.0));
    // The radius of 2000 units is 200 px, and the sine is subtracted because screen y grows
    // downwards. At 1° the second click is about 3.5 px above the first.
    view.tools().edit.add_line_click(QPointF(100 + r * std::cos(a) / 10, 500 - r * std::sin(a) / 10));
    // The new line is expected at the end of the list; the next check makes sure it is not the
    // loaded one.
    const EntityPtr added = view.entities.back();
    ASSERT_TRUE(added->is_user_added) << c.degrees;
    const double dx = added->points[1].x - added->points[0].x;
    const double dy = added->points[1].y - added->points[0].y;
    EXPECT_EQ(dx == 0.0, c.expect_dx_zero == 1) << c.degrees;
    EXPECT_EQ(dy == 0.0, c.expect_dy_zero == 1) << c.degrees;
  }
}

TEST_F(EditModeTest, AddedLineLayerVotes) {
  // The wall ends 0.3 from the new line's start, while the line on NEAR only has its middle close
  // to the new line's middle. The touching end wins until its layer is hidden.
  auto wall = make_line(1, -1000, 0.3, 0, 0.3);
  wall->layer = "WALL";
  auto near = make_line(2, 498, 3, 502, 3);  // middle 3 from (500, 0)
  near->layer = "NEAR";
  auto last = make_line(3, 9000, 9000, 9500, 9000);
  last->layer = "LAST";
  load({wall, near, last});
  EXPECT_EQ(view.tools().edit.find_endpoint_match_layer({0, 0}, {1000, 0}).value_or(""), "WALL");
  view._hidden_layers = {"WALL"};
  EXPECT_EQ(view.tools().edit.find_endpoint_match_layer({0, 0}, {1000, 0}).value_or(""), "NEAR");
  // Nothing is near this position, and the result is then empty and not some fallback layer.
  EXPECT_FALSE(view.tools().edit.find_endpoint_match_layer({0, 5000}, {1000, 5000}));
  EXPECT_EQ(view.tools().edit.current_layer(), "LAST");
  // Two ends on A, one on B.
  auto a1 = make_line(4, 0, 7000, 100, 7000);
  auto a2 = make_line(5, 1000, 7100, 1000, 7000);
  auto b1 = make_line(6, -50, 7000, 0, 7000);
  a1->layer = a2->layer = "A";
  b1->layer = "B";
  // The B line comes first in the list, so the result A follows from its two matching ends and not
  // from the order.
  load({b1, a1, a2});
  EXPECT_EQ(view.tools().edit.find_endpoint_match_layer({0, 7000}, {1000, 7000}).value_or(""), "A");
}

TEST_F(EditModeTest, AddedLinePurposeFromComposedNeighbours) {
  EntityList list;
  int id = 1;
  // The three squares lie in the same place, so distance cannot decide and the purpose found twice
  // wins over the one found once.
  for (const char* purpose : {"glass", "glass", "sash"}) {
    auto r = make_square(id++, 0, 0, 100);
    r->is_composed = true;
    r->extra_mut().learned_purpose = purpose;
    list.push_back(r);
  }
  load(list);
  EXPECT_EQ(view.tools().edit.infer_purpose_from_neighbors({0, 0}, {100, 0}).value_or(""), "glass");
  EXPECT_FALSE(view.tools().edit.infer_purpose_from_neighbors({9000, 0}, {9100, 0}));
}

TEST_F(EditModeTest, NoiseMarkingProposesThirtySixAndUndoPutsEverythingBack) {
  ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  EntityList list;
  // Five lines are 5 units long and six are 40, so a limit of 36 catches the first group and none
  // of the second.
  for (int i = 0; i < 5; ++i) list.push_back(make_line(i + 1, 0, i * 100.0, 5, i * 100.0));
  for (int i = 0; i < 6; ++i) list.push_back(make_line(i + 10, 0, 1000 + i * 100.0, 40, 1000 + i * 100.0));
  load(list);
  view._noise_line_threshold = 12.0;
  // An empty answer stands for a cancelled dialog: the question is asked, but no step is stored.
  prompts.double_answers = {std::nullopt};
  view.tools().edit.noise_delete_short_lines();
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_DOUBLE_EQ(prompts.asked[0].value, 36.0);
  EXPECT_TRUE(prompts.asked[0].label.contains(QStringLiteral("（この閾値で約5本が対象）")));
  EXPECT_TRUE(view._edit_undo_stack.empty());
  prompts.double_answers = {36.0};
  view.tools().edit.noise_delete_short_lines();
  int marked = 0;
  for (const EntityPtr& e : view.entities) marked += e->is_noise;
  EXPECT_EQ(marked, 5);
  // The accepted value is kept as the new threshold. It belongs to the same step as the marks, so
  // the undo below has to bring back 12 along with the cleared flags.
  EXPECT_DOUBLE_EQ(view._noise_line_threshold, 36.0);
  view.edit_history().undo();
  for (const EntityPtr& e : view.entities) EXPECT_FALSE(e->is_noise);
  EXPECT_DOUBLE_EQ(view._noise_line_threshold, 12.0);
  view.edit_history().redo();
  marked = 0;
  for (const EntityPtr& e : view.entities) marked += e->is_noise;
  EXPECT_EQ(marked, 5);
}

TEST_F(EditModeTest, ASecondBoundaryClickRemovesTheSegment) {
  load({make_line(1, 0, 0, 3000, 0)});
  view.edit_submode = "edit_boundary";
  // The spy has to be connected before the first press to catch both notices, one for the pick and
  // one for its removal.
  QSignalSpy spy(&view, &DrawingView::boundaryChanged);
  press(screen(1500, 0));
  ASSERT_EQ(view._boundary_segs.size(), 1u);
  EXPECT_EQ(view._boundary_segs[0], view.entities[0]);
  press(screen(1500, 0));
  EXPECT_TRUE(view._boundary_segs.empty());
  ASSERT_EQ(spy.count(), 2);
  // Each notice carries the picks as they are then.
  const auto first = spy.at(0).at(0).value<EntityList>();
  // The first notice still holds one segment although the pick list is empty by now, so the signal
  // must carry a copy and not a view of the live list.
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0], view.entities[0]);
  EXPECT_TRUE(spy.at(1).at(0).value<EntityList>().empty());
}

TEST_F(EditModeTest, BoundaryPicksPassOverNoiseAndComposedFigures) {
  EntityList list{make_line(1, 0, 0, 3000, 0), make_line(2, 0, 1000, 3000, 1000)};
  list[1]->is_noise = true;
  load(std::move(list));
  view.edit_submode = "edit_boundary";
  // This press hits the middle of the noise line, 100 px away from the other one, and must pick
  // nothing.
  press(screen(1500, 1000));
  EXPECT_TRUE(view._boundary_segs.empty());
  press(screen(1500, 0));
  ASSERT_EQ(view._boundary_segs.size(), 1u);
  EXPECT_EQ(view._boundary_segs[0]->entity_id, 1);
  // Created after the pick, so the one notice counted comes from the clearing.
  QSignalSpy spy(&view, &DrawingView::boundaryChanged);
  view.tools().edit.clear_boundary_segs();
  EXPECT_TRUE(view._boundary_segs.empty());
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy.at(0).at(0).value<EntityList>().empty());
}

TEST_F(EditModeTest, OverFourThousandFiguresInViewNoMarkersButTheHoveredVertex) {
  EntityList list;
  // 64 lines in a row, 6 px apart and 2 px long, make 65 rows between x 100 and 480 and between y
  // 116 and 500. All 4100 are therefore in view and count towards the limit.
  for (int i = 0; i < 4100; ++i) list.push_back(make_line(i + 1, (i % 64) * 60.0, (i / 64) * 60.0, (i % 64) * 60.0 + 20, (i / 64) * 60.0));
  load(list);
  // The hover has to be set before the grab, since the hovered vertex is drawn during painting.
  move(screen(0, 0));
  ASSERT_TRUE(view.tools().edit.hover_vertex());
  QImage img = view.grab().toImage();
  EXPECT_EQ(view.tools().edit.markers_painted(), 0);
  // The hovered vertex is at (0, 0), and its marker must show as yellow there although the painted
  // count is 0.
  const QRgb px = img.pixel(screen(0, 0));
  EXPECT_GT(qRed(px), 200);
  EXPECT_GT(qGreen(px), 200);
  EXPECT_LT(qBlue(px), 80);
  load({make_line(1, 0, 0, 1000, 0)});
  view.grab();
  // With a single line in view the markers are back, one for each end.
  EXPECT_EQ(view.tools().edit.markers_painted(), 2);
}

TEST_F(EditModeTest, AddLinePreviewLabelUnderAuto) {
  load({make_line(1, 0, 0, 1000, 0)});
  view.edit_submode = "edit_add_line";
  view._line_constraint = "auto";
  view.tools().edit.add_line_click(QPointF(screen(0, 3000)));
  move(screen(2000, 3000));
  // Painting is what brings the label up to date, so each move is followed by a grab before the
  // text is read.
  view.grab();
  EXPECT_EQ(view.tools().edit.preview_label(), QStringLiteral("🧲 ━ 水平 (+0.0°)"));
  move(screen(3000, 1000));
  view.grab();
  // From (0, 3000) to (3000, 1000) the line falls by 2000 over 3000, and atan(−2 / 3) is −33.7°.
  // That is too steep to be levelled, so the text has no direction word.
  EXPECT_EQ(view.tools().edit.preview_label(), QStringLiteral("🧲 -33.7°"));
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

EntityList user_rect(double gap_corner_dx) {
  // 1000 × 800 rectangle whose corners miss by up to 3 units; the last
  // corner misses by `gap_corner_dx`.
  EntityList out;
  auto add = [&](long long id, PointF a, PointF b) {
    auto e = make_line(id, a.x, a.y, b.x, b.y);
    e->is_user_added = true;
    out.push_back(e);
  };
  // No corner is shared exactly. Lower right, (1000, 2) and (1003, 0) are 3.6 apart, upper right 3
  // and lower left 3.6.
  add(1, {0, 0}, {1000, 2});
  add(2, {1003, 0}, {1000, 800});
  add(3, {1000, 803}, {0, 800});
  // With 1.0 the upper left corner gap is 2.2, less than the others; with −6.0 it is 6.3, and this
  // corner stays open.
  add(4, {gap_corner_dx, 802}, {2, 3});
  return out;
}

TEST_F(EditModeTest, UserLinesWithSmallCornerGapsMakeOneRegionOnceAndTheMergeIsOneUndoStep) {
  ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  load({make_line(99, 5000, 5000, 6000, 5000)});
  // Drawn after the last rebuild, so the button's own merge moves the ends.
  for (const EntityPtr& e : user_rect(1.0)) view.entities.push_back(e);
  QSignalSpy edited(&view, &DrawingView::entitiesEdited);
  // Entities found from this index on were added by the call, so the loop below counts only new
  // regions.
  const std::size_t before = view.entities.size();
  view.tools().edit.compose_from_user_lines();
  int regions = 0;
  for (std::size_t i = before; i < view.entities.size(); ++i) regions += view.entities[i]->is_composed;
  EXPECT_EQ(regions, 1);
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("完了"));
  EXPECT_EQ(edited.count(), 1);
  // The merge moves the real lines here, unlike a plain rebuild.
  EXPECT_NE(by_id(1)->points.front(), (PointF{0, 0}));
  // The step taken before the merge holds the ends as drawn.
  ASSERT_EQ(view._edit_undo_stack.size(), 1u);
  const auto states = view._edit_undo_stack.back()->by_id();
  EXPECT_EQ(states.at(1)->points.front(), (PointF{0, 0}));
  EXPECT_EQ(states.at(4)->points.front(), (PointF{1.0, 802}));
  // The region exists by now. The second call only tells the user so, adds no region step and
  // leaves the stack at one entry.
  view.tools().edit.compose_from_user_lines();
  EXPECT_TRUE(prompts.shown.back().text.startsWith(QStringLiteral("閉ループは検出されましたが、すでに既存")));
  EXPECT_EQ(view._edit_undo_stack.size(), 1u);

  // Ctrl+Z puts the drawn ends back, and the rebuild inside the undo leaves
  // them there; redo merges them again.
  const PointF merged_start = by_id(1)->points.front();
  view.edit_history().undo();
  EXPECT_EQ(by_id(1)->points.front(), (PointF{0, 0}));
  EXPECT_EQ(by_id(1)->points.back(), (PointF{1000, 2}));
  EXPECT_EQ(by_id(4)->points.front(), (PointF{1.0, 802}));
  // A further rebuild must not merge the drawn ends again, or the undo would be lost with the next
  // refresh.
  view._rebuild_composed();
  EXPECT_EQ(by_id(1)->points.front(), (PointF{0, 0}));
  view.edit_history().redo();
  EXPECT_EQ(by_id(1)->points.front(), merged_start);
}

// The whole-drawing rebuild closes the user's lines on merged copies: the
// room is there, the lines keep the ends the user drew.
TEST_F(EditModeTest, RebuildClosesUserLinesWithoutMovingTheirEnds) {
  load({make_line(99, 5000, 5000, 6000, 5000)});
  for (const EntityPtr& e : user_rect(1.0)) view.entities.push_back(e);
  view._rebuild_composed();
  int user_regions = 0;
  // Only live regions made from user lines count; deleted ones may remain in the list.
  for (const EntityPtr& e : view.entities) user_regions += e->is_composed && e->is_user_added && !e->deleted;
  EXPECT_EQ(user_regions, 1);
  EXPECT_EQ(by_id(1)->points.front(), (PointF{0, 0}));
  EXPECT_EQ(by_id(2)->points.front(), (PointF{1003, 0}));
  EXPECT_EQ(by_id(4)->points.front(), (PointF{1.0, 802}));
  // A second rebuild must replace or keep the region and not add another.
  view._rebuild_composed();
  user_regions = 0;
  for (const EntityPtr& e : view.entities) user_regions += e->is_composed && e->is_user_added && !e->deleted;
  EXPECT_EQ(user_regions, 1);
}

TEST_F(EditModeTest, UserLinesWithASixUnitGapListTheEnds) {
  ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  load({make_line(99, 5000, 5000, 6000, 5000)});
  for (const EntityPtr& e : user_rect(-6.0)) view.entities.push_back(e);
  view.tools().edit.compose_from_user_lines();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("閉ループ未検出 - 詳細"));
  const QString text = prompts.shown.back().text;
  // Of the eight ends, three corners merge into one point each and the open corner keeps two,
  // which makes 5.
  EXPECT_TRUE(text.contains(QStringLiteral("端点統合後の異なる端点数: 5 個"))) << text.toStdString();
  // The loose end reads the same before and after, because it found no partner to merge with.
  EXPECT_TRUE(text.contains(QStringLiteral("    始点 (-6.000,802.000) → 統合後 (-6.000,802.000)"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("    始点 (0.000,0.000) → 統合後 ("))) << text.toStdString();
}

TEST_F(EditModeTest, TwoUserLinesAreTooFewAndNothingMoves) {
  ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  EntityList two = user_rect(1.0);
  // Three lines are the least that can close a figure. With two the call has to stop before the
  // merge, so the ends stay as drawn and no step is stored.
  two.resize(2);
  load(two);
  view.tools().edit.compose_from_user_lines();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("閉図形を作るには最低3本の線が必要です。\n現在の追加線: 2 本"));
  EXPECT_EQ(by_id(1)->points.front(), (PointF{0, 0}));
  EXPECT_TRUE(view._edit_undo_stack.empty());
}

}  // namespace
}  // namespace korvane

#include "core/learning/candidate_features.h"
#include "io/learning/learning_db.h"
#include "support/scoped_env.h"

#include <QTemporaryDir>

namespace korvane {
namespace {

TEST_F(EditModeTest, SnapToTheNearestDrawnLineEnd) {
  auto a = make_line(1, 0, 0, 1000, 0), b = make_line(2, 1003, 1, 1003, 800);
  // Its end (1001, 0) is only 0.5 from the first point tested and would win over both lines if
  // deleted entities took part.
  auto gone = make_line(3, 1001, 0, 1001, -500);
  gone->deleted = true;
  // Its corner (1000, 0) would win the second case, being 1.5 away against 1.7 for the other line,
  // if composed regions took part.
  auto region = make_square(4, 1000, 0, 10);
  region->is_composed = true;
  load({a, b, gone, region});
  // The end (1000, 0) is exactly 5 from (1000, 5): a tolerance of 5.0 leaves the point alone and
  // 5.5 snaps it, so the distance has to be strictly smaller.
  struct Case {
    const char* name;
    PointF p;
    const DrawingEntity* exclude;
    double tol;
    PointF want;
  };
  const Case cases[] = {
      {"nearest of two ends", {1001.5, 0.2}, nullptr, 5.0, {1000, 0}},
      {"own line left out", {1001.5, 0.2}, a.get(), 5.0, {1003, 1}},
      {"exactly at the tolerance stays", {1000, 5}, nullptr, 5.0, {1000, 5}},
      {"wider tolerance", {1000, 5}, nullptr, 5.5, {1000, 0}},
      {"nothing near", {500, 400}, nullptr, 5.0, {500, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(view.tools().edit.snap_user_endpoint(c.p, c.exclude, c.tol), c.want);
  }
}

TEST_F(EditModeTest, LearnedEndpointSnapFindsTheNearestAcceptedCentre) {
  QTemporaryDir store;
  testing::ScopedEnv env;
  // Has to be set before the first lookup, so that the learned data comes from the empty temporary
  // folder and not from the user's own.
  env.set("KORVANE_LEARNING_DB_DIR", store.path().toStdString());
  load({make_line(1, 0, 0, 1000, 0)});
  EXPECT_FALSE(view.tools().edit.learned_endpoint_snap(100, 100).has_value());  // nothing learned
  {
    LearningDB db;
    auto row = [&](double cx, double cy, const char* label, const char* purpose) {
      CandidateFeatures f;
      f.cx = cx;
      f.cy = cy;
      db.record_feedback(1, label, f, "h", purpose);
    };
    row(110, 100, "accept", "glass");
    row(100, 120, "accept", "sash");
    // This centre is the nearest to (100, 100), only 1.4 away, but it was rejected and must not
    // attract anything.
    row(101, 101, "reject", "glass");
    row(0, 0, "accept", "glass");  // no position
  }
  view._measure_purpose = "unspecified";
  // With "unspecified" every purpose takes part: (110, 100) is 10 away and (100, 120) is 20.
  EXPECT_EQ(view.tools().edit.learned_endpoint_snap(100, 100), (PointF{110, 100}));
  EXPECT_EQ(view.tools().edit.learned_endpoint_snap(100, 115), (PointF{100, 120}));
  EXPECT_FALSE(view.tools().edit.learned_endpoint_snap(100, 100, 10.0).has_value());  // 10 is not strictly closer
  EXPECT_EQ(view.tools().edit.learned_endpoint_snap(100, 100, 10.5), (PointF{110, 100}));
  view._measure_purpose = "sash";
  // The glass centre is 2 away and the sash centre 21.5, yet the sash one is returned, because a
  // set purpose leaves out the rows of another.
  EXPECT_EQ(view.tools().edit.learned_endpoint_snap(108, 100), (PointF{100, 120}));
  EXPECT_FALSE(view.tools().edit.learned_endpoint_snap(0, 0).has_value());
}

}  // namespace
}  // namespace korvane
