// Survey coordinate import in the real window, offscreen: the file, the
// parcel list, the confirmation with its swap box, the placement in the
// middle of the view, the group "敷地（測量）" and undo, and the manual
// table's areas against the coordinate areas.
#include "ui/panels/manual_panel.h"
#include "window_fixture.h"

#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/survey/survey_coordinates.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/survey_import_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <cmath>

namespace korvane {
namespace {

using testing::WindowTest;

// One lot of a test file. The points run around the boundary in metres, X to the north and Y to
// the east, and the tests also take their expected positions and areas from these same values.
struct Parcel {
  std::string name;
  std::vector<SurveyCoord> pts;
};

// A SIMA file: every point an A01 record, every parcel a D00 … D99 block.
// `missing` extra B01 lines per parcel name points the file does not have.
std::string sima(const std::vector<Parcel>& parcels, int missing = 0) {
  // Points and parcels are gathered in two strings and joined at the end, so each A01 record
  // stands before the first D00 block that refers to it.
  std::string coords = "G00,01,test\n", blocks;
  int n = 0;
  for (std::size_t k = 0; k < parcels.size(); ++k) {
    blocks += "D00," + std::to_string(k + 1) + "," + parcels[k].name + ",1\n";
    for (const SurveyCoord& p : parcels[k].pts) {
      // The counter runs on across parcels, which keeps point numbers unique in the file: two
      // squares use 1 to 4 and 5 to 8.
      ++n;
      coords += "A01," + std::to_string(n) + ",P" + std::to_string(n) + "," + format_repr(p.X) + "," +
                format_repr(p.Y) + ",0\n";
      blocks += "B01," + std::to_string(n) + ",P" + std::to_string(n) + "\n";
    }
    // Only the first parcel gets the extra lines. With missing = 2 they name points 9990 and 9991,
    // which have no A01 record in files as small as these.
    if (k == 0)
      for (int m = 0; m < missing; ++m) blocks += "B01,999" + std::to_string(m) + ",NONE\n";
    blocks += "D99\n";
  }
  return coords + blocks;
}

// The corners follow the boundary, so the outline does not cross itself and the area is side times
// side. square(100, 200, 10) gives (100,200), (110,200), (110,210), (100,210).
std::vector<SurveyCoord> square(double X, double Y, double side) {
  return {{X, Y}, {X + side, Y}, {X + side, Y + side}, {X, Y + side}};
}

// Dialogs are answered from queues in prompts, so a test pushes its answers before it starts the
// import and checks afterwards what was recorded.
class SurveyImportTest : public WindowTest {
 protected:
  // Looked up through window on each call, because a test may put a new MainWindow in its place.
  DrawingView& view() { return *window->_view; }
  // The middle of the widget in drawing units under the current view. Some tests ask for it after
  // the import, so they also rely on the import leaving the view where it was.
  PointF centre() { return view()._to_dxf(view().width() / 2.0, view().height() / 2.0); }

  // Texts and icon are copied while the box is open, so they can be checked after the dialog has
  // gone.
  struct Confirmation {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString check_text, ok_text, cancel_text;
  };
  // Grows by one for each message box answered, over all imports of a test: the second import is
  // at index 1.
  std::vector<Confirmation> confirmations;

