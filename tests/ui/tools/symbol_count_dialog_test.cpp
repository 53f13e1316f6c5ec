// The symbol count window on drawings opened through the window's open
// road: counts, regions kept by name, nested columns, text rows, marks and
// the saved table.
#include "ui/tools/symbol_count_dialog.h"

#include "core/canvas/tool_marks.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_writer.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/status_line.h"
#include "ui/window/window_fixture.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <cmath>

namespace korvane {
namespace {

using testing::WindowTest;

// Fixture that writes a small DXF file and finds its rooms again after loading. Tests load it with
// _load_dxf() first, then measure rooms if they need regions, and build the dialog last, because
// the dialog already counts when it is constructed.
class SymbolWindowTest : public WindowTest {
 protected:
  // Two rooms of 1000 × 1000 (lines); one door in the left room, two doors
  // in the right one, a unit block holding two sinks on the left, and the
  // texts SW, ＳＷ and ◎.
  QString two_rooms() {
    auto doc = dxf::create_document();
    // A room is four separate lines, not a polyline. The figure that measure_room_at() looks for
    // therefore has to come from the loading of the drawing.
    auto room = [&](double x) {
      for (auto [a, b] : std::initializer_list<std::pair<dxf::Vec3, dxf::Vec3>>{
               {{x, 0, 0}, {x + 1000, 0, 0}},
               {{x + 1000, 0, 0}, {x + 1000, 1000, 0}},
               {{x + 1000, 1000, 0}, {x, 1000, 0}},
               {{x, 1000, 0}, {x, 0, 0}}})
        dxf::add_entity(*doc, dxf::make_line(*doc, a, b));
    };
    // The rooms span x 0 to 1000 and 2000 to 3000, with a gap between them, so x = 1500 separates
    // left from right.
    room(0);
    room(2000);
    dxf::Block* door = dxf::add_block(*doc, "DOOR");
    dxf::add_entity_to_block(*doc, *door, dxf::make_circle(*doc, {0, 0, 0}, 5));
    dxf::Block* sink = dxf::add_block(*doc, "SINK");
    dxf::add_entity_to_block(*doc, *sink, dxf::make_circle(*doc, {0, 0, 0}, 5));
    dxf::Block* unit = dxf::add_block(*doc, "UNIT");
    // The sinks exist only inside UNIT and are not inserted in the drawing itself. A plain count
    // therefore gives no sink, and a nested count gives two.
    dxf::add_entity_to_block(*doc, *unit, dxf::make_insert(*doc, "SINK", {0, 0, 0}));
    dxf::add_entity_to_block(*doc, *unit, dxf::make_insert(*doc, "SINK", {50, 0, 0}));
    dxf::add_entity(*doc, dxf::make_insert(*doc, "DOOR", {500, 500, 0}));
    dxf::add_entity(*doc, dxf::make_insert(*doc, "DOOR", {2300, 500, 0}));
    dxf::add_entity(*doc, dxf::make_insert(*doc, "DOOR", {2700, 500, 0}));
    // With UNIT at (200, 200) its sinks land at x = 200 and 250, both inside the left room.
    dxf::add_entity(*doc, dxf::make_insert(*doc, "UNIT", {200, 200, 0}));
    dxf::add_entity(*doc, dxf::make_text(*doc, {100, 800, 0}, "SW"));
    // The same two letters in full width: the pattern SW is expected to find this text and the
    // half-width one.
    dxf::add_entity(*doc, dxf::make_text(*doc, {2100, 800, 0}, "ＳＷ"));
    dxf::add_entity(*doc, dxf::make_text(*doc, {2200, 800, 0}, "◎"));
    // The file name matters: the name suggested when saving the table is expected to start with
    // "rooms".
    const QString path = QDir(files.path()).filePath(QStringLiteral("rooms.dxf"));
    dxf::save(*doc, path.toStdString());
    return path;
  }
  // Measures the room around (x, y); rooms are numbered in the order measured.
  void measure_room_at(double x, double y) {
    for (const EntityPtr& e : window->_view->entities) {
      // Skips entities that enclose no area, such as the lines themselves, and anything with fewer
      // than four points.
      if (e->area <= 0 || e->points.size() < 4) continue;
      // The limits start beyond any coordinate in use, so the first point replaces all four.
      double minx = 1e300, maxx = -1e300, miny = 1e300, maxy = -1e300;
      for (const PointF& p : e->points) {
        minx = std::min(minx, p.x), maxx = std::max(maxx, p.x), miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
      }
      // Matches a box of 1000 × 1000 to within 1e-6 that strictly contains (x, y). A point on a
      // wall matches no room.
      if (std::abs(maxx - minx - 1000) < 1e-6 && std::abs(maxy - miny - 1000) < 1e-6 && x > minx && x < maxx &&
          y > miny && y < maxy) {
        // The figure must be selected before figure_all_order() runs, so that it takes the next
        // number. Returning at the first match keeps one call to one room.
        e->selected = true;
        window->_view->figure_all_order();
        return;
      }
    }
    // FAIL() leaves only this helper. The calling test is marked as failed but goes on with its
    // next line.
    FAIL() << "no room around " << x << ", " << y;
  }
  QString cell(QTableWidget* t, int r, int c) const { return t->item(r, c) ? t->item(r, c)->text() : QString("<none>"); }
};

TEST_F(SymbolWindowTest, WithoutADrawingTheSummaryAsksForOne) {
  SymbolCountDialog dlg(window->tool_windows().tool_host());
  EXPECT_EQ(dlg.summary_label()->text(), QStringLiteral("図面を開いてから数えてください。"));
  EXPECT_EQ(dlg.symbol_table()->rowCount(), 0);
}

TEST_F(SymbolWindowTest, AMultipleInsertOfTheRealFileCountsEachGridPosition) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(QStringLiteral(KORVANE_TEST_DATA_DIR "/dxf/multi_insert_with_attribs.dxf")));
  ASSERT_TRUE(window->drawing_open().drawing().document);
  SymbolCountDialog dlg(window->tool_windows().tool_host());
  // A fatal check, because the reference to blocks[0] below needs one entry.
  ASSERT_EQ(dlg.result().blocks.size(), 1u);
  const SymbolBlockRow& flag = dlg.result().blocks[0];
  EXPECT_EQ(flag.name, "FLAG");
  EXPECT_EQ(flag.count, 25);  // 5 × 5, spacing 10, turned by 15°
  EXPECT_EQ(flag.layers.at("FLAGS"), 25);
  // The second grid position lies one spacing of 10 along the turned row: (10 cos 15°, 10 sin
  // 15°), about (9.659, 2.588).
  const double a = 15.0 * M_PI / 180.0;
  ASSERT_EQ(flag.points.size(), 25u);
  EXPECT_NEAR(flag.points[1].x, 10 * std::cos(a), 1e-9);
  EXPECT_NEAR(flag.points[1].y, 10 * std::sin(a), 1e-9);
  EXPECT_EQ(dlg.summary_label()->text(), QStringLiteral("記号 25 個（1 種類）　行を選ぶと図面に位置を示します"));
  // The layer column gives each layer with its count in brackets.
  EXPECT_EQ(cell(dlg.symbol_table(), 0, 3), QStringLiteral("FLAGS(25)"));

