/*
 * Turns the finished sums of the combined total into a single sheet, written top to bottom with
 * one row cursor. The measured, manual and distance sections appear when they have something to
 * list, each leaving an empty row behind it, and the grand total closes the sheet. Totals are
 * taken from the input and not added up again; group subtotals of the measured rows are the
 * exception. Those subtotals are placed where the group changes, so the measured rows must arrive
 * with each group in one run, which is the order the sorting function here produces.
 */
#include "io/export/combined_workbook.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace korvane {

namespace {


const CellStyle kCell{.border = true, .h_align = HAlign::Center, .v_align = VAlign::Center};
const CellStyle kHeader{.bold = true, .size = 10, .font_color = "FFFFFF", .fill = "2F5496", .border = true,
                        .h_align = HAlign::Center, .v_align = VAlign::Center};

// Styles are only added to: passing false keeps a flag the base already has, and an empty colour
// keeps the base font colour.
CellStyle with(CellStyle s, bool bold, const std::string& colour = {}, bool italic = false) {
  s.bold = s.bold || bold;
  s.italic = s.italic || italic;
  if (!colour.empty()) s.font_color = colour;
  return s;
}

std::string area_text(double m2) { return _fmt_round(m2, AREA_LIST_DP, true); }
std::string length_text(double m) { return _fmt_round(m, 4, true); }

void section_title(SheetModel& ws, int r, int last_col, const std::string& text, const std::string& colour) {
  ws.text(r, 1, text, CellStyle{.bold = true, .size = 11, .font_color = colour});
  ws.merge(r, 1, r, last_col);
}

// The names fill the columns from 1 in order, so an empty name still produces a styled heading
// cell.
void header(SheetModel& ws, int r, const std::vector<std::string>& names, const std::string& fill = "2F5496") {
  CellStyle h = kHeader;
  h.fill = fill;
  for (std::size_t i = 0; i < names.size(); ++i) ws.text(r, static_cast<int>(i) + 1, names[i], h);
}

}  // namespace

std::vector<CombinedAreaRow> order_combined_rows(const std::vector<CombinedAreaRow>& rows, const EntityList& figure_order) {
  std::unordered_map<const DrawingEntity*, std::size_t> place;
  // emplace keeps the first entry for a pointer, so a figure listed twice in the order is ranked
  // by its earliest place.
  for (std::size_t i = 0; i < figure_order.size(); ++i) place.emplace(figure_order[i].get(), i);
  std::vector<CombinedAreaRow> out = rows;
  auto key = [&](const CombinedAreaRow& r) {
    const auto it = place.find(r.figure.get());
    // A figure absent from the order ranks one past the last place and so ends its group. With the
    // order A, B, the rows (1,A), (0,X), (0,B) get the keys (1,0), (0,2), (0,1) and come out as B,
    // X, A.
    return std::make_pair(r.group, it == place.end() ? figure_order.size() : it->second);
  };
  // Stability matters for rows with equal keys, such as several unlisted figures of one group:
  // they keep their incoming order.
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  return out;
}

