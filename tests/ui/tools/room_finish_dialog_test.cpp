// The room finish window over measured rooms of known size: what is
// listed, what each edit stores, the quantities and the saved table.
#include "ui/tools/room_finish_dialog.h"

#include "core/canvas/canvas_fixtures.h"
#include "core/figures/manual_shape.h"
#include "core/tools/override_keys.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/project_controller.h"

#include <QCheckBox>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>

namespace korvane {
namespace {

using testing::WindowTest;
using testing_canvas::make_entity;
using RF = RoomFinishDialog;

// A measured rectangle of w × h drawing units (mm) at (x, y).
EntityPtr room(long long id, double x, double y, double w, double h, int group = 0) {
  // The four corners are listed once, without repeating the first. The expected perimeter of
  // 14.000 for the 4000 × 3000 room therefore includes the closing edge.
  auto e = make_entity("LWPOLYLINE", id, {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
  // Area and centroid are set by hand beside the points. The storage key is built from these two
  // values, so a test that moves the points must move the centroid as well.
  e->area = w * h;
  e->centroid = {x + w / 2, y + h / 2};
  e->selected = true;
  e->measure_group = group;
  return e;
}

// Fixture with four rectangles and two manual shapes placed straight into the view, no drawing
// file needed. Each test builds its dialog afterwards, so the dialog starts from this state; the
// expected rows are 0 living, 1 bedroom, 2 void_room and 3 the closed manual shape.
class RoomFinishTest : public WindowTest {
 protected:
  // The base set-up has to run first, because the next line already dereferences the window and
  // its view.
  void SetUp() override {
    WindowTest::SetUp();
    DrawingView& v = *window->_view;
    v._measure_groups = {MeasureGroup{0, "居室", 1}, MeasureGroup{1, "吹抜", 1, true}};
    living = room(1, 0, 0, 4000, 3000);        // 12 m², perimeter 14 m
    bedroom = room(2, 5000, 0, 3000, 3000);    // 9 m², perimeter 12 m
    void_room = room(3, 9000, 0, 2000, 2000, 1);  // in the deduct group
    // This one stays in the ordinary group 0 and differs only by its subtract flag, so its absence
    // from the list tests that flag and not the group.
    auto excluded = room(4, 0, 5000, 1000, 1000);
    excluded->subtract = true;
    v.set_entities({living, bedroom, void_room, excluded});
    for (const auto& e : v.entities) e->selected = true;
    v.figure_all_order();
    // A 2000 × 2000 square, so compute_area() must give the 4.00 m² expected in row 3. It is
    // called after the vertices are filled in.
    auto closed = std::make_shared<ManualShape>(0);
    closed->vertices = {{0, 10000}, {2000, 10000}, {2000, 12000}, {0, 12000}};
    closed->closed = true;
    closed->compute_area();
    // Its closed flag is not set here, and the expected row count of four depends on the list
    // skipping it.
    auto open = std::make_shared<ManualShape>(1);
    open->vertices = {{0, 0}, {10, 0}, {10, 10}};
    v._manual_shapes = {closed, open};
  }
  // Follows the view's current pointer at each call, so it also reads the right record after a
  // test has swapped in its own RoomFinishInputs.
  RoomFinishInputs& inputs() { return *window->_view->_room_finish_inputs; }
  QString text(RF& d, int r, int c) const { return d.table()->item(r, c)->text(); }
  // Changing the text of an item in a QTableWidget emits itemChanged, so an edit reaches the
  // dialog without opening a cell editor. Setting the value an item already has emits nothing.
  void set(RF& d, int r, int c, const QString& t) { d.table()->item(r, c)->setText(t); }
  void tick(RF& d, int r, int c, bool on) { d.table()->item(r, c)->setCheckState(on ? Qt::Checked : Qt::Unchecked); }
  // Computed from the entity's present values, so the result changes as soon as the centroid does.
  // A test that needs the earlier key must keep a copy before moving the figure.
  std::string key(const EntityPtr& e) const { return "m:" + area_key(e->centroid.x, e->centroid.y, e->area); }
  EntityPtr living, bedroom, void_room;
};

TEST_F(RoomFinishTest, ListsCountedRoomsOnlyAndTicksByGroup) {
  RF d(window->tool_windows().tool_host());
  ASSERT_EQ(d.table()->rowCount(), 4) << "three figures and the closed shape; excluded and open ones never";
  EXPECT_EQ(text(d, 0, RF::LABEL), QStringLiteral("1-A"));
  EXPECT_EQ(text(d, 3, RF::LABEL), QStringLiteral("手動 A"));
  EXPECT_EQ(text(d, 0, RF::FLOOR), QStringLiteral("12.00"));
  EXPECT_EQ(text(d, 0, RF::PERIMETER), QStringLiteral("14.000"));
  EXPECT_EQ(text(d, 3, RF::FLOOR), QStringLiteral("4.00"));
  // Row 2 is void_room, whose group 1 carries the deduct flag.
  EXPECT_EQ(d.table()->item(2, RF::USE)->checkState(), Qt::Unchecked) << "a deduct-group figure starts unticked";
  EXPECT_EQ(text(d, 2, RF::CEILING), QString());

  tick(d, 2, RF::USE, true);
  // Only a choice that differs from the default is stored. For void_room the default is unticked,
  // so ticking stores true; for the bedroom below it is the other way round and unticking stores
  // false.
  EXPECT_EQ(inputs().rooms.at(key(void_room)).use, std::optional<bool>(true));
  EXPECT_TRUE(window->project().unsaved());
  tick(d, 2, RF::USE, false);
  // The whole record goes, not just its use field, since the room has no other input.
  EXPECT_FALSE(inputs().rooms.count(key(void_room))) << "back at its default: nothing stored";
  tick(d, 1, RF::USE, false);
  EXPECT_EQ(inputs().rooms.at(key(bedroom)).use, std::optional<bool>(false));
  EXPECT_EQ(text(d, 1, RF::CEILING), QString()) << "not counted: no quantities";
}

TEST_F(RoomFinishTest, WithoutAnyHeightWallsShowADash) {
  RF d(window->tool_windows().tool_host());
  EXPECT_EQ(text(d, 0, RF::WALL), QStringLiteral("—"));
  EXPECT_EQ(text(d, 0, RF::OPENING_AREA), QStringLiteral("—"));
  EXPECT_EQ(text(d, 0, RF::CEILING), QStringLiteral("12.00"));
  // The three rooms are living, bedroom and the manual shape; void_room is unticked and does not
  // count. Matching the end of the label with its line break makes this notice the last line.
  EXPECT_TRUE(d.totals_label()->text().endsWith(QStringLiteral("\n天井高さが未入力の部屋 3 室は壁を出していません")));
  const TableRows rows = d.table_rows();
  bool found = false;
  for (const TableRow& r : rows) {
    // The size test comes first so that an empty or differently shaped row is never indexed at
    // r[0]. The row is searched by its caption because its position depends on how many rooms are
    // listed.
    if (r.size() == 2 && std::get<std::string>(r[0]) == "既定の天井高さ(mm)") {
      EXPECT_EQ(std::get<std::string>(r[1]), "未入力");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(RoomFinishTest, HeightCellsReadNumbersAndRefuseTheRest) {
  RF d(window->tool_windows().tool_host());
  set(d, 0, RF::HEIGHT, QStringLiteral("2.4"));
  // A suspiciously low height is stored as typed and only reported; the 2.4 is not converted to
  // 2400.
  EXPECT_EQ(inputs().rooms.at(key(living)).height_mm, std::optional<double>(2.4));
  EXPECT_EQ(d.errors_label()->text(),
            QStringLiteral("1-A: 天井高さ 2.4 mm は低すぎます。mm で入力してください（2.4 m なら 2400）"));
  set(d, 0, RF::HEIGHT, QStringLiteral("abc"));
  // Unlike the low value, text that is no number is refused: the cell falls back to the last
  // stored height.
  EXPECT_EQ(text(d, 0, RF::HEIGHT), QStringLiteral("2.4")) << "the previous height comes back";
  EXPECT_EQ(d.errors_label()->text(), QStringLiteral("1-A: 天井高さ「abc」は数字（mm）で入力してください（例: 2400）"));
  set(d, 0, RF::HEIGHT, QStringLiteral("１００，０００"));
  // Full-width digits and separators are read like ASCII ones, and 100,000 itself is still within
  // the range.
  EXPECT_EQ(inputs().rooms.at(key(living)).height_mm, std::optional<double>(100000));
  set(d, 0, RF::HEIGHT, QStringLiteral("100001"));
  // One above the limit is refused, so the record keeps the 100000 from the step before.
  EXPECT_EQ(inputs().rooms.at(key(living)).height_mm, std::optional<double>(100000));
  EXPECT_EQ(d.errors_label()->text(), QStringLiteral("1-A: 天井高さ「100001」は 0〜100,000 mm で入力してください"));
  set(d, 0, RF::HEIGHT, QString());
  EXPECT_FALSE(inputs().rooms.count(key(living))) << "an empty cell removes the height";

  using room_finish_window::parse_height_mm;
  // The thousands comma and the mm suffix are accepted, in half or full width. The first member of
  // the returned pair is the optional height, and it is empty when the text is refused.
  EXPECT_EQ(parse_height_mm(QStringLiteral("2,400mm")).first, std::optional<double>(2400));
  EXPECT_EQ(parse_height_mm(QStringLiteral("２４００ＭＭ")).first, std::optional<double>(2400));
  EXPECT_FALSE(parse_height_mm(QStringLiteral("-5")).first);
}

TEST_F(RoomFinishTest, OpeningsAreDeductedAndAnUnreadableTextTurnsRed) {
  RF d(window->tool_windows().tool_host());
  // This sets the height for rooms without one of their own. It is stored once in
  // inputs().height_mm, not in the room records.
  d.default_height_box()->setValue(2400);
  set(d, 0, RF::OPENINGS, QStringLiteral("D 800x2000 x2, W 1690x1100"));
  set(d, 1, RF::OPENINGS, QStringLiteral("窓がふたつ"));
  // 14 m × 2.4 m = 33.6 m², less 2 × 1.6 m² and 1.859 m².
  EXPECT_EQ(text(d, 0, RF::WALL), QStringLiteral("28.54"));
  // 2 × 0.8 × 2.0 = 3.2 m² plus 1.69 × 1.1 = 1.859 m² gives 5.059, shown as 5.06. The wall is 33.6
  // − 5.059 = 28.541, shown as 28.54.
  EXPECT_EQ(text(d, 0, RF::OPENING_AREA), QStringLiteral("5.06"));
  // Only the doors shorten the baseboard: 14 − 2 × 0.8 = 12.4. The window's 1.69 m is not taken
  // off.
  EXPECT_EQ(text(d, 0, RF::BASEBOARD_M), QStringLiteral("12.40")) << "14 m less two 0.8 m doors";
  EXPECT_EQ(text(d, 1, RF::WALL), QStringLiteral("28.80")) << "12 m × 2.4 m without openings";
  EXPECT_EQ(d.table()->item(1, RF::OPENINGS)->background().color(), QColor(255, 200, 200));
  EXPECT_NE(d.table()->item(0, RF::OPENINGS)->background().color(), QColor(255, 200, 200));
  EXPECT_TRUE(d.errors_label()->text().startsWith(QStringLiteral("1-B: ")));
  EXPECT_EQ(inputs().rooms.at(key(bedroom)).openings, std::optional<std::string>("窓がふたつ")) << "kept as typed";
  EXPECT_EQ(inputs().height_mm, std::optional<double>(2400));
  tick(d, 0, RF::BASEBOARD, false);
  EXPECT_EQ(inputs().rooms.at(key(living)).baseboard, std::optional<bool>(false));
  // Switching the baseboard off blanks the cell instead of showing zero; the saved table below
  // writes なし for it.
  EXPECT_EQ(text(d, 0, RF::BASEBOARD_M), QString());

  const TableRows rows = d.table_rows();
  // A fatal check, because the fixed indexes up to rows[5] below would otherwise run past the end
  // of a shorter table.
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(std::get<std::string>(rows[0][0]), "内装の数量（参考）");
  const TableRow& first = rows[2];
  ASSERT_EQ(first.size(), 11u);
  EXPECT_EQ(std::get<std::string>(first[0]), "1-A");
  EXPECT_EQ(std::get<std::string>(first[2]), "12.00");
  // The living room has no height of its own, so the saved row shows the default of 2400, with a
  // thousands separator.
  EXPECT_EQ(std::get<std::string>(first[4]), "2,400");
  EXPECT_EQ(std::get<std::string>(first[5]), "ドア 800×2000 ×2、窓 1690×1100");
  EXPECT_EQ(std::get<std::string>(first[6]), "なし");
  EXPECT_EQ(std::get<std::string>(first[7]), "28.54");
  // Rows 1-A, 1-B, 手動 A, then the totals: floor 12 + 9 + 4.
  const TableRow& total = rows[5];
  EXPECT_EQ(std::get<std::string>(total[0]), "合計");
  // The unticked void_room would add another 4 m²; it has neither a row nor a share in the total.
  EXPECT_EQ(std::get<std::string>(total[2]), "25.00");
  // The error rows close the table, and there is one here because the bedroom's openings text is
  // still unreadable.
  EXPECT_EQ(std::get<std::string>(rows.back()[0]), "入力の誤り");
}

TEST_F(RoomFinishTest, OldPositionKeysMoveAndAMovedFigureStartsAfresh) {
  auto in = std::make_shared<RoomFinishInputs>();
  // This key is made from the position alone, while the current one also includes the area.
  // Building the dialog has to move the record from one to the other.
  const std::string old_key = "m:" + pos_key(living->centroid.x, living->centroid.y);
  in->rooms[old_key].height_mm = 2500;
  // The inputs must be in the view before the dialog is built, since the keys are already moved by
  // the time its constructor returns.
  window->_view->_room_finish_inputs = in;
  {
    // The inner scope destroys this dialog before the figure moves, so the second dialog starts
    // from the stored records alone.
    RF d(window->tool_windows().tool_host());
    EXPECT_FALSE(inputs().rooms.count(old_key));
    EXPECT_EQ(inputs().rooms.at(key(living)).height_mm, std::optional<double>(2500));
    EXPECT_EQ(text(d, 0, RF::HEIGHT), QStringLiteral("2500"));
  }
  const std::string before = key(living);
  // Points and centroid shift together by 100, which keeps the figure consistent. The centroid x
  // goes from 2000 to 2100, and that is what changes the key.
  for (PointF& p : living->points.mut()) p.x += 100;
  living->centroid.x += 100;
  RF d(window->tool_windows().tool_host());
  EXPECT_EQ(text(d, 0, RF::HEIGHT), QString()) << "a moved figure has a new key";
  EXPECT_TRUE(inputs().rooms.count(before)) << "its earlier record stays";
}

// An older program keyed a room by its unrounded centroid (x = 2000.052 gave
// "2000.1"); put back at the project's 2000.05 it finds its input again.
TEST_F(RoomFinishTest, KeysOfOlderProgramsMoveToTheCurrentKey) {
  living->centroid = {2000.05, 1500.0};
  // The area of 12,000,000 gives the same 1.2e+07 in both keys, while x differs by one in the last
  // digit, 2000.1 against 2000.0. An exact match would lose the height of 2600.
  const std::string old_key = "m:2000.1,1500.0|1.2e+07";
  auto in = std::make_shared<RoomFinishInputs>();
  in->rooms[old_key].height_mm = 2600;
  window->_view->_room_finish_inputs = in;
  RF d(window->tool_windows().tool_host());
  EXPECT_FALSE(inputs().rooms.count(old_key));
  EXPECT_EQ(key(living), "m:2000.0,1500.0|1.2e+07");
  EXPECT_EQ(inputs().rooms.at(key(living)).height_mm, std::optional<double>(2600));
  EXPECT_EQ(text(d, 0, RF::HEIGHT), QStringLiteral("2600"));
}

TEST_F(RoomFinishTest, ARowClickFramesTheRoomWithoutMovingTheView) {
  RF d(window->tool_windows().tool_host());
  const double scale = window->_view->_scale;
  // Emits the table's signal directly, so no mouse event or visible window is needed.
  d.table()->cellClicked(1, RF::LABEL);
  ASSERT_TRUE(window->_view->tools().marks.marks());
  EXPECT_TRUE(window->_view->tools().marks.marks()->boxes.empty());
  // The focus is the bedroom's own rectangle, from (5000, 0) to (5000 + 3000, 0 + 3000). The list
  // of boxes stays empty, so the room is framed only through the focus.
  EXPECT_EQ(window->_view->tools().marks.marks()->focus, (std::optional<ToolBox>(ToolBox{5000, 0, 8000, 3000})));
  EXPECT_EQ(window->_view->_scale, scale);
  d.show();
  d.close();
  // Closing the dialog must take its marks off the drawing.
  EXPECT_FALSE(window->_view->tools().marks.marks());
}

}  // namespace
}  // namespace korvane
