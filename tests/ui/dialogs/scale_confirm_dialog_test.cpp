// The scale confirmation dialog, from detection results built in code: what
// it shows, which conversion and printed scale it hands over, and the
// stored "do not show again" preference.
#include "support/temp_settings.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

// `count` written dimensions whose nearby lines measure them exactly at
// conversion `n` (and at no other standard scale).
std::vector<DimCheckAll> checks_all_at(double n, int count) {
  std::vector<DimCheckAll> out;
  for (int i = 0; i < count; ++i) {
    // Steps of 37 give every entry its own length: 1000, 1037, 1074 and so on.
    const double written = 1000.0 + 37.0 * i;
    // The measured length is the written one divided by the conversion, kept to two decimals: 1037
    // at 100 gives 10.37, and 10.37 × 100 is 1037 again.
    out.push_back({written, {std::round(written / n * 100.0) / 100.0}});
  }
  return out;
}

// One written length with one measured length per row: at 200, 3000 pairs with 15 and 3500 with
// 17.5. These fill the visible check rows, while checks_all_at feeds the match count in the
// summary.
std::vector<DimCheck> rows_at(double n, int count) {
  std::vector<DimCheck> out;
  for (int i = 0; i < count; ++i) {
    const double written = 3000.0 + 500.0 * i;
    out.push_back({written, written / n});
  }
  return out;
}

// Sets only the three basic fields; a test adds written dimensions, a stated scale, a refinement
// or a unit where its case needs them.
ScaleDetectionResult result(int detected, double confidence, const std::string& method) {
  ScaleDetectionResult r;
  r.detected_scale = detected;
  r.confidence = confidence;
  r.method = method;
  return r;
}

class ScaleConfirmDialogTest : public ::testing::Test {
 protected:
  // A member, so it is set up before each test body and torn down after it, as gtest builds a new
  // fixture object per test.
  testing::TempSettingsHome settings_home;
};

// Picks an entry by its numeric data, whatever its label says. A failed ASSERT here leaves only
// this helper, and the calling test goes on.
void choose(ScaleConfirmDialog& d, int n) {
  const int i = d.scale_combo()->findData(n);
  ASSERT_GE(i, 0);
  d.scale_combo()->setCurrentIndex(i);
}

TEST_F(ScaleConfirmDialogTest, ASureDetectionBackedByWrittenDimensions) {
  ScaleDetectionResult r = result(100, 0.9, "dim_text");
  r.dim_checks_all = checks_all_at(100, 40);
  r.dim_checks = rows_at(100, 3);
  ScaleConfirmDialog d(r);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("縮尺を確認してください"));
  EXPECT_FALSE(d.isModal());
  // Stars are confidence × 5 rounded half to even: 0.9 gives 4.5, which becomes 4.
  EXPECT_EQ(d.confidence_label()->text(), QStringLiteral("信頼度: ★★★★☆  (90%)"));
  EXPECT_TRUE(d.accept_button()->isDefault());
  EXPECT_FALSE(d.manual_button()->isDefault());
  // The box exists only when enough dimensions match, so the pointer is asserted before it is
  // used.
  ASSERT_NE(d.auto_adjust_box(), nullptr);
  EXPECT_TRUE(d.auto_adjust_box()->isChecked());
  EXPECT_EQ(d.scale_combo()->currentData().toInt(), 100);
  EXPECT_DOUBLE_EQ(d.effective_scale(), 100.0);
  EXPECT_DOUBLE_EQ(d.selected_scale(), 100.0);
  EXPECT_FALSE(d.print_scale().has_value());
  EXPECT_EQ(d.accept_button()->text(), QStringLiteral("✅ 1/100 で続行（座標を 100 倍して実寸に）"));
  // The 40 comes from dim_checks_all; the three rows in dim_checks don't enter this count.
  EXPECT_EQ(d.summary_label()->text(),
            QStringLiteral("選択中 ×100: 寸法文字 40/40 件と一致＝候補の中で最多・この縮尺で図面どおりに測れます"));
  ASSERT_EQ(d.check_row_labels().size(), 3u);
  EXPECT_TRUE(d.check_row_labels()[0]->text().contains(QStringLiteral("✓")));
  // The row shows the measured 30 multiplied by the current conversion, 30 × 100 = 3,000.
  EXPECT_TRUE(d.check_row_labels()[0]->text().contains(QStringLiteral(" 図面記載 3,000 ↔ 実測 3,000（×100）")));
  EXPECT_EQ(d.adjust_note_label()->text(), QStringLiteral("✅ 選択中の 1/100 は図面の寸法文字と一致しています"));
  // The object names the window's sheet and the tests rely on.
  for (const char* name : {"scaleConfirmScroll", "scaleConfirmContent", "lblScaleHeadline", "lblScaleExplain",
                           "lblScaleManualHow", "chkScaleSkip", "btnScaleManual", "btnScaleAccept"}) {
    EXPECT_NE(d.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  }

  // With a title-block scale that differs, that is the printed scale.
  r.stated_scale = 200;
  r.stated_text = "S=1/200";
  // A second dialog is built because the stated scale was added to the result after the first one
  // was constructed.
  ScaleConfirmDialog stated(r);
  EXPECT_DOUBLE_EQ(stated.effective_scale(), 100.0);
  EXPECT_EQ(stated.print_scale(), std::optional<double>(200.0));
}

