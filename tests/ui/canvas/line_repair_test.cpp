// Corner repair in measure mode on an offscreen canvas with line work built in
// code: Ctrl+click corner connect, Alt+click corner cut, Alt-drag box trim,
// the polyline explode before a click, and the undo and redo of every record.
#include "core/canvas/canvas_fixtures.h"
#include "core/canvas/measure_undo.h"
#include "support/canvas_line_work.h"
#include "ui/canvas/drawing_view.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;

// Drawing (x, y) lies at widget (100 + x / 2, 500 − y / 2): 20 px pick radius = 40 units.
struct LineRepair : ::testing::Test {
  // Declared before view so that it is destroyed after it: load() gives view a pointer to this
  // host.
  testing::RecordingCanvasHost host;
  DrawingView view;

  // Scale and offset are set after set_entities(), so the fixed mapping that at() computes holds
  // whatever the list's size, and the spatial index is rebuilt last, over the final list and view.
  // The tests clear host.messages and the undo stack themselves wherever they count records or
  // read a message, since one test may load several drawings into the same view.
  void load(EntityList list) {
    view.resize(800, 600);
    view._main_window_ref = &host;
    view._snap_enabled = false;
    view.set_entities(std::move(list));
    view.app_mode = AppMode::MEASURE;
    view._scale = 0.5;
    view._offset = {100.0, 500.0};
    view._rebuild_spatial_index();
  }
  // Must stay the exact inverse of the scale and offset set in load(). Drawing y runs up and
  // widget y runs down: (900, 300) lands at (550, 350).
  QPointF at(double x, double y) const { return {100 + x / 2, 500 - y / 2}; }
  // The two flags are Ctrl, then Alt; both false is an ordinary measuring click.
  void ctrl(double x, double y) { view.measure_tool().apply_click_toggle(at(x, y), true, false); }
  void alt(double x, double y) { view.measure_tool().apply_click_toggle(at(x, y), false, true); }
  // Takes drawing corners with x0 < x1 and y0 < y1. The flip of y makes (x0, y1) the top left
  // corner in the widget, which keeps the height positive: box(0, 0, 100, 100) becomes the 50 × 50
  // px rectangle at (100, 450).
  void box(double x0, double y0, double x1, double y1) {
    const QPointF a = at(x0, y1), b = at(x1, y0);
    view.measure_tool().corner_trim_box(RectF{a.x(), a.y(), b.x() - a.x(), b.y() - a.y()});
  }
  QString last() const { return host.messages.empty() ? QString() : host.messages.back().first; }
  // Gives the first and last point in drawn order, so a repair that swapped a line's direction
  // would fail the comparison even if the segment looked the same.
  static std::pair<PointF, PointF> ends(const EntityPtr& l) { return {l->points.front(), l->points.back()}; }
  // Needs a record on the stack. The reference points into the newest record, so it must not be
  // kept across an undo.
  const std::string& top_tag() const { return view._measure_undo_stack.back()->tag; }
  // An exploded polyline stays in view.entities with its deleted flag set, so entities.size()
  // counts it and this does not.
  std::size_t live() const {
    std::size_t n = 0;
    for (const EntityPtr& e : view.entities) n += !e->deleted;
    return n;
  }
};

using Ends = std::pair<PointF, PointF>;

