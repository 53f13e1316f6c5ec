/*
 * Builds small xlsx archives by hand with libzip and checks what read_xlsx and parse_cell_ref make
 * of them. One fixture, foreign_book, feeds nearly all the cases: it is read as it stands, or a
 * copy has one entry replaced by its position, or the finished archive's bytes are patched to
 * declare a false size. Input that must be refused is expected to end in XlsxReadError. The last
 * test runs the other way, handing a workbook from the program's own export to openpyxl through a
 * Python script. Files live in a TempDir local to each test.
 */
#include "io/export/xlsx_reader.h"

#include "workbook_fixtures.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>

namespace korvane {
namespace {

using testing_workbook::TempDir;

// Writes a zip archive with the given entries.
void write_zip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // The ASSERT macros return from this helper alone, so after a failure here the calling test
  // still runs on.
  int err = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, data] : entries) {
    // The final 0 tells libzip not to free the buffer. It reads the bytes only when the archive is
    // closed, so `entries` has to stay alive and unchanged until zip_close; the references in this
    // loop point into it, not at copies.
    zip_source_t* src = zip_source_buffer(z, data.data(), data.size(), 0);
    ASSERT_GE(zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8), 0);
  }
  // The archive is written at this point, so a bad entry or a full disk may show up here and not
  // at zip_file_add.
  ASSERT_EQ(zip_close(z), 0);
}

// A workbook as another spreadsheet program writes it: prefixed names,
// rich shared strings, inline strings, a formula, built-in number formats,
// rows without references, a print area on the second sheet.
const std::vector<std::pair<std::string, std::string>> foreign_book = {
    {"xl/workbook.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
 <x:sheets><x:sheet name="表紙" sheetId="1" r:id="rId7"/><x:sheet name="明細" sheetId="2" r:id="rId3"/></x:sheets>
 <x:definedNames><x:definedName name="_xlnm.Print_Area" localSheetId="1">'明細'!$A$1:$G$40</x:definedName></x:definedNames>
</x:workbook>)"},
    {"xl/_rels/workbook.xml.rels", R"(<?xml version="1.0"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
 <Relationship Id="rId3" Target="/xl/worksheets/detail.xml" Type="x"/>
 <Relationship Id="rId7" Target="worksheets/cover.xml" Type="x"/>
</Relationships>)"},
    {"xl/sharedStrings.xml", R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
 <si><t>面積</t></si><si><r><t>合計</t></r><r><rPr><b/></rPr><t>面積</t></r></si></sst>)"},
    {"xl/styles.xml", R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
 <numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.000"/></numFmts>
 <fonts><font><sz val="11"/></font><font><b/><i val="0"/><sz val="12"/><color rgb="FF1F4E79"/></font></fonts>
 <fills><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>
  <fill><patternFill patternType="solid"><fgColor rgb="FFD6E4F0"/></patternFill></fill></fills>
 <borders><border/><border><left style="thin"/><right style="thin"/><top style="thin"/><bottom style="thin"/></border></borders>
 <cellXfs><xf/><xf numFmtId="4" fontId="1" fillId="2" borderId="1"><alignment horizontal="right" wrapText="1"/></xf>
  <xf numFmtId="164"/></cellXfs></styleSheet>)"},
    {"xl/worksheets/cover.xml", R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
 <sheetData><row><c t="s"><v>1</v></c><c s="1"><v>12.5</v></c></row>
  <row r="3"><c r="C3" t="inlineStr"><is><t>直接</t></is></c><c r="D3"><f>SUM(B1)</f><v>12.5</v></c>
   <c r="E3" t="b"><v>1</v></c><c r="F3" s="2"><v>1.2345</v></c></row></sheetData>
 <mergeCells><mergeCell ref="A5:G5"/></mergeCells>
</worksheet>)"},
    {"xl/worksheets/detail.xml", R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
 <sheetPr><pageSetUpPr fitToPage="1"/></sheetPr>
 <cols><col min="1" max="3" width="9.5"/></cols>
 <sheetData><row r="2" ht="60"><c r="AB2" t="str"><v>計算値</v></c></row></sheetData>
 <printOptions horizontalCentered="1"/>
 <pageMargins left="0.6" right="0.6" top="0.7" bottom="0.7" header="0.3" footer="0.3"/>
 <pageSetup paperSize="9" orientation="landscape" fitToHeight="0"/>
 <headerFooter><oddFooter>&amp;P</oddFooter></headerFooter>
</worksheet>)"},
};