TEST_F(ScaleConfirmDialogTest, ARealSizeDrawingChosenAtItsPrintedScale) {
  // The coordinates are already real size (×1), while the sheet states 1/200: conversion and
  // printed scale are two separate values here.
  ScaleDetectionResult r = result(1, 0.9, "dim_text");
  r.stated_scale = 200;
  r.stated_text = "1/200";
  r.dim_checks_all = checks_all_at(1, 12);
  r.dim_checks = rows_at(1, 2);
  ScaleConfirmDialog d(r);
  choose(d, 200);
  // Set because 200 differs from the detected 1; a preselected detection alone leaves it false.
  EXPECT_TRUE(d.user_overridden());
  EXPECT_DOUBLE_EQ(d.chosen_scale(), 200.0);
  // Auto-adjust on: measured as drawn (×1), labelled 1/200.
  EXPECT_DOUBLE_EQ(d.effective_scale(), 1.0);
  EXPECT_EQ(d.print_scale(), std::optional<double>(200.0));
  EXPECT_EQ(d.adjust_note_label()->text(),
            QStringLiteral("✅ 自動調整: 選択した 1/200 は図面記載の縮尺としてラベルに表示し、計測は寸法文字に合わせて"
                           "「座標は実寸（計測の換算 ×1）」で行います＝図面の寸法どおりに測れます"));
  EXPECT_EQ(d.accept_button()->text(), QStringLiteral("✅ 図面記載 1/200 のまま続行（計測は換算なし・座標は実寸）"));
  // The summary judges the chosen scale, not the effective one: 1000 × 200 is 200,000 against a
  // written 1,000, so none of the 12 match although measuring runs at ×1.
  EXPECT_EQ(d.summary_label()->text(), QStringLiteral("⚠ 選択中 ×200: 寸法文字と1件も一致しません（0/12 件）＝この縮尺では図面の寸法と食い違います"));
  // Auto-adjust off: the choice is the conversion, nothing else is printed.
  d.auto_adjust_box()->setChecked(false);
  EXPECT_DOUBLE_EQ(d.effective_scale(), 200.0);
  EXPECT_FALSE(d.print_scale().has_value());
  // The example in the note is the first row: 3,000 measured × 200 = 600,000.
  EXPECT_EQ(d.adjust_note_label()->text(),
            QStringLiteral("⚠ 自動調整OFF: ×200 のまま計測します。寸法文字と1件も一致しないため図面の寸法と食い違います"
                           "（例: 図面記載 3,000 が 600,000 と測れます）"));
  EXPECT_EQ(d.accept_button()->text(), QStringLiteral("✅ 1/200 で続行（座標を 200 倍して実寸に）"));
}

