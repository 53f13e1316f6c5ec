// The A4 area report written and read back with poppler's tools, and its
// story read directly: sections, tables, numbers known by construction.
#include "core/canvas/distance_records.h"
#include "core/formula/formula_builder.h"
#include "core/tools/unfold.h"
#include "io/export/pdf_fixtures.h"

#include <QImage>
#include <QString>

#include <cmath>
#include <fstream>
#include <numbers>

namespace korvane {
namespace {

using namespace testing_pdf;
using testing_workbook::rect;
using testing_workbook::rect_shape;

// Exports area reports as PDF files into a temporary folder and checks what poppler's tools read
// back; the snapshot test mainly reads the story without a PDF. The fixture sets up the GUI
// application once for the suite, skips its tests where poppler is not found, and puts back the
// exporter's shared font list after each test. Most tests call write, which exports one report and
// returns its path for pdf_text or run.
class PdfReport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ensure_gui_app(); }
  void SetUp() override {
    // Saved before the skip, because TearDown also runs for a skipped test and would otherwise put
    // back an empty list.
    saved_fonts_ = PdfExporter::font_candidates();
    if (!have_poppler()) GTEST_SKIP() << "poppler-utils not installed";
  }
  void TearDown() override { PdfExporter::font_candidates() = saved_fonts_; }

  std::string write(const EntityList& figs, CanvasModel* canvas = nullptr, bool include_formula = true,
                    const std::map<int, std::string>& names = {}, const ManualShapeList& manual = {},
                    const std::optional<std::string>& snapshot = std::nullopt) {
    // The counter gives each report of a test its own file, so a second write does not replace the
    // first.
    const std::string path = dir_.file("report_" + std::to_string(++n_) + ".pdf").string();
    // Method and rounding are fixed to gauss and truncate here; a test that needs a progress hook
    // or an unusual target calls export_ directly.
    PdfExporter::export_(figs, path, "/home/u/図面/plan.dxf", include_formula, names, 8, false, manual, nullptr,
                         "gauss", "truncate", snapshot, canvas);
    return path;
  }

  TempDir dir_;
  int n_ = 0;
  std::vector<std::string> saved_fonts_;
};


std::shared_ptr<ManualShape> manual_polygon(long long id, int n, double r) {
  auto s = std::make_shared<ManualShape>(id);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    s->vertices.push_back({5000 + r * std::cos(a), 5000 + r * std::sin(a)});
  }
  s->closed = true;
  // The area is worked out from the vertices, so this has to come after the loop.
  s->compute_area();
  return s;
}

// Gives the canvas one profile of two 0.25 widths and one calculation over a 10 m run, enough to
// make the unfolding section appear. The calculation is made from the profile, so the profile
// comes first. Both lists are replaced, not extended.
void add_unfold(CanvasModel& canvas) {
  ProfileOptions open;
  open.width_source = "manual";
  auto p = std::make_shared<UnfoldRecord>(make_profile("PROF-001", "笠木", {{0.25}, {0.25}}, open));
  CalcOptions run;
  run.run_length_m = 10.0;
  run.run_source = "manual";
  run.run_basis = "center";
  canvas._unfold_profiles = {p};
  canvas._unfold_calcs = {std::make_shared<UnfoldRecord>(make_unfold_calc("UC-001", *p, run))};
}

TEST_F(PdfReport, SectionHeadingsInOrderAndNumbering) {
  CanvasModel canvas;
  canvas._dist_groups = {testing_workbook::dist_group("外周", {1000, 2000})};
  add_unfold(canvas);
  auto a = rect(1, 0, 0, 4000, 3000);
  a->formula = FormulaBuilder::for_polygon(a->points, a->area);
  const std::string full = pdf_text(write({a}, &canvas, true, {}, {rect_shape(1, 0, 0, 1000, 1000)}));
  // Each search starts after the previous hit, so npos means that a heading is missing or stands
  // too early.
  for (size_t p : positions_in_order(full, {"Korvane 面積計算書", "1. 面積一覧", "1-B. 手動計測 面積一覧",
                                            "2. 計算根拠", "2-B. 手動計測 計算根拠", "3. 距離計測 集計",
                                            "4. 断面展開", "5. 面積照合レポート"})) {
    EXPECT_NE(p, std::string::npos) << full;
  }
  // without the calculation basis the numbers stay 3, 4 and 5
  const std::string no_basis = pdf_text(write({a}, &canvas, false));
  // Leaving out the basis keeps its number 2 unused, whereas a missing distance section, tested
  // below, lets the later sections move up.
  EXPECT_EQ(no_basis.find("2. 計算根拠"), std::string::npos);
  for (size_t p : positions_in_order(no_basis, {"3. 距離計測 集計", "4. 断面展開", "5. 面積照合レポート"}))
    EXPECT_NE(p, std::string::npos) << no_basis;
  // without distances the unfolding takes 3 and the verification 4
  canvas._dist_groups.clear();
  // The unfolding records are still on the canvas; the distance groups alone were cleared, so the
  // change in numbering comes from them.
  const std::string no_dist = pdf_text(write({a}, &canvas, false));
  EXPECT_EQ(no_dist.find("距離計測"), std::string::npos);
  for (size_t p : positions_in_order(no_dist, {"3. 断面展開", "4. 面積照合レポート"}))
    EXPECT_NE(p, std::string::npos) << no_dist;
}