  dlg.show();
  dlg.symbol_table()->cellClicked(0, 0);
  ASSERT_TRUE(window->_view->tools().marks.marks());
  // Clicking the one symbol row marks all 25 grid positions, not just the insertion point of the
  // multiple insert.
  EXPECT_EQ(window->_view->tools().marks.marks()->points.size(), 25u);
  dlg.close();
  EXPECT_FALSE(window->_view->tools().marks.marks()) << "closing the window clears its marks";
}

// A layer hidden on the canvas leaves its symbols out, and the summary says
// how many and why.
TEST_F(SymbolWindowTest, TheSummaryTellsWhatHiddenLayersLeftOut) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(QStringLiteral(KORVANE_TEST_DATA_DIR "/dxf/multi_insert_with_attribs.dxf")));
  // Set before the dialog is built, since its constructor already counts and no run() follows
  // here.
  window->_view->_hidden_layers = {"FLAGS"};
  SymbolCountDialog dlg(window->tool_windows().tool_host());
  EXPECT_TRUE(dlg.result().blocks.empty());
  EXPECT_EQ(dlg.summary_label()->text(),
            QStringLiteral("記号 0 個（0 種類）　行を選ぶと図面に位置を示します\n"
                           "数えていないもの: 非表示にしたレイヤー（FLAGS）の記号 25 個（図面に表示されていないため）"));
}

