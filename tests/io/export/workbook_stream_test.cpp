// Sheets written one by one while the next is built: the file appears only
// once the stream is finished, and a sheet the library refuses fails the
// whole workbook without touching an existing file.
#include "io/export/workbook_writer.h"
#include "io/export/xlsx_reader.h"
#include "workbook_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace testing_workbook;

SheetModel sheet_with(const std::string& name, int rows) {
  SheetModel s(name);
  for (int r = 1; r <= rows; ++r) {
    s.text(r, 1, "行" + std::to_string(r), CellStyle{.bold = r % 2 == 0});
    s.number(r, 2, r * 0.5, CellStyle{.num_format = "#,##0.00"});
  }
  s.merge(rows + 1, 1, rows + 1, 3);
  return s;
}

TEST(WorkbookStream, SheetsArriveInOrderAndTheFileOnlyAtTheEnd) {
  TempDir dir;
  const auto path = dir.file("book.xlsx");
  {
    WorkbookStream book(path);
    book.add(sheet_with("一", 3));
    book.add(sheet_with("二", 2000));
    EXPECT_FALSE(std::filesystem::exists(path));
    book.finish();
  }
  const XlsxWorkbook wb = read_xlsx(path);
  ASSERT_EQ(wb.sheet_names(), (std::vector<std::string>{"一", "二"}));
  const XlsxSheet& s = *wb.sheet("二");
  EXPECT_EQ(s.text(2000, 1), "行2000");
  EXPECT_DOUBLE_EQ(*s.number(2000, 2), 1000.0);
  EXPECT_TRUE(wb.style(*s.cell(2000, 1)).bold);
  EXPECT_EQ(wb.style(*s.cell(7, 2)).num_format, "#,##0.00");
  EXPECT_EQ(s.merges, std::vector<std::string>{"A2001:C2001"});
}

TEST(WorkbookStream, AFailureLeavesTheTargetAsItWas) {
  TempDir dir;
  const auto path = dir.file("book.xlsx");
  {
    WorkbookStream book(path);
    book.add(sheet_with("元", 1));
    book.finish();
  }
  const std::string before = file_bytes(path);
  // Dropped before finishing (the caller failed): nothing is written.
  {
    WorkbookStream book(path);
    book.add(sheet_with("途中", 10));
  }
  EXPECT_EQ(file_bytes(path), before);
  // A sheet name the format does not allow fails on the writer thread;
  // finish() reports it and the sheets after it are only freed.
  WorkbookStream book(path);
  book.add(sheet_with("良い", 1));
  book.add(sheet_with("bad[name]", 1));
  try {
    book.add(sheet_with("後", 5));
  } catch (const WorkbookWriteError&) {
    // The failure may already be known here.
  }
  EXPECT_THROW(book.finish(), WorkbookWriteError);
  EXPECT_EQ(file_bytes(path), before);
}

}  // namespace
}  // namespace korvane