TEST_F(PdfReport, LongAreaListRepeatsItsHeaderOnPageTwo) {
  EntityList figs;
  // The figures stand 5000 apart and are 1000 wide, so they do not overlap. The calculation basis
  // is left out below, so a second page has to come from the list itself.
  for (int i = 0; i < 120; ++i) figs.push_back(rect(i + 1, i * 5000.0, 0, 1000, 1000 + i));
  const std::string path = write(figs, nullptr, false);
  const std::vector<std::string> pages = pdf_pages(path);
  ASSERT_GE(pages.size(), 2u);
  const std::string& p2 = pages[1];
  const size_t head = p2.find("図形No.");
  ASSERT_NE(head, std::string::npos) << p2;
  // the header comes before the first figure row on the page
  const size_t first_row = p2.find("1-");
  EXPECT_LT(head, first_row);
  EXPECT_NE(p2.find("グループ"), std::string::npos);
  // every row is listed once: 1-A … and the last of the 120
  const std::string all = pdf_text(path);
  // Letters run A to Z and then AA onward: 26 single letters and 78 labels from AA to CZ make 104,
  // so DA is the 105th and DP the 120th.
  EXPECT_NE(all.find("1-DP"), std::string::npos);  // label of the 120th figure
  const std::string info = run("pdfinfo '" + path + "'");
  // A4 is 210 × 297 mm, which at 72 points to the inch is about 595 × 842.
  EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;
}

// Long shape and group texts are printed whole, wrapped in their cells.
TEST_F(PdfReport, LongShapeAndGroupTextsArePrintedWhole) {
  auto e = regular_polygon(1, 6, 1000);
  e->formula = FormulaBuilder::for_polygon(e->points, e->area);
  // Replaces the name set by for_polygon with one too long for a single line of its cell.
  e->formula->formula_name = "LINE自動接続ポリゴン（シューレース公式）";
  const std::string group = "一階北側住戸の専用部分（バルコニー・玄関ポーチを除く）";
  std::string text = pdf_text(write({e}, nullptr, false, {{0, group}}));
  // Removing spaces and line breaks joins the wrapped pieces again. Working byte by byte is fine
  // in UTF-8, where these two values do not occur inside a longer character.
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_NE(text.find("LINE自動接続ポリゴン（シューレース公式）"), std::string::npos) << text;
  // the group name wraps over three lines of its cell, read between the
  // lines of its neighbours: all of it, in order
  const QString shown = QString::fromStdString(text);
  qsizetype at = 0;
  for (const QChar ch : QString::fromStdString(group)) {
    at = shown.indexOf(ch, at);
    ASSERT_GE(at, 0) << "missing " << QString(ch).toStdString() << " of the group name in " << text;
    // Moving past the hit makes a repeated character count twice: ー occurs in both バルコニー and ポーチ,
    // and one printed ー must not serve for both.
    ++at;
  }
  EXPECT_EQ(text.find("レイヤー"), std::string::npos);
}

// With a progress hook the pages are made on a worker while the hook is
// called; its false leaves the target as it was.
TEST_F(PdfReport, ProgressHookHearsPagesAndItsCancelWritesNothing) {
  EntityList figs;
  for (int i = 0; i < 300; ++i) figs.push_back(rect(i + 1, (i % 20) * 5000.0, (i / 20) * 5000.0, 1000, 1000 + i));
  const std::string path = dir_.file("progress.pdf").string();
  int calls = 0;
  const pdf::StoryProgress tell = [&](int done, int total) {
    ++calls;
    EXPECT_LE(done, total);
    // True lets the export go on.
    return true;
  };
  PdfExporter::export_(figs, path, "plan.dxf", true, {}, 8, false, {}, nullptr, "gauss", "truncate", std::nullopt,
                       nullptr, tell);
  EXPECT_GE(calls, 1);
  const std::string info = run("pdfinfo '" + path + "'");
  EXPECT_NE(info.find("Pages:"), std::string::npos) << info;
  EXPECT_NE(pdf_text(path).find("1-A"), std::string::npos);

  {
    // Replaces the finished report with known text, so that a partial or complete overwrite by the
    // cancelled export would show.
    std::ofstream(path, std::ios::trunc) << "older";
  }
  const pdf::StoryProgress stop = [](int, int) { return false; };
  // Cancelling is reported by an exception of its own type, thrown out of export_ to the caller.
  EXPECT_THROW(PdfExporter::export_(figs, path, "plan.dxf", true, {}, 8, false, {}, nullptr, "gauss", "truncate",
                                    std::nullopt, nullptr, stop),
               pdf::StoryCancelled);
  std::ifstream in(path);
  const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "older");
}