TEST_F(ScaleConfirmDialogTest, ARefinedConversionAppliesOnlyToItsStandardScale) {
  ScaleDetectionResult r = result(100, 0.9, "dim_text");
  r.dim_checks_all = checks_all_at(100, 20);
  r.dim_checks = rows_at(100, 2);
  // The refined value belongs to base 100 and lies 0.40% above it (100.4 / 100); the dialog
  // applies it only while the conversion in force is that base.
  r.refined_scale = 100.4;
  r.refined_base = 100;
  r.refined = ScaleRefinement{100.4, 100, 12, 0.11, 0.3, 0.4};
  ScaleConfirmDialog d(r);
  ASSERT_NE(d.refine_box(), nullptr);
  EXPECT_EQ(d.refine_box()->text(),
            QStringLiteral("📏 寸法文字の実測値で換算を微調整する（×100.4＝標準 ×100 から +0.40%・12件・残差中央値 +0.11%）"));
  // The refinement is on from the start, without a click.
  EXPECT_DOUBLE_EQ(d.effective_scale(), 100.4);
  // All 20 still match because 0.4% is within the tolerance: 10.37 × 100.4 is about 1041.1 against
  // a written 1037.
  EXPECT_EQ(d.refine_note_label()->text(),
            QStringLiteral("✅ 実測微調整: 計測は ×100.4 で行います（寸法文字 20/20 件が ±1.2% で一致）＝図面の寸法文字どおりに測れます"));
  // 1/50 chosen: the best scale is still 100, so the refinement still applies.
  choose(d, 50);
  EXPECT_DOUBLE_EQ(d.effective_scale(), 100.4);
  // With auto-adjust on, the chosen 50 ends up only on the label and doesn't touch the conversion.
  EXPECT_EQ(d.print_scale(), std::optional<double>(50.0));
  EXPECT_EQ(d.accept_button()->text(), QStringLiteral("✅ 続行（計測は 1 / 100.4（計測の換算 ×100.4・寸法文字の実測値））"));
  // Auto-adjust off: 1/50 is measured as it is and the refinement does not apply.
  d.auto_adjust_box()->setChecked(false);
  EXPECT_DOUBLE_EQ(d.effective_scale(), 50.0);
  EXPECT_EQ(d.refine_note_label()->text(),
            QStringLiteral("実測微調整は選択中の換算（×50）には適用されません（実測値 ×100.4 は標準 ×100 に対するものです）"));
  // Refinement off at 1/100: the standard scale and what it costs.
  choose(d, 100);
  // Both boxes are set explicitly, since the previous step left auto-adjust off and the refinement
  // ticked.
  d.auto_adjust_box()->setChecked(true);
  d.refine_box()->setChecked(false);
  EXPECT_DOUBLE_EQ(d.effective_scale(), 100.0);
  EXPECT_EQ(d.refine_note_label()->text(),
            QStringLiteral("微調整OFF: 標準 ×100 のまま計測します（寸法文字との系統差 +0.40% が全計測に乗ります・一致 20/20 件）"));
}

