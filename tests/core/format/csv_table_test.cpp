// CSV of tool tables: exact bytes, quoting and the formula guard.
#include "core/format/csv_table.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(CsvTable, WritesBomCrLfQuotingAndShortestNumbers) {
  const TableRows rows{
      {std::string("名前"), std::string("a,b"), std::string("say \"hi\""), std::string("two\nlines")},
      {},
      {7LL, 0.1, 2.0, std::monostate{}, 1e-7},
  };
  // An empty row still yields its line end, and an empty cell leaves nothing between its commas.
  // The line feed inside a quoted text stays a bare LF.
  EXPECT_EQ(csv_document(rows),
            "\xEF\xBB\xBF"
            "名前,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\"\r\n"
            "\r\n"
            "7,0.1,2,,1e-07\r\n");
}

TEST(CsvTable, TextsThatASpreadsheetWouldRunAreGuarded) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A leading sign alone does not call for the apostrophe: "-5" and "+0.00" are plain numbers and
  // pass unchanged, while "-2+3" is guarded.
  const Case cases[] = {
      {"=SUM(A1)", "'=SUM(A1)"}, {"@cmd", "'@cmd"},   {"+A1", "'+A1"},  {"-2+3", "'-2+3"},
      {"\tx", "'\tx"},           {"+0.00", "+0.00"},  {"-5", "-5"},     {"DOOR", "DOOR"},
      {"", ""},                  {"a=b", "a=b"},
  };
  for (const Case& c : cases) EXPECT_EQ(formula_guarded(c.in), c.out) << c.in;
  EXPECT_EQ(csv_document({{std::string("=1+1")}}), "\xEF\xBB\xBF'=1+1\r\n");
}

}  // namespace
}  // namespace korvane
