/*
 * Builds two one-sheet workbook models in memory, one for distance groups and one for manual
 * shapes. Both builders choose the unit by index, limit the decimals to 0 to 10 and take their
 * cell format from length_number_format. Each value is rounded as listed before it is added, so
 * the totals match the visible rows. Distance groups stand side by side in bands of up to eight,
 * while shapes take one row each. Scale factors and real-size areas come from optional callbacks,
 * with plain drawing values used when none is set.
 */
#include "io/export/side_workbooks.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/distance_table.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

const char* const kFont = "Yu Gothic";

double rounded(double v, int decimals) {
  const double f = std::pow(10.0, decimals);
  // Adding 0.0 turns a negative zero into a plain one: -0.0004 at three decimals rounds to -0,
  // which could otherwise be shown with a minus sign.
  return std::round(v * f) / f + 0.0;
}

CellStyle font(double size, bool bold = false, const std::string& colour = {}) {
  return CellStyle{.bold = bold, .size = size, .font_color = colour, .font_name = kFont};
}

// Takes the style by value, as bottom does, so a shared base style can be varied for one cell
// without changing the others.
CellStyle aligned(CellStyle s, HAlign h) {
  s.h_align = h;
  s.v_align = VAlign::Center;
  return s;
}

CellStyle bottom(CellStyle s, bool medium, const char* colour) {
  s.bottom_border = true;
  s.bottom_medium = medium;
  s.border_color = colour;
  return s;
}

}  // namespace

std::string length_number_format(int decimals) {
  // Zero or negative decimals give the whole-number format with no trailing point, and the test
  // also keeps a negative count from being cast to a huge length.
  return decimals > 0 ? "#,##0." + std::string(static_cast<std::size_t>(decimals), '0') : "#,##0";
}