// The walls stop at (900, 0) and (1000, 100), so the missing corner is (1000, 0), where their
// lines cross at a right angle. Both clicks fall a few units beside the ends, well inside the 40
// unit pick radius. With the corner closed, the four walls enclose 1000 × 800 = 800000.
TEST_F(LineRepair, ConnectTwoWallsShortOfTheCornerClosesTheRoomAndUndoes) {
  auto h = make_line(1, 0, 0, 900, 0), v = make_line(2, 1000, 100, 1000, 800);
  auto top = make_line(3, 1000, 800, 0, 800), left = make_line(4, 0, 800, 0, 0);
  load({h, v, top, left});
  // Attached after load(), so only signals from the clicks are counted.
  QSignalSpy edited(&view, &DrawingView::entitiesEdited);
  ctrl(902, 3);
  EXPECT_EQ(last(), QStringLiteral("コーナー接続: もう一方の端点、または『延長先の線』を Ctrl+クリック"));
  // The first click only holds an end; the drawing changes on the second, which also lets go of
  // the hold.
  ASSERT_TRUE(view.tools().corner_repair.corner_first());
  ctrl(1003, 97);
  EXPECT_FALSE(view.tools().corner_repair.corner_first());
  EXPECT_EQ(ends(h), (Ends{{0, 0}, {1000, 0}}));
  EXPECT_EQ(ends(v), (Ends{{1000, 0}, {1000, 800}}));
  EXPECT_EQ(last(), QStringLiteral("✅ 角を整えて閉合しました。Ctrlを離して通常クリックで選択できます"));
  EXPECT_EQ(edited.count(), 1);
  ASSERT_EQ(top_tag(), "corner_extend");
  // The room found after the repair sits in the same record as the moved ends, so a single undo
  // removes the room and reopens the corner.
  ASSERT_EQ(view._measure_undo_stack.back()->added.size(), 1u);
  const EntityPtr room = view._measure_undo_stack.back()->added[0];
  EXPECT_TRUE(room->is_composed);
  EXPECT_DOUBLE_EQ(room->area, 800000.0);
  // A list of pointers: the comparison after the redo passes only if the same room object comes
  // back at the same place in the list, not an equal copy.
  const EntityList after = view.entities;

  // An ordinary click then measures the closed room.
  view.measure_tool().apply_click_toggle(at(500, 400), false, false);
  EXPECT_TRUE(room->selected);
  // Selecting the room made its own record on top of the repair, hence two undos. The single redo
  // below then replays the repair without the selection.
  view.measure_undo();  // the selection
  EXPECT_FALSE(room->selected);
  view.measure_undo();  // the repair
  EXPECT_EQ(ends(h), (Ends{{0, 0}, {900, 0}}));
  EXPECT_EQ(ends(v), (Ends{{1000, 100}, {1000, 800}}));
  EXPECT_EQ(std::count(view.entities.begin(), view.entities.end(), room), 0);
  view.measure_redo();
  EXPECT_EQ(ends(h), (Ends{{0, 0}, {1000, 0}}));
  EXPECT_EQ(view.entities, after);
}