TEST_F(SymbolWindowTest, TheRegionChoiceIsKeptByNameUntilItsFigureIsExcluded) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(two_rooms()));
  // The order of these calls decides the names: the left room becomes 1-A and the right one 1-B.
  measure_room_at(500, 500);   // 1-A: one door
  measure_room_at(2500, 500);  // 1-B: two doors
  SymbolCountDialog dlg(window->tool_windows().tool_host());
  QStringList names;
  // The whole drawing is entry 0 and the measured figures follow in their order, which makes index
  // 2 below the room 1-B.
  for (int i = 0; i < dlg.region_combo()->count(); ++i) names << dlg.region_combo()->itemText(i);
  EXPECT_EQ(names, (QStringList{QStringLiteral("図面全体"), QStringLiteral("計測した図形 1-A の中"),
                                QStringLiteral("計測した図形 1-B の中")}));
  dlg.region_combo()->setCurrentIndex(2);
  dlg.run();
  // DOOR is the only block here, because UNIT stands in the left room.
  ASSERT_EQ(dlg.result().blocks.size(), 1u);
  EXPECT_EQ(dlg.result().blocks[0].name, "DOOR");
  EXPECT_EQ(dlg.result().blocks[0].count, 2);
  // A second count must not reset the choice to the first entry.
  dlg.run();
  EXPECT_EQ(dlg.region_combo()->currentText(), QStringLiteral("計測した図形 1-B の中")) << "kept across counts";
  EXPECT_EQ(dlg.counted_region_name(), QStringLiteral("計測した図形 1-B の中"));

  for (const EntityPtr& e : window->_view->figure_all_order()) {
    // The centres lie at x = 500 and x = 2500, so this excludes only 1-B, the region chosen at the
    // moment.
    if (e->centroid.x > 1500) e->subtract = true;
  }
  dlg.run();
  // The chosen name no longer exists, so the next count falls back to the whole drawing, in the
  // box as well as in the counted name.
  EXPECT_EQ(dlg.region_combo()->currentText(), QStringLiteral("図面全体"));
  EXPECT_EQ(dlg.counted_region_name(), QStringLiteral("図面全体"));
  // Searched by name, since the whole drawing also has UNIT among its blocks. The expected 3 is
  // one door on the left plus two on the right.
  long long doors = 0;
  for (const auto& b : dlg.result().blocks)
    if (b.name == "DOOR") doors = b.count;
  EXPECT_EQ(doors, 3);
}