WorkbookModel build_combined_workbook(const CombinedWorkbookInput& in) {
  const CombinedTotals& t = in.totals;
  WorkbookModel book;
  SheetModel& ws = book.add_sheet("統合集計");
  ws.page() = PageSetup{};
  ws.text(1, 1, "統合面積集計", CellStyle{.bold = true, .size = 14});
  ws.merge(1, 1, 1, 7);
  int r = 3;

  // Group positions count from zero and the fallback name counts from one: position 2 with two
  // known groups gives 計測3.
  auto group_name = [&](int g) {
    if (g >= 0 && static_cast<std::size_t>(g) < in.measure_groups.size()) return in.measure_groups[g].name;
    return "計測" + std::to_string(g + 1);
  };
  // A position outside the group list counts as adding, so its subtotal stays positive.
  auto deducts = [&](int g) {
    return g >= 0 && static_cast<std::size_t>(g) < in.measure_groups.size() && in.measure_groups[g].deduct;
  };

  // ---- measured figures ----
  if (!in.measured_rows.empty()) {
    section_title(ws, r++, 7, "【計測モード】", "1565C0");
    header(ws, r++, {"No.", "グループ", "図形No.", "種別", "レイヤー", "面積(m²)", "使用公式"});
    std::set<int> groups;
    // Excluded rows count here too, so a group made up of nothing but excluded rows still switches
    // subtotals on for the others.
    for (const CombinedAreaRow& row : in.measured_rows) groups.insert(row.group);
    const bool subtotals = groups.size() > 1;
    int no = 0;
    for (std::size_t i = 0; i < in.measured_rows.size(); ++i) {
      const CombinedAreaRow& row = in.measured_rows[i];
      // The row must carry a figure. Its address is also the key into the label map.
      const DrawingEntity& e = *row.figure;
      const CellStyle s = row.excluded ? with(kCell, false, "808080") : kCell;
      const auto label = in.labels.find(&e);
      std::string formula = "―";
      if (e.formula && !e.formula->formula_name.empty()) {
        // A formula name that cannot be built must not lose the row: the dash set above stays and
        // the export goes on.
        try {
          formula = FormulaBuilder::display_formula_name(e, row.factor, in.rounding_mode);
        } catch (...) {
        }
      }
      ws.text(r, 1, std::to_string(++no), s);
      ws.text(r, 2, group_name(row.group), s);
      ws.text(r, 3, label == in.labels.end() || label->second.empty() ? "—" : label->second, s);
      ws.text(r, 4, e.entity_type, s);
      ws.text(r, 5, e.layer, s);
      ws.text(r, 6, area_text(row.row_m2) + (row.excluded ? "（除外・合計に含まず）" : ""), s);
      ws.text(r, 7, formula, s);
      ++r;
      // Only the next row is compared. A group split into two runs would be closed twice, each
      // time with the full sum, because the loop below goes over all measured rows.
      const bool last_of_group = i + 1 == in.measured_rows.size() || in.measured_rows[i + 1].group != row.group;
      if (subtotals && last_of_group) {
        // The list-rounded rows of the group, signed when it deducts.
        double sub = 0.0;
        for (const CombinedAreaRow& o : in.measured_rows) {
          if (o.group == row.group && !o.excluded) sub += o.row_m2;
        }
        // A group without a counted area, for instance with all its rows excluded, gets no
        // subtotal line.
        if (sub > 0.0) {
          const CellStyle grey = with(CellStyle{.fill = "DDDDDD", .border = true, .h_align = HAlign::Center,
                                                .v_align = VAlign::Center},
                                      false);
          // The grey band is laid over all seven columns first; the name and the amount then
          // replace columns 2 and 6.
          for (int c = 1; c <= 7; ++c) ws.blank(r, c, grey);
          const bool known = row.group >= 0 && static_cast<std::size_t>(row.group) < in.measure_groups.size();
          ws.text(r, 2, (known ? in.measure_groups[row.group].name : std::string()) + " 小計", with(grey, true));
          // The sign is applied to the finished sum: rows of 10 and 2.5 in a deducting group are
          // listed positive and close with -12.5.
          ws.text(r, 6, area_text(deducts(row.group) ? -sub : sub), with(grey, true));
          ++r;
        }
      }
    }
    ws.text(r, 5, "合計", with(kCell, true));
    ws.text(r, 6, area_text(t.measured_area_m2), with(kCell, true, "1565C0"));
    r += 2;
  }

  // ---- manual shapes ----
  if (!t.manual_rows.empty()) {
    section_title(ws, r++, 5, "【手動計測モード】", "2E7D32");
    header(ws, r++, {"No.", "図形", "頂点数", "面積(m²)", "±"});
    for (std::size_t i = 0; i < t.manual_rows.size(); ++i) {
      const CombinedAreaRow& row = t.manual_rows[i];
      const ManualShape& s = *row.shape;
      const CellStyle st = row.excluded ? with(kCell, false, "808080") : kCell;
      ws.text(r, 1, std::to_string(i + 1), st);
      ws.text(r, 2, s.label, st);
      ws.text(r, 3, std::to_string(s.vertices.size()), st);
      // An excluded shape shows ✕ where the others show a plus sign, with its area still readable.
      ws.text(r, 4, (row.excluded ? "✕" : "+") + area_text(row.row_m2), st);
      ws.text(r, 5, row.excluded ? "除外" : "加算", st);
      ++r;
    }
    ws.text(r, 3, "小計", with(kCell, true));
    ws.text(r, 4, area_text(t.manual_area_m2), with(kCell, true, "2E7D32"));
    r += 2;
  }

  // ---- lengths ----
  const double shapes_m = t.measured_length_m + t.manual_length_m;
  // The same flag decides further down whether the grand total gets its m合計 line, so the section
  // and that line appear together.
  const bool distances = !t.distance_groups.empty() || shapes_m > 0.0;
  if (distances) {
    section_title(ws, r++, 5, "【距離計測 (m)】", "0097A7");
    header(ws, r++, {"No.", "グループ", "ラベル", "距離(m)", ""}, "00838F");
    int no = 0;
    if (shapes_m > 0.0) {
      int included = 0;
      for (const CombinedAreaRow& row : in.measured_rows) included += row.excluded ? 0 : 1;
      ws.text(r, 1, std::to_string(++no), kCell);
      ws.text(r, 2, "計測モード", kCell);
      ws.text(r, 3, "辺合計", kCell);
      ws.text(r, 4, length_text(shapes_m), kCell);
      ws.text(r, 5, std::to_string(included) + "図形", kCell);
      ++r;
    }
    for (const CombinedDistanceGroup& g : t.distance_groups) {
      const std::string name = g.name.empty() ? "計測" + std::to_string(g.position + 1) : g.name;
      // The lengths, labels and exclusion flags are parallel lists and must be equally long, as
      // one index reads all three.
      for (std::size_t i = 0; i < g.segment_m.size(); ++i) {
        // A segment excluded inside its group is listed grey and counted nowhere.
        const CellStyle st = g.segment_excluded[i] ? with(kCell, false, "808080") : kCell;
        ws.text(r, 1, std::to_string(++no), st);
        ws.text(r, 2, name, st);
        ws.text(r, 3, g.segment_labels[i], st);
        ws.text(r, 4, length_text(g.segment_m[i]), st);
        ws.blank(r, 5, st);
        ++r;
      }
      ws.text(r, 2, name + " 小計", with(kCell, false, {}, true));
      ws.text(r, 3, std::to_string(g.segment_m.size()) + "区間", kCell);
      // Segments are listed with their own lengths; the deduction shows in this subtotal alone.
      // The section count in the cell before includes excluded segments.
      ws.text(r, 4, length_text(g.deduct ? -g.counted_m : g.counted_m), with(kCell, true));
      ++r;
    }
    ws.text(r, 3, "m合計", with(kCell, true));
    ws.text(r, 4, length_text(t.total_length_m), with(kCell, true, "0097A7"));
    r += 2;
  }

  // ---- grand totals ----
  const double tsubo = _truncate_area(t.total_area_m2 / M2_PER_TSUBO, AREA_LIST_DP, in.rounding_mode);
  ws.text(r, 1, "統合合計: " + area_text(t.total_area_m2) + " m²\u3000(" + area_text(tsubo) + " 坪)",
          CellStyle{.bold = true, .size = 13, .fill = "4ECDC4", .border = true});
  // The neighbouring cells get the same fill and border before the merge, so the box is styled
  // across its whole width.
  for (int c = 2; c <= 5; ++c) ws.blank(r, c, CellStyle{.fill = "4ECDC4", .border = true});
  ws.merge(r, 1, r, 5);
  ++r;
  if (distances) {
    ws.text(r, 1, "m合計: " + length_text(t.total_length_m) + " m",
            CellStyle{.bold = true, .size = 11, .font_color = "0097A7", .border = true});
    for (int c = 2; c <= 5; ++c) ws.blank(r, c, CellStyle{.border = true});
    ws.merge(r, 1, r, 5);
  }
  const double widths[] = {6, 14, 12, 16, 16};
  for (int c = 0; c < 5; ++c) ws.column_width(c + 1, widths[c]);
  return book;
}

}  // namespace korvane
