// The self-check of an area-calculation workbook read back: figure 1-A has
// the same area on every sheet that lists it, and every rectangle described
// as width × height in a shape column matches its area at real size.
#pragma once

#include "io/export/xlsx_reader.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {

// The columns of a sheet's header row (1-based) and the row itself; a sheet
// without a header row has no columns and the nominal header row 3.
struct SheetColumns {
  std::optional<int> figure;
  std::optional<int> area;
  std::optional<int> shape;
  int header_row = 3;
};

SheetColumns _cols(const XlsxSheet& ws);

// The first row below `header_row` whose figure cell is exactly "1-A".
std::optional<int> _row_of_1A(const XlsxSheet& ws, int figure_col, int header_row);

struct ConsistencyReport {
  // Sheet name and the area of 1-A on it (3 decimals), in examination order.
  std::vector<std::pair<std::string, double>> areas;
  int rect_mismatches = 0;
  std::vector<std::string> issues;  // at most two
};

// The two tests over `book`. Throws XlsxReadError only through the reader's
// own accessors (it reads nothing from disk).
ConsistencyReport check_workbook_consistency(const XlsxWorkbook& book);

}  // namespace korvane