WorkbookModel build_distance_workbook(const DistanceWorkbookInput& in) {
  static const char* const units[] = {"mm", "m", "cm"};
  static const double divisors[] = {1.0, 1000.0, 10.0};
  // An index out of range falls back to metres. The same index reads both arrays, so their order
  // must stay in step.
  const int u = in.unit_index >= 0 && in.unit_index < 3 ? in.unit_index : 1;
  const std::string unit = units[u];
  const double div = divisors[u];
  const int dp = std::clamp(in.decimals, 0, 10);
  const std::string fmt = length_number_format(dp);

  WorkbookModel book;
  SheetModel& ws = book.add_sheet("距離計測");
  PageSetup& page = ws.page();
  page.paper = 8;
  page.landscape = true;
  page.margin_left = page.margin_right = 0.4;
  page.margin_top = page.margin_bottom = 0.5;
  page.margin_header = page.margin_footer = 0.2;
  page.center_horizontally = true;
  // One page wide with the height left at 0 lets the bands run on over as many pages as they need.
  page.fit_width = 1;
  page.fit_height = 0;

  constexpr int kBlock = 4, kPerBand = 8;
  const int n = static_cast<int>(in.groups.size());
  const int k = std::min(n, kPerBand);
  // At least four columns, because the grand total row uses four even when there are no groups.
  const int last_col = std::max(kBlock * k, 4);
  ws.text(1, 1, "距離計測 集計表", aligned(font(14, true, "1F4E79"), HAlign::Center));
  ws.merge(1, 1, 1, last_col);
  ws.text(2, 1, "出力日時: " + in.stamp + "\u3000／\u3000単位: " + unit, aligned(font(9, false, "666666"), HAlign::Center));
  ws.merge(2, 1, 2, last_col);

  const CellStyle name_style = aligned(CellStyle{.bold = true, .size = 10, .font_color = "FFFFFF", .fill = "2E74B5",
                                                 .font_name = kFont},
                                       HAlign::Center);
  const CellStyle head_style = aligned(CellStyle{.bold = true, .size = 9, .font_color = "FFFFFF", .fill = "1F4E79",
                                                 .font_name = kFont},
                                       HAlign::Center);
  const CellStyle total_base = bottom(CellStyle{.bold = true, .size = 9, .fill = "D6E4F0", .font_name = kFont},
                                      true, "1F4E79");
  const CellStyle thin_only = bottom(CellStyle{}, false, "CCCCCC");

  // Calling an empty std::function would throw, so a missing callback means factor 1.
  auto factor = [&](const DistanceSegment& s) { return in.factor ? in.factor(s) : 1.0; };
  double grand = 0.0;  // the groups' listed totals in the unit, deduct groups subtracted
  int r = 4;
  // Ten groups make a band of eight and a band of two. With no groups the loop is skipped and the
  // grand total, zero, lands on row 4.
  for (int band = 0; band * kPerBand < n; ++band) {
    const int first = band * kPerBand;
    const int count = std::min(kPerBand, n - first);
    int m = 0;
    for (int b = 0; b < count; ++b) {
      const auto& g = in.groups[first + b];
      // The longest group sets the height of the band, which puts all its total rows on one line.
      // A null group counts as empty.
      m = std::max(m, g ? static_cast<int>(g->segments.size()) : 0);
    }
    for (int b = 0; b < count; ++b) {
      const auto& g = in.groups[first + b];
      const int c = kBlock * b + 1;
      const bool excluded = g && g->subtract;
      // Exclusion wins when both flags are set, so such a group is left out of the grand total
      // instead of being subtracted.
      const bool deduct = g && !excluded && g->deduct.value_or(false);
      const std::string name = (excluded ? "【除外】" : deduct ? "【差引−】" : "") + (g ? g->name : std::string());
      ws.text(r, c, name, name_style);
      ws.merge(r, c, r, c + 2);
      ws.text(r + 1, c, "No.", head_style);
      ws.text(r + 1, c + 1, "距離", head_style);
      ws.text(r + 1, c + 2, unit, head_style);
      double total_listed = 0.0;  // in the unit
      for (int i = 0; i < m; ++i) {
        const int row = r + 2 + i;
        // Shorter and null groups are filled up with underlined blank cells down to the height of
        // the band.
        if (!g || i >= static_cast<int>(g->segments.size())) {
          for (int cc = c; cc <= c + 2; ++cc) ws.blank(row, cc, thin_only);
          continue;
        }
        const DistanceSegment& s = g->segments[i];
        const double real = s.dist_mm * factor(s);
        // The rows as listed add up to the total, as in the window's table.
        const double listed = shown_length_mm(real, div, dp) / div;
        // An excluded segment still has its row but adds nothing.
        if (!s.subtract) total_listed += listed;
        CellStyle base = bottom(font(9), false, "CCCCCC");
        if (i % 2 == 0) base.fill = "EBF5FB";
        ws.number(row, c, i + 1, aligned(base, HAlign::Center));
        CellStyle len = aligned(base, HAlign::Right);
        len.num_format = fmt;
        // Rounded once more because the division by the unit can leave binary residue in the cell.
        ws.number(row, c + 1, rounded(listed, dp), len);
        CellStyle unit_style = base;
        unit_style.size = 8;
        unit_style.font_color = "999999";
        ws.text(row, c + 2, unit, aligned(unit_style, HAlign::Left));
      }
      const int tr = r + 2 + m;
      ws.text(tr, c, "合計", aligned(total_base, HAlign::Right));
      CellStyle tv = aligned(total_base, HAlign::Right);
      tv.num_format = fmt;
      const double total = rounded(total_listed, dp);
      ws.number(tr, c + 1, total, tv);
      ws.text(tr, c + 2, unit, aligned(total_base, HAlign::Center));
      // Adds the rounded group totals, so the grand total can be checked against the total rows
      // above it.
      if (!excluded) grand += deduct ? -total : total;
    }
    // Name, header and total rows plus one empty row. A band starting at row 4 with five segments
    // has its total in row 11, and the next begins at 13.
    r += 4 + m;
  }
  const CellStyle grand_style =
      aligned(CellStyle{.bold = true, .size = 10, .font_color = "C0392B", .fill = "FFF3CD", .font_name = kFont},
              HAlign::Right);
  ws.text(r, 1, "総合計", grand_style);
  ws.merge(r, 1, r, 2);
  CellStyle gv = grand_style;
  gv.num_format = fmt;
  ws.number(r, 3, rounded(grand, dp), gv);
  ws.text(r, 4, unit, grand_style);

  for (int b = 0; b < k; ++b) {
    const int c = kBlock * b + 1;
    ws.column_width(c, 4.5);
    ws.column_width(c + 1, 9);
    ws.column_width(c + 2, 3.5);
    // The fourth column of a block is a narrow gap, needed just between neighbouring blocks.
    if (b + 1 < k) ws.column_width(c + 3, 1.5);
  }
  for (int row = 1; row <= r + 1; ++row) ws.row_height(row, 15);
  return book;
}

