/*
 * Tests a workbook that is already loaded and collects what disagrees in it. Both tests first find
 * a sheet's header row through its column titles and then read the cells below it: one gathers the
 * area of figure 1-A from the sheets that show it and looks at the spread, the other parses side
 * lengths out of shape texts and multiplies them. A sheet, column or cell that is absent is
 * skipped without an issue, so an empty issue list can also mean that there was nothing to
 * compare.
 */
#include "io/export/output_consistency.h"

#include "core/format/number_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace korvane {

namespace {

std::string stripped(const std::string& s) {
  std::size_t a = 0, b = s.size();
  auto blank = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (a < b && blank(s[a])) ++a;
  while (b > a && blank(s[b - 1])) --b;
  std::string out = s.substr(a, b - a);
  // Ideographic spaces count as blanks too.
  const std::string ideo = "\xE3\x80\x80";
  while (out.rfind(ideo, 0) == 0) out.erase(0, ideo.size());
  // The size test comes first because out.size() - ideo.size() is unsigned and would wrap on a
  // string shorter than three bytes.
  while (out.size() >= ideo.size() && out.compare(out.size() - ideo.size(), ideo.size(), ideo) == 0)
    out.erase(out.size() - ideo.size());
  return out;
}

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

// The long title may stand anywhere in the cell, but the short one has to be the whole text, so a
// title that merely begins with it is not taken for the figure column.
bool is_figure_header(const std::string& s) { return contains(s, "図形No") || stripped(s) == "図形"; }

// Runs of digits, a point and digits, in order.
std::vector<double> decimal_numbers(const std::string& s) {
  std::vector<double> out;
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])); };
  while (i < s.size()) {
    if (!digit(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (digit(j)) ++j;
    // A number without a decimal point is skipped: "2.50×4.00" gives 2.5 and 4.0, while "2.50×4"
    // gives 2.5 alone and the caller then ignores the row.
    if (j < s.size() && s[j] == '.' && digit(j + 1)) {
      std::size_t k = j + 1;
      while (digit(k)) ++k;
      out.push_back(std::stod(s.substr(i, k - i)));
      i = k;
    } else {
      i = j;
    }
  }
  return out;
}

std::string areas_text(const std::vector<std::pair<std::string, double>>& areas) {
  std::string out = "{";
  for (std::size_t i = 0; i < areas.size(); ++i) {
    if (i) out += ", ";
    out += "'" + areas[i].first + "': " + format_repr(areas[i].second);
  }
  return out + "}";
}

}  // namespace

SheetColumns _cols(const XlsxSheet& ws) {
  SheetColumns c;
  const int last_row = std::min(15, ws.max_row);
  for (int r = 1; r <= last_row; ++r) {
    bool fig = false, area = false;
    for (int col = 1; col <= 14; ++col) {
      const XlsxCell* cell = ws.cell(r, col);
      if (!cell || cell->kind != XlsxCell::Kind::Text) continue;
      if (is_figure_header(cell->text)) fig = true;
      if (contains(cell->text, "面積")) area = true;
    }
    // Both titles must share a row, which passes over title lines above the header that mention
    // just one of them.
    if (!fig || !area) continue;
    for (int col = 1; col <= 14; ++col) {
      const XlsxCell* cell = ws.cell(r, col);
      if (!cell || cell->kind != XlsxCell::Kind::Text) continue;
      // The first match from the left wins, so a second area column further right does not replace
      // it.
      if (!c.figure && is_figure_header(cell->text)) c.figure = col;
      if (!c.area && contains(cell->text, "面積")) c.area = col;
      if (!c.shape && contains(cell->text, "形状")) c.shape = col;
    }
    c.header_row = r;
    return c;
  }
  return c;
}

std::optional<int> _row_of_1A(const XlsxSheet& ws, int figure_col, int header_row) {
  for (int r = header_row + 1; r <= ws.max_row; ++r) {
    const XlsxCell* cell = ws.cell(r, figure_col);
    if (cell && cell->kind == XlsxCell::Kind::Text && cell->text == "1-A") return r;
  }
  return std::nullopt;
}

ConsistencyReport check_workbook_consistency(const XlsxWorkbook& book) {
  ConsistencyReport rep;
  for (const char* name : {"面積計算結果", "座標求積表", "面積・辺長対応表", "面積照合"}) {
    const XlsxSheet* ws = book.sheet(name);
    if (!ws) continue;
    const SheetColumns c = _cols(*ws);
    if (!c.figure || !c.area) continue;
    const auto row = _row_of_1A(*ws, *c.figure, c.header_row);
    if (!row) continue;
    if (const auto v = ws->number(*row, *c.area)) rep.areas.emplace_back(name, std::round(*v * 1000.0) / 1000.0);
  }
  if (!rep.areas.empty()) {
    double hi = rep.areas.front().second, lo = hi;
    for (const auto& [n, v] : rep.areas) {
      hi = std::max(hi, v);
      lo = std::min(lo, v);
    }
    // The limit is 2 % of the largest area but at least 0.015 m²: areas near 10 m² may differ by
    // 0.2, areas near 0.5 m² by 0.015. With a single sheet hi equals lo and no issue arises.
    if (hi - lo > std::max(0.015, 0.02 * hi)) {
      rep.issues.push_back("図形番号 1-A の面積がタブ間で不一致: " + areas_text(rep.areas));
    }
  }
  for (const char* name : {"面積計算結果", "座標求積表"}) {
    const XlsxSheet* ws = book.sheet(name);
    if (!ws) continue;
    const SheetColumns c = _cols(*ws);
    if (!c.area || !c.shape) continue;
    for (int r = c.header_row + 1; r <= ws->max_row; ++r) {
      const XlsxCell* shape = ws->cell(r, *c.shape);
      if (!shape || shape->kind != XlsxCell::Kind::Text) continue;
      if (!(contains(shape->text, "長方形") || contains(shape->text, "正方形")) || !contains(shape->text, "×")) continue;
      const auto area = ws->number(r, *c.area);
      // Written as a negated comparison so that NaN is rejected along with zero and negative
      // areas.
      if (!area || !(*area > 0)) continue;
      const std::vector<double> nums = decimal_numbers(shape->text);
      if (nums.size() < 2) continue;
      const double w = nums[0], h = nums[1];
      // A quarter of the area, what the three-decimal sides can be off by
      // (half a millimetre each) and one step of the area cell's list
      // rounding: a small rectangle whose area the cell rounds to 0.01 m²
      // steps agrees with its sides.
      const double allowed = 0.25 * *area + 0.0005 * (std::abs(w) + std::abs(h)) + 0.0005 * 0.0005 +
                             std::pow(10.0, -AREA_LIST_DP);
      // The tiny factor keeps floating-point noise from failing a difference that sits on the
      // limit. A 6 m² rectangle described as 2.000 × 3.000 passes; described as 0.020 × 0.030 it
      // is off by 5.9994 m² against roughly 1.5 allowed and is counted.
      if (std::abs(w * h - *area) > allowed * (1.0 + 1e-9)) ++rep.rect_mismatches;
    }
  }
  if (rep.rect_mismatches > 0) {
    rep.issues.push_back("形状列の幅×高さが面積と不整合（紙面寸法の残り等）: " + std::to_string(rep.rect_mismatches) + "行");
  }
  return rep;
}

}  // namespace korvane
