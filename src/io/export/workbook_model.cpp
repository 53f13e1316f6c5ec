/*
 * Collects the cells of a sheet in the order they are written and sorts them when they are first
 * read. text(), number() and blank() go through put(), which checks the position, stores the style
 * as an index and clears ordered_ when a cell does not come after the last one. cells() then sorts
 * and removes repeats, and cell() searches its result.
 */
#include "io/export/workbook_model.h"

#include <algorithm>

namespace korvane {

namespace {

void check_position(int row, int col) {
  if (row < 1 || row > XLSX_MAX_ROWS || col < 1 || col > XLSX_MAX_COLS)
    throw SheetRangeError("ワークシートの行または列が上限を超えています（" + std::to_string(row) + "行目・" +
                          std::to_string(col) + "列目）。Excelの1シートは " + std::to_string(XLSX_MAX_ROWS) +
                          " 行・" + std::to_string(XLSX_MAX_COLS) + " 列までです。");
}

}  // namespace

int SheetModel::style_index(const CellStyle& style) {
  // Neighbouring cells mostly share a style: the last one is tried first.
  if (styles_[static_cast<std::size_t>(last_style_)] == style) return last_style_;
  // The constructor puts the plain style into styles_ but not into style_ids_; without this line
  // the map would give it a second index.
  if (style == styles_[0]) return last_style_ = 0;
  auto [it, added] = style_ids_.try_emplace(style, static_cast<int>(styles_.size()));
  if (added) styles_.push_back(style);
  return last_style_ = it->second;
}

void SheetModel::put(int row, int col, CellValue value, const CellStyle& style) {
  check_position(row, col);
  const std::pair<int, int> pos{row, col};
  // The comparison is strict: writing the same position twice in a row also clears ordered_, so
  // cells() drops the earlier write.
  if (ordered_ && !cells_.empty() && !(cells_.back().first < pos)) ordered_ = false;
  cells_.push_back({pos, SheetCell{std::move(value), style_index(style)}});
}

void SheetModel::text(int row, int col, std::string value, const CellStyle& style) {
  put(row, col, std::move(value), style);
}

void SheetModel::number(int row, int col, double value, const CellStyle& style) { put(row, col, value, style); }

void SheetModel::blank(int row, int col, const CellStyle& style) { put(row, col, std::monostate{}, style); }

const std::vector<SheetModel::Entry>& SheetModel::cells() const {
  if (ordered_) return cells_;
  // A stable sort keeps the writes of one position in order: the last wins.
  std::stable_sort(cells_.begin(), cells_.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
  // kept is the length of the finished front part: (1,1), (1,1), (1,2) ends with kept at 2, the
  // second (1,1) having replaced the first.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    if (kept && cells_[kept - 1].first == cells_[i].first) {
      cells_[kept - 1] = std::move(cells_[i]);
    } else {
      if (kept != i) cells_[kept] = std::move(cells_[i]);
      ++kept;
    }
  }
  cells_.resize(kept);
  ordered_ = true;
  return cells_;
}

const SheetCell* SheetModel::cell(int row, int col) const {
  const auto& all = cells();
  const std::pair<int, int> pos{row, col};
  auto it = std::lower_bound(all.begin(), all.end(), pos, [](const Entry& e, const std::pair<int, int>& p) { return e.first < p; });
  return it != all.end() && it->first == pos ? &it->second : nullptr;
}

void SheetModel::merge(int first_row, int first_col, int last_row, int last_col) {
  check_position(first_row, first_col);
  check_position(last_row, last_col);
  merges_.push_back({first_row, first_col, last_row, last_col});
}

std::string cell_ref(int row, int col) {
  std::string letters;
  // There is no letter for zero, hence n - 1: column 28 gives B, then n = 1 gives A, together
  // "AB".
  for (int n = col; n > 0; n = (n - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
  return letters + std::to_string(row);
}

}  // namespace korvane
