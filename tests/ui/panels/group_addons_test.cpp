// The add-on setters in the real window, offscreen: slope input and its
// texts, thickness priority and the override keys, repetition, dormancy,
// the area agreement of the add-on totals and the drawn icons.
#include "core/figures/group_repeat.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/combined_total.h"
#include "core/tools/override_keys.h"
#include "core/tools/slope.h"
#include "core/tools/volume.h"
#include "io/project/project_serializer.h"
#include "support/area_agreement_fixture.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/combined_panel.h"
#include "ui/panels/group_addons.h"
#include "ui/panels/group_icons.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/window_fixture.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <functional>
#include <numbers>

namespace korvane {
namespace {

using testing::WindowTest;

// Builds a closed rectangle standing on y = 0 with its left edge at x. compute_area runs last
// because it needs the vertices. Lengths are in mm, so 2000 × 1000 gives 2 m².
std::shared_ptr<ManualShape> rect_shape(long long id, double x, double w, double h, int group = 0) {
  auto s = std::make_shared<ManualShape>(id);
  s->vertices = {{x, 0}, {x + w, 0}, {x + w, h}, {x, h}};
  s->closed = true;
  s->group_id = group;
  s->compute_area();
  return s;
}

// Builds a rectangle around its centre. Area and centroid are written by hand, not computed, so
// they must match the points: centre (1000, 2000) with 1000 × 1000 spans x 500 to 1500 and y 1500
// to 2500, with area 1,000,000.
EntityPtr figure(long long id, double cx, double cy, double w, double h) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", id);
  e->points = {{cx - w / 2, cy - h / 2}, {cx + w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}, {cx - w / 2, cy + h / 2}};
  e->area = w * h;
  e->centroid = {cx, cy};
  return e;
}

// Adds shortcuts to the window fixture. Its prompts object supplies queued answers and records
// what was asked, so a test queues an answer, calls a setter, then reads the record.
class GroupAddonsTest : public WindowTest {
 protected:
  DrawingView& view() { return *window->_view; }
  // Answers the group list with the preselected entry and the slope text.
  void set_manual_slope(const QString& text) {
    // The text has to be queued before the call, because the setter asks for it while it runs. No
    // group choice is queued, which leaves the preselected entry.
    prompts.text_answers.push_back(text);
    window->addons()._manual_set_grp_slope();
  }
};

TEST_F(GroupAddonsTest, SlopeTextsAreReadStoredAndReported) {
  MainWindow& w = *window;
  DrawingView& v = view();
  v._manual_groups = {ManualGroup{0, "屋根"}};
  set_manual_slope(QStringLiteral("30°"));
  // tan 30° = 0.57735, which reads as 5.77寸 per 10. The factor in the status text is √(1 +
  // 0.57735²) = 1.1547.
  EXPECT_NEAR(v._manual_groups[0].slope_ratio, std::tan(std::numbers::pi / 6.0), 1e-12);
  EXPECT_EQ(status(), QStringLiteral("グループ「屋根」の勾配=5.77寸勾配（30.0°）（係数 1.1547）を設定（実面積を併記）"));
  EXPECT_EQ(prompts.choices.back().title, QStringLiteral("勾配を設定するグループ"));
  // The list was shown before the new value was stored, so it still says 勾配なし; for the same reason
  // the text prompt opened empty.
  EXPECT_EQ(prompts.choices.back().items, QStringList{QStringLiteral("0: [勾配なし] 屋根")});
  EXPECT_TRUE(prompts.text_prefills.back().isEmpty());

  // Full-width digits and slash must read like "4/10". The prompt now opens with the slope stored
  // by the previous call.
  set_manual_slope(QStringLiteral("４／１０"));
  EXPECT_EQ(prompts.text_prefills.back(), QStringLiteral("5.77寸"));
  EXPECT_EQ(prompts.choices.back().items, QStringList{QStringLiteral("0: [5.77寸勾配（30.0°）] 屋根")});
  EXPECT_DOUBLE_EQ(v._manual_groups[0].slope_ratio, 0.4);
  // The angle is atan 0.4 = 21.8° and the factor √(1 + 0.4²) = √1.16 = 1.0770.
  EXPECT_EQ(status(), QStringLiteral("グループ「屋根」の勾配=4寸勾配（21.8°）（係数 1.0770）を設定（実面積を併記）"));

  // Unreadable texts warn and keep the value.
  for (const char* bad : {"1:0", "90°", "abc"}) {
    SCOPED_TRACE(bad);
    // "1:0" would divide by zero and the tangent has no value at 90°, so both must be refused just
    // like plain letters. The 0.4 from before has to survive each of them.
    set_manual_slope(QString::fromUtf8(bad));
    EXPECT_EQ(prompts.shown.back().title, QStringLiteral("勾配"));
    EXPECT_EQ(prompts.shown.back().icon, QMessageBox::Warning);
    EXPECT_EQ(prompts.shown.back().text, QStringLiteral("「") + QString::fromUtf8(bad) +
                                             QStringLiteral("」は勾配として読めませんでした。\n4寸・4/10・30°・1:1.5・40% のように入力してください。"));
    EXPECT_DOUBLE_EQ(v._manual_groups[0].slope_ratio, 0.4);
  }
  // Texts that read as 0 clear.
  for (const char* zero : {"", "0寸", "0%"}) {
    SCOPED_TRACE(zero);
    // Set again on each pass, so that every text has a slope to clear and none passes merely
    // because the one before it left 0.
    v._manual_groups[0].slope_ratio = 0.4;
    set_manual_slope(QString::fromUtf8(zero));
    EXPECT_DOUBLE_EQ(v._manual_groups[0].slope_ratio, 0.0);
    EXPECT_EQ(status(), QStringLiteral("グループ「屋根」の勾配を解除"));
  }
  // A cancel stores nothing.
  v._manual_groups[0].slope_ratio = 0.4;
  // With no text queued the prompt counts as cancelled. That differs from the empty text above,
  // which was confirmed and cleared the slope.
  w.addons()._manual_set_grp_slope();
  EXPECT_DOUBLE_EQ(v._manual_groups[0].slope_ratio, 0.4);
  EXPECT_EQ(GroupAddons::_slope_status(QStringLiteral("図形"), 0.4),
            QStringLiteral("図形の勾配=4寸勾配（21.8°）（係数 1.0770）を設定（実面積を併記）"));
}

// Covers the order in which a thickness is found (the figure's own value, then its group's) and
// how values are keyed when two figures share a position.
TEST_F(GroupAddonsTest, FigureThicknessWinsOverTheGroupAndKeysStaySeparate) {
  MainWindow& w = *window;
  DrawingView& v = view();
  auto a = figure(1, 1000.0, 2000.0, 1000, 1000);
  // The centres differ by 0.04, too little for another position key, while the areas are 1,000,000
  // and 1,200,000. Only a key that holds more than the position can tell the two apart.
  auto b = figure(2, 1000.04, 2000.0, 2000, 600);  // same position key, another area
  v.set_entities({a, b});
  v._measure_groups = {MeasureGroup{0, "床", 1}};
  v._measure_groups[0].thickness_mm = 150.0;
  // A reference to the canvas's own map, so what the setters write below is visible here without
  // fetching it again.
  auto& map = v._measure_thickness_overrides;

  prompts.double_answers.push_back(200.0);
  w.addons()._set_entity_thickness_override(a);
  EXPECT_DOUBLE_EQ(resolve_measure_thickness(&v._measure_groups, &map, *a), 200.0);
  // The other figure stays on the group's 150. It would read 200 if the setter had also stored the
  // value under the position key that both share.
  EXPECT_DOUBLE_EQ(resolve_measure_thickness(&v._measure_groups, &map, *b), 150.0);
  // The setter keeps the value in two places, the override map and the figure's extra data, and
  // both have to change together.
  EXPECT_DOUBLE_EQ(a->extra().thickness_mm, 200.0);
  EXPECT_EQ(status(), QStringLiteral("図形の厚み=200mm を個別設定（体積㎥に反映）"));
  // A peer at the position: no position key is written.
  EXPECT_FALSE(map.contains(pos_key(1000.0, 2000.0)));
  // 0 removes the figure's own value instead of storing a thickness of zero, so the lookup falls
  // back to the group's 150.
  prompts.double_answers.push_back(0.0);
  w.addons()._set_entity_thickness_override(a);
  EXPECT_DOUBLE_EQ(resolve_measure_thickness(&v._measure_groups, &map, *a), 150.0);
  EXPECT_DOUBLE_EQ(a->extra().thickness_mm, 0.0);
  EXPECT_EQ(status(), QStringLiteral("図形の厚み個別設定を解除"));

  // An older project entry under the position key alone applies to both
  // until one gets its own value; the other keeps the old one.
  map.clear();
  // Written straight into the map, as a loaded project would leave it; the lookup has to find it
  // for both figures through their common position.
  map[pos_key(1000.0, 2000.0)] = 90.0;
  EXPECT_DOUBLE_EQ(lookup_override(map, *a), 90.0);
  EXPECT_DOUBLE_EQ(lookup_override(map, *b), 90.0);
  prompts.double_answers.push_back(120.0);
  w.addons()._set_entity_thickness_override(a);
  EXPECT_DOUBLE_EQ(lookup_override(map, *a), 120.0);
  // The shared entry must outlive the new one: deleting it when the first figure gets 120 would
  // silently take the 90 away from its neighbour.
  EXPECT_DOUBLE_EQ(lookup_override(map, *b), 90.0);
  EXPECT_EQ(prompts.asked.back().title, QStringLiteral("図形の厚みを個別設定"));
  // The prompt opened with 90, the value in force at the time, although it came from the shared
  // entry.
  EXPECT_DOUBLE_EQ(prompts.asked.back().value, 90.0);

  // The slope map never holds a position key.
  prompts.text_answers.push_back(QStringLiteral("4/10"));
  w.addons()._set_entity_slope_override(b);
  EXPECT_DOUBLE_EQ(lookup_override(v._measure_slope_overrides, *b), 0.4);
  EXPECT_DOUBLE_EQ(b->extra().slope_ratio, 0.4);
  EXPECT_FALSE(v._measure_slope_overrides.contains(pos_key(1000.0, 2000.0)));
  EXPECT_EQ(status(), QStringLiteral("図形の勾配=4寸勾配（21.8°）（係数 1.0770）を設定（実面積を併記）"));

  // A figure without centroid is refused.
  auto lost = figure(3, 0, 0, 10, 10);
  // NaN stands for a missing centroid. The points and the area are still valid, so the centroid
  // alone causes the refusal, and no answer needs to be queued because nothing is asked.
  lost->centroid = {std::nan(""), std::nan("")};
  w.addons()._set_entity_thickness_override(lost);
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("この図形には重心情報がなく個別設定できません。"));
}