  // The next confirmation: read it, tick the swap box when asked, then
  // press "取り込む" (or close it when `accept` is false).
  void answer_confirmation(bool accept = true, bool swap = false) {
    // The lambda runs later, when the dialog opens, so accept and swap are captured by value.
    prompts.dialog_answers.push_back([this, accept, swap](QDialog& d) {
      auto* box = qobject_cast<QMessageBox*>(&d);
      // Another kind of dialog is rejected and leaves no record, so the tests' checks on the
      // number of confirmations fail.
      if (!box) return int(QDialog::Rejected);
      confirmations.push_back({box->windowTitle(), box->text(), box->icon(),
                               box->checkBox() ? box->checkBox()->text() : QString(),
                               box->button(QMessageBox::Ok)->text(), box->button(QMessageBox::Cancel)->text()});
      if (box->checkBox()) {
        // The box has to start unticked each time, also in an import that follows a swapped one.
        EXPECT_FALSE(box->checkBox()->isChecked());
        box->checkBox()->setChecked(swap);
      }
      if (!accept) return int(QDialog::Rejected);
      // A real click makes the message box itself record Ok as the clicked button, which the
      // returned code alone would not do.
      box->button(QMessageBox::Ok)->click();
      return int(QDialog::Accepted);
    });
  }
  // Imports the file through the manual panel's button.
  void import(const QString& name, const std::string& bytes, bool swap = false) {
    // Both answers have to be queued before the click, which opens the dialogs. For a file with
    // several parcels the caller must push a choice answer as well.
    prompts.file_answers.push_back(write(name, bytes));
    answer_confirmation(true, swap);
    window->manual().widgets()._btn_manual_survey->click();
  }
  // Finds the row by the identity of the shape kept in column 0, so the order of rows does not
  // matter. The text comes from column 2 and is empty when no row holds the shape.
  QString table_area(const std::shared_ptr<ManualShape>& s) {
    QTableWidget* t = window->manual().widgets()._manual_table;
    for (int r = 0; r < t->rowCount(); ++r) {
      const QTableWidgetItem* it = t->item(r, 0);
      if (it && it->data(Qt::UserRole).value<std::shared_ptr<ManualShape>>() == s) return t->item(r, 2)->text();
    }
    return {};
  }
  // Counts by name, adding 0 or 1 per group, so a group made twice shows as 2.
  int survey_groups() {
    int n = 0;
    for (const ManualGroup& g : view()._manual_groups) n += g.name == "敷地（測量）";
    return n;
  }
};

TEST_F(SurveyImportTest, ATenMetreSquareIsOneHundredSquareMetresWithAndWithoutAZone) {
  const std::string csv = "点名,X,Y\nK1,0,0\nK2,10,0\nK3,10,10\nK4,0,10\n";
  for (const bool zoned : {false, true}) {
    SCOPED_TRACE(zoned ? "zone factor 2 at the view centre" : "no zones");
    // A new window keeps the first pass's shapes and groups out of the second. The confirmations
    // belong to the fixture and need their own clearing.
    window = std::make_unique<MainWindow>();
    confirmations.clear();
    DrawingView& v = view();
    const PointF c = centre();
    if (zoned) {
      // Zone scale 100 over base scale 50 gives factor 2, in a square of 200000 units around the
      // view centre, far larger than the lot.
      v._base_scale = 50.0;
      v._scale_zones = {ScaleZone{RectF{c.x - 100000, c.y - 100000, 200000, 200000}, 100.0, {}}};
    }
    window->manual().widgets()._manual_unit_combo->setCurrentIndex(1);  // m2
    import(QStringLiteral("site.csv"), csv);

    ASSERT_EQ(confirmations.size(), 1u);
    EXPECT_EQ(confirmations[0].title, QStringLiteral("測量座標を取り込む"));
    EXPECT_EQ(confirmations[0].icon, QMessageBox::Question);
    EXPECT_EQ(confirmations[0].text,
              QStringLiteral("次の図形を手動計測のグループ「敷地（測量）」に足します。\n\n・敷地: 4 点・100.0000 m²\n\n"
                             "合計 100.0000 m²（座標から計算）\n\n図形は今の画面の真ん中に置きます（図面の線とは位置を合わせません）。"));
    EXPECT_EQ(confirmations[0].check_text,
              QStringLiteral("X と Y を入れ替えて読む（ファイルが CAD の x, y の順で書かれているとき）"));
    EXPECT_EQ(confirmations[0].ok_text, QStringLiteral("取り込む"));
    EXPECT_EQ(confirmations[0].cancel_text, QStringLiteral("やめる"));
    EXPECT_TRUE(prompts.choices.empty());  // one parcel: no list

    ASSERT_EQ(v._manual_shapes.size(), 1u);
    const auto& s = v._manual_shapes[0];
    EXPECT_TRUE(s->closed);
    double x0 = 1e300, x1 = -1e300;
    for (const PointF& p : s->vertices) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    // Ten metres are 10000 units without a zone. Factor 2 halves the drawn width to 5000, yet the
    // table below must still read 100 m2.
    EXPECT_NEAR(x1 - x0, zoned ? 5000.0 : 10000.0, 1e-6);
    const PointF m = mean_point(s->vertices);
    EXPECT_NEAR(m.x, c.x, 1e-6);
    EXPECT_NEAR(m.y, c.y, 1e-6);
    // group_id is used as a position in _manual_groups, not compared with the id member of the
    // group.
    EXPECT_EQ(v._manual_groups[static_cast<std::size_t>(s->group_id)].name, "敷地（測量）");
    EXPECT_EQ(table_area(s), QStringLiteral("100.00 m2"));
    EXPECT_EQ(window->manual().widgets()._manual_grp_combo->currentText(), QStringLiteral("敷地（測量）"));
    EXPECT_EQ(v._manual_cur_grp, s->group_id);
    EXPECT_EQ(status(), QStringLiteral("📍 測量座標から 1 個の図形を足しました（グループ「敷地（測量）」・戻る/Ctrl+Z で取消し）"));
    EXPECT_EQ(v.app_mode, AppMode::MEASURE);  // the mode stays
  }
}

TEST_F(SurveyImportTest, ThreeSimaParcelsKeepTheirSpacingAroundTheViewCentre) {
  // Sides of 10, 20 and 5 m give areas of 100, 400 and 25 m², so a mixed-up parcel shows at once
  // and the total is 525.
  const std::vector<Parcel> parcels = {{"北", square(100, 200, 10)}, {"南", square(60, 210, 20)}, {"東", square(90, 260, 5)}};
  prompts.choice_answers.push_back(0);  // すべて
  import(QStringLiteral("site.sim"), sima(parcels));

  ASSERT_EQ(prompts.choices.size(), 1u);
  EXPECT_EQ(prompts.choices[0].title, QStringLiteral("測量座標"));
  EXPECT_EQ(prompts.choices[0].label, QStringLiteral("取り込む画地:"));
  EXPECT_EQ(prompts.choices[0].items,
            (QStringList{QStringLiteral("すべて（3 画地）"), QStringLiteral("北（4 点・100.00 m²）"),
                         QStringLiteral("南（4 点・400.00 m²）"), QStringLiteral("東（4 点・25.00 m²）")}));
  EXPECT_EQ(prompts.choices[0].current, 0);
  EXPECT_FALSE(prompts.choices[0].editable);
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_TRUE(confirmations[0].text.contains(
      QStringLiteral("\n\n・北: 4 点・100.0000 m²\n・南: 4 点・400.0000 m²\n・東: 4 点・25.0000 m²\n\n合計 525.0000 m²（座標から計算）")));

  // Drawing x from Y (east), y from X (north), one metre 1000 units, the
  // mean of all twelve points on the view centre.
  const PointF c = centre();
  // The means are X = 1070 / 12 = 89.1667 and Y = 2750 / 12 = 229.1667. The first corner (100,
  // 200) therefore lies 29166.7 units left of the centre in x and 10833.3 above it in value in y.
  double aX = 0, aY = 0;
  for (const Parcel& p : parcels)
    for (const SurveyCoord& q : p.pts) aX += q.X / 12.0, aY += q.Y / 12.0;
  const auto& shapes = view()._manual_shapes;
  ASSERT_EQ(shapes.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    ASSERT_EQ(shapes[k]->vertices.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(shapes[k]->vertices[i].x, (parcels[k].pts[i].Y - aY) * 1000.0 + c.x, 1e-6);
      EXPECT_NEAR(shapes[k]->vertices[i].y, (parcels[k].pts[i].X - aX) * 1000.0 + c.y, 1e-6);
    }
  }
  EXPECT_EQ(status(), QStringLiteral("📍 測量座標から 3 個の図形を足しました（グループ「敷地（測量）」・戻る/Ctrl+Z で取消し）"));

  // One parcel of the list alone.
  prompts.choice_answers.push_back(2);
  import(QStringLiteral("again.sim"), sima(parcels));
  ASSERT_EQ(view()._manual_shapes.size(), 4u);
  // Shape areas are in square drawing units: one square metre is 1000 × 1000 = 1e6 of them while
  // no zone applies.
  EXPECT_NEAR(view()._manual_shapes[3]->area, 400.0 * 1e6, 1e-3);
  EXPECT_TRUE(confirmations[1].text.contains(QStringLiteral("\n\n・南: 4 点・400.0000 m²\n\n合計 400.0000 m²")));
}

TEST_F(SurveyImportTest, FourteenParcelsListTwelveAndTheRestAndACancelAddsNothing) {
  std::vector<Parcel> parcels;
  // Starts 30 m apart with sides of 10 m leave the lots separate. Fourteen of 100 m² make 1,400.
  for (int k = 0; k < 14; ++k) parcels.push_back({"画" + std::to_string(k + 1), square(k * 30.0, 0, 10)});
  prompts.file_answers.push_back(write(QStringLiteral("many.sim"), sima(parcels)));
  prompts.choice_answers.push_back(0);
  answer_confirmation(false);
  window->survey()._import_survey_coords();
  ASSERT_EQ(confirmations.size(), 1u);
  const QString& text = confirmations[0].text;
  EXPECT_EQ(text.count(QStringLiteral("\n・")), 12);
  // The total covers all fourteen parcels, not just the twelve listed; the rest line counts 14 −
  // 12 = 2.
  EXPECT_TRUE(text.contains(QStringLiteral("\n・画12: 4 点・100.0000 m²\n…ほか 2 画地\n\n合計 1,400.0000 m²（座標から計算）")));
  EXPECT_FALSE(text.contains(QStringLiteral("画13")));
  EXPECT_TRUE(view()._manual_shapes.empty());
  EXPECT_EQ(survey_groups(), 0);
  // A refused import must not leave an undo step either, or the next undo would appear to do
  // nothing.
  EXPECT_EQ(view().manual_undo_count(), 0);

  // A cancelled list and a cancelled file dialog stop as quietly.
  prompts.file_answers.push_back(write(QStringLiteral("many2.sim"), sima(parcels)));
  prompts.choice_answers.push_back(std::nullopt);
  window->survey()._import_survey_coords();
  // No file answer is left in the queue for this call, which stands for the cancelled file dialog.
  window->survey()._import_survey_coords();
  EXPECT_EQ(confirmations.size(), 1u);
  EXPECT_TRUE(view()._manual_shapes.empty());
}

TEST_F(SurveyImportTest, TheGroupIsMadeOnceAndUndoTakesEachImportBack) {
  MainWindow& w = *window;
  DrawingView& v = view();
  const std::size_t groups_before = v._manual_groups.size();
  const int combo_before = w.manual().widgets()._manual_grp_combo->count();
  import(QStringLiteral("a.csv"), "0,0\n10,0\n10,10\n0,10\n");
  ASSERT_EQ(v._manual_shapes.size(), 1u);
  EXPECT_EQ(v._manual_groups.size(), groups_before + 1);
  EXPECT_EQ(v._manual_groups.back().id, 2);  // the counter after adding 1
  EXPECT_EQ(w.manual().widgets()._manual_grp_combo->count(), combo_before + 1);
  const int target = v._manual_shapes[0]->group_id;

  // A second import joins the same group.
  w.manual().widgets()._manual_grp_combo->setCurrentIndex(0);
  import(QStringLiteral("b.csv"), "0,0\n20,0\n20,20\n0,20\n");
  ASSERT_EQ(v._manual_shapes.size(), 2u);
  EXPECT_EQ(survey_groups(), 1);
  EXPECT_EQ(v._manual_shapes[1]->group_id, target);
  // The combo was set to entry 0 before the second import, so the import itself must have selected
  // the group again.
  EXPECT_EQ(w.manual().widgets()._manual_grp_combo->currentIndex(), target);

  // One undo removes the second set only; the next one the first set and the group.
  w.manual()._do_manual_undo();
  ASSERT_EQ(v._manual_shapes.size(), 1u);
  // The area tells which set was undone: the first square has 100 m², the second would have 400.
  EXPECT_NEAR(v._manual_shapes[0]->area, 100.0 * 1e6, 1e-3);
  EXPECT_EQ(survey_groups(), 1);
  w.manual()._do_manual_undo();
  EXPECT_TRUE(v._manual_shapes.empty());
  EXPECT_EQ(survey_groups(), 0);
  EXPECT_EQ(v._manual_groups.size(), groups_before);
  EXPECT_EQ(w.manual().widgets()._manual_grp_combo->count(), combo_before);
}

TEST_F(SurveyImportTest, TheSwapBoxMirrorsTheShapeAboutTheDiagonal) {
  // An L-shaped lot, nothing symmetric about it.
  const std::string csv = "0,0\n30,0\n30,10\n12,10\n12,25\n0,25\n";
  import(QStringLiteral("l.csv"), csv);
  import(QStringLiteral("l2.csv"), csv, true);
  const auto& shapes = view()._manual_shapes;
  ASSERT_EQ(shapes.size(), 2u);
  const PointF c = centre();
  ASSERT_EQ(shapes[0]->vertices.size(), 6u);
  ASSERT_EQ(shapes[1]->vertices.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const PointF a = shapes[0]->vertices[i], b = shapes[1]->vertices[i];
    // Both lots are placed with their vertex mean on the same centre, so an offset (dx, dy) must
    // become (dy, dx). The file's means are X = 14 and Y = 11.667: its first point lies at
    // (−11666.7, −14000) unswapped and at (−14000, −11666.7) swapped.
    EXPECT_NEAR(b.x - c.x, a.y - c.y, 1e-6);
    EXPECT_NEAR(b.y - c.y, a.x - c.x, 1e-6);
  }
  // Swapped, drawing x is the file's X column: the lot is 30 m wide.
  double x0 = 1e300, x1 = -1e300;
  for (const PointF& p : shapes[1]->vertices) x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
  // X runs from 0 to 30 in the file. Unswapped, the width would come from Y and be 25000.
  EXPECT_NEAR(x1 - x0, 30000.0, 1e-6);
  // Mirroring reverses the direction in which the points run, and the area must not change with
  // it.
  EXPECT_NEAR(shapes[0]->area, shapes[1]->area, 1e-3);
}

TEST_F(SurveyImportTest, SkippedPointsWarnAndUnreadableFilesSayWhy) {
  // Entry 1 is the first parcel, the one that sima() gives the two unknown points.
  prompts.choice_answers.push_back(1);
  import(QStringLiteral("gap.sim"), sima({{"欠け", square(0, 0, 10)}, {"全部", square(50, 0, 10)}}, 2));
  ASSERT_EQ(prompts.choices.size(), 1u);
  EXPECT_EQ(prompts.choices[0].items[1], QStringLiteral("欠け（4 点・100.00 m²） ⚠ 座標の無い点 2"));
  ASSERT_EQ(confirmations.size(), 1u);
  EXPECT_EQ(confirmations[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(confirmations[0].text.endsWith(
      QStringLiteral("\n\n合計 100.0000 m²（座標から計算）\n\n⚠ 座標の見つからない点を飛ばした画地があります（面積が小さく出ます）:\n"
                     "・欠け: 2 点\nファイルの点の番号・名前（A01 と B01）を確かめてください。\n\n"
                     "図形は今の画面の真ん中に置きます（図面の線とは位置を合わせません）。")));
  // Skipped points only warn: once confirmed, the parcel is added with the four points that were
  // found.
  EXPECT_EQ(view()._manual_shapes.size(), 1u);

  prompts.shown.clear();
  prompts.file_answers.push_back(files.path());  // a folder cannot be read
  window->survey()._import_survey_coords();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Warning);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("測量座標"));
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("ファイルを読めませんでした。\n")));
  // The text must be longer than its fixed heading, so that a reason follows it.
  EXPECT_GT(prompts.shown[0].text.size(), QStringLiteral("ファイルを読めませんでした。\n").size());