// Each expected value goes back to one peculiarity in foreign_book, so changing the fixture's XML
// means updating the matching line here and the tests that replace entries by index.
TEST(XlsxReader, ReadsWhatOtherWritersStore) {
  TempDir dir;
  const auto path = dir.file("foreign.xlsx");
  write_zip(path, foreign_book);
  const XlsxWorkbook wb = read_xlsx(path);
  // The order is that of the sheet elements in workbook.xml. The relationship file lists rId3
  // (detail) before rId7 (cover), and one target is absolute while the other is relative to xl/,
  // yet 表紙 comes first.
  ASSERT_EQ(wb.sheet_names(), (std::vector<std::string>{"表紙", "明細"}));
  const XlsxSheet& cover = *wb.sheet("表紙");
  // Neither the row nor the cell carries a reference, so they count from 1,1. The cell holds
  // shared string index 1, counted from zero, whose two rich runs 合計 and 面積 are joined.
  EXPECT_EQ(cover.text(1, 1), "合計面積");
  EXPECT_EQ(cover.number(1, 2), 12.5);
  const XlsxStyle& st = wb.style(*cover.cell("B1"));
  // B1 uses style 1 with numFmtId 4, which styles.xml doesn't define; the format text has to come
  // from the built-in formats.
  EXPECT_EQ(st.num_format, "#,##0.00");
  EXPECT_TRUE(st.bold);
  // The font does contain an italic element, but with val="0", so the element's presence alone
  // must not switch italic on.
  EXPECT_FALSE(st.italic);
  EXPECT_EQ(st.size, 12);
  // Colours are stored with a leading alpha byte: FF1F4E79 is expected back as the six digits
  // 1F4E79.
  EXPECT_EQ(st.font_color, "1F4E79");
  EXPECT_EQ(st.fill_color, "D6E4F0");
  EXPECT_TRUE(st.all_borders());
  EXPECT_EQ(st.h_align, "right");
  EXPECT_TRUE(st.wrap);
  EXPECT_EQ(cover.text(3, 3), "直接");
  EXPECT_TRUE(cover.cell("D3")->has_formula);
  EXPECT_TRUE(cover.any_formula);
  EXPECT_EQ(cover.cell("E3")->kind, XlsxCell::Kind::Bool);
  // Format 164 is defined by the workbook itself, in contrast to the built-in number 4 on B1.
  EXPECT_EQ(wb.style(*cover.cell("F3")).num_format, "#,##0.000");
  // A1 has no style attribute and so falls back to the first xf, which is empty.
  EXPECT_EQ(wb.style(*cover.cell("A1")).num_format, "General");
  EXPECT_EQ(cover.merges, (std::vector<std::string>{"A5:G5"}));
  // localSheetId="1" counts sheets from zero, so the print area belongs to 明細 and the cover must
  // stay without one.
  EXPECT_TRUE(cover.print_area.empty());
  // The cover has no pageSetup element; 1 is the value a sheet gets when the file states no paper
  // size.
  EXPECT_EQ(cover.page.paper_size, 1);

  const XlsxSheet& detail = *wb.sheet("明細");
  // AB is column 1 × 26 + 2 = 28.
  EXPECT_EQ(detail.text(2, 28), "計算値");
  EXPECT_EQ(detail.row_heights.at(2), 60.0);
  // One col element covers columns 1 to 3; looking up 3 shows that the width is stored for the far
  // end of the span too.
  EXPECT_EQ(detail.column_widths.at(3), 9.5);
  EXPECT_EQ(detail.print_area, "'明細'!$A$1:$G$40");
  EXPECT_EQ(detail.page.paper_size, 9);
  EXPECT_EQ(detail.page.orientation, "landscape");
  // fitToWidth is absent and reads as 1, while the explicit fitToHeight="0" must survive as 0 and
  // not be replaced by that default.
  EXPECT_EQ(detail.page.fit_to_width, 1);
  EXPECT_EQ(detail.page.fit_to_height, 0);
  EXPECT_TRUE(detail.page.fit_to_page);
  EXPECT_TRUE(detail.page.horizontal_centered);
  EXPECT_EQ(detail.page.margin_header, 0.3);
  EXPECT_EQ(detail.page.footer_text, "&P");
}

