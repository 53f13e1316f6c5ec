// The sheet 面積照合, written and read back, and the agreement of figure
// areas across sheets as the output consistency check reads them.
#include "core/checks/recalc_check.h"
#include "core/formula/formula_builder.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace korvane {
namespace {

using namespace testing_workbook;

const XlsxSheet& check_sheet(const XlsxWorkbook& wb) {
  const XlsxSheet* s = wb.sheet("面積照合");
  EXPECT_NE(s, nullptr);
  return *s;
}

// Column D of the row whose column B reads `label`.
std::string value_of(const XlsxSheet& s, const std::string& label) {
  const int r = s.find_row(2, label);
  return r ? s.text(r, 4) : "<missing " + label + ">";
}

TEST(VerificationSheet, OnlyManualShapes) {
  ExportArgs a;
  a.manual_shapes = {rect_shape(0, 0, 0, 2000, 1000), rect_shape(1, 5000, 0, 1000, 1000)};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = check_sheet(wb);
  EXPECT_EQ(s.text(1, 1), "面積照合レポート");
  EXPECT_EQ(s.page.orientation, "landscape");
  EXPECT_EQ(value_of(s, "照合図形数"), "2");
  EXPECT_EQ(value_of(s, "照合一致（記載座標から再計算）"), "2件（直線図形・差 ±0.0001 m² 以内）");
  EXPECT_EQ(value_of(s, "座標最大値"), "0.0 mm");
  EXPECT_EQ(value_of(s, "有効桁数"), "15桁");
  EXPECT_EQ(value_of(s, "分解能"), "0.0010 mm");
  const int cls = s.find_row(1, "形状区分");
  ASSERT_GT(cls, 0);
  EXPECT_EQ(s.text(cls, 2), "直線のみ 2件／円弧含有 0件／スプライン含有 0件");
  // Every check agrees: no flagged section.
  EXPECT_EQ(s.find_row(1, "■ 弓形補正あり／要確認の図形"), 0);
  EXPECT_NEAR(s.column_widths.at(10), 44.0, 0.75);
}

TEST(VerificationSheet, PrecisionOfThreeDecimalCoordinates) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", 1);
  e->points = {{123450.123, 100.5}, {123456.789, 100.5}, {123456.789, 2100.25}, {123450.123, 2100.25}};
  e->area = FormulaBuilder::polygon_area(e->points);
  e->selected = true;
  ExportArgs a;
  a.entities = {e};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = check_sheet(wb);
  EXPECT_EQ(value_of(s, "座標最大値"), "123,456.8 mm");
  EXPECT_EQ(value_of(s, "有効桁数"), "9桁");
  EXPECT_EQ(value_of(s, "分解能"), "0.0010 mm");
}

TEST(VerificationSheet, ArcFiguresAreListedWithTheirCorrection) {
  // A half disc of r 1000 on its diameter, outline at 1° steps; the adopted
  // area is the exact π r² ÷ 2.
  auto arc = std::make_shared<DrawingEntity>("LINE+ARC", 2);
  for (int d = 0; d <= 180; ++d) arc->points.push_back({1000 * std::cos(d * M_PI / 180), 1000 * std::sin(d * M_PI / 180)});
  arc->area = std::numbers::pi * 1e6 / 2;
  arc->is_composed = true;
  arc->selected = true;
  ExportArgs a;
  a.entities = {rect(1, 5000, 0, 2000, 1000), arc};
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = check_sheet(wb);
  const int head = s.find_row(1, "■ 弓形補正あり／要確認の図形");
  ASSERT_GT(head, 0);
  EXPECT_EQ(s.text(head + 1, 10), "備考");
  const int r = head + 2;
  EXPECT_EQ(s.text(r, 2), "1-B");
  EXPECT_EQ(s.text(r, 3), "円弧含有");
  // π/2 = 1.570796… as the export's truncation shows it at four places.
  EXPECT_NEAR(*s.number(r, 4), 1.5707, 1e-9);
  EXPECT_EQ(s.text(r, 6), "-");
  // The correction against the chord polygon of the effective vertices.
  const RecalcVerification rv = _recalc_verification(*arc, 1.0);
  EXPECT_GT(rv.arc_corr_m2, 0.0);
  EXPECT_DOUBLE_EQ(*s.number(r, 8), _round_half_up(rv.arc_corr_m2, 4).to_double());
  EXPECT_NEAR(rv.adopted_m2 - rv.chord_m2, rv.arc_corr_m2, 1e-9);
  EXPECT_EQ(wb.style(*s.cell(r, 8)).num_format, "#,##0.0000");
  EXPECT_TRUE(s.text(r, 9).starts_with("◎ 弓形補正あり")) << s.text(r, 9);
  EXPECT_EQ(wb.style(*s.cell(r, 1)).fill_color, "FFF3CD");
  EXPECT_FALSE(s.number(r + 1, 1));  // the plain rectangle matched and is not listed
  EXPECT_EQ(value_of(s, "弓形補正あり（円弧/スプライン）"), "1件（弦近似との差を弓形補正として明示）");
}