TEST_F(PdfReport, GroupNamesPrintAsTyped) {
  auto a = rect(1, 0, 0, 1000, 1000);
  // The ampersand and the angle brackets must come out as plain characters; read as markup, <C>
  // would vanish from the text. The second check looks at the heading of the figure in the
  // calculation basis.
  const std::string text = pdf_text(write({a}, nullptr, true, {{0, "A&B<C>"}}));
  EXPECT_NE(text.find("A&B<C>"), std::string::npos) << text;
  EXPECT_NE(text.find("【1-A】A&B<C>"), std::string::npos) << text;
}

TEST_F(PdfReport, LongManualVertexListsAreCut) {
  const auto big = manual_polygon(1, 75, 3000);
  const auto mid = manual_polygon(2, 25, 2000);
  const std::string text = pdf_text(write({}, nullptr, true, {}, {big, mid}));
  // Two limits are at work, told apart by their ellipsis: one list stops at 60 points, 75 − 60 =
  // 15, and the vertex line stops at 20, 25 − 20 = 5.
  EXPECT_NE(text.find("…他15点"), std::string::npos) << text;
  EXPECT_NE(text.find("...他5点"), std::string::npos) << text;
  // the 2-B vertex line of the 25-gon ends with P20
  EXPECT_NE(text.find("P20("), std::string::npos);
  // The whole text is searched, so the line of the 75-gon must stop at P20 as well.
  EXPECT_EQ(text.find("P21("), std::string::npos);
}

TEST_F(PdfReport, JapaneseFontIsEmbedded) {
  // Helvetica is the name returned when no candidate font is found, and then there is no Japanese
  // font to check.
  if (PdfExporter::_font() == "Helvetica") GTEST_SKIP() << "no IPA font installed";
  EXPECT_EQ(PdfExporter::_font(), "IPAPGothic");
  const std::string path = write({rect(1, 0, 0, 2000, 1000)});
  const std::string fonts = run("pdffonts '" + path + "'");
  EXPECT_NE(fonts.find("IPAPGothic"), std::string::npos) << fonts;
  // every font line of the table says "emb yes"
  size_t lines = 0;
  for (size_t p = fonts.find("IPAPGothic"); p != std::string::npos; p = fonts.find("IPAPGothic", p + 1)) {
    const std::string line = fonts.substr(p, fonts.find('\n', p) - p);
    EXPECT_NE(line.find(" yes "), std::string::npos) << line;
    ++lines;
  }
  // Without this the loop could pass by finding no font line.
  EXPECT_GE(lines, 1u);
  EXPECT_NE(pdf_text(path).find("面積一覧"), std::string::npos);
}

TEST_F(PdfReport, WithoutAnyFontCandidateTheReportIsStillWritten) {
  // The list is shared by the whole program; TearDown puts the old one back for the tests that
  // follow.
  PdfExporter::font_candidates() = {dir_.file("missing.ttf").string()};
  EXPECT_EQ(PdfExporter::_font(), "Helvetica");
  const std::string path = write({rect(1, 0, 0, 2000, 1000)});
  const std::string info = run("pdfinfo '" + path + "'");
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  // 2000 × 1000 mm is 2.00 m²; digits can be checked with the fallback font, so no Japanese text
  // is looked for.
  EXPECT_NE(pdf_text(path).find("2.00"), std::string::npos);
}

TEST_F(PdfReport, UnwritableTargetFailsAndLeavesNoFile) {
  // The parent folder does not exist, so the export has to fail instead of creating it.
  const std::string path = dir_.file("no_such_folder/report.pdf").string();
  EXPECT_THROW(PdfExporter::export_({rect(1, 0, 0, 1000, 1000)}, path), std::exception);
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PdfReport, SnapshotIsShownAtItsAspect) {
  const std::string png = dir_.file("snap.png").string();
  QImage img(100, 300, QImage::Format_RGB32);
  img.fill(Qt::red);
  // If the picture were not saved, the story would leave it out and the checks below would fail
  // for the wrong reason.
  ASSERT_TRUE(img.save(QString::fromStdString(png)));
  const pdf::Story s = PdfExporter::report_story({}, "", true, {}, 8, false, {}, nullptr, "gauss", "truncate", png);
  // Points into the story, which must therefore outlive it.
  const pdf::Image* image = nullptr;
  for (const auto& f : s)
    if (const auto* i = std::get_if<pdf::Image>(&f)) image = i;
  ASSERT_NE(image, nullptr);
  // 148.5 mm is half the height of an A4 page, and the picture is 100 × 300 pixels, so the width
  // is 148.5 / 3 = 49.5 mm.
  EXPECT_DOUBLE_EQ(image->height_mm, 148.5);
  EXPECT_DOUBLE_EQ(image->width_mm, 49.5);
  // a missing snapshot leaves the image out, the report is still written
  const pdf::Story none =
      PdfExporter::report_story({}, "", true, {}, 8, false, {}, nullptr, "gauss", "truncate", png + ".gone");
  for (const auto& f : none) EXPECT_FALSE(std::holds_alternative<pdf::Image>(f));
  // Also takes the existing picture through the full export, since the checks above stop at the
  // story.
  EXPECT_NO_THROW(write({}, nullptr, true, {}, {}, png));
}

}  // namespace
}  // namespace korvane