TEST_F(ScaleConfirmDialogTest, ALowConfidenceDetectionMustBeChosen) {
  ScaleDetectionResult r = result(200, 0.3, "bbox");
  // Only the rows are filled and dim_checks_all stays empty, so the summary below counts these two
  // rows and reads 2/2.
  r.dim_checks = rows_at(200, 2);
  ScaleConfirmDialog d(r);
  EXPECT_EQ(d.windowTitle(), QStringLiteral("縮尺を選択してください"));
  auto* headline = d.findChild<QLabel*>(QStringLiteral("lblScaleHeadline"));
  ASSERT_NE(headline, nullptr);
  EXPECT_EQ(headline->text(), QStringLiteral("自動判定できませんでした"));
  ASSERT_NE(d.reference_label(), nullptr);
  EXPECT_EQ(d.reference_label()->text(), QStringLiteral("参考候補: 1/200（信頼度30%・低信頼のため採用していません）"));
  // Tests isHidden because the dialog is never shown in this test: isVisible would be false for
  // every child and prove nothing.
  EXPECT_TRUE(d.accept_button()->isHidden());
  EXPECT_EQ(d.manual_button()->text(), QStringLiteral("✏ この縮尺で進む"));
  // The placeholder is still the current entry, and the button stays disabled until a real scale
  // is chosen.
  EXPECT_FALSE(d.manual_button()->isEnabled());
  EXPECT_EQ(d.scale_combo()->currentText(), QStringLiteral("― 選択してください ―"));
  // Nothing chosen yet: the rows are checked at the detected scale.
  EXPECT_TRUE(d.check_row_labels()[0]->text().contains(QStringLiteral("（×200）")));
  EXPECT_EQ(d.summary_label()->text(),
            QStringLiteral("選択中 ×200: 寸法文字 2/2 件と一致＝候補の中で最多・この縮尺で図面どおりに測れます"));
  choose(d, 50);
  EXPECT_TRUE(d.manual_button()->isEnabled());
  // The first row measures 15, and 15 × 50 = 750 is far from the written 3,000.
  EXPECT_TRUE(d.check_row_labels()[0]->text().contains(QStringLiteral("✗")));
  EXPECT_EQ(d.summary_label()->text(), QStringLiteral("⚠ 選択中 ×50: 寸法文字と1件も一致しません（0/2 件）＝この縮尺では図面の寸法と食い違います"));
  // The spy must exist before the click, as it records only signals emitted after its
  // construction.
  QSignalSpy accepted(&d, &QDialog::accepted);
  d.manual_button()->click();
  EXPECT_EQ(accepted.count(), 1);
  EXPECT_DOUBLE_EQ(d.selected_scale(), 50.0);

  // Confidence 0 from no detector at all: no reference line.
  ScaleConfirmDialog none(result(100, 0.0, "default"));
  EXPECT_EQ(none.reference_label(), nullptr);
  EXPECT_EQ(none.confidence_label()->text(), QStringLiteral("信頼度: ☆☆☆☆☆  (0%)"));
}

TEST_F(ScaleConfirmDialogTest, FewMatchesGiveNoAutomaticAdjustment) {
  // Two matching dimensions are too few for the automatic adjustment, whereas twelve were enough
  // for the real-size drawing. The differing stated scale of 50 then gives no printed scale
  // either.
  ScaleDetectionResult r = result(100, 0.7, "dim_text");
  r.stated_scale = 50;
  r.dim_checks_all = checks_all_at(100, 2);
  r.dim_checks = rows_at(100, 2);
  ScaleConfirmDialog d(r);
  EXPECT_EQ(d.auto_adjust_box(), nullptr);
  EXPECT_EQ(d.adjust_note_label(), nullptr);
  EXPECT_FALSE(d.print_scale().has_value());
  EXPECT_TRUE(d.manual_button()->isDefault());  // below 0.8
  EXPECT_EQ(d.confidence_label()->text(), QStringLiteral("信頼度: ★★★★☆  (70%)"));  // 3.5 rounds to the even 4
  choose(d, 200);
  // Without the adjustment the choice is the conversion itself, even though both dimensions match
  // at 100.
  EXPECT_DOUBLE_EQ(d.effective_scale(), 200.0);
  EXPECT_FALSE(d.print_scale().has_value());
}