// Every add-on change is one undo step of its own: Ctrl+Z on the canvas
// takes back the change and nothing before it; a second Ctrl+Z takes back
// the earlier step; Ctrl+Y puts the change back.
TEST_F(GroupAddonsTest, EachAddOnChangeIsOneUndoStep) {
  MainWindow& w = *window;
  DrawingView& v = view();
  auto a = figure(1, 1000.0, 2000.0, 1000, 1000);
  v.set_entities({a});
  // One row of the table: the mode the setter belongs to, a call that queues the answer and runs
  // the setter, a way to read the result, and the value expected after it.
  struct Case {
    const char* name;
    AppMode mode;
    std::function<void()> answer_and_set;
    std::function<double()> value;  // the add-on value the change sets
    double set;
  };
  // The lambdas capture by reference and look the groups up on each call, because the loop
  // replaces the group vectors. The two figure rows add the map entry and the extra data, 200 +
  // 200 = 400 and 0.4 + 0.4 = 0.8, so an undo that restored just one of them would leave half the
  // sum.
  const std::vector<Case> cases = {
      {"measure group thickness", AppMode::MEASURE,
       [&] { prompts.double_answers.push_back(150.0); w.addons()._meas_set_grp_thickness(); },
       [&] { return v._measure_groups[0].thickness_mm; }, 150.0},
      {"measure group slope", AppMode::MEASURE,
       [&] { prompts.text_answers.push_back(QStringLiteral("4/10")); w.addons()._meas_set_grp_slope(); },
       [&] { return v._measure_groups[0].slope_ratio; }, 0.4},
      {"measure group repetition", AppMode::MEASURE,
       [&] { prompts.int_answers.push_back(3); w.addons()._meas_set_grp_repeat(); },
       [&] { return double(group_repeat(v._measure_groups, 0)); }, 3.0},
      {"figure thickness", AppMode::MEASURE,
       [&] { prompts.double_answers.push_back(200.0); w.addons()._set_entity_thickness_override(a); },
       [&] { return lookup_override(v._measure_thickness_overrides, *a) + a->extra().thickness_mm; }, 400.0},
      {"figure slope", AppMode::MEASURE,
       [&] { prompts.text_answers.push_back(QStringLiteral("4/10")); w.addons()._set_entity_slope_override(a); },
       [&] { return lookup_override(v._measure_slope_overrides, *a) + a->extra().slope_ratio; }, 0.8},
      {"manual group thickness", AppMode::MANUAL,
       [&] { prompts.double_answers.push_back(150.0); w.addons()._manual_set_grp_thickness(); },
       [&] { return v._manual_groups[0].thickness_mm; }, 150.0},
      {"manual group slope", AppMode::MANUAL,
       [&] { prompts.text_answers.push_back(QStringLiteral("4/10")); w.addons()._manual_set_grp_slope(); },
       [&] { return v._manual_groups[0].slope_ratio; }, 0.4},
      {"manual group repetition", AppMode::MANUAL,
       [&] { prompts.int_answers.push_back(3); w.addons()._manual_set_grp_repeat(); },
       [&] { return double(group_repeat(v._manual_groups, 0)); }, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same bare state. Values, overrides, selection and shapes are reset
    // by hand, since the window is shared by all the cases in this loop.
    v._measure_groups = {MeasureGroup{0, "床", 1}};
    v._manual_groups = {ManualGroup{0, "基礎"}};
    v._measure_cur_grp = v._manual_cur_grp = 0;
    v._measure_thickness_overrides.clear();
    v._measure_slope_overrides.clear();
    a->extra_mut().thickness_mm = a->extra_mut().slope_ratio = 0.0;
    a->selected = false;
    v._manual_shapes.clear();
    // Comes after the resets, so no step from the case before is left for the second Ctrl+Z to
    // take back by mistake.
    v.clear_all_undo_stacks();
    // The mode has to fit the setter, because the key presses below go to the canvas and are
    // expected to work on the history of that mode.
    v.app_mode = c.mode;
    // The earlier, unrelated step: a figure picked or a shape traced.
    if (c.mode == AppMode::MEASURE) {
      // The snapshot is taken before the figure is picked, so undoing this step returns to the
      // unpicked state. The manual branch keeps the same order.
      v.measure_save_snapshot();
      a->selected = true;
    } else {
      v._manual_save_state();
      v._manual_shapes.push_back(rect_shape(7, 0, 2000, 1000));
    }
    auto earlier_step_stands = [&] {
      // Reads the figure through the pointer made at the top, so an undo has to change that very
      // object. The cast gives a plain bool whatever type the flag has.
      return c.mode == AppMode::MEASURE ? static_cast<bool>(a->selected) : v._manual_shapes.size() == 1;
    };
    c.answer_and_set();
    // ASSERT, because undoing a change that never took place would prove nothing.
    ASSERT_DOUBLE_EQ(c.value(), c.set);
    QTest::keyClick(&v, Qt::Key_Z, Qt::ControlModifier);
    // Only the repetition rows set 3, so that value picks the expected result: group_repeat
    // reports 1 for a group without repetition, while a cleared thickness or slope reads 0.
    EXPECT_DOUBLE_EQ(c.value(), c.set == 3.0 ? 1.0 : 0.0);  // a repetition of 1 is none
    EXPECT_TRUE(earlier_step_stands()) << "the undo took back an earlier step";
    QTest::keyClick(&v, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(c.value(), c.set);
    // The redo put the change back, so the first press removes it again and the second must reach
    // the earlier step. If the setter had saved two steps, the earlier one would still stand here.
    QTest::keyClick(&v, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&v, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_FALSE(earlier_step_stands());
  }
}

TEST_F(GroupAddonsTest, GroupThicknessListAndValues) {
  MainWindow& w = *window;
  DrawingView& v = view();
  v._manual_groups = {ManualGroup{0, "基礎"}, ManualGroup{1, "土間"}};
  // The shape's last argument is 1, which puts its 2 m² in 土間, the group that receives the
  // thickness.
  v._manual_shapes = {rect_shape(0, 0, 2000, 1000, 1)};
  v._manual_cur_grp = 1;
  prompts.double_answers.push_back(150.0);
  w.addons()._manual_set_grp_thickness();
  EXPECT_EQ(prompts.choices.back().items,
            (QStringList{QStringLiteral("0: [厚みなし] 基礎"), QStringLiteral("1: [厚みなし] 土間")}));
  // The list opens on the canvas's current group, so with no choice queued the setter works on 土間.
  EXPECT_EQ(prompts.choices.back().current, 1);
  EXPECT_DOUBLE_EQ(v._manual_groups[1].thickness_mm, 150.0);
  EXPECT_EQ(status(), QStringLiteral("グループ「土間」の厚み=150mm を設定（体積㎥を出力に併記）"));
  // 2 m² × 0.150 m = 0.300 m³. The label must already show it, without a refresh by the test.
  EXPECT_TRUE(w.manual().widgets()._lbl_manual_total->text().endsWith(QStringLiteral(" ／ 体積: 0.300 m³")));
  // 0 stays in the record as 0.0 and lists as having none.
  prompts.double_answers.push_back(0.0);
  w.addons()._manual_set_grp_thickness();
  EXPECT_DOUBLE_EQ(v._manual_groups[1].thickness_mm, 0.0);
  EXPECT_EQ(status(), QStringLiteral("グループ「土間」の厚みを解除"));
  prompts.double_answers.push_back(12.5);
  w.addons()._manual_set_grp_thickness();
  // The list is built before the answer is stored, so this call still shows the cleared state. It
  // takes the second call below to see 12.5mm listed.
  EXPECT_EQ(prompts.choices.back().items.at(1), QStringLiteral("1: [厚みなし] 土間"));
  prompts.double_answers.push_back(12.5);
  w.addons()._manual_set_grp_thickness();
  EXPECT_EQ(prompts.choices.back().items.at(1), QStringLiteral("1: [厚み12.5mm] 土間"));

  // An empty list says so.
  v._measure_groups.clear();
  // No answer is queued: with no group to choose, the setter must stop at the message before it
  // asks for a thickness.
  w.addons()._meas_set_grp_thickness();
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("厚み(体積)"));
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("グループがありません。"));
}

// Follows one repetition through every place that shows or stores it: header, subtotal, total
// label, combined panel and saved project. Then it sets 1 and checks that the marks and the saved
// key go.
TEST_F(GroupAddonsTest, RepetitionShowsInBothTablesAndOneRemovesIt) {
  MainWindow& w = *window;
  DrawingView& v = view();
  const testing::AreaAgreement a = testing::install_area_agreement(v);
  w.measure_table()._on_selection(a.figures());
  // Index 1 switches the manual table to m², the unit in which the subtotal below is expected.
  w.manual().widgets()._manual_unit_combo->setCurrentIndex(1);
  v._manual_cur_grp = 0;
  prompts.int_answers.push_back(3);
  w.addons()._manual_set_grp_repeat();
  EXPECT_EQ(prompts.choices.back().items.at(0), QStringLiteral("0: [繰り返しなし] 手動1"));
  // The prompt opens at 1, not 0, for a group without repetition.
  EXPECT_EQ(prompts.asked.back().value, 1.0);
  EXPECT_EQ(v._manual_groups[0].repeat, 3);
  EXPECT_EQ(status(), QStringLiteral("グループ「手動1」の繰り返し＝×3（繰り返し込みを併記）"));
  EXPECT_EQ(w.manual().widgets()._manual_table->item(0, 0)->text(), QStringLiteral("▼ 手動1  【×3】 (2個)"));
  EXPECT_TRUE(w.manual().widgets()._lbl_manual_total->text().contains(QStringLiteral(" ／ 繰り返し込み: ")));
  bool subtotal = false;
  for (int r = 0; r < w.manual().widgets()._manual_table->rowCount(); ++r) {
    // item() returns null for a cell that was never filled, so it is tested before its text is
    // read. The group counts 6.00 m², and 6.00 × 3 = 18.00.
    if (w.manual().widgets()._manual_table->item(r, 0) && w.manual().widgets()._manual_table->item(r, 0)->text().endsWith(QStringLiteral("  ×3 = 18.00 m2"))) subtotal = true;
  }
  EXPECT_TRUE(subtotal);
  // The measure table's ×3 group (基準階) shows the same marks.
  bool measure_header = false;
  // Searches the whole first column, so the test doesn't depend on the row where the repeated
  // group's header falls.
  for (int r = 0; r < w.measure_table().widgets()._table->rowCount(); ++r) {
    if (w.measure_table().widgets()._table->item(r, 0) &&
        w.measure_table().widgets()._table->item(r, 0)->text().contains(QStringLiteral("【×3】")))
      measure_header = true;
  }
  EXPECT_TRUE(measure_header);

  // The repetition total equals the shared repeat rows and the combined panel.
  const RepeatRows rr = build_repeat_rows(a.figures(), v._manual_shapes, &v, nullptr, nullptr, "truncate", 2);
  // value_or(-1.0) turns a missing total into a plain mismatch, as a summed area from these rows
  // is positive, instead of an exception from an empty optional.
  EXPECT_NEAR(w.combined()._combined_totals().repeat_total_m2.value_or(-1.0), rr.grand_total_m2, 1e-9);
  EXPECT_TRUE(w.combined().widgets()._lbl_combined->text().contains(QStringLiteral("繰り返し込み: ") +
                                               QString::fromStdString(format_fixed(rr.grand_total_m2, 2, FixedStyle{.thousands = true}))));

  // Builds the project data in memory on each call, so it shows the group as it is at that moment;
  // no file is written.
  auto saved_group = [&v] {
    return ProjectSerializer::build("", "", v, std::nullopt, std::nullopt, false)["manual_groups_def"][0];
  };
  EXPECT_EQ(saved_group()["repeat"], 3);

  // 1 is the way to remove a repetition. The record goes back to 1, but the saved data leaves the
  // key out, so a reader has to take a missing key as 1.
  prompts.int_answers.push_back(1);
  w.addons()._manual_set_grp_repeat();
  // A project saved now has no repeat key for the group.
  EXPECT_FALSE(saved_group().contains("repeat"));
  EXPECT_EQ(prompts.asked.back().value, 3.0);
  EXPECT_EQ(v._manual_groups[0].repeat, 1);
  EXPECT_EQ(group_repeat(v._manual_groups, 0), 1);
  EXPECT_EQ(status(), QStringLiteral("グループ「手動1」の繰り返しを解除"));
  EXPECT_FALSE(w.manual().widgets()._lbl_manual_total->text().contains(QStringLiteral("繰り返し込み")));
}

TEST_F(GroupAddonsTest, NothingSetLeavesEveryTextPlainAndAddOnsAddUp) {
  MainWindow& w = *window;
  DrawingView& v = view();
  const testing::AreaAgreement a = testing::install_area_agreement(v);
  // The shared figures come with a ×3 on this group, which has to go first or the check for plain
  // texts below would meet its mark.
  v._measure_groups[2].repeat = 1;  // no repetition anywhere
  w.measure_table()._on_selection(a.figures());
  w.manual().widgets()._manual_unit_combo->setCurrentIndex(1);
  EXPECT_EQ(w.manual().widgets()._lbl_manual_total->text(), QStringLiteral("合計面積: 0.43 m2"));
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().startsWith(QStringLiteral("合計面積: 32.23 m2")));
  for (QTableWidget* t : {w.measure_table().widgets()._table, w.manual().widgets()._manual_table}) {
    for (int r = 0; r < t->rowCount(); ++r) {
      for (int c = 0; c < t->columnCount(); ++c) {
        // An unfilled cell counts as empty text, so the scan can cover the full grid of both
        // tables.
        const QString text = t->item(r, c) ? t->item(r, c)->text() : QString();
        EXPECT_FALSE(text.contains(QStringLiteral("📐")) || text.contains(QStringLiteral("▦")) || text.contains(QStringLiteral("【×")))
            << text.toStdString();
      }
    }
  }
  // The separator stands before each extra total in these labels, so its absence shows that none
  // was added.
  EXPECT_FALSE(w.measure_table().widgets()._lbl_total->text().contains(QStringLiteral("／")));

  // Thickness and slope on a group of each kind: the table totals are the
  // shared volume and slope totals.
  v._measure_groups[0].thickness_mm = 200.0;
  v._measure_groups[0].slope_ratio = 0.4;
  v._manual_groups[0].thickness_mm = 100.0;
  v._manual_groups[0].slope_ratio = 0.5;
  // The values above were written straight into the records, past the setters, so both tables have
  // to be refreshed by hand before their labels are read.
  w.measure_table()._update_table(a.figures());
  w.manual()._on_manual_changed(v._manual_shapes);
  // Each call passes one kind of item and leaves the other empty, which keeps the measured and
  // manual totals apart, as the two labels are.
  const VolumeRows mv = build_volume_rows(a.figures(), {}, &v, nullptr, nullptr);
  const VolumeRows cv = build_volume_rows({}, v._manual_shapes, &v, nullptr, &v._manual_groups);
  const SlopeRows cs = build_slope_rows({}, v._manual_shapes, &v, nullptr, &v._manual_groups);
  // Manual: only the 6 m² rectangle is in group 0 and counted.
  EXPECT_NEAR(cv.total_m3, 0.6, 1e-9);
  EXPECT_DOUBLE_EQ(cs.total_m2, 6.70);  // 6.00 × 1.1180 = 6.708, listed 6.70 (切捨て)
  EXPECT_TRUE(w.manual().widgets()._lbl_manual_total->text().contains(QStringLiteral(" ／ 体積: 0.600 m³")));
  EXPECT_TRUE(w.manual().widgets()._lbl_manual_total->text().contains(QStringLiteral(" ／ 勾配補正後: ") +
                                                   QString::fromStdString(format_fixed(cs.total_m2, 2)) + QStringLiteral(" m²")));
  EXPECT_TRUE(w.measure_table().widgets()._lbl_total->text().contains(
      QStringLiteral("／ 体積: ") + QString::fromStdString(format_fixed(mv.total_m3, 3)) + QStringLiteral(" m³")));
}

