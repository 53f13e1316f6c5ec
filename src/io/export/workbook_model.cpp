#include "io/export/workbook_model.h"

namespace korvane {

namespace {

void check_position(int row, int col) {
  if (row < 1 || row > XLSX_MAX_ROWS || col < 1 || col > XLSX_MAX_COLS)
    throw SheetRangeError("ワークシートの行または列が上限を超えています（" + std::to_string(row) + "行目・" +
                          std::to_string(col) + "列目）。Excelの1シートは " + std::to_string(XLSX_MAX_ROWS) +
                          " 行・" + std::to_string(XLSX_MAX_COLS) + " 列までです。");
}

}  // namespace

SheetCell& SheetModel::at(int row, int col) {
  check_position(row, col);
  return cells_[{row, col}];
}

SheetCell& SheetModel::text(int row, int col, std::string value, const CellStyle& style) {
  SheetCell& c = at(row, col);
  c.value = std::move(value);
  c.style = style;
  return c;
}

SheetCell& SheetModel::number(int row, int col, double value, const CellStyle& style) {
  SheetCell& c = at(row, col);
  c.value = value;
  c.style = style;
  return c;
}

SheetCell& SheetModel::blank(int row, int col, const CellStyle& style) {
  SheetCell& c = at(row, col);
  c.value = std::monostate{};
  c.style = style;
  return c;
}

void SheetModel::merge(int first_row, int first_col, int last_row, int last_col) {
  check_position(first_row, first_col);
  check_position(last_row, last_col);
  merges_.push_back({first_row, first_col, last_row, last_col});
}

std::string cell_ref(int row, int col) {
  std::string letters;
  for (int n = col; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters + std::to_string(row);
}

}  // namespace korvane