  prompts.shown.clear();
  // After the heading line only two points remain, one short of the three an area needs.
  prompts.file_answers.push_back(write(QStringLiteral("two.csv"), "X,Y\n0,0\n10,0\n"));
  window->survey()._import_survey_coords();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("座標の点が 3 つ以上見つかりませんでした。\nSIMA（A01 の座標・D00〜D99 の画地）か、CSV（点名,X,Y など）を選んでください。"));
  EXPECT_EQ(view()._manual_shapes.size(), 1u);
  EXPECT_EQ(confirmations.size(), 1u);
}

TEST_F(SurveyImportTest, TableAreasAreTheCoordinateAreasListRounded) {
  // Irregular lots whose coordinate areas carry many decimals, one of them
  // large enough for thousands separators.
  const std::vector<Parcel> parcels = {
      {"甲", {{0.0, 0.0}, {12.345, 0.5}, {11.9, 9.87}, {0.33, 8.765}}},
      {"乙", {{100.0, 0.0}, {103.21, 4.5}, {98.765, 7.089}}},
      {"丙", {{-200.0, 40.0}, {-80.5, 44.25}, {-79.75, 140.125}, {-190.0, 139.0}, {-205.5, 90.0}}},
  };
  DrawingView& v = view();
  const PointF c = centre();
  // One zone of factor 2 under every lot: the placement reads it at the
  // view centre, the table at each shape's vertex mean.
  v._base_scale = 50.0;
  // At factor 2 the drawn lengths are halved and the drawn areas quartered, so the table has to
  // multiply by 4 to get back to the coordinate area.
  v._scale_zones = {ScaleZone{RectF{c.x - 1e7, c.y - 1e7, 2e7, 2e7}, 100.0, {}}};
  prompts.choice_answers.push_back(0);
  import(QStringLiteral("lots.sim"), sima(parcels));
  ASSERT_EQ(v._manual_shapes.size(), 3u);
  window->manual().widgets()._manual_unit_combo->setCurrentIndex(1);
  // The modes can differ in the last digit: 乙 has 14.156595 m², which is 14.15 when cut to two
  // decimals and 14.16 when rounded up or to the nearest.
  for (const char* mode : {"truncate", "ceil", "round"}) {
    SCOPED_TRACE(mode);
    window->output().widgets().rounding_mode_combo->setCurrentIndex(window->output().widgets().rounding_mode_combo->findData(QString::fromLatin1(mode)));
    // Called by hand after the mode change, so the table is filled under the new mode before it is
    // read.
    window->manual()._on_manual_changed(v._manual_shapes);
    for (std::size_t k = 0; k < parcels.size(); ++k) {
      // The expected area comes from the parcel's own coordinates, not from the placed shape, so
      // an error in placing or in the zone factor cannot cancel itself out.
      const double m2 = polygon_area_m2(parcels[k].pts);
      const QString expected =
          QString::fromStdString(format_fixed(_truncate_area(m2, AREA_LIST_DP, mode), 2, FixedStyle{true, false})) +
          QStringLiteral(" m2");
      EXPECT_EQ(table_area(v._manual_shapes[k]), expected) << parcels[k].name;
    }
  }
}

}  // namespace
}  // namespace korvane
