// The workbook writer on its own: every style and page feature a sheet can
// ask for, a sheet long enough to be compressed in many blocks, texts the
// format has to escape, and the failures that must leave the target alone.
#include "io/export/workbook_writer.h"
#include "io/export/xlsx_package.h"
#include "io/export/xlsx_reader.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace korvane {
namespace {

using namespace testing_workbook;

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(WorkbookWriter, StylesMergesSizesAndPageSetupReadBack) {
  TempDir dir;
  const auto path = dir.file("styles.xlsx");
  WorkbookModel book;
  SheetModel& s = book.add_sheet("書式");
  const CellStyle title{.bold = true, .size = 16, .font_color = "1f4e79", .h_align = HAlign::Center};
  const CellStyle head{.bold = true, .font_color = "FFFFFF", .fill = "1F4E79", .border = true,
                       .h_align = HAlign::Center, .v_align = VAlign::Center, .wrap = true, .border_color = "999999"};
  const CellStyle note{.italic = true, .size = 8, .font_color = "999999", .v_align = VAlign::Top,
                       .font_name = "IPAGothic"};
  const CellStyle total{.bold = true, .h_align = HAlign::Right, .num_format = "#,##0.00\" m²\"",
                        .bottom_border = true, .bottom_medium = true};
  const CellStyle line{.num_format = "0.000", .bottom_border = true, .border_color = "CCCCCC"};
  s.text(1, 1, "面積計算書", title);
  s.merge(1, 1, 1, 4);
  s.text(3, 1, "図形", head);
  s.text(3, 2, "面積", head);
  s.text(4, 1, "注記", note);
  s.number(4, 2, 12.345, line);
  s.number(5, 2, 1234.5, total);
  s.number(6, 2, 7.0);
  s.blank(7, 3, CellStyle{.border = true});
  s.number(9, 1, 42.5, head);  // a merged range whose first cell holds a number
  s.merge(9, 1, 10, 2);
  s.column_width(1, 20);
  s.column_width(2, 0.5);
  s.column_width(4, 8.43);
  s.row_height(3, 60);
  s.row_height(12, 30);  // a row with a height and no cells
  PageSetup& p = s.page();
  p.paper = 8;
  p.landscape = true;
  p.margin_left = 0.25;
  p.margin_right = 0.4;
  p.margin_top = 0.5;
  p.margin_bottom = 0.55;
  p.margin_header = 0.2;
  p.margin_footer = 0.15;
  p.center_horizontally = false;
  p.fit_height = 2;
  book.add_sheet("既定").text(1, 1, "x");
  write_workbook(book, path);

  const XlsxWorkbook wb = read_xlsx(path);
  ASSERT_EQ(wb.sheet_names(), (std::vector<std::string>{"書式", "既定"}));
  const XlsxSheet& r = *wb.sheet("書式");
  const XlsxStyle& t = wb.style(*r.cell("A1"));
  EXPECT_TRUE(t.bold);
  EXPECT_EQ(t.size, 16);
  EXPECT_EQ(t.font_color, "1F4E79");
  EXPECT_EQ(t.font_name, "Calibri");
  EXPECT_EQ(t.h_align, "center");
  // The other cells of a merged range carry the first cell's style.
  for (int c = 2; c <= 4; ++c) {
    ASSERT_NE(r.cell(1, c), nullptr) << c;
    EXPECT_EQ(r.cell(1, c)->kind, XlsxCell::Kind::Empty);
    EXPECT_TRUE(wb.style(*r.cell(1, c)).bold);
  }
  const XlsxStyle& h = wb.style(*r.cell("B3"));
  EXPECT_EQ(h.fill_pattern, "solid");
  EXPECT_EQ(h.fill_color, "1F4E79");
  EXPECT_TRUE(h.all_borders());
  EXPECT_TRUE(h.all_border_colors("999999"));
  EXPECT_EQ(h.v_align, "center");
  EXPECT_TRUE(h.wrap);
  EXPECT_EQ(h.font_color, "FFFFFF");
  const XlsxStyle& n = wb.style(*r.cell("A4"));
  EXPECT_TRUE(n.italic);
  EXPECT_FALSE(n.bold);
  EXPECT_EQ(n.size, 8);
  EXPECT_EQ(n.font_name, "IPAGothic");
  EXPECT_EQ(n.v_align, "top");
  EXPECT_EQ(n.h_align, "");
  const XlsxStyle& l = wb.style(*r.cell("B4"));
  EXPECT_EQ(l.num_format, "0.000");
  EXPECT_EQ(l.border_bottom, "thin");
  EXPECT_EQ(l.border_top, "");
  EXPECT_EQ(l.border_bottom_color, "CCCCCC");
  EXPECT_EQ(l.border_left_color, "");
  const XlsxStyle& tot = wb.style(*r.cell("B5"));
  EXPECT_EQ(tot.num_format, "#,##0.00\" m²\"");
  EXPECT_EQ(tot.border_bottom, "medium");
  EXPECT_EQ(tot.border_bottom_color, "");
  EXPECT_EQ(tot.h_align, "right");
  EXPECT_EQ(r.number(4, 2), 12.345);
  EXPECT_EQ(r.number(5, 2), 1234.5);
  EXPECT_EQ(r.number(6, 2), 7.0);
  EXPECT_EQ(wb.style(*r.cell("B6")).num_format, "General");
  EXPECT_EQ(r.cell("B6")->style, 0);
  EXPECT_TRUE(wb.style(*r.cell("C7")).all_borders());
  EXPECT_EQ(r.cell("C7")->kind, XlsxCell::Kind::Empty);
  EXPECT_EQ(r.number(9, 1), 42.5);
  EXPECT_EQ(wb.style(*r.cell("B10")).fill_color, "1F4E79");
  EXPECT_EQ(r.merges, (std::vector<std::string>{"A1:D1", "A9:B10"}));
  // Widths as the format stores them for Calibri 11: 20 → 20.71, ½ → 0.855.
  EXPECT_DOUBLE_EQ(r.column_widths.at(1), 20.7109375);
  EXPECT_DOUBLE_EQ(r.column_widths.at(2), 0.85546875);
  EXPECT_NEAR(r.column_widths.at(4), 8.43, 0.75);
  EXPECT_EQ(r.column_widths.count(3), 0u);
  EXPECT_EQ(r.row_heights.at(3), 60.0);
  EXPECT_EQ(r.row_heights.at(12), 30.0);
  EXPECT_EQ(r.row_heights.count(4), 0u);
  EXPECT_EQ(r.page.paper_size, 8);
  EXPECT_EQ(r.page.orientation, "landscape");
  EXPECT_TRUE(r.page.fit_to_page);
  EXPECT_EQ(r.page.fit_to_width, 1);
  EXPECT_EQ(r.page.fit_to_height, 2);
  EXPECT_FALSE(r.page.horizontal_centered);
  EXPECT_EQ(r.page.margin_left, 0.25);
  EXPECT_EQ(r.page.margin_right, 0.4);
  EXPECT_EQ(r.page.margin_top, 0.5);
  EXPECT_EQ(r.page.margin_bottom, 0.55);
  EXPECT_EQ(r.page.margin_header, 0.2);
  EXPECT_EQ(r.page.margin_footer, 0.15);

  const XlsxSheet& d = *wb.sheet("既定");
  EXPECT_EQ(d.page.paper_size, 9);
  EXPECT_EQ(d.page.orientation, "portrait");
  EXPECT_EQ(d.page.fit_to_height, 0);
  EXPECT_TRUE(d.page.horizontal_centered);
  EXPECT_EQ(d.page.margin_left, 0.6);
  EXPECT_EQ(d.page.margin_top, 0.7);
  EXPECT_EQ(d.page.margin_header, 0.3);
  EXPECT_EQ(wb.style(*d.cell("A1")).size, 11);
}

// Far more cells than one compressed block holds: every value comes back
// exactly, those next to the block seams included, and the archive is
// consistent (local headers agree with the central directory).
TEST(WorkbookWriter, ALongSheetComesBackExactlyAcrossItsBlocks) {
  TempDir dir;
  const auto path = dir.file("long.xlsx");
  constexpr int ROWS = 70'000;
  auto value = [](int r) { return r % 7 == 0 ? 1.0 / r : r % 7 == 1 ? r * 1e-9 + 0.1 : r % 7 == 2 ? -r * 1e300 / ROWS : r * 0.01; };
  const CellStyle odd{.num_format = "0.0000", .bottom_border = true};
  {
    WorkbookStream stream(path);
    stream.add(SheetModel("前"));
    SheetModel s("長い表");
    for (int r = 1; r <= ROWS; ++r) {
      s.text(r, 1, "行" + std::to_string(r));
      s.number(r, 2, value(r), r % 2 ? odd : CellStyle{});
      if (r % 1000 == 0) s.row_height(r, 20);
    }
    s.number(ROWS, 5, std::numeric_limits<double>::denorm_min());
    stream.add(std::move(s));
    stream.finish();
  }
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  ASSERT_NE(z, nullptr) << err;
  zip_discard(z);

  const XlsxWorkbook wb = read_xlsx(path);
  ASSERT_EQ(wb.sheet_names(), (std::vector<std::string>{"前", "長い表"}));
  EXPECT_TRUE(wb.sheet("前")->cells.empty());
  const XlsxSheet& s = *wb.sheet("長い表");
  ASSERT_EQ(s.max_row, ROWS);
  int wrong = 0;
  for (int r = 1; r <= ROWS; ++r) {
    const auto v = s.number(r, 2);
    const bool ok = s.text(r, 1) == "行" + std::to_string(r) && v && *v == value(r) &&
                    wb.style(*s.cell(r, 2)).num_format == (r % 2 ? "0.0000" : "General");
    if (!ok && ++wrong < 5) ADD_FAILURE() << "row " << r;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(s.number(ROWS, 5), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(s.row_heights.size(), static_cast<std::size_t>(ROWS / 1000));
  EXPECT_EQ(s.row_heights.at(35'000), 20.0);
  EXPECT_EQ(s.cells.size(), static_cast<std::size_t>(2 * ROWS + 1));
}

// A cell written twice keeps its last value and style, cells written out of
// row order come back in place, and a part filled on its own joins the
// sheet lower down with its styles, merged ranges and row heights.
TEST(WorkbookWriter, RewrittenOutOfOrderAndAppendedCellsReadBack) {
  TempDir dir;
  const auto path = dir.file("parts.xlsx");
  WorkbookModel book;
  SheetModel& s = book.add_sheet("部分");
  const CellStyle red{.font_color = "C00000"}, boxed{.border = true}, right{.h_align = HAlign::Right};
  s.text(5, 2, "後", red);
  s.text(1, 1, "先");
  s.number(5, 2, 3.5, boxed);  // replaces the text and its style
  s.text(3, 3, "中", right);
  SheetModel part("");
  part.text(1, 1, "部分1", red);
  part.number(2, 2, 2.25, right);
  part.blank(2, 3, CellStyle{.fill = "D6E4F0"});
  part.merge(1, 1, 1, 3);
  part.row_height(2, 30);
  s.append(std::move(part), 6);  // its row 1 lands on row 7
  s.text(9, 1, "末", boxed);
  write_workbook(book, path);

  const XlsxWorkbook wb = read_xlsx(path);
  const XlsxSheet& r = *wb.sheet("部分");
  EXPECT_EQ(r.text(1, 1), "先");
  EXPECT_EQ(r.number(5, 2), 3.5);
  EXPECT_TRUE(wb.style(*r.cell(5, 2)).all_borders());
  EXPECT_EQ(wb.style(*r.cell(5, 2)).font_color, "");
  EXPECT_EQ(r.text(3, 3), "中");
  EXPECT_EQ(wb.style(*r.cell(3, 3)).h_align, "right");
  EXPECT_EQ(r.text(7, 1), "部分1");
  EXPECT_EQ(wb.style(*r.cell(7, 1)).font_color, "C00000");
  EXPECT_EQ(r.number(8, 2), 2.25);
  EXPECT_EQ(wb.style(*r.cell(8, 2)).h_align, "right");
  EXPECT_EQ(wb.style(*r.cell(8, 3)).fill_color, "D6E4F0");
  EXPECT_EQ(r.merges, std::vector<std::string>{"A7:C7"});
  EXPECT_EQ(r.row_heights.at(8), 30);
  EXPECT_EQ(r.text(9, 1), "末");
  EXPECT_EQ(r.cells.size(), 9u);  // the filled merged cells (B7, C7) included
}

TEST(WorkbookWriter, TextsComeBackByteForByte) {
  const std::vector<std::string> texts = {
      "a & b < c > d \"q\" 'a' ]]>",
      std::string(1, '\0') + "\x01\x02\x1f\x7f control",
      "first\r\nsecond\nthird\rfourth",
      "  leading",
      "trailing  ",
      "   ",
      "\ttab\t",
      "全角　スペース　",
      "面積 ㎡ ①②　Ｋｏｒｖａｎｅ",
      "_x0041_ is no escape here, nor _x00e9_",
      "x_x00_ _",
      "😀 four bytes",
      repeat("あ", 32'767),  // the longest text a cell holds
  };
  TempDir dir;
  const auto path = dir.file("texts.xlsx");
  WorkbookModel book;
  SheetModel& s = book.add_sheet("A&B <\"記号\">");
  for (std::size_t i = 0; i < texts.size(); ++i) s.text(static_cast<int>(i) + 1, 2, texts[i]);
  write_workbook(book, path);
  const XlsxWorkbook wb = read_xlsx(path);
  ASSERT_EQ(wb.sheet_names(), (std::vector<std::string>{"A&B <\"記号\">"}));
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(wb.sheets[0].text(static_cast<int>(i) + 1, 2), texts[i]) << i;
}

TEST(WorkbookWriter, FailuresWriteNothingAndNameTheirCause) {
  TempDir dir;
  const auto path = dir.file("book.xlsx");
  WorkbookModel good;
  good.add_sheet("元").text(1, 1, "元の内容");
  write_workbook(good, path);
  const std::string before = file_bytes(path);

  auto expect_refused = [&](const WorkbookModel& book, const std::string& part) {
    try {
      write_workbook(book, path);
      ADD_FAILURE() << "no error for " << part;
    } catch (const WorkbookInUseError&) {
      ADD_FAILURE() << "reported as in use: " << part;
    } catch (const WorkbookWriteError& e) {
      EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    EXPECT_EQ(file_bytes(path), before) << part;
  };
  // Sheet names the format refuses, and a name used twice (case aside).
  for (const std::string name : {"", "a[b", "a]b", "a:b", "a*b", "a?b", "a/b", "a\\b", "'quoted'",
                                 "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二"}) {
    WorkbookModel book;
    book.add_sheet("前").text(1, 1, "x");
    book.add_sheet(name).text(1, 1, "x");
    expect_refused(book, "シート「" + name + "」");
  }
  {
    WorkbookModel book;
    book.add_sheet("Sheet");
    book.add_sheet("sHEET");
    expect_refused(book, "シート「sHEET」");
  }
  // 31 characters are allowed.
  WorkbookModel longest;
  longest.add_sheet("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一");
  EXPECT_NO_THROW(write_workbook(longest, dir.file("longest.xlsx")));
  // One character more than a cell holds, counted in characters, not bytes.
  {
    WorkbookModel book;
    book.add_sheet("長文").text(3, 2, repeat("あ", 32'768));
    expect_refused(book, "B3");
  }

  // A stream dropped while its blocks are still being written.
  {
    WorkbookStream stream(path);
    SheetModel big("途中");
    for (int r = 1; r <= 50'000; ++r) big.number(r, 1, r);
    stream.add(std::move(big));
  }
  EXPECT_EQ(file_bytes(path), before);
  // No temporary file is left beside the target.
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"book.xlsx", "longest.xlsx"}));

  // A missing folder and a folder where nothing may be created.
  try {
    write_workbook(good, dir.file("no_such_folder") / "x.xlsx");
    ADD_FAILURE() << "no error";
  } catch (const WorkbookInUseError&) {
    ADD_FAILURE() << "reported as in use";
  } catch (const WorkbookWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("保存先のフォルダが見つかりません"), std::string::npos) << e.what();
  }
  EXPECT_THROW(write_workbook(good, "/sys/korvane_writer_test.xlsx"), WorkbookInUseError);
}

// An archive past the 4 GiB of a plain zip is refused before a byte is out.
TEST(WorkbookWriter, PackagesPastFourGigabytesAreRefused) {
  PackagePart huge;
  huge.name = "xl/worksheets/sheet1.xml";
  huge.label = "シート「大」";
  DeflatedBlock b = deflate_block("<x/>", true, 6);
  b.size = 5'000'000'000ull;  // as if that much text had gone in
  huge.blocks.push_back(b);
  bool written = false;
  try {
    write_zip({&huge}, [&](std::string_view) { written = true; });
    ADD_FAILURE() << "no error";
  } catch (const WorkbookWriteError& e) {
    EXPECT_NE(std::string(e.what()).find("シート「大」"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("4GB"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(written);
}

}  // namespace
}  // namespace korvane
