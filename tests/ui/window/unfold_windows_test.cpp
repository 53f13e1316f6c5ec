// The section-unfold windows, answered through the dialog seam: profiles
// and runs from distance groups, typed profiles, closed sections, the
// calculation window and the list with delete.
#include "window_fixture.h"

#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "core/tools/unfold.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/unfold_controller.h"
#include "ui/window/status_line.h"
#include "ui/window/features/project_controller.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

namespace korvane {
namespace {

using testing::WindowTest;

// Drives the unfold controller through its save, calculation and list entry points, and checks the
// records that land in the view's profile, run and calculation lists. Tests seed the view with
// group() or direct field writes, queue a dialog callback with answer(), then call the controller,
// which opens the dialog and runs the callback. An answer must therefore be queued before the call
// that needs it. Refusals are read back as the last message box shown. Records pile up within one
// test, so later names, ids and counts depend on earlier saves.
DistanceSegment seg(PointF a, PointF b, const std::string& label, bool excluded = false) {
  DistanceSegment s;
  s.p1 = a;
  s.p2 = b;
  s.dist_mm = std::hypot(b.x - a.x, b.y - a.y);
  s.label = label;
  s.subtract = excluded;
  return s;
}

// Looks a widget up by object name and type, giving null when there is none. The scale warning
// test relies on that null; the other callers dereference the result and so need the widget to
// exist.
template <class W>
W* child(QDialog& d, const char* name) {
  return d.findChild<W*>(QString::fromLatin1(name));
}

QPushButton* ok_of(QDialog& d) { return child<QDialogButtonBox>(d, "buttons")->button(QDialogButtonBox::Ok); }

class UnfoldTest : public WindowTest {
 protected:
  DrawingView& v() { return *window->_view; }
  // Replaces every group in the view and selects the new one, so a second call drops the first
  // group while records already saved stay. The default name shows up again in the proposed
  // profile name "計測1 断面".
  void group(std::vector<DistanceSegment> segs, const std::string& name = "計測1") {
    auto g = std::make_shared<DistanceGroup>();
    g->name = name;
    g->segments = std::move(segs);
    v()._dist_groups = {g};
    v()._dist_current_grp = 0;
  }
  // Answers the next dialog with `work`, then OK (when enabled) or Cancel.
  void answer(std::function<void(QDialog&)> work, bool ok = true) {
    // Copies `work` and `ok` because the callback runs after answer() has returned. Locals that
    // `work` itself captures by reference must still be alive when the controller opens the
    // dialog.
    prompts.dialog_answers.push_back([work, ok](QDialog& d) {
      work(d);
      if (!ok) return int(QDialog::Rejected);
      QPushButton* b = ok_of(d);
      // A disabled OK counts as a cancel, so a test that leaves out a needed confirmation saves
      // nothing and fails at its size check.
      if (!b->isEnabled()) return int(QDialog::Rejected);
      return int(QDialog::Accepted);
    });
  }
  // Stays at the latest box until another is shown, so a check proves a new refusal only if its
  // text differs from the one before.
  QString last_box() const { return prompts.shown.empty() ? QString() : prompts.shown.back().text; }
};

TEST_F(UnfoldTest, GroupsWithoutCountedSegmentsAreRefused) {
  window->unfold()._unfold_save_profile_from_dist();
  EXPECT_EQ(last_box(), QStringLiteral("現在の距離グループに計測がありません。\n部分詳細図の断面輪郭に沿って距離計測してから保存してください。"));
  // The only segment is marked as excluded: the group is no longer empty, yet nothing in it
  // counts, which leads to the second refusal.
  group({seg({0, 0}, {1000, 0}, "計測1-A", true)});
  window->unfold()._unfold_save_profile_from_dist();
  EXPECT_EQ(last_box(), QStringLiteral("有効な区間がありません（全区間が除外中）。"));
  window->unfold()._unfold_save_run_from_dist();
  EXPECT_EQ(last_box(), QStringLiteral("有効な区間がありません。"));
  EXPECT_TRUE(v()._unfold_profiles.empty());
  EXPECT_TRUE(v()._unfold_runs.empty());
}

TEST_F(UnfoldTest, ExcludedSegmentsStayOutOfWidthButInThePolyline) {
  // A and C count 1000 mm each, giving a width of 2.0 m and two table rows. B's 500 mm is left out
  // of the sum, but its end points still join A to C in the outline.
  group({seg({0, 0}, {1000, 0}, "計測1-A"), seg({1000, 0}, {1000, 500}, "計測1-B", true),
         seg({1000, 500}, {0, 500}, "計測1-C")});
  bool ok_was_disabled = false;
  answer([&](QDialog& d) {
    // Must be read before the box is ticked below, since the tick is what enables OK.
    ok_was_disabled = !ok_of(d)->isEnabled();
    EXPECT_EQ(child<QLineEdit>(d, "name")->text(), QStringLiteral("計測1 断面"));
    EXPECT_EQ(child<QTableWidget>(d, "segments")->rowCount(), 2);
    child<QCheckBox>(d, "confirm")->setChecked(true);
  });
  window->unfold()._unfold_save_profile_from_dist();
  EXPECT_TRUE(ok_was_disabled) << "OK waits for the scale confirmation";
  ASSERT_EQ(v()._unfold_profiles.size(), 1u);
  const UnfoldRecord& p = *v()._unfold_profiles[0];
  EXPECT_EQ(p.number("total_width_m"), std::optional<double>(2.0));
  EXPECT_EQ(p.text("polyline_wkt"), "LINESTRING(0.00 0.00, 1000.00 0.00, 1000.00 500.00, 0.00 500.00)");
  EXPECT_EQ(p.text("source_dwg"), "（基準縮尺）") << "no drawing open: the zone display alone";
  EXPECT_TRUE(window->project().unsaved());
  EXPECT_EQ(window->status_line().permanent_text(), QStringLiteral("📐 プロファイル保存: 計測1 断面（W=2.000m・2区間）"));
}

TEST_F(UnfoldTest, TwoZonesShowBothLabelsWarnAndGiveNoSourceScale) {
  v()._scale_zones = {ScaleZone{{-10, -10, 520, 100}, 100.0}, ScaleZone{{510, -10, 600, 100}, 20.0}};
  group({seg({0, 0}, {400, 0}, "a"), seg({600, 0}, {1000, 0}, "b")});
  const auto rows = window->unfold()._unfold_seg_rows(*v()._dist_groups[0]);
  const UnfoldZoneSummary z = window->unfold()._unfold_zone_summary(rows);
  EXPECT_TRUE(z.crossing);
  ASSERT_NE(rows[0].zone, rows[1].zone);
  // The labels are joined in string order, not segment order, hence the min and max.
  EXPECT_EQ(z.display, QString::fromStdString(std::min(rows[0].zone, rows[1].zone) + "・" + std::max(rows[0].zone, rows[1].zone)));
  EXPECT_FALSE(z.source_scale);
  bool warned = false;
  // Cancels the dialog, as only the presence of the warning label matters here.
  answer([&](QDialog& d) { warned = child<QLabel>(d, "scale_warning") != nullptr; }, false);
  window->unfold()._unfold_save_profile_from_dist();
  EXPECT_TRUE(warned);

  // The second segment lies far from both zones, so it falls back to the base scale, whose label
  // must still appear in the display text.
  group({seg({0, 0}, {400, 0}, "a"), seg({5000, 5000}, {5100, 5000}, "c")});
  const UnfoldZoneSummary outside = window->unfold()._unfold_zone_summary(window->unfold()._unfold_seg_rows(*v()._dist_groups[0]));
  EXPECT_TRUE(outside.display.contains(QStringLiteral("（基準縮尺）")));
  group({seg({0, 0}, {400, 0}, "a")});
  EXPECT_EQ(window->unfold()._unfold_zone_summary(window->unfold()._unfold_seg_rows(*v()._dist_groups[0])).source_scale,
            std::optional<double>(100.0));
}

TEST_F(UnfoldTest, OutAndBackIsNoLoopAndAChainedTriangleIs) {
  // The path ends where it began, but three points that only go out and back enclose nothing, so
  // it is no loop. Both legs still count: 1000 + 1000 mm = 2.0 m.
  group({seg({0, 0}, {1000, 0}, "a"), seg({1000, 0}, {0, 0}, "b")});
  EXPECT_EQ(window->unfold()._unfold_polyline_points(*v()._dist_groups[0]).size(), 3u);
  answer([](QDialog& d) { child<QCheckBox>(d, "confirm")->setChecked(true); });
  window->unfold()._unfold_save_run_from_dist();
  ASSERT_EQ(v()._unfold_runs.size(), 1u);
  EXPECT_FALSE(v()._unfold_runs[0]->flag("is_loop"));
  EXPECT_EQ(v()._unfold_runs[0]->number("length_m"), std::optional<double>(2.0));

  // The closed triangle gives four points, the first repeated at the end. With an empty group name
  // the dialog proposes a numbered one, 延長2, as one run is already saved.
  group({seg({0, 0}, {3000, 0}, "a"), seg({3000, 0}, {0, 4000}, "b"), seg({0, 4000}, {0, 0}, "c")}, "");
  EXPECT_EQ(window->unfold()._unfold_polyline_points(*v()._dist_groups[0]).size(), 4u);
  answer([](QDialog& d) {
    EXPECT_EQ(child<QLineEdit>(d, "name")->text(), QStringLiteral("延長2"));
    EXPECT_TRUE(child<QLabel>(d, "summary")->text().contains(QStringLiteral("・閉ループ=周長")));
    // The basis is picked by position: index 2 is stored as "outer", and index 1, used in the
    // calculation test, as "inner". Reordering the combo entries would break both.
    child<QComboBox>(d, "basis")->setCurrentIndex(2);
    child<QCheckBox>(d, "confirm")->setChecked(true);
  });
  window->unfold()._unfold_save_run_from_dist();
  ASSERT_EQ(v()._unfold_runs.size(), 2u);
  const UnfoldRecord& run = *v()._unfold_runs[1];
  EXPECT_TRUE(run.flag("is_loop"));
  EXPECT_EQ(run.number("length_m"), std::optional<double>(12.0)) << "3 + 5 + 4 m";
  EXPECT_EQ(run.text("run_id"), "RUN-002");
  EXPECT_EQ(run.text("run_basis"), "outer");
  EXPECT_EQ(run.text("zone_id"), "屋根1");
}

TEST_F(UnfoldTest, TypedProfileNamesFilledRowsInOrderAndRefusesANegativeLength) {
  auto fill = [](std::vector<std::pair<int, QString>> cells) {
    return [cells](QDialog& d) {
      auto* t = child<QTableWidget>(d, "segments");
      for (const auto& [row, text] : cells) t->item(row, 0)->setText(text);
    };
  };
  // Row 1 stays blank and is skipped, so row 2 becomes 区間2. The spaces around 0.6 are accepted,
  // and the width is 0.35 + 0.6 = 0.95 m.
  answer(fill({{0, QStringLiteral("0.35")}, {2, QStringLiteral(" 0.6 ")}}));
  window->unfold()._unfold_manual_profile();
  ASSERT_EQ(v()._unfold_profiles.size(), 1u);
  const auto& segs = v()._unfold_profiles[0]->fields["segments"];
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0]["label"], "区間1");
  EXPECT_EQ(segs[1]["label"], "区間2");
  EXPECT_EQ(v()._unfold_profiles[0]->number("total_width_m"), std::optional<double>(0.95));

