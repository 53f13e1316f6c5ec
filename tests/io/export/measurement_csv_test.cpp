// The measurement CSV: bytes, quoting, rounding and totals, against areas
// known by construction.
#include "io/export/measurement_csv.h"

#include "core/format/csv_table.h"

#include "../../core/tools/addon_fixtures.h"
#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "core/formula/formula_builder.h"
#include "support/area_agreement_fixture.h"

#include <gtest/gtest.h>

#include <sstream>

namespace korvane {
namespace {

using testing_addon::rect_figure;
using testing_addon::rect_shape;

// Builds small drawings in memory, runs them through build_measurement_csv and compares the text
// with areas worked out by hand. Drawn figures usually go through a Plan, whose install has to
// follow the add calls so that the canvas and the export work on the same figures. Two tests
// compare the complete text, which pins the byte-order mark and the line ends; most others split
// it with lines_of, where index 0 is the header and index 1 the first row.
const std::string BOM = "\xEF\xBB\xBF";

// The lines of a CSV without its byte-order mark, split at CR LF.
std::vector<std::string> lines_of(const std::string& csv) {
  std::vector<std::string> out;
  // Drops the leading bytes without comparing them, so a wrong mark shows up in the whole-text
  // tests and not here. Text shorter than the mark makes substr throw.
  std::string body = csv.substr(BOM.size());
  std::size_t start = 0;
  while (start < body.size()) {
    const std::size_t end = body.find("\r\n", start);
    if (end == std::string::npos) {
      out.push_back(body.substr(start));
      break;
    }
    out.push_back(body.substr(start, end - start));
    // Stepping over both characters keeps a blank line as an empty string, which the tests count
    // in their indexes, while a final CR LF adds no entry: "a\r\n\r\nb\r\n" gives a, an empty
    // string and b.
    start = end + 2;
  }
  return out;
}

bool starts(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

bool has_line(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct Plan {
  CanvasModel canvas;
  EntityList targets;
  void add(const EntityPtr& e) { targets.push_back(e); }
  // Call this after the last add, since a figure added later gets no number. Figures are numbered
  // from 0 in the order they were added and the counter ends on the next free number, 3 for three
  // figures.
  void install() {
    canvas.set_entities(targets);
    long long seq = 0;
    for (const EntityPtr& e : targets) e->extra_mut()._measure_seq = seq++;
    canvas._measure_seq_counter = seq;
  }
};

// 1000 × 12345 mm is 12.345 m², cut to 12.34. The perimeter is 2 × (1000 + 12345) = 26690 mm,
// printed as 26.690 m, while the centroid (500, 6172.5) stays in drawing units.
TEST(MeasurementCsv, GoldenBytesWithACommaInTheGroupName) {
  Plan p;
  p.canvas._measure_groups = {MeasureGroup{0, "居間,食堂", 1}};
  p.add(rect_figure(1, 0, 0, 1000, 12345));  // 12.345 m²
  p.install();
  const std::string csv = build_measurement_csv(p.targets, p.canvas, "truncate");
  const std::string expected = BOM +
                               "No.,図形No.,グループ,面積(m²),±,周長(m),形状,重心X,重心Y\r\n"
                               "1,1-A,\"居間,食堂\",12.34,+,26.690,,500.0,6172.5\r\n"
                               "\r\n"
                               ",,合計,12.34,,,,,\r\n"
                               "\r\n" +
                               std::string(CSV_DISCLAIMER) + "\r\n";
  EXPECT_EQ(csv, expected);
}

// A comma, a quote, LF or CR forces quoting, and a quote inside is doubled. The full-width comma
// is not the separator, so that text stays bare, and an empty field stays empty instead of
// becoming a pair of quotes.
TEST(MeasurementCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    std::string in, out;
  } cases[] = {{"plain", "plain"},     {"a,b", "\"a,b\""},     {"say \"x\"", "\"say \"\"x\"\"\""},
               {"two\nlines", "\"two\nlines\""}, {"cr\rhere", "\"cr\rhere\""}, {"", ""},
               {"全角，読点", "全角，読点"}};
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.in), c.out) << c.in;
  EXPECT_EQ(csv_line({"a", "", "b,c"}), "a,,\"b,c\"\r\n");
}

// A group name from a received drawing that a spreadsheet would run as a
// formula is written as text.
TEST(MeasurementCsv, FormulaLikeNamesAreWrittenAsText) {
  Plan p;
  p.canvas._measure_groups = {MeasureGroup{0, "=HYPERLINK(\"x\")", 1}};
  p.add(rect_figure(1, 0, 0, 1000, 1000));
  p.install();
  const auto lines = lines_of(build_measurement_csv(p.targets, p.canvas, "truncate"));
  // The apostrophe stands inside the quotes, right before the equals sign. The name holds quotes
  // itself, so the field is quoted and they are doubled.
  EXPECT_TRUE(starts(lines[1], "1,1-A,\"'=HYPERLINK(\"\"x\"\")\",1.00,+,")) << lines[1];
}

TEST(MeasurementCsv, RowsAndTotalFollowTheRoundingMode) {
  const struct {
    const char* mode;
    const char* value;
  } cases[] = {{"truncate", "12.34"}, {"ceil", "12.35"}, {"round", "12.35"}};
  for (const auto& c : cases) {
    Plan p;
    p.add(rect_figure(1, 0, 0, 1000, 12345));
    p.install();
    const auto lines = lines_of(build_measurement_csv(p.targets, p.canvas, c.mode));
    // Header, row, blank line and total make four lines; stopping here keeps the index 3 below in
    // range.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[1].find(std::string(",") + c.value + ",+,") != std::string::npos) << c.mode << lines[1];
    EXPECT_EQ(lines[3], std::string(",,合計,") + c.value + ",,,,,") << c.mode;
  }
}

TEST(MeasurementCsv, DeductGroupsAreSubtractedAndExcludedFiguresListedApart) {
  Plan p;
  // The last flag marks B as a deduct group. Its row still shows +, because the group is taken off
  // in the total: 10.00 − 3.00 = 7.00.
  p.canvas._measure_groups = {MeasureGroup{0, "A", 1}, MeasureGroup{1, "B", 1, true}};
  p.add(rect_figure(1, 0, 0, 1000, 10000, 0));   // 10.00 in A
  p.add(rect_figure(2, 2000, 0, 1000, 3000, 1));  // 3.00 in the deduct group B
  auto out = rect_figure(3, 4000, 0, 1000, 2000, 0);
  // This flag sits on the figure, not on its group: the 2.00 neither adds to the total nor reduces
  // it, and moves to the list after the total. The figure keeps its letter C but gets no row
  // number.
  out->subtract = true;
  p.add(out);
  p.install();
  const auto lines = lines_of(build_measurement_csv(p.targets, p.canvas, "truncate"));
  EXPECT_TRUE(starts(lines[1], "1,1-A,A,10.00,+,")) << lines[1];
  EXPECT_TRUE(starts(lines[2], "2,1-B,B,3.00,+,")) << lines[2];
  EXPECT_EQ(lines[4], ",,合計,7.00,,,,,");
  EXPECT_EQ(lines[5], "");
  EXPECT_EQ(lines[6], "--- 除外(−) 1件・合計に含まず ---");
  EXPECT_EQ(lines[7], ",✕1-C,A,2.00,−,,,,");
}

TEST(MeasurementCsv, ManualTotalSubtractsDeductGroupsAndLeavesExcludedOut) {
  Plan p;
  p.add(rect_figure(1, 0, 0, 1000, 1000));
  p.install();
  p.canvas._manual_groups = {ManualGroup{0, "手動1"}, ManualGroup{1, "控除", true}};
  auto deduct = rect_shape(0, 0, 0, 2000, 2500, 1);  // 5.00 in the deduct group
  auto plain = rect_shape(1, 5000, 0, 1000, 2000, 0);  // 2.00
  auto excluded = rect_shape(2, 8000, 0, 1000, 1000, 0);
  excluded->subtract = true;
  auto open = rect_shape(3, 9000, 0, 1000, 1000, 0);
  // An open outline gets no row and uses up no number, which is why the shape after it is expected
  // as row 4.
  open->closed = false;
  auto stray = rect_shape(4, 11000, 0, 1000, 1000, 7);  // group outside the list
  // With no label the row falls back to M4, and since group 7 is not in the list the group cell
  // stays empty.
  stray->label.clear();
  p.canvas._manual_shapes = {deduct, plain, excluded, open, stray};
  const auto lines = lines_of(build_measurement_csv(p.targets, p.canvas, "truncate"));
  EXPECT_TRUE(has_line(lines, "--- 手動計測 ---"));
  EXPECT_TRUE(has_line(lines, "No.,図形,グループ,面積(m²),±,頂点数"));
  EXPECT_TRUE(has_line(lines, "1,A,控除,5.00,+,4"));
  EXPECT_TRUE(has_line(lines, "2,B,手動1,2.00,+,4"));
  EXPECT_TRUE(has_line(lines, "3,C,手動1,1.00,−,4"));
  EXPECT_TRUE(has_line(lines, "4,M4,,1.00,+,4"));
  // −5 + 2 + 1 (the stray shape counts, its group is no deduct group).
  EXPECT_TRUE(has_line(lines, ",手動合計,,-2.00"));
}

TEST(MeasurementCsv, OnlyDistancesGiveHeaderZeroTotalDistancesAndDisclaimer) {
  Plan p;
  p.install();
  auto g = std::make_shared<DistanceGroup>();
  g->name = "壁";
  DistanceSegment kept{{0, 0}, {2000, 0}, 2000.0, false, "壁-A"};
  // The flag leaves this segment out of the subtotal but not out of the list: 壁 shows both rows
  // and a subtotal of 2.000.
  DistanceSegment out{{0, 0}, {1000, 0}, 1000.0, true, "壁-B"};
  g->segments = {kept, out};
  auto ex = std::make_shared<DistanceGroup>();
  ex->name = "外";
  // An excluded group is still listed with its own subtotal; the mark goes on its segment rows and
  // not on the subtotal line.
  ex->subtract = true;
  ex->segments = {DistanceSegment{{0, 0}, {500, 0}, 500.0, false, "外-A"}};
  // A group without segments leaves no trace in the expected text, not even a subtotal of zero.
  auto empty = std::make_shared<DistanceGroup>();
  empty->name = "空";
  p.canvas._dist_groups = {g, ex, empty};
  const std::string csv = build_measurement_csv({}, p.canvas, "truncate");
  const std::string expected = BOM +
                               "No.,図形No.,グループ,面積(m²),±,周長(m),形状,重心X,重心Y\r\n"
                               "\r\n"
                               ",,合計,0.00,,,,,\r\n"
                               "\r\n"
                               "--- 距離計測 ---\r\n"
                               "グループ,区間,距離(m)\r\n"
                               "壁,壁-A,2.000\r\n"
                               "壁,壁-B,1.000\r\n"
                               ",壁 小計,2.000\r\n"
                               "【除外】外,外-A,0.500\r\n"
                               ",外 小計,0.500\r\n"
                               "\r\n" +
                               std::string(CSV_DISCLAIMER) + "\r\n";
  EXPECT_EQ(csv, expected);
}

// The agreement drawing: every area row and both totals equal the tables'
// list-rounded figures (zone factors included), distances at real size.
TEST(MeasurementCsv, AgreementDrawingRowsAndTotalsEqualTheTables) {
  CanvasModel canvas;
  const testing::AreaAgreement a = testing::install_area_agreement(canvas);
  const auto lines = lines_of(build_measurement_csv(a.figures(), canvas, "truncate"));
  // F1 12.34, F2 1.23, hatch 8.00, F3 2.34 (deduct), straddle 9.00, zone2 4.00.
  EXPECT_TRUE(starts(lines[1], "1,1-A,1階,12.34,+,")) << lines[1];
  EXPECT_TRUE(starts(lines[2], "2,1-B,1階,1.23,+,")) << lines[2];
  EXPECT_TRUE(starts(lines[3], "3,1-C,1階,8.00,+,")) << lines[3];
  // The excluded figure keeps the letter D, so the labels jump from C to E while the row numbers
  // run on without a gap.
  EXPECT_TRUE(starts(lines[4], "4,1-E,吹抜,2.34,+,")) << lines[4];
  EXPECT_TRUE(starts(lines[5], "5,1-F,基準階,9.00,+,")) << lines[5];
  EXPECT_TRUE(starts(lines[6], "6,1-G,基準階,4.00,+,")) << lines[6];
  // 12.34 + 1.23 + 8.00 + 9.00 + 4.00 − 2.34 = 32.23: the total is built from the rounded rows, so
  // a reader adding up the column gets the same number.
  EXPECT_EQ(lines[8], ",,合計,32.23,,,,,");  // the measure table's total
  EXPECT_TRUE(has_line(lines, ",✕1-D,1階,2.00,−,,,,"));
  // Manual: 6.00 − 5.57 (2000² + half circle r 1000 at 1° steps), excluded out.
  EXPECT_TRUE(has_line(lines, ",手動合計,,0.43"));
  EXPECT_TRUE(has_line(lines, ",壁A 小計,3.000"));
  EXPECT_TRUE(has_line(lines, "【除外】壁B,壁B-A,1.000"));
  EXPECT_TRUE(has_line(lines, ",開口 小計,0.800"));
  EXPECT_TRUE(has_line(lines, "--- 繰り返し（×N）--- 繰り返し込み = グループ小計 × 回数（上の合計は 1 回分）"));
  EXPECT_TRUE(has_line(lines, canvas.scale_reading_note()));
}

TEST(MeasurementCsv, ShapeColumnNamesTheFiguresCurrentRecord) {
  Plan p;
  auto e = rect_figure(1, 0, 0, 2000, 3000);
  // The record is built from the points and the area, so both must be set before it. Its name is
  // what the shape column prints.
  e->formula = FormulaBuilder::for_sansa(e->points, e->area);
  p.add(e);
  p.install();
  const auto lines = lines_of(build_measurement_csv(p.targets, p.canvas, "truncate"));
  // The commas on both sides make sure the name fills the whole cell.
  EXPECT_NE(lines[1].find(",三斜求積法（三角形分割）,"), std::string::npos) << lines[1];
}

// A room drawn in paper units at 1/100: its perimeter of 89.92 units is
// 8.992 m, as the result sheet lists it; the real third decimal, not a zero
// left by rounding the drawing-size length first (8.990).
TEST(MeasurementCsv, PerimeterAtRealSizeKeepsItsThirdDecimal) {
  CanvasModel canvas;
  auto e = rect_figure(1, 0, 0, 22.48, 22.48);
  e->selected = true;
  canvas.set_entities({e});
  canvas._base_scale = 1.0;
  // The base scale is 1, so the factor of 100 comes from this zone, which covers the whole room: 4
  // × 22.48 = 89.92 units, times 100 is 8992 mm.
  canvas._scale_zones = {ScaleZone{RectF{-100, -100, 1000, 1000}, 100.0}};
  const auto lines = lines_of(build_measurement_csv({e}, canvas, "truncate"));
  ASSERT_GT(lines.size(), 1u);
  EXPECT_TRUE(starts(lines[1], "1,1-A,")) << lines[1];
  EXPECT_NE(lines[1].find(",+,8.992,"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace korvane
