// The measure panel's region tools in the real window, offscreen: a click in
// detection mode measures the closed region around it, and the quick
// comparison with an older DXF reports and colours area changes.
#include "window_fixture.h"

#include "core/canvas/spatial_grid.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/region_detect_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/mode_controller.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

namespace korvane {
namespace {

using testing::dxf_line;
using testing::dxf_of;
using testing::WindowTest;

// Returns a count rather than a bool, so a region listed twice shows up as 2 instead of passing.
// The entity is read back from the UserRole data of column 0. Pass a non-null `e`: a first cell
// without an entity yields a default-constructed handle, which would compare equal to null.
int rows_showing(const QTableWidget* t, const EntityPtr& e) {
  int n = 0;
  for (int r = 0; r < t->rowCount(); ++r) {
    const QTableWidgetItem* it = t->item(r, 0);
    if (it && it->data(Qt::UserRole).value<EntityPtr>() == e) ++n;
  }
  return n;
}

// Matches the layer name exactly, skips null entries and keeps the order of `entities`. The result
// holds its own handles, so it stays usable if the view's list changes afterwards.
EntityList on_layer(const DrawingView& v, const std::string& layer) {
  EntityList out;
  for (const EntityPtr& e : v.entities)
    if (e && e->layer == layer) out.push_back(e);
  return out;
}

// A rectangle of four LINEs, lower left corner (x, y).
std::string line_rect(double x, double y, double w, double h) {
  // The edges run head to tail and end where they began, with shared corners computed by the same
  // expressions, so no rounding gap can open the loop. They remain four separate entities: the
  // closed region has to be worked out from them.
  return dxf_line(x, y, x + w, y) + dxf_line(x + w, y, x + w, y + h) + dxf_line(x + w, y + h, x, y + h) +
         dxf_line(x, y + h, x, y);
}

// A closed LWPOLYLINE rectangle on `layer`.
std::string poly_rect(double x, double y, double w, double h, const std::string& layer = "ROOM") {
  // std::to_string writes six fixed decimals, so 10.05 becomes "10.050000". Sizes finer than a
  // millionth of a unit would be lost.
  auto n = [](double v) { return std::to_string(v); };
  // Code 90 announces four vertices and must agree with the loop below. Flag 1 under code 70
  // closes the polyline, so the first corner is not repeated at the end.
  std::string s = "  0\nLWPOLYLINE\n  8\n" + layer + "\n 90\n4\n 70\n1\n";
  // The two arrays are read in pairs and go counter-clockwise from the lower left: (x, y), (x+w,
  // y), (x+w, y+h), (x, y+h).
  const double xs[] = {x, x + w, x + w, x}, ys[] = {y, y, y + h, y + h};
  for (int i = 0; i < 4; ++i) s += " 10\n" + n(xs[i]) + "\n 20\n" + n(ys[i]) + "\n";
  return s;
}

// `pos` is in widget coordinates. sendEvent delivers synchronously, so whatever the click causes
// directly can be checked as soon as this returns.
void press_and_release(QWidget* w, QPointF pos) {
  QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  // The left button is named as the cause but is absent from the held buttons, because Qt reports
  // the state after the release.
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

class RegionDetectTest : public WindowTest {
 protected:
  // Looked up on each call, since a test may replace `window`. A reference taken before such a
  // replacement would dangle.
  DrawingView& view() { return *window->_view; }
  // Loads a drawing of a 6000 × 4000 room of lines beside a 3000 × 2000 one.
  void load_rooms() {
    // A failed ASSERT here leaves this helper, not the calling test. The rooms are 2000 units
    // apart, so they share no edge and each closes on its own.
    ASSERT_TRUE(window->drawing_open()._load_dxf(
        write(QStringLiteral("rooms.dxf"), dxf_of(line_rect(0, 0, 6000, 4000) + line_rect(8000, 0, 3000, 2000)))));
  }
};

TEST_F(RegionDetectTest, AClickInARoomOfLinesMeasuresItOnceInTheCurrentGroup) {
  load_rooms();
  MainWindow& w = *window;
  DrawingView& v = view();
  v._measure_groups.push_back(MeasureGroup{1, "二階", 2});
  v._measure_cur_grp = 1;
  // Taken before the click, because the detected region joins `entities` and must receive the next
  // id, one above this maximum.
  const long long largest = [&] {
    long long m = 0;
    for (const EntityPtr& e : v.entities) m = std::max(m, e->entity_id);
    return m;
  }();

  // The button is clicked instead of calling the slot, so its connection is tested too. The mode
  // must be on before the mouse press arrives.
  w.region_detect().widgets().detect_btn->click();
  ASSERT_TRUE(v._region_detect_mode);
  // A real press and release inside the large room, through the window's filter.
  const PointF s = v._to_screen(3000, 2000);
  press_and_release(&v, QPointF(s.x, s.y));

  const EntityList found = on_layer(v, "AI_DETECT");
  ASSERT_EQ(found.size(), 1u);
  const EntityPtr region = found[0];
  EXPECT_EQ(region->entity_type, "LWPOLYLINE");
  EXPECT_EQ(region->entity_id, largest + 1);
  EXPECT_EQ(region->color, (Color{0, 200, 100}));
  EXPECT_NEAR(region->area, 6000.0 * 4000.0, 1e-6);
  EXPECT_NEAR(region->centroid.x, 3000.0, 1e-6);
  EXPECT_NEAR(region->centroid.y, 2000.0, 1e-6);
  EXPECT_TRUE(region->selected && region->is_composed && region->is_measured_region);
  EXPECT_EQ(region->measure_group, 1);
  EXPECT_TRUE(v._measure_undo_stack.empty());  // no undo step, and the release toggled nothing
  // Selection list and table are checked separately: an entity could be held once in one and twice
  // in the other.
  EXPECT_EQ(std::count(w.measure_table().selection().begin(), w.measure_table().selection().end(), region), 1);
  EXPECT_EQ(rows_showing(w.measure_table().widgets()._table, region), 1);
  EXPECT_TRUE(status().startsWith(QStringLiteral("AI検出完了: 24.0000 m² (")));
  // The canvas's grid knows it, so later clicks and paints find it.
  ASSERT_TRUE(v._spatial_grid);
  // The box reaches 100 units to each side of the region's centre (3000, 2000). The query may
  // return other entities as well, hence the search for this one.
  const EntityList near = v._spatial_grid->query(2900, 1900, 3100, 2100);
  EXPECT_NE(std::find(near.begin(), near.end(), region), near.end());

  // Every later selection refresh lists it once.
  w.measure_table()._on_selection(w.measure_table().canvas_selection());
  EXPECT_EQ(rows_showing(w.measure_table().widgets()._table, region), 1);
  EXPECT_EQ(std::count(w.measure_table().selection().begin(), w.measure_table().selection().end(), region), 1);
  w.modes()._switch_mode(AppMode::EDIT);
  w.modes()._switch_mode(AppMode::MEASURE);
  EXPECT_EQ(rows_showing(w.measure_table().widgets()._table, region), 1);
}

// The area a table row shows for `e`, or empty when no row does.
QString table_area(const QTableWidget* t, const EntityPtr& e) {
  // Gives the text of column 3 from the first matching row. A matching row must have an item in
  // that column, as it is dereferenced unchecked.
  for (int r = 0; r < t->rowCount(); ++r) {
    const QTableWidgetItem* it = t->item(r, 0);
    if (it && it->data(Qt::UserRole).value<EntityPtr>() == e) return t->item(r, 3)->text();
  }
  return {};
}

TEST_F(RegionDetectTest, TheStatusGivesTheRealAreaTheTableShows) {
  // A 60 × 40 room drawn in paper units: 2,400 units², 24 m² in a 1/100
  // zone (factor 100), 0.0024 m² where the drawing has no zones.
  struct Case {
    const char* name;
    bool zone;
    QString status_start, table;
  };
  const Case cases[] = {
      {"1/100 zone", true, QStringLiteral("AI検出完了: 24.0000 m² ("), QStringLiteral("24.00")},
      {"no zones", false, QStringLiteral("AI検出完了: 0.0024 m² ("), QStringLiteral("0.00")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window per case keeps the regions and zones of the previous case out. `w` and `v` are
    // therefore bound inside the loop, after the replacement.
    window = std::make_unique<MainWindow>();
    MainWindow& w = *window;
    const std::string plan = dxf_of(line_rect(0, 0, 60, 40) + line_rect(80, 0, 30, 20));
    ASSERT_TRUE(w.drawing_open()._load_dxf(write(QStringLiteral("paper.dxf"), plan)));
    DrawingView& v = view();
    if (c.zone) {
      // Set before detection, because the status text is written during the click. The factor
      // applies to lengths, so areas grow by its square: 2,400 × 100² = 24,000,000, shown as 24
      // m².
      v._scale_zones = {ScaleZone{{-10, -10, 200, 100}, 100.0, {255, 255, 0}, std::nullopt}};
      v._base_scale = 1.0;
    }
    w.region_detect()._toggle_region_detect(true);
    w.region_detect()._handle_region_detect_click(30, 20);
    const EntityList found = on_layer(v, "AI_DETECT");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NEAR(found[0]->area, 2400.0, 1e-9);  // the figure keeps drawing units²
    // The table rounds to two decimals where the status has four, so 0.0024 m² reads "0.00" here.
    EXPECT_EQ(table_area(w.measure_table().widgets()._table, found[0]), c.table);
    EXPECT_TRUE(status().startsWith(c.status_start)) << status().toStdString();
  }
}

TEST_F(RegionDetectTest, ADetectedRegionReplacesTheSelectedComposedRoomInTheList) {
  load_rooms();
  MainWindow& w = *window;
  DrawingView& v = view();
  // The composed room of the small rectangle is selected already.
  EntityPtr composed;
  // The file holds nothing but lines, so the composed figure comes from loading. The small room
  // has 3000 × 2000 = 6,000,000 units² and the large one 24,000,000, so the area alone tells them
  // apart.
  for (const EntityPtr& e : v.entities)
    if (e->is_composed && std::abs(e->area - 6'000'000.0) < 1.0) composed = e;
  ASSERT_TRUE(composed);
  // Setting the flag does not tell the panel. The refresh below puts the row in the table, and
  // without that row the later check for 0 rows would prove nothing.
  composed->selected = true;
  w.measure_table()._on_selection(w.measure_table().canvas_selection());
  ASSERT_EQ(rows_showing(w.measure_table().widgets()._table, composed), 1);

  w.region_detect()._toggle_region_detect(true);
  // Drawing coordinates, not screen ones: the middle of the small room, which spans 8000 to 11000
  // in x and 0 to 2000 in y.
  w.region_detect()._handle_region_detect_click(9500, 1000);
  const EntityList found = on_layer(v, "AI_DETECT");
  ASSERT_EQ(found.size(), 1u);
  // The same room counts once: the clean-up keeps the measured region.
  EXPECT_FALSE(composed->selected);
  EXPECT_EQ(rows_showing(w.measure_table().widgets()._table, composed), 0);
  EXPECT_EQ(rows_showing(w.measure_table().widgets()._table, found[0]), 1);
  EXPECT_EQ(w.measure_table().selection(), EntityList{found[0]});
}

TEST_F(RegionDetectTest, OutsideEveryRoomNothingIsAdded) {
  load_rooms();
  const std::size_t before = view().entities.size();
  window->region_detect()._toggle_region_detect(true);
  window->region_detect()._handle_region_detect_click(50000, 50000);
  EXPECT_EQ(view().entities.size(), before);
  EXPECT_EQ(status(), QStringLiteral("AI検出: 閉じた領域が見つかりませんでした"));
  EXPECT_TRUE(window->measure_table().selection().empty());
}

TEST_F(RegionDetectTest, TheToggleSetsTextStatusAndCursorAndAModeSwitchEndsIt) {
  MainWindow& w = *window;
  DrawingView& v = view();
  QPushButton* b = w.region_detect().widgets().detect_btn;
  ASSERT_TRUE(b && b->isCheckable());
  EXPECT_EQ(b->text(), QStringLiteral("部屋検出"));
  b->click();
  EXPECT_TRUE(v._region_detect_mode);
  EXPECT_EQ(b->text(), QStringLiteral("AI検出 ON"));
  EXPECT_EQ(status(), QStringLiteral("AI検出モード: 閉じた領域内をクリックしてください"));
  EXPECT_EQ(v.cursor().shape(), Qt::CrossCursor);
  b->click();
  EXPECT_FALSE(v._region_detect_mode);
  // Switching off by the button leaves a different caption from the initial one, while a mode
  // switch brings the initial one back. Both ways out are therefore checked.
  EXPECT_EQ(b->text(), QStringLiteral("AI検出"));
  EXPECT_EQ(status(), QString());
  EXPECT_EQ(v.cursor().shape(), Qt::ArrowCursor);

  b->click();
  ASSERT_TRUE(v._region_detect_mode);
  w.modes()._switch_mode(AppMode::MANUAL);
  EXPECT_FALSE(b->isChecked());
  EXPECT_EQ(b->text(), QStringLiteral("部屋検出"));
  EXPECT_FALSE(v._region_detect_mode);
}

class CompareTest : public WindowTest {
 protected:
  DrawingView& view() { return *window->_view; }
  // Opens `now` as the drawing and compares it with `old` through the button.
  void compare(const std::string& now, const std::string& old) {
    ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("now.dxf"), dxf_of(now))));
    // Cleared after loading, so that the tests count the messages of the comparison alone.
    prompts.shown.clear();
    // Queued before the click, because the comparison asks for its file while the click is being
    // handled.
    prompts.file_answers.push_back(write(QStringLiteral("old.dxf"), dxf_of(old)));
    window->region_detect().widgets().diff_btn->click();
  }
  // Finds a figure by its centre, within one unit on each axis, and ignores entities without area.
  // Returns the first match or null, so expected centres must follow the current drawing, not the
  // old one.
  EntityPtr figure_at(double x, double y) {
    for (const EntityPtr& e : view().entities)
      if (e->area > 0 && std::abs(e->centroid.x - x) < 1 && std::abs(e->centroid.y - y) < 1) return e;
    return nullptr;
  }
};

// Together with the next test this brackets the tolerance: 0.005 m² counts as unchanged, 0.02 m²
// is reported.
TEST_F(CompareTest, AGrowthWithinTheToleranceIsNoDifference) {
  // 1000 × 1005 against 1000 × 1000: +0.005 m².
  compare(poly_rect(0, 0, 1000, 1005), poly_rect(0, 0, 1000, 1000));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("差分検出"));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("面積の変更はありません。"));
  const EntityPtr room = figure_at(500, 502.5);
  ASSERT_TRUE(room);
  EXPECT_NE(room->color, (Color{255, 165, 0}));
}