WorkbookModel build_manual_workbook(const ManualWorkbookInput& in) {
  static const char* const names[] = {"mm2", "m2", "cm2", "坪"};
  // Factors from mm² to each unit, in the order of names. They are applied before rounding, so the
  // decimals refer to the chosen unit.
  static const double per_mm2[] = {1.0, 1e-06, 0.01, 3.02500000363e-07};
  const int u = in.unit_index >= 0 && in.unit_index < 4 ? in.unit_index : 1;
  const int dp = std::clamp(in.decimals, 0, 10);
  const std::string fmt = length_number_format(dp);

  WorkbookModel book;
  SheetModel& ws = book.add_sheet("手動計測");
  PageSetup& page = ws.page();
  page = PageSetup{};
  ws.text(1, 1, "手動計測 集計表", aligned(CellStyle{.bold = true, .size = 16, .font_color = "1F4E79"}, HAlign::Center));
  ws.merge(1, 1, 1, 5);
  ws.text(2, 1, in.stamp, CellStyle{.size = 9, .font_color = "666666"});
  const CellStyle head = aligned(CellStyle{.bold = true, .size = 10, .font_color = "FFFFFF", .fill = "1F4E79"}, HAlign::Center);
  const std::string headers[] = {"図形", "頂点数", std::string("面積(") + names[u] + ")", "±", "頂点座標"};
  for (int c = 0; c < 5; ++c) ws.text(4, c + 1, headers[c], head);

  double total = 0.0;  // the included rows as listed
  const int n = static_cast<int>(in.shapes.size());
  for (int i = 0; i < n; ++i) {
    // Entries must not be null, as they are dereferenced without a test.
    const ManualShape& s = *in.shapes[i];
    const int row = 5 + i;
    // Brings the callback's m² back to mm², the common base for the unit factors.
    const double mm2 = (in.area_m2 ? in.area_m2(s) : s.area / 1e6) * 1e6;
    // In m² with four decimals, 12,345,678 mm² is 12.345678 and is listed as 12.3456 when
    // truncating.
    const double listed = _truncate_area(mm2 * per_mm2[u], dp, in.rounding_mode);
    if (!s.subtract) total += listed;
    CellStyle base = bottom(font(10), false, "CCCCCC");
    if (i % 2 == 0) base.fill = "EBF5FB";
    // shape_id counts from zero, while the label shows it from one.
    ws.text(row, 1, s.label + "(図形" + std::to_string(s.shape_id + 1) + ")", base);
    ws.number(row, 2, static_cast<double>(s.vertices.size()), base);
    CellStyle area = aligned(base, HAlign::Right);
    area.num_format = fmt;
    ws.number(row, 3, listed, area);
    CellStyle sign = aligned(base, HAlign::Center);
    sign.bold = true;
    sign.size = 10;
    sign.font_color = s.subtract ? "FF0000" : "008000";
    ws.text(row, 4, s.subtract ? "\u2212" : "+", sign);
    std::string coords;
    for (std::size_t v = 0; v < s.vertices.size(); ++v) {
      // The separator goes before each vertex but the first, giving "(0.0,0.0)  (1000.0,0.0)" with
      // none left at the end.
      if (v) coords += "  ";
      coords += "(" + format_fixed(s.vertices[v].x, 1) + "," + format_fixed(s.vertices[v].y, 1) + ")";
    }
    ws.text(row, 5, coords, base);
  }
  // Shapes fill rows 5 to n + 4 and one row stays empty, so three shapes end in row 7 and the
  // total stands in row 9.
  const int tr = n + 6;
  ws.text(tr, 1, "合計", aligned(CellStyle{.bold = true, .size = 11}, HAlign::Right));
  ws.merge(tr, 1, tr, 2);
  ws.number(tr, 3, rounded(total, dp),
            CellStyle{.bold = true, .size = 11, .font_color = "1F4E79", .fill = "D6E4F0", .num_format = fmt});
  const double widths[] = {18, 8, 18, 5, 50};
  for (int c = 0; c < 5; ++c) ws.column_width(c + 1, widths[c]);
  return book;
}

}  // namespace korvane