TEST(XlsxReader, RefusesFilesThatAreNoWorkbook) {
  TempDir dir;
  EXPECT_THROW(read_xlsx(dir.file("missing.xlsx")), XlsxReadError);
  {
    std::ofstream(dir.file("text.xlsx")) << "not a zip";
  }
  EXPECT_THROW(read_xlsx(dir.file("text.xlsx")), XlsxReadError);
  // This one is a valid zip, so the refusal must come from the absent workbook parts and not from
  // opening the archive.
  write_zip(dir.file("empty.xlsx"), {{"readme.txt", "x"}});
  EXPECT_THROW(read_xlsx(dir.file("empty.xlsx")), XlsxReadError);
  auto broken = foreign_book;
  // Entry 2 of foreign_book is xl/sharedStrings.xml; reordering the fixture would break a
  // different part.
  broken[2].second = "<sst><si><t>only one</t></si></sst>";  // cover.xml asks for string 1
  write_zip(dir.file("broken.xlsx"), broken);
  EXPECT_THROW(read_xlsx(dir.file("broken.xlsx")), XlsxReadError);
  // The pair is row first, then column, and the dollar signs are ignored: AB gives 28, 12 is the
  // row.
  EXPECT_EQ(parse_cell_ref("$AB$12"), (std::pair<int, int>{12, 28}));
  EXPECT_THROW(parse_cell_ref("12"), XlsxReadError);
  EXPECT_THROW(parse_cell_ref("A0"), XlsxReadError);
}

// The foreign workbook with its detail sheet replaced by `sheet_xml`.
std::vector<std::pair<std::string, std::string>> with_detail(const std::string& sheet_xml) {
  auto book = foreign_book;
  // Entry 5 is xl/worksheets/detail.xml, the sheet named 明細. The worksheet element is added here,
  // so callers pass only its children.
  book[5].second = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)" + sheet_xml +
                   "</worksheet>";
  return book;
}