// The grown room is on A-ROOM now and on ROOM in the old file, and its centre moves from y 500 to
// 510. It must still pair up as one change, labelled with the current layer. The unchanged 2000 ×
// 2000 room is neither counted nor coloured.
TEST_F(CompareTest, AGrowthOfTwoHundredthsIsAChangeColouredOrange) {
  compare(poly_rect(0, 0, 1000, 1020, "A-ROOM") + poly_rect(5000, 0, 2000, 2000),
          poly_rect(0, 0, 1000, 1000) + poly_rect(5000, 0, 2000, 2000));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("差分検出結果"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("変更: 1件\n追加: 0件\n削除: 0件\n\n面積差分合計: +0.0200 m2\n  変更 [A-ROOM]: +0.0200 m2"));
  EXPECT_EQ(figure_at(500, 510)->color, (Color{255, 165, 0}));
  EXPECT_NE(figure_at(6000, 1000)->color, (Color{255, 165, 0}));
  EXPECT_EQ(status(), QStringLiteral("差分検出完了: 1件の変更"));
}

// The centre moves from x 1500 to 3500, too far to pair although the sizes agree. +6 and −6 m²
// cancel in the total, yet the status counts both entries. The new room is the one to colour, as
// the removed one is not in the open drawing.
TEST_F(CompareTest, ALoneRoomMovedTwoThousandIsOneAdditionAndOneRemoval) {
  compare(poly_rect(2000, 0, 3000, 2000, "NEW"), poly_rect(0, 0, 3000, 2000, "OLD"));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("変更: 0件\n追加: 1件\n削除: 1件\n\n面積差分合計: +0.0000 m2\n"
                                                  "  追加 [NEW]: +6.0000 m2\n  削除 [OLD]: -6.0000 m2"));
  EXPECT_EQ(figure_at(3500, 1000)->color, (Color{0, 200, 0}));
  EXPECT_EQ(status(), QStringLiteral("差分検出完了: 2件の変更"));
}