  // The message counts filled rows too: the negative value sits in the second table row but is
  // reported as 区間1. No profile is added, which the later count of two confirms.
  answer(fill({{1, QStringLiteral("-0.2")}, {3, QStringLiteral("0.5")}}));
  window->unfold()._unfold_manual_profile();
  EXPECT_EQ(last_box(), QStringLiteral("区間1の length_m が0以下"));
  answer(fill({}));
  window->unfold()._unfold_manual_profile();
  EXPECT_EQ(last_box(), QStringLiteral("区間が入力されていません。"));
  // A closed section with an area is accepted without any segment rows, unlike the open, empty
  // profile just refused.
  answer([](QDialog& d) {
    child<QCheckBox>(d, "closed")->setChecked(true);
    child<QDoubleSpinBox>(d, "area")->setValue(0.12);
  });
  window->unfold()._unfold_manual_profile();
  ASSERT_EQ(v()._unfold_profiles.size(), 2u);
  EXPECT_TRUE(v()._unfold_profiles[1]->flag("closed"));
  EXPECT_EQ(v()._unfold_profiles[1]->number("section_area_m2"), std::optional<double>(0.12));
}

TEST_F(UnfoldTest, ClosedSectionFromAManualShapeUsesItsRealArea) {
  window->unfold()._unfold_save_section_from_manual();
  EXPECT_TRUE(last_box().startsWith(QStringLiteral("閉じた手動計測図形がありません。")));
  auto s = std::make_shared<ManualShape>(0);
  s->vertices = {{0, 0}, {300, 0}, {300, 400}, {0, 400}};
  s->closed = true;
  // Runs after the vertices and the closed flag are set. The 300 × 400 rectangle gives 120,000
  // mm², which the dialog shows as 0.1200 ㎡.
  s->compute_area();
  v()._manual_shapes = {s};
  answer([](QDialog& d) {
    EXPECT_EQ(child<QLabel>(d, "info")->text(), QStringLiteral("断面積 A = 0.1200 ㎡（生面積 120,000 mm² × sf²）"));
    child<QCheckBox>(d, "confirm")->setChecked(true);
  });
  window->unfold()._unfold_save_section_from_manual();
  ASSERT_EQ(v()._unfold_profiles.size(), 1u);
  EXPECT_EQ(v()._unfold_profiles[0]->number("section_area_m2"), std::optional<double>(0.12));
  EXPECT_EQ(v()._unfold_profiles[0]->text("name"), "断面1");
}