TEST_F(SymbolWindowTest, NestedColumnsFollowTheLastCountAndTextRowsShowZeroThere) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(two_rooms()));
  SymbolCountDialog dlg(window->tool_windows().tool_host());
  dlg.nested_box()->setChecked(true);
  // The box only takes effect at the next run(). Until then counted_nested() keeps the state of
  // the last count, so the table on screen and the saved one agree.
  EXPECT_EQ(dlg.category_table()->columnCount(), 2) << "ticking alone counts nothing";
  TableRows saved = table_rows(dlg.result().blocks, dlg.result().texts, dlg.result().categories,
                               dlg.counted_region_name(), dlg.counted_nested());
  // Row 3 is the heading, after the title, the region and an empty row. Without nested counts the
  // symbol name is its third column.
  EXPECT_EQ(std::get<std::string>(saved[3][2]), "記号の名前") << "the saved table follows the last count";

  // Japanese and ASCII commas both separate patterns, and the blank before ZZ is dropped. That
  // makes three patterns, one of them without a match.
  dlg.pattern_edit()->setText(QStringLiteral("SW、◎, ZZ"));
  dlg.run();
  EXPECT_EQ(dlg.category_table()->columnCount(), 3);
  EXPECT_EQ(dlg.symbol_table()->columnCount(), 5);
  // Rows: UNIT 1, DOOR 3, SINK 0 (2 nested), then the three text rows.
  ASSERT_EQ(dlg.symbol_table()->rowCount(), 6);
  EXPECT_EQ(cell(dlg.symbol_table(), 0, 0), QStringLiteral("DOOR"));
  EXPECT_EQ(cell(dlg.symbol_table(), 2, 0), QStringLiteral("SINK"));
  // Column 2 counts inserts placed directly in the drawing and column 3 those inside other blocks:
  // SINK has 0 and 2.
  EXPECT_EQ(cell(dlg.symbol_table(), 2, 2), QStringLiteral("0"));
  EXPECT_EQ(cell(dlg.symbol_table(), 2, 3), QStringLiteral("2"));
  EXPECT_EQ(cell(dlg.symbol_table(), 3, 0), QStringLiteral("文字「SW」"));
  EXPECT_EQ(cell(dlg.symbol_table(), 3, 2), QStringLiteral("2"));
  EXPECT_EQ(cell(dlg.symbol_table(), 3, 3), QStringLiteral("0"));
  // ZZ occurs nowhere but keeps its row with a zero, so a pattern that found nothing stays
  // visible.
  EXPECT_EQ(cell(dlg.symbol_table(), 5, 2), QStringLiteral("0"));
  // 3 doors + 1 unit = 4 symbols of 3 kinds, the two nested sinks told apart from them, and 2 + 1
  // + 0 = 3 texts for SW, ◎ and ZZ.
  EXPECT_EQ(dlg.summary_label()->text(),
            QStringLiteral("記号 4 個（3 種類）・ブロックの中 2 個・文字 3 個　行を選ぶと図面に位置を示します"));

  saved = table_rows(dlg.result().blocks, dlg.result().texts, dlg.result().categories, dlg.counted_region_name(),
                     dlg.counted_nested());
  const TableRow& text_row = saved.back();
  ASSERT_EQ(text_row.size(), 5u);
  EXPECT_EQ(std::get<std::string>(text_row[0]), "文字「ZZ」");
  EXPECT_EQ(std::get<long long>(text_row[2]), 0);
  // On screen the nested cell of a text row reads 0, but the saved row holds no value there, so
  // the two must be checked separately.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(text_row[3])) << "the saved nested cell of a text row is empty";

  // The text category marks every text position.
  for (int r = 0; r < dlg.category_table()->rowCount(); ++r) {
    // The category is found by its caption, so the test does not depend on the order of the rows.
    if (cell(dlg.category_table(), r, 0) == QStringLiteral("文字で数えた記号")) dlg.category_table()->cellClicked(r, 0);
  }
  ASSERT_TRUE(window->_view->tools().marks.marks());
  EXPECT_EQ(window->_view->tools().marks.marks()->points.size(), 3u);
  dlg.run();
  EXPECT_FALSE(window->_view->tools().marks.marks()) << "a new count clears the marks";
}

TEST_F(SymbolWindowTest, SavingWritesTheTableAndSaysWhere) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(two_rooms()));
  SymbolCountDialog dlg(window->tool_windows().tool_host());
  const QString target = QDir(files.path()).filePath(QStringLiteral("count.csv"));
  // The answer to the file prompt must be queued before save_table() asks for it.
  prompts.file_answers.push_back(target);
  dlg.save_table();
  ASSERT_FALSE(prompts.save_dialogs.empty());
  EXPECT_TRUE(prompts.save_dialogs.back().dir.endsWith(QStringLiteral("rooms_記号の数.csv")));
  QFile f(target);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray bytes = f.readAll();
  // The file starts with the three bytes of the UTF-8 byte order mark; mid(3) below drops them
  // before the text is compared.
  ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
  const QString text = QString::fromUtf8(bytes.mid(3));
  // No run() was needed, as the count made by the constructor is what gets saved. Lines end in CR
  // LF, and an empty line separates the region from the categories.
  EXPECT_TRUE(text.startsWith(QStringLiteral("記号・個数の集計\r\n範囲,図面全体\r\n\r\n種類,個数,記号の名前\r\n")));
  // The last field is the layer with its count: all three doors lie on layer 0.
  EXPECT_TRUE(text.contains(QStringLiteral("\r\nDOOR,ドア,3,0(3)\r\n")));
  EXPECT_EQ(window->status_line().permanent_text(), QStringLiteral("💾 記号の数を保存しました: ") + target);
}

}  // namespace
}  // namespace korvane