// Sets the uncompressed size that the archive's headers (local and central)
// declare for `entry`.
void declare_size(const std::filesystem::path& path, const std::string& entry, std::uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Zip headers store numbers with the lowest byte first, whatever the byte order of the machine.
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  int patched = 0;
  // The bound keeps the fixed part of a central header, 46 bytes, inside the buffer, so the reads
  // below and the start of the name stay in range.
  for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
    const std::string_view sig(bytes.data() + at, 4);
    const bool central = sig == std::string_view("PK\1\2", 4), local_header = sig == std::string_view("PK\3\4", 4);
    if (!central && !local_header) continue;
    const std::size_t name_at = at + (central ? 46 : 30);
    // The name length is a two-byte number, low byte first. The casts to unsigned char stop a byte
    // above 127 from being sign-extended into the result.
    const std::size_t name_len = static_cast<unsigned char>(bytes[at + (central ? 28 : 26)]) |
                                 static_cast<unsigned char>(bytes[at + (central ? 29 : 27)]) << 8;
    if (bytes.compare(name_at, name_len, entry) != 0 || name_len != entry.size()) continue;
    put32(at + (central ? 24 : 22), size);
    ++patched;
  }
  // One local and one central header must have matched. Otherwise the function returns before
  // writing, and the file keeps its true sizes.
  ASSERT_EQ(patched, 2);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(XlsxReader, EntrySizesAreBoundedByWhatTheArchiveHolds) {
  TempDir dir;
  // A workbook of a few kilobytes that claims 1.7 GB for one sheet is
  // refused before anything that size is allocated.
  const auto bomb = dir.file("bomb.xlsx");
  write_zip(bomb, foreign_book);
  declare_size(bomb, "xl/worksheets/detail.xml", 1'700'000'000u);
  // A plain EXPECT_THROW would accept any XlsxReadError. Catching it by hand lets the test insist
  // on the message about size, so a refusal for another reason fails.
  try {
    read_xlsx(bomb);
    ADD_FAILURE() << "read";
  } catch (const XlsxReadError& e) {
    EXPECT_NE(std::string(e.what()).find("大きすぎる"), std::string::npos) << e.what();
  }
  // A claim a little above the real size but within what deflate can give
  // is still held to the bytes there are.
  const auto lying = dir.file("lying.xlsx");
  write_zip(lying, foreign_book);
  declare_size(lying, "xl/worksheets/detail.xml", 2000u);
  EXPECT_THROW(read_xlsx(lying), XlsxReadError);
  // A sheet that packs very well (2 MB of spaces) is an ordinary workbook.
  const auto airy = dir.file("airy.xlsx");
  // 2u << 20 is 2,097,152 spaces inside an XML comment. The cell after them must still be read, so
  // a high packing ratio alone is no ground for refusal.
  write_zip(airy, with_detail("<!--" + std::string(2u << 20, ' ') + R"(--><sheetData><row r="1"><c r="A1"><v>7</v></c></row></sheetData>)"));
  EXPECT_EQ(read_xlsx(airy).sheet("明細")->number(1, 1), 7.0);
}

TEST(XlsxReader, RowAndColumnNumbersStayInTheSheetsRange) {
  TempDir dir;
  // Each sheet breaks one limit. Rows end at 1048576 and columns at XFD: 24 × 676 + 6 × 26 + 4 =
  // 16384, so XFE is 16385. The very long numbers and letter runs would overflow an int if added
  // up unchecked. In the last entry the second cell has no reference, so it would follow XFD as
  // column 16385.
  const char* broken[] = {
      R"(<cols><col min="-30000000" max="5" width="9"/></cols><sheetData/>)",
      R"(<cols><col min="1" max="2000000000" width="9"/></cols><sheetData/>)",
      R"(<cols><col min="9" max="3" width="9"/></cols><sheetData/>)",
      R"(<sheetData><row r="0"/></sheetData>)",
      R"(<sheetData><row r="1048577"/></sheetData>)",
      R"(<sheetData><row r="2147483647"/><row/></sheetData>)",
      R"(<sheetData><row r="1"><c r="A99999999999"><v>1</v></c></row></sheetData>)",
      R"(<sheetData><row r="1"><c r="XFE1"><v>1</v></c></row></sheetData>)",
      R"(<sheetData><row r="1"><c r="ZZZZZZZZZZZZZZ1"><v>1</v></c></row></sheetData>)",
      R"(<sheetData><row r="1"><c r="XFD1"><v>1</v></c><c><v>2</v></c></row></sheetData>)",
  };
  int i = 0;
  for (const char* sheet : broken) {
    const auto path = dir.file("range" + std::to_string(i++) + ".xlsx");
    write_zip(path, with_detail(sheet));
    EXPECT_THROW(read_xlsx(path), XlsxReadError) << sheet;
  }
  // The last row and column are fine.
  const auto edge = dir.file("edge.xlsx");
  write_zip(edge, with_detail(R"(<cols><col min="16384" max="16384" width="3"/></cols>)"
                              R"(<sheetData><row r="1048576"><c r="XFD1048576"><v>5</v></c></row></sheetData>)"));
  const XlsxWorkbook wb = read_xlsx(edge);
  EXPECT_EQ(wb.sheet("明細")->number(1048576, 16384), 5.0);
  EXPECT_EQ(wb.sheet("明細")->column_widths.at(16384), 3.0);
  EXPECT_EQ(parse_cell_ref("XFD1048576"), (std::pair<int, int>{1048576, 16384}));
  EXPECT_THROW(parse_cell_ref("A1048577"), XlsxReadError);
}

// A second opinion from openpyxl when it is installed.
TEST(XlsxReader, OpenpyxlReadsTheSameWorkbook) {
  // Stays empty when neither interpreter can import openpyxl, and the test is then skipped instead
  // of failed.
  std::string python;
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    if (std::system((std::string(py) + " -c 'import openpyxl' >/dev/null 2>&1").c_str()) == 0) {
      python = py;
      break;
    }
  }
  if (python.empty()) GTEST_SKIP() << "python3-openpyxl missing";
  TempDir dir;
  const auto path = dir.file("area_result.xlsx");
  testing_workbook::ExportArgs a;
  a.entities = {testing_workbook::rect(1, 0, 0, 3000, 4115)};
  testing_workbook::run_export(a, path);
  const auto script = dir.file("check.py");
  // openpyxl returns a formula's text unless told otherwise, so D7 has to hold a plain number.
  // 3000 × 4115 is 12,345,000, and 12.34 is expected as the stored value, not merely as what the
  // number format displays.
  std::ofstream(script) << "import sys, openpyxl\n"
                           "wb = openpyxl.load_workbook(sys.argv[1])\n"
                           "ws = wb['面積計算結果']\n"
                           "assert ws['D7'].value == 12.34, ws['D7'].value\n"
                           "assert ws['D7'].number_format == '#,##0.00'\n"
                           "assert ws['B7'].value == '1-A'\n"
                           "assert ws.page_setup.paperSize in (9, '9')\n"
                           "assert wb.sheetnames[3] == '面積照合'\n";
  // A failed assert makes Python exit with a nonzero status, which is how the script's checks
  // reach this test.
  EXPECT_EQ(std::system((python + " " + script.string() + " " + path.string()).c_str()), 0);
}

}  // namespace
}  // namespace korvane