// Each case makes two Ctrl+clicks and checks the message, the resulting lines, the signal count
// and the undo record.
TEST_F(LineRepair, ConnectCornerCases) {
  struct Case {
    const char* name;
    EntityList lines;
    PointF first, second;
    // One entry more than there are input lines stands for a bridge, the new line appended at the
    // end of the list.
    std::vector<Ends> want;  // every line's ends afterwards, in list order
    const char* tag;         // top record, "" for none
    QString message;
  };
  // This text belongs to ends moved onto the corner, the next one to a bridge line. Neither
  // mentions a closed room, because two walls, even with copies, enclose nothing.
  const QString joined = QStringLiteral("角を整えて接続しました（跳ねだしをトリム）。残りの角も Ctrl+クリック");
  const QString bridged = QStringLiteral("角を接続しました。残りの開いた角も Ctrl+クリックで繋いでください");
  const Case cases[] = {
      {"an overshooting end is pulled back",
       {make_line(1, 0, 0, 1100, 0), make_line(2, 1000, 0, 1000, 800)},
       {1100, 0},
       {1000, 0},
       {{{0, 0}, {1000, 0}}, {{1000, 0}, {1000, 800}}},
       "corner_extend",
       joined},
      {"a wall drawn three times moves together",
       {make_line(1, 0, 0, 900, 0), make_line(2, 900, 0.5, 0, 0.5), make_line(3, 0, 0, 900, 0),
        make_line(4, 1000, 100, 1000, 800)},
       {900, 0},
       {1000, 100},
       {{{0, 0}, {1000, 0}}, {{1000, 0}, {0, 0.5}}, {{0, 0}, {1000, 0}}, {{1000, 0}, {1000, 800}}},
       "corner_extend",
       joined},
      {"60 degrees gives a bridge",
       {make_line(1, 0, 0, 900, 0), make_line(2, 1000, 100, 1400, 100 + 400 * std::sqrt(3.0))},
       {900, 0},
       {1000, 100},
       {{{0, 0}, {900, 0}}, {{1000, 100}, {1400, 100 + 400 * std::sqrt(3.0)}}, {{900, 0}, {1000, 100}}},
       "corner_add",
       bridged},
      {"a corner farther than a line's length gives a bridge",
       {make_line(1, 0, 0, 50, 0), make_line(2, 1000, 100, 1000, 800)},
       {50, 0},
       {1000, 100},
       {{{0, 0}, {50, 0}}, {{1000, 100}, {1000, 800}}, {{50, 0}, {1000, 100}}},
       "corner_add",
       bridged},
      {"the same end twice is the own line",
       {make_line(1, 0, 0, 900, 0), make_line(2, 1000, 100, 1000, 800)},
       {900, 0},
       {901, 1},
       {{{0, 0}, {900, 0}}, {{1000, 100}, {1000, 800}}},
       "",
       QStringLiteral("コーナー接続: もう一方の端点、または延長先の線を Ctrl+クリック")},
      {"extension to a target line's body",
       {make_line(1, 0, 0, 900, 0), make_line(2, 1000, -500, 1000, 500)},
       {900, 0},
       {1000, 300},
       {{{0, 0}, {1000, 0}}, {{1000, -500}, {1000, 500}}},
       "corner_extend",
       QStringLiteral("破断線を対象の線まで延長して接続しました")},
      {"no extension past 2 % of the target",
       {make_line(1, 0, 0, 900, 0), make_line(2, 1000, 30, 1000, 1030)},
       {900, 0},
       {1000, 600},
       {{{0, 0}, {900, 0}}, {{1000, 30}, {1000, 1030}}},
       "",
       QStringLiteral("コーナー接続: 直角に交わる線を Ctrl+クリックしてください（斜めにはしません）")},
      {"no extension beyond twice the shorter line",
       {make_line(1, 0, 0, 100, 0), make_line(2, 400, -500, 400, 500)},
       {100, 0},
       {400, 300},
       {{{0, 0}, {100, 0}}, {{400, -500}, {400, 500}}},
       "",
       QStringLiteral("コーナー接続: 直角に交わる線を Ctrl+クリックしてください（斜めにはしません）")},
      {"a parallel target offset by more than 2",
       {make_line(1, 0, 0, 900, 0), make_line(2, 1000, 5, 2000, 5)},
       {900, 0},
       {1500, 5},
       {{{0, 0}, {900, 0}}, {{1000, 5}, {2000, 5}}},
       "",
       QStringLiteral("コーナー接続: 直角に交わる線を Ctrl+クリックしてください（斜めにはしません）")},
      {"a collinear target within 2 gets a bridge to its nearest point",
       {make_line(1, 0, 0, 900, 0), make_line(2, 1000, 1, 2000, 1)},
       {900, 0},
       {1500, 1},
       {{{0, 0}, {900, 0}}, {{1000, 1}, {2000, 1}}, {{900, 0}, {1000, 1}}},
       "corner_extend",
       QStringLiteral("破断線を対象の線へ接続しました")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view._measure_undo_stack.clear();
    host.messages.clear();
    load(c.lines);
    QSignalSpy edited(&view, &DrawingView::entitiesEdited);
    ctrl(c.first.x, c.first.y);
    ctrl(c.second.x, c.second.y);
    EXPECT_EQ(last(), c.message);
    ASSERT_EQ(view.entities.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(ends(view.entities[i]), c.want[i]) << i;
    // An empty tag marks a refused connection: it must leave no record and emit no signal, or undo
    // would have a step that does nothing.
    if (std::string(c.tag).empty()) {
      EXPECT_TRUE(view._measure_undo_stack.empty());
      EXPECT_EQ(edited.count(), 0);
    } else {
      ASSERT_EQ(view._measure_undo_stack.size(), 1u);
      EXPECT_EQ(top_tag(), c.tag);
      EXPECT_EQ(edited.count(), 1);
      if (c.want.size() > c.lines.size()) {
        const EntityPtr bridge = view.entities.back();
        EXPECT_TRUE(bridge->is_user_added);
        EXPECT_EQ(bridge->entity_id, 3);
        EXPECT_EQ(bridge->layer, "0");
      }
      // Undo gives back exactly the lines as they were.
      view.measure_undo();
      ASSERT_EQ(view.entities.size(), c.lines.size());
    }
  }
}

// Extending needs a LINE whose end can move. The arc's middle point can be picked but has no such
// line, so the only possible result is a bridge to another end.
TEST_F(LineRepair, ConnectWithoutAnOwnerAndOnLargeDrawings) {
  // An arc point owned by no LINE: an end next gives a bridge, a line body the message.
  auto arc = make_entity("ARC", 1, {{0, 0}, {500, 300}, {900, 0}});
  auto wall = make_line(2, 1000, 100, 1000, 800);
  load({arc, wall});
  ctrl(500, 300);
  // The wall's ends are at y = 100 and y = 800, at least 300 units from this click, so it hits the
  // body and not an end.
  ctrl(1000, 500);
  EXPECT_EQ(last(), QStringLiteral("コーナー接続: もう一方の端点、または延長先の線を Ctrl+クリック"));
  EXPECT_EQ(view.entities.size(), 2u);
  ctrl(500, 300);
  ctrl(1000, 100);
  ASSERT_EQ(view.entities.size(), 3u);
  EXPECT_EQ(ends(view.entities.back()), (Ends{{500, 300}, {1000, 100}}));

  // More than 5000 figures: the edit is made, no region follows.
  EntityList list{make_line(1, 0, 0, 900, 0), make_line(2, 1000, 100, 1000, 800), make_line(3, 1000, 800, 0, 800),
                  make_line(4, 0, 800, 0, 0)};
  // Filler that only raises the count: 5 unit strokes from x = 100000 on, far from the clicked
  // corner. With the four walls the drawing has 5004 figures, just past the limit.
  for (int i = 0; i < 5000; ++i) list.push_back(make_line(10 + i, 100000 + i * 10, 0, 100000 + i * 10, 5));
  load(list);
  const std::size_t before = view.entities.size();
  ctrl(900, 0);
  ctrl(1000, 100);
  EXPECT_EQ(ends(view.entities[0]), (Ends{{0, 0}, {1000, 0}}));
  // The walls do enclose a room now, yet nothing is appended, and the message is the one for a
  // plain joined corner instead of the one for a closed room.
  EXPECT_EQ(view.entities.size(), before);
  EXPECT_EQ(last(), QStringLiteral("角を整えて接続しました（跳ねだしをトリム）。残りの角も Ctrl+クリック"));

  // Ctrl and Alt together: corner connect.
  load({make_line(1, 0, 0, 900, 0)});
  view.measure_tool().apply_click_toggle(at(900, 0), true, true);
  EXPECT_TRUE(view.tools().corner_repair.corner_first());
  EXPECT_FALSE(view.tools().corner_repair.trim_first());
}

TEST_F(LineRepair, ExplodeBeforeAClick) {
  // A closed polyline gives its closing edge too; undo takes the repair, then the explode back.
  auto square = make_entity("LWPOLYLINE", 7, {{0, 0}, {1000, 0}, {1000, 800}, {0, 800}});
  square->is_closed = true;
  auto open = make_entity("LWPOLYLINE", 8, {{2000, 0}, {3000, 0}, {3000, 800}});
  load({square, open});
  QSignalSpy edited(&view, &DrawingView::entitiesEdited);
  // The click lies 3 units from the bottom edge but 500 from the nearest corners. The explode
  // happens before ends are searched, so it stands although the connection fails.
  ctrl(500, 3);  // explodes the square; no end within 20 px of the click
  EXPECT_TRUE(square->deleted);
  // The open polyline and the square's four edges.
  EXPECT_EQ(live(), 5u);
  // The highest id was 8, so the edges get 9 to 12 and the closing edge comes last.
  EXPECT_EQ(view.entities.back()->entity_id, 12);
  EXPECT_EQ(ends(view.entities.back()), (Ends{{0, 800}, {0, 0}}));
  // The pieces count as lines of the drawing, not of the user; box trim treats the two differently
  // for diagonals.
  EXPECT_FALSE(view.entities.back()->is_user_added);
  EXPECT_EQ(top_tag(), "corner_explode");
  EXPECT_EQ(last(), QStringLiteral("コーナー接続: 破断線の端点の近くを Ctrl+クリックしてください"));
  EXPECT_EQ(edited.count(), 1);  // the explode alone changed the list

  alt(2500, 3);  // the open polyline: two lines, no closing edge
  EXPECT_TRUE(open->deleted);
  // The square's four edges and the two lines of the open polyline.
  EXPECT_EQ(live(), 6u);
  // This hits the vertical piece at x = 3000, which already meets the held horizontal piece at
  // (3000, 0), so there is nothing to cut.
  alt(3003, 400);
  ASSERT_EQ(view._measure_undo_stack.size(), 2u);  // the second click found a line, nothing new exploded
  EXPECT_EQ(last(), QStringLiteral("コーナーカット: 既に角が揃っています"));

  // A failing second click after an explode still reports the edit.
  auto square2 = make_entity("LWPOLYLINE", 7, {{0, 0}, {1000, 0}, {1000, 800}, {0, 800}});
  square2->is_closed = true;
  view._measure_undo_stack.clear();
  load({square2, make_line(20, 5000, 0, 5000, 900)});
  // Holds the lower end of the wall at x = 5000 before the square is touched.
  ctrl(5000, 0);
  QSignalSpy edited2(&view, &DrawingView::entitiesEdited);
  // The wall's line meets the bottom edge's line at (5000, 0), 4000 past the edge's end at x =
  // 1000, where 2 % of its length allows 20.
  ctrl(500, 3);  // explodes the square; its bottom edge is no target the held wall can reach
  EXPECT_TRUE(square2->deleted);
  EXPECT_EQ(last(), QStringLiteral("コーナー接続: 直角に交わる線を Ctrl+クリックしてください（斜めにはしません）"));
  EXPECT_EQ(edited2.count(), 1);
  // Only the explode is recorded, so one undo makes the square whole again.
  ASSERT_EQ(view._measure_undo_stack.size(), 1u);
  view.measure_undo();
  EXPECT_FALSE(square2->deleted);
  EXPECT_EQ(view.entities.size(), 2u);

  // A measured (selected) polyline is never exploded.
  auto measured = make_entity("LWPOLYLINE", 9, {{0, 0}, {1000, 0}, {1000, 800}, {0, 800}});
  measured->is_closed = true;
  measured->selected = true;
  measured->area = 800000.0;
  view._measure_undo_stack.clear();
  load({measured});
  ctrl(500, 3);
  alt(500, 3);
  EXPECT_FALSE(measured->deleted);
  EXPECT_EQ(view.entities.size(), 1u);
  EXPECT_TRUE(view._measure_undo_stack.empty());
}

// The side clicked is the side kept. The lines cross at (900, 0): the click at x = 200 keeps the
// left part of h and drops 900 to 1000, and the click at y = 300 keeps the upper part of v and
// drops the 100 below the crossing.
TEST_F(LineRepair, CornerCutWorkedExampleAndMessages) {
  auto h = make_line(1, 0, 0, 1000, 0), v = make_line(2, 900, -100, 900, 500), h2 = make_line(3, 1000, 0.5, 0, 0.5);
  load({h, v, h2});
  QSignalSpy edited(&view, &DrawingView::entitiesEdited);
  alt(200, 0);
  EXPECT_EQ(last(), QStringLiteral("コーナーカット: 交差するもう1本の『残す側』を Alt+クリック（交点でカット/延長）"));
  alt(900, 300);
  EXPECT_EQ(ends(h), (Ends{{0, 0}, {900, 0}}));
  EXPECT_EQ(ends(v), (Ends{{900, 0}, {900, 500}}));
  // The cut end of the copy goes to the exact corner at y = 0, while its untouched end stays at y
  // = 0.5.
  EXPECT_EQ(ends(h2), (Ends{{900, 0}, {0, 0.5}}));  // the copy is cut alike, its direction kept
  EXPECT_EQ(last(), QStringLiteral("✂ コーナーをカットしました（戻るで取り消し）"));
  ASSERT_EQ(view._measure_undo_stack.size(), 1u);
  EXPECT_EQ(top_tag(), "corner_trim");
  // Both picked lines and the copy are in one record, so one undo restores all three.
  EXPECT_EQ(view._measure_undo_stack.back()->edits.size(), 3u);
  EXPECT_EQ(edited.count(), 1);
  view.measure_undo();
  EXPECT_EQ(ends(h), (Ends{{0, 0}, {1000, 0}}));
  EXPECT_EQ(ends(v), (Ends{{900, -100}, {900, 500}}));
  view.measure_redo();
  EXPECT_EQ(ends(v), (Ends{{900, 0}, {900, 500}}));

  struct Case {
    const char* name;
    EntityList lines;
    PointF a, b;
    // The word "held" is never shown by the view; it marks the case where the second click must
    // say nothing.
    QString message;
    std::vector<Ends> want;
  };
  // A cut may also lengthen a line: the wall ending at x = 800 grows to the crossing at (900, 0),
  // and the click at y = -200 keeps the lower part of the other wall, -300 to 0. In the case that
  // is too far, the crossing (400, 0) lies 300 past the end of a line only 100 long. Refused and
  // already aligned corners leave both lines as they were.
  const Case cases[] = {
      {"the same line twice", {make_line(1, 0, 0, 1000, 0)}, {200, 0}, {600, 0}, QStringLiteral("held"), {{{0, 0}, {1000, 0}}}},
      {"parallel", {make_line(1, 0, 0, 1000, 0), make_line(2, 0, 100, 1000, 100)}, {200, 0}, {200, 100},
       QStringLiteral("コーナーカット: 2本が平行で交点がありません"), {{{0, 0}, {1000, 0}}, {{0, 100}, {1000, 100}}}},
      {"45 degrees", {make_line(1, 0, 0, 1000, 0), make_line(2, 1100, 100, 1400, 400)}, {200, 0}, {1300, 300},
       QStringLiteral("コーナーカット: 直角に交わる2本を選んでください（斜めは整えません）"),
       {{{0, 0}, {1000, 0}}, {{1100, 100}, {1400, 400}}}},
      {"too far", {make_line(1, 0, 0, 100, 0), make_line(2, 400, 100, 400, 300)}, {50, 0}, {400, 200},
       QStringLiteral("コーナーカット: 交点が遠すぎます（別の線を選んだ可能性）。近い2本を選んでください"),
       {{{0, 0}, {100, 0}}, {{400, 100}, {400, 300}}}},
      {"a short wall is extended, the far side kept", {make_line(1, 0, 0, 800, 0), make_line(2, 900, -300, 900, 500)},
       {200, 0}, {900, -200}, QStringLiteral("✂ コーナーをカットしました（戻るで取り消し）"),
       {{{0, 0}, {900, 0}}, {{900, -300}, {900, 0}}}},
      {"an aligned corner", {make_line(1, 0, 0, 900, 0), make_line(2, 900, 0, 900, 500)}, {200, 0}, {900, 300},
       QStringLiteral("コーナーカット: 既に角が揃っています"), {{{0, 0}, {900, 0}}, {{900, 0}, {900, 500}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view._measure_undo_stack.clear();
    load(c.lines);
    host.messages.clear();
    alt(c.a.x, c.a.y);
    // Drops the prompt of the first click, so an empty list afterwards proves that the second
    // click was silent.
    host.messages.clear();
    alt(c.b.x, c.b.y);
    if (c.message == QStringLiteral("held")) {
      EXPECT_TRUE(host.messages.empty());  // nothing happens, silently
      // Picking the held line again lets go of it.
      EXPECT_FALSE(view.tools().corner_repair.trim_first());
    } else {
      EXPECT_EQ(last(), c.message);
    }
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(ends(view.entities[i]), c.want[i]) << i;
    // The scissors sign opens the success messages only, so it also tells whether exactly one
    // record or none is expected.
    const bool cut = c.message.startsWith(QStringLiteral("✂"));
    EXPECT_EQ(view._measure_undo_stack.size(), cut ? 1u : 0u);
  }

  // A miss after a first pick drops it with the first prompt.
  load({make_line(1, 0, 0, 1000, 0)});
  alt(200, 0);
  // The only line is 600 units away, far outside the pick radius.
  alt(500, 600);
  EXPECT_FALSE(view.tools().corner_repair.trim_first());
  EXPECT_EQ(last(), QStringLiteral("コーナーカット: カットしたい線の残す側を Alt+クリックしてください"));
}

// Each case drags one box over its lines. A free end inside the box is moved to a crossing that is
// also inside it, whether that shortens or lengthens the line.
TEST_F(LineRepair, BoxTrimCases) {
  struct Case {
    const char* name;
    EntityList lines;
    // Width and height here, while box() takes two corners, so the loop below adds them up.
    RectF box;  // drawing x0, y0, width, height
    QString message;
    std::vector<Ends> want;
  };
  // A 100 × 100 box has a diagonal of about 141.4, so a whisker may be up to about 70.7 long: 60
  // to 80 is cut, 60 to 140 is not. The 200 × 200 box allows about 141.4 and takes the same 80.
  // The crossing must be in the box too: one starting at x = 70 misses the wall at x = 60. The
  // loose piece from 50 to 70 would lose 10 of its 20 units and stays. Copies are counted singly,
  // and extended lines count as cut.
  const Case cases[] = {
      {"worked example", {make_line(1, 60, -200, 60, 200), make_line(2, -300, 50, 80, 50)}, {0, 0, 100, 100},
       QStringLiteral("✂ 範囲内の飛び出し 1 本をカットしました（戻るで取り消し）"),
       {{{60, -200}, {60, 200}}, {{-300, 50}, {60, 50}}}},
      {"only the tip in the box", {make_line(1, 60, -200, 60, 200), make_line(2, -300, 50, 80, 50)}, {70, 40, 30, 20},
       QStringLiteral("範囲トリム: 飛び出し（ヒゲ）が見つかりませんでした"),
       {{{60, -200}, {60, 200}}, {{-300, 50}, {80, 50}}}},
      {"a whisker longer than half the diagonal", {make_line(1, 60, -200, 60, 200), make_line(2, -300, 50, 140, 50)},
       {0, 0, 100, 100}, QStringLiteral("範囲トリム: 飛び出し（ヒゲ）が見つかりませんでした"),
       {{{60, -200}, {60, 200}}, {{-300, 50}, {140, 50}}}},
      {"caught by a larger box", {make_line(1, 60, -200, 60, 200), make_line(2, -300, 50, 140, 50)},
       {0, 0, 200, 200}, QStringLiteral("✂ 範囲内の飛び出し 1 本をカットしました（戻るで取り消し）"),
       {{{60, -200}, {60, 200}}, {{-300, 50}, {60, 50}}}},
      {"triple copies count three",
       {make_line(1, 60, -200, 60, 200), make_line(2, -300, 50, 80, 50), make_line(3, -300, 50, 80, 50),
        make_line(4, 80, 50, -300, 50)},
       {0, 0, 100, 100}, QStringLiteral("✂ 範囲内の飛び出し 3 本をカットしました（戻るで取り消し）"),
       {{{60, -200}, {60, 200}}, {{-300, 50}, {60, 50}}, {{-300, 50}, {60, 50}}, {{60, 50}, {-300, 50}}}},
      {"both short walls extended", {make_line(1, -300, 50, 40, 50), make_line(2, 60, 70, 60, 400)}, {0, 0, 100, 100},
       QStringLiteral("✂ 範囲内の飛び出し 2 本をカットしました（戻るで取り消し）"),
       {{{-300, 50}, {60, 50}}, {{60, 50}, {60, 400}}}},
      {"a loose piece losing half stays", {make_line(1, 60, -200, 60, 200), make_line(2, 50, 50, 70, 50)},
       {0, 0, 100, 100}, QStringLiteral("範囲トリム: 飛び出し（ヒゲ）が見つかりませんでした"),
       {{{60, -200}, {60, 200}}, {{50, 50}, {70, 50}}}},
      {"only diagonals", {make_line(1, 10, 10, 90, 85)}, {0, 0, 100, 100},
       QStringLiteral("範囲トリム: 範囲内に（軸並行の）線がありません"), {{{10, 10}, {90, 85}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view._measure_undo_stack.clear();
    load(c.lines);
    host.messages.clear();
    box(c.box.x, c.box.y, c.box.x + c.box.width, c.box.y + c.box.height);
    EXPECT_EQ(last(), c.message);
    ASSERT_EQ(view.entities.size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(ends(view.entities[i]), c.want[i]) << i;
    const bool cut = c.message.startsWith(QStringLiteral("✂"));
    // However many lines one box changes, they share one record.
    ASSERT_EQ(view._measure_undo_stack.size(), cut ? 1u : 0u);
    if (cut) {
      view.measure_undo();
      for (std::size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(ends(view.entities[i]), ends(c.lines[i]));
    }
  }

  // A diagonal 10° off vertical takes part only when the user drew it.
  const double tan10 = std::tan(10.0 * 3.141592653589793 / 180.0);
  // The diagonal starts at (50, -100) and passes y = 50 after rising 150, at x = 50 + 150 × tan
  // 10° ≈ 76.45. The wall ending at x = 70 is therefore extended by about 6.45 when the diagonal
  // counts, and stays as it is when it does not.
  for (const bool drawn : {false, true}) {
    SCOPED_TRACE(drawn ? "user-added diagonal" : "drawing diagonal");
    auto hwall = make_line(1, 0, 50, 70, 50);
    auto diag = make_line(2, 50, -100, 50 + 200 * tan10, 100);
    diag->is_user_added = drawn;
    auto joint = make_line(3, 50 + 200 * tan10, 100, 300, 100);  // the diagonal's top end is joined
    view._measure_undo_stack.clear();
    load({hwall, diag, joint});
    box(0, 0, 100, 100);
    if (!drawn) {
      EXPECT_EQ(ends(hwall), (Ends{{0, 50}, {70, 50}}));
      EXPECT_EQ(last(), QStringLiteral("範囲トリム: 飛び出し（ヒゲ）が見つかりませんでした"));
    } else {
      EXPECT_EQ(hwall->points.front(), (PointF{0, 50}));
      // The crossing is computed from a slanted line, so it is compared with a tolerance; the
      // untouched front point must match exactly.
      EXPECT_NEAR(hwall->points.back().x, 50 + 150 * tan10, 1e-9);
      EXPECT_NEAR(hwall->points.back().y, 50, 1e-9);
      EXPECT_EQ(last(), QStringLiteral("✂ 範囲内の飛び出し 1 本をカットしました（戻るで取り消し）"));
    }
  }
}

TEST_F(LineRepair, BoxTrimTJunctionAndPolylines) {
  // A T-junction end is free, but the wall it touches gives no whisker; a
  // wall crossing the line inside the box cuts it back to that wall.
  auto stem = make_line(1, 50, 0, 50, 100), bar = make_line(2, 0, 100, 120, 100), cross = make_line(3, 0, 80, 100, 80);
  load({stem, bar, cross});
  // The box spans x 20 to 80 and y 60 to 120. It holds the stem's upper end and its crossings with
  // both walls, while the ends of the bar and the cross all lie outside, so only the stem can
  // change: its end goes from y = 100 back to y = 80.
  box(20, 60, 80, 120);
  EXPECT_EQ(ends(stem), (Ends{{50, 0}, {50, 80}}));
  EXPECT_EQ(ends(bar), (Ends{{0, 100}, {120, 100}}));
  EXPECT_EQ(ends(cross), (Ends{{0, 80}, {100, 80}}));
  EXPECT_EQ(last(), QStringLiteral("✂ 範囲内の飛び出し 1 本をカットしました（戻るで取り消し）"));

  // An open polyline whose edge is trimmed stays exploded (two undo steps);
  // one that was not touched is whole again; closed ones are never exploded.
  auto trimmed = make_entity("LWPOLYLINE", 10, {{-300, 300}, {-300, 50}, {80, 50}});
  auto untouched = make_entity("LWPOLYLINE", 11, {{20, 10}, {30, 10}, {30, 5}});
  auto closed = make_entity("LWPOLYLINE", 12, {{10, 20}, {20, 20}, {20, 30}, {10, 30}});
  closed->is_closed = true;
  auto wall = make_line(13, 60, -200, 60, 200);
  view._measure_undo_stack.clear();
  load({trimmed, untouched, closed, wall});
  // The second edge of the first polyline passes the wall at x = 60 by 20 and is cut. The small
  // open polyline is exploded for the search as well, but no piece of it changes.
  box(0, 0, 100, 100);
  EXPECT_TRUE(trimmed->deleted);
  EXPECT_FALSE(untouched->deleted);
  EXPECT_FALSE(closed->deleted);
  // The pieces of the small polyline are gone from the list again, not just flagged as deleted.
  EXPECT_EQ(view.entities.size(), 6u);  // four figures and the two lines of the trimmed polyline
  EXPECT_EQ(ends(view.entities[5]), (Ends{{-300, 50}, {60, 50}}));
  EXPECT_GT(view.entities[5]->entity_id, 13);
  // The explode is recorded below the trim, so undo first gives the edge its length back, to x =
  // 80, and then swaps the pieces for the polyline. The other order would try to restore lines
  // already removed.
  ASSERT_EQ(view._measure_undo_stack.size(), 2u);
  EXPECT_EQ(view._measure_undo_stack[0]->tag, "corner_explode");
  EXPECT_EQ(top_tag(), "corner_trim");
  view.measure_undo();
  EXPECT_EQ(ends(view.entities[5]), (Ends{{-300, 50}, {80, 50}}));
  view.measure_undo();
  EXPECT_FALSE(trimmed->deleted);
  EXPECT_EQ(view.entities.size(), 4u);

  // Nothing to cut: every explosion is put back and nothing is recorded.
  load({untouched, wall});
  // The wall's ends are outside the box and the polyline's pieces do not reach it, so the explode
  // made for the search must vanish without a record.
  box(0, 0, 100, 100);
  EXPECT_FALSE(untouched->deleted);
  EXPECT_EQ(view.entities.size(), 2u);
  EXPECT_TRUE(view._measure_undo_stack.empty());

  // More than 3000 candidate lines (the polyline's two pieces counted): the
  // count, nothing changed, explosions put back.
  EntityList many{untouched};
  // The lines are 0.03 apart, so the last is at y = 3000 × 0.03 = 90 and all of them lie in the
  // box. With the two pieces of the polyline that makes the 3003 in the message.
  for (int i = 0; i < 3001; ++i) many.push_back(make_line(100 + i, 0, i * 0.03, 90, i * 0.03));
  view._measure_undo_stack.clear();
  load(many);
  box(0, 0, 100, 100);
  EXPECT_EQ(last(), QStringLiteral("範囲トリム: 範囲が広すぎます（線 3003 本）。角の周辺をもっと小さく囲ってください"));
  EXPECT_FALSE(untouched->deleted);
  // The 3001 lines and the polyline, whole again.
  EXPECT_EQ(view.entities.size(), 3002u);
  EXPECT_TRUE(view._measure_undo_stack.empty());
}

}  // namespace
}  // namespace korvane