TEST_F(CompareTest, OnADrawingAtOneHundredthEveryAreaIsRealSize) {
  // Paper units in a 1/100 zone (factor 100): one unit² is 0.01 m². The old
  // file's figures are taken through the same zone where they lie.
  auto compare_in_zone = [&](const std::string& now, const std::string& old) {
    window = std::make_unique<MainWindow>();
    ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("now.dxf"), dxf_of(now))));
    // The zone has to be in place before the button is clicked, since the areas are converted
    // during the comparison.
    view()._scale_zones = {ScaleZone{{-100, -100, 400, 300}, 100.0, {255, 255, 0}, std::nullopt}};
    view()._base_scale = 1.0;
    prompts.shown.clear();
    prompts.file_answers.push_back(write(QStringLiteral("old.dxf"), dxf_of(old)));
    window->region_detect().widgets().diff_btn->click();
    ASSERT_EQ(prompts.shown.size(), 1u);
  };
  // +0.5 units² = +0.005 m²: no difference.
  compare_in_zone(poly_rect(0, 0, 10, 10.05), poly_rect(0, 0, 10, 10));
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("面積の変更はありません。"));

  // +2 units² = +0.02 m², and a 30 × 20 room gone: −6 m².
  compare_in_zone(poly_rect(0, 0, 10, 10.2, "A-ROOM") + poly_rect(50, 0, 20, 20),
                  poly_rect(0, 0, 10, 10) + poly_rect(50, 0, 20, 20) + poly_rect(200, 0, 30, 20, "OLD"));
  // 10 × 0.2 = 2 units² gives +0.02 m² and 30 × 20 = 600 units² gives −6 m², together −5.98 m².
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("変更: 1件\n追加: 0件\n削除: 1件\n\n面積差分合計: -5.9800 m2\n"
                                                  "  変更 [A-ROOM]: +0.0200 m2\n  削除 [OLD]: -6.0000 m2"));
  EXPECT_EQ(figure_at(5, 5.1)->color, (Color{255, 165, 0}));
  EXPECT_NE(figure_at(60, 10)->color, (Color{255, 165, 0}));
  EXPECT_EQ(status(), QStringLiteral("差分検出完了: 2件の変更"));
}

TEST_F(CompareTest, AnUnreadableOldFileAndACancelledDialog) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("now.dxf"), dxf_of(poly_rect(0, 0, 1000, 1000)))));
  prompts.shown.clear();
  prompts.file_answers.push_back(write(QStringLiteral("old.dxf"), "this is no drawing\n"));
  window->region_detect()._compare_dxf_files();
  EXPECT_TRUE(status().startsWith(QStringLiteral("差分検出エラー: "))) << status().toStdString();
  EXPECT_TRUE(prompts.shown.empty());
  // No override cursor may remain after the failure, or the whole application would keep showing
  // it.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // A marker text: if it survives, the cancelled comparison wrote no status at all, not even an
  // empty one.
  window->window_status(QStringLiteral("before"));
  window->region_detect()._compare_dxf_files();  // no file chosen
  EXPECT_EQ(status(), QStringLiteral("before"));
  EXPECT_TRUE(prompts.shown.empty());
}

}  // namespace
}  // namespace korvane