TEST_F(UnfoldTest, CalculationFollowsTheRunListsAndDeletes) {
  answer([](QDialog& d) {
    auto* t = child<QTableWidget>(d, "segments");
    t->item(0, 0)->setText(QStringLiteral("0.35"));
    t->item(1, 0)->setText(QStringLiteral("0.6"));
  });
  window->unfold()._unfold_manual_profile();  // プロファイル1, W = 0.95 m
  group({seg({0, 0}, {18600, 0}, "a")}, "パラペット");
  answer([](QDialog& d) {
    child<QComboBox>(d, "basis")->setCurrentIndex(1);
    child<QCheckBox>(d, "confirm")->setChecked(true);
  });
  window->unfold()._unfold_save_run_from_dist();  // L = 18.6 m, inner
  // Changes nothing in the dialog, so the checks see the values it fills in from the saved profile
  // and run: 0.95 m × 18.6 m = 17.67 ㎡.
  answer([](QDialog& d) {
    EXPECT_EQ(child<QLineEdit>(d, "element")->text(), QStringLiteral("RF-Z001-UF"));
    EXPECT_EQ(child<QLineEdit>(d, "zone")->text(), QStringLiteral("屋根1")) << "the run's zone fills an empty field";
    EXPECT_EQ(child<QComboBox>(d, "basis")->currentData().toString(), QStringLiteral("inner"));
    EXPECT_EQ(child<QLabel>(d, "preview")->text(), QStringLiteral("面積 = 0.950 m × 18.600 m = 17.670 ㎡（区間2件を要素生成）"));
  });
  window->unfold()._unfold_create_calc();
  ASSERT_EQ(v()._unfold_calcs.size(), 1u);
  EXPECT_EQ(v()._unfold_calcs[0]->number("area_m2"), std::optional<double>(17.67));
  EXPECT_EQ(window->unfold()._unfold_list_line(*v()._unfold_calcs[0]), QStringLiteral("UC-001  屋根1 プロファイル1  展開幅 0.95 m  = 17.67 ㎡"));

  answer([](QDialog& d) {
    // The zone is typed before the run is chosen, because choosing a run is what could overwrite
    // the field. The typed length then takes the run's place, so the source is stored as "manual".
    child<QLineEdit>(d, "zone")->setText(QStringLiteral("北"));
    child<QComboBox>(d, "run")->setCurrentIndex(0);
    EXPECT_EQ(child<QLineEdit>(d, "zone")->text(), QStringLiteral("北")) << "a typed zone is kept";
    child<QRadioButton>(d, "use_typed")->setChecked(true);
    child<QDoubleSpinBox>(d, "length")->setValue(10);
  });
  window->unfold()._unfold_create_calc();
  ASSERT_EQ(v()._unfold_calcs.size(), 2u);
  EXPECT_EQ(v()._unfold_calcs[1]->text("run_source"), "manual");
  EXPECT_EQ(v()._unfold_calcs[1]->text("zone_id"), "北");

  // The earlier saves have already marked the project as changed; clearing the mark lets the check
  // below show that the deletion sets it again.
  window->project().set_unsaved(false);
  prompts.dialog_answers.push_back([](QDialog& d) {
    auto* list = child<QListWidget>(d, "calcs");
    EXPECT_EQ(list->count(), 2);
    list->setCurrentRow(0);
    child<QPushButton>(d, "delete")->click();
    EXPECT_EQ(list->count(), 1);
    // Closing with a reject does not bring the entry back: the deletion takes effect on the click.
    return int(QDialog::Rejected);
  });
  window->unfold()._unfold_list_dialog();
  ASSERT_EQ(v()._unfold_calcs.size(), 1u);
  EXPECT_TRUE(window->project().unsaved());
  EXPECT_EQ(window->status_line().permanent_text(), QStringLiteral("展開計算 UC-001 を削除"));
  // Only UC-002 is left at this point, so an id made from the count plus one would be UC-002
  // again; the expected id is UC-003.
  answer([](QDialog& d) { child<QRadioButton>(d, "use_run")->setChecked(true); });
  window->unfold()._unfold_create_calc();
  ASSERT_EQ(v()._unfold_calcs.size(), 2u);
  EXPECT_EQ(v()._unfold_calcs[1]->text("calc_id"), "UC-003") << "a free id after a deletion";
}

}  // namespace
}  // namespace korvane