// The first `n` characters (not bytes) of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t chars = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == n) break;
  }
  return s.substr(0, i);
}

std::size_t char_count(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(VerificationSheet, ALongNoteIsCutToItsFirst120Characters) {
  // A 1 m² square whose stored area is 10¹⁸ m² (a value no outline gives,
  // as a damaged file can carry): the check's mismatch note carries the
  // difference with all its digits and passes 120 characters.
  auto sq = rect(1, 0, 0, 1000, 1000);
  sq->area = 1e24;
  ExportArgs a;
  a.entities = {sq};
  const RecalcVerification rv = _recalc_verification(*sq, 1.0);
  ASSERT_EQ(rv.cause, "mismatch");
  ASSERT_GT(char_count(rv.note), 120u) << rv.note;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = check_sheet(wb);
  const int head = s.find_row(1, "■ 弓形補正あり／要確認の図形");
  ASSERT_GT(head, 0);
  const int r = head + 2;
  EXPECT_TRUE(s.text(r, 9).starts_with("△ 差あり（要確認）")) << s.text(r, 9);
  const std::string note = s.text(r, 10);
  EXPECT_EQ(char_count(note), 120u);
  EXPECT_EQ(note, first_chars(rv.note, 120));
  EXPECT_TRUE(wb.style(*s.cell(r, 10)).wrap);
  EXPECT_EQ(wb.style(*s.cell(r, 10)).v_align, "top");
}

TEST(VerificationSheet, NothingToCheckStaysPortrait) {
  ExportArgs a;
  const XlsxWorkbook wb = export_and_read(a);
  const XlsxSheet& s = check_sheet(wb);
  EXPECT_EQ(s.text(3, 1), "面積照合の対象となる図形がありません。");
  EXPECT_EQ(s.page.orientation, "portrait");
}

// The area column of the figure labelled `label` as the consistency check
// finds it: the header row among rows 1–15 with a "図形No"/"図形" text and an
// "面積" text within columns 1–14.
std::optional<double> figure_area(const XlsxSheet& s, const std::string& label) {
  for (int r = 1; r <= 15; ++r) {
    int fig_col = 0, area_col = 0;
    for (int c = 1; c <= 14; ++c) {
      const std::string t = s.text(r, c);
      if (!fig_col && (t.find("図形No") != std::string::npos || t == "図形")) fig_col = c;
      if (!area_col && t.find("面積") != std::string::npos) area_col = c;
    }
    if (!fig_col || !area_col) continue;
    for (int rr = r + 1; rr <= s.max_row; ++rr) {
      if (s.text(rr, fig_col) == label) return s.number(rr, area_col);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

TEST(VerificationSheet, AFigureReadsTheSameAcrossSheets) {
  ExportArgs a;
  auto room = rect(1, 0, 0, 4045.3, 3000);
  room->is_closed = true;
  a.entities = {room, rect(2, 6000, 0, 1000, 1000)};
  const XlsxWorkbook wb = export_and_read(a);
  const auto result = figure_area(*wb.sheet("面積計算結果"), "1-A");
  const auto edges = figure_area(*wb.sheet("面積・辺長対応表"), "1-A");
  ASSERT_TRUE(result && edges);
  EXPECT_DOUBLE_EQ(*result, 12.13);  // truncated, on both sheets
  EXPECT_DOUBLE_EQ(*edges, *result);
}

}  // namespace
}  // namespace korvane