TEST_F(ScaleConfirmDialogTest, TheSkipPreferenceIsStoredOnlyByAcceptingButtons) {
  // Starts from a known stored value, so a later true can come only from the accept button.
  ASSERT_TRUE(ScaleConfirmDialog::set_skip(false));
  {
    ScaleConfirmDialog d(result(100, 0.9, "filename"));
    EXPECT_FALSE(d.skip_box()->isChecked());
    d.skip_box()->setChecked(true);
    // The dialog has to be visible: QDialog turns close() into a rejection only for a shown
    // dialog.
    d.show();
    QSignalSpy rejected(&d, &QDialog::rejected);
    d.close();  // the close box
    EXPECT_EQ(rejected.count(), 1);
    // Asks the stored preference, not the box, which was ticked but must not be saved on this
    // path.
    EXPECT_FALSE(ScaleConfirmDialog::should_skip());
  }
  {
    ScaleConfirmDialog d(result(100, 0.9, "filename"));
    d.skip_box()->setChecked(true);
    d.accept_button()->click();
    EXPECT_TRUE(ScaleConfirmDialog::should_skip());
  }
  ScaleConfirmDialog again(result(100, 0.9, "filename"));
  // A new dialog takes the state of its box from the stored preference.
  EXPECT_TRUE(again.skip_box()->isChecked());
  EXPECT_TRUE(ScaleConfirmDialog::reset_skip());
  EXPECT_FALSE(ScaleConfirmDialog::should_skip());
}

TEST_F(ScaleConfirmDialogTest, AnInchDrawingIsOfferedItsHeaderFactor) {
  // The confidence lies just under the 0.8 at which accept becomes the default, yet the accept
  // button still carries the offer.
  ScaleDetectionResult r = result(1, 0.79, "dimension");
  r.unit_mm = 25.4;
  ScaleConfirmDialog d(r);
  const QLabel* head = d.findChild<QLabel*>(QStringLiteral("lblScaleHeadline"));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->text(), QStringLiteral("この図面はインチ単位で描かれています（mm ではありません）"));
  // The conversion is the chosen scale times unit_mm, here 1 × 25.4. The printed scale stays the
  // plain 1, as 25.4 only converts inches to millimetres.
  EXPECT_DOUBLE_EQ(d.selected_scale(), 25.4);
  EXPECT_EQ(d.print_scale(), std::optional<double>(1.0));
  EXPECT_EQ(d.accept_button()->text(), QStringLiteral("✅ 図面記載 1/1 のまま続行（計測は換算 ×25.4）"));
  // A choice of 1/10 in inches measures at 254.
  choose(d, 10);
  EXPECT_DOUBLE_EQ(d.selected_scale(), 254.0);
  EXPECT_EQ(d.print_scale(), std::optional<double>(10.0));
}

TEST_F(ScaleConfirmDialogTest, ADetectedScaleOutsideTheStandardListIsOffered) {
  // 150 is not a standard entry, so the dialog has to add it to the combo and preselect it; the
  // rows agree with it, since 20 × 150 = 3,000.
  ScaleDetectionResult r = result(150, 0.6, "text_height");
  r.dim_checks = rows_at(150, 2);
  ScaleConfirmDialog d(r);
  EXPECT_EQ(d.scale_combo()->currentText(), QStringLiteral("1/150"));
  EXPECT_EQ(d.scale_combo()->currentData().toInt(), 150);
  EXPECT_TRUE(d.check_row_labels()[0]->text().contains(QStringLiteral("（×150）")));
  EXPECT_TRUE(d.check_row_labels()[0]->text().contains(QStringLiteral("✓")));
  EXPECT_DOUBLE_EQ(d.selected_scale(), 150.0);
  EXPECT_FALSE(d.user_overridden());
  // Between 1/100 and 1/200, the standard entries all still there.
  const int i = d.scale_combo()->currentIndex();
  EXPECT_EQ(d.scale_combo()->itemData(i - 1).toInt(), 100);
  EXPECT_EQ(d.scale_combo()->itemData(i + 1).toInt(), 200);
  // The total includes the added 1/150, so a change to the standard list changes this number too.
  EXPECT_EQ(d.scale_combo()->count(), 18);
}

}  // namespace
}  // namespace korvane