// A plain TEST, as no window is needed. The pixmaps and the button still need the running
// application object.
TEST(GroupIcons, TriangleCornersAndPencilDirection) {
  const QImage up = tri_icon_pixmap(true, QColor(0xFF, 0xD5, 0x4A), 16).toImage();
  ASSERT_EQ(up.size(), QSize(16, 16));
  // The two tests leave a gap: alpha from 30 to 200, as on a smoothed edge, is neither opaque nor
  // clear. Sample points therefore have to keep off the outline.
  auto opaque = [](const QImage& img, int x, int y) { return img.pixelColor(x, y).alpha() > 200; };
  auto clear = [](const QImage& img, int x, int y) { return img.pixelColor(x, y).alpha() < 30; };
  // Inside near each corner of (8, 2.5), (13.5, 13.5), (2.5, 13.5).
  EXPECT_TRUE(opaque(up, 7, 5));
  EXPECT_TRUE(opaque(up, 12, 12));
  EXPECT_TRUE(opaque(up, 3, 12));
  EXPECT_TRUE(opaque(up, 8, 10));
  // rgb() carries the alpha in its top byte, so the mask removes it before the colour is compared.
  EXPECT_EQ(up.pixelColor(8, 10).rgb() & 0xFFFFFF, 0xFFD54Au);
  // Outside: the upper corners, beyond the base and the margins.
  EXPECT_TRUE(clear(up, 1, 1));
  EXPECT_TRUE(clear(up, 14, 2));
  EXPECT_TRUE(clear(up, 8, 15));
  EXPECT_TRUE(clear(up, 1, 13));
  const QImage down = tri_icon_pixmap(false, Qt::white, 16).toImage();
  EXPECT_TRUE(opaque(down, 8, 5));
  EXPECT_TRUE(opaque(down, 7, 10));
  // The bottom left is empty when the tip points down, whereas (3, 12) was filled in the upward
  // icon; this tells the two directions apart.
  EXPECT_TRUE(clear(down, 2, 14));
  EXPECT_TRUE(clear(down, 8, 15));

  // The pencil's grey tip is up left, its pink eraser down right.
  const QImage pencil = pencil_icon_pixmap(QColor(0xFF, 0xD5, 0x4A), 18).toImage();
  // Counts the nearly opaque pixels in a box, edges included, whose red, green and blue each lie
  // within 30 of the given colour. The tolerance lets smoothed pixels count.
  auto near_colour = [&](int x0, int y0, int x1, int y1, QColor c) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const QColor p = pencil.pixelColor(x, y);
        if (p.alpha() > 200 && std::abs(p.red() - c.red()) < 30 && std::abs(p.green() - c.green()) < 30 &&
            std::abs(p.blue() - c.blue()) < 30)
          ++n;
      }
    return n;
  };
  EXPECT_GT(near_colour(2, 2, 7, 7, QColor(0x3a, 0x3a, 0x3a)), 2);
  EXPECT_GT(near_colour(11, 11, 16, 16, QColor(0xff, 0x8a, 0xa0)), 2);
  // Dark pixels in the eraser's corner would mean that the pencil is drawn the wrong way round.
  EXPECT_EQ(near_colour(11, 11, 16, 16, QColor(0x3a, 0x3a, 0x3a)), 0);

  // Applied to a button: no text, the icon at its size.
  QPushButton b(QStringLiteral("▲"));
  // The button starts with a text, so this also proves that the setter clears it; otherwise the
  // glyph would show beside the icon.
  _set_tri_icon(&b, true);
  EXPECT_TRUE(b.text().isEmpty());
  EXPECT_EQ(b.iconSize(), QSize(16, 16));
  _set_pencil_icon(&b);
  // The second setter must replace the size left by the first, 16 by 18, or the pencil would be
  // scaled down.
  EXPECT_EQ(b.iconSize(), QSize(18, 18));
}

}  // namespace
}  // namespace korvane
