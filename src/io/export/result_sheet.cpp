// The area result sheet 面積計算結果 and the shape texts and perimeters
// of figures that the workbook's sheets share.
#include "core/canvas/distance_records.h"
#include "core/conversion/hatch_rings.h"
#include "core/figures/effective_vertices.h"
#include "core/figures/figure_labels.h"
#include "core/figures/group_repeat.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/formula/shape_summary.h"
#include "core/tools/slope.h"
#include "core/tools/unfold.h"
#include "core/tools/volume.h"
#include "io/export/excel_exporter.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace korvane {

namespace {

// Square metres in one tsubo, used only as a divisor: a total of 100.00 m² gives 30.25 坪. The
// conversion text beside the first total spells out the same figure as a literal, so the two have
// to be changed together.
constexpr double TSUBO_M2 = 3.305785;
constexpr int LAST_COL = 7;  // G
const std::string MINUS = "−";  // U+2212

const std::string FMT_AREA = "#,##0.00";
const std::string FMT_LEN = "#,##0.000";
// Decimals of lengths in m, as FMT_LEN shows them.
constexpr int LEN_DP = 3;

// Callers pass size 0 where they set only the weight or the colour and add the result to another
// style with +.
CellStyle font(bool bold, double size, std::string color = {}, bool italic = false) {
  return CellStyle{.bold = bold, .italic = italic, .size = size, .font_color = std::move(color)};
}
CellStyle fill(std::string color) { return CellStyle{.fill = std::move(color)}; }
CellStyle num(const std::string& f, bool right = false) {
  return CellStyle{.h_align = right ? HAlign::Right : HAlign::None, .num_format = f};
}
const CellStyle CENTER{.h_align = HAlign::Center};
// Held by reference because a copy would be taken during static initialisation, when _BD itself
// might not be constructed yet.
const CellStyle& BD = ExcelExporter::_BD;

// Rejects NaN and infinite coordinates, one of which would turn a whole summed perimeter into NaN
// or infinity.
bool finite_point(const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Both named methods still state that the area value comes from the coordinate method, and an
// unrecognised name falls through to that method's own label.
std::string method_label(std::string_view m) {
  if (m == "sansa") return "三斜求積法（面積の値は座標求積法）";
  if (m == "heron") return "ヘロンの公式（面積の値は座標求積法）";
  return "座標求積法（高精度・Kahan補償加算）";
}

// Anything but "ceil" and "round" is described as truncation, so a misspelt mode gets that label
// too.
std::string rounding_label(std::string_view m) {
  if (m == "ceil") return "切上げ";
  if (m == "round") return "四捨五入";
  return "切捨て（建築基準法準拠）";
}

// A title row merged over A:G.
void title_row(SheetModel& ws, int row, std::string text, const CellStyle& style) {
  ws.text(row, 1, std::move(text), style);
  ws.merge(row, 1, row, LAST_COL);
}

// Fills columns from 1 in the order of the list and leaves the row counter to the caller. The
// number and order of headers must match the columns that the section's loop writes below.
void header_row(SheetModel& ws, int row, const std::vector<std::string>& headers, const CellStyle& style) {
  for (size_t i = 0; i < headers.size(); ++i) ws.text(row, static_cast<int>(i) + 1, headers[i], style + CENTER + BD);
}

// Perimeter of a manual shape's closed outline (along its arcs) in m, 3 decimals.
double manual_perimeter_m(const ManualShape& s, const CanvasModel* view) {
  // The outline is measured in drawing millimetres, so the scale factor applies once, not squared
  // as for an area. With factor 1, 12345.6 mm becomes 12.346 m. Without a view the length counts
  // as real size.
  const double len = s.outline_length();
  const double f = view ? view->get_scale_factor_for_manual(s) : 1.0;
  return round_to_decimals(len * f / 1000.0, 3);
}

}  // namespace

// Returns metres, or nothing when there are fewer than two points or when the first or last is not
// finite; _summary then leaves the perimeter cell blank. Checking the two end points up front also
// keeps the closing test further down on valid numbers.
std::optional<double> ExcelExporter::_shape_perim(const DrawingEntity& ent, double sf) {
  const auto& pts = ent.points;
  if (pts.size() < 2 || !finite_point(pts.front()) || !finite_point(pts.back())) return std::nullopt;
  // A figure made of two or more rings has the closed length of every ring added, so the edges of
  // inner rings count as well. A single ring goes on to the plain point walk below.
  if (auto rings = entity_rings(ent); rings && rings->size() >= 2) {
    double len = 0.0;
    for (const auto& r : *rings) len += ring_closed_length(r.pts);
    return round_to_decimals(len / 1000.0 * sf, 4);
  }
  size_t n = pts.size();
  // An outline may repeat its first point at the end. That copy is dropped when it lies within 0.1
  // drawing units, because the modulo in the loop already closes the figure. A 1000 mm square
  // stored as five points gives n = 4, four sides and 4.0 m at factor 1. Needing four points keeps
  // a triangle from losing a real corner.
  if (n >= 4 && std::hypot(pts[n - 1].x - pts[0].x, pts[n - 1].y - pts[0].y) < 0.1) --n;
  double len = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const PointF& a = pts[i];
    const PointF& b = pts[(i + 1) % n];
    // An inner point that is not finite loses both edges that touch it. Its neighbours are not
    // joined, so the result covers just the measurable edges.
    if (!finite_point(a) || !finite_point(b)) continue;
    len += std::hypot(b.x - a.x, b.y - a.y);
  }
  return round_to_decimals(len / 1000.0 * sf, 4);
}

// Tries the most specific description first and falls back step by step, so that a figure whose
// summary throws costs one vague cell and not the whole sheet.
std::string ExcelExporter::_shape_name(const DrawingEntity& ent, std::string_view mode, double sf) {
  if (!ent.formula) {
    try {
      return _shape_summary(static_cast<const FormulaRecord*>(nullptr), ent, mode, sf);
    } catch (const std::exception&) {
      return "-";
    }
  }
  const FormulaRecord& f = *ent.formula;
  // Tested before the summary, so a hatching is named as such whatever its geometry would yield.
  if (f.formula_name.find("ハッチング") != std::string::npos) return "ハッチング";
  try {
    return _shape_summary(&f, ent, mode, sf);
  } catch (const std::exception&) {
    PointList eff;
    try {
      // The fallback counts real corners: points lying on a straight side are removed first, so a
      // rectangle with an extra point in the middle of one side still reads 4角形. If the
      // simplification throws too, the raw points are counted.
      eff = simplify_collinear_points(ent.points);
    } catch (const std::exception&) {
      eff = ent.points;
    }
    size_t n = eff.size();
    if (n >= 4 && std::hypot(eff[n - 1].x - eff[0].x, eff[n - 1].y - eff[0].y) < 0.1) --n;
    // Fewer than three corners cannot make a polygon, so the entity type stands in for the name.
    return n >= 3 ? std::to_string(n) + "角形" : ent.entity_type;
  }
}

// Writes the sheet from top to bottom with one row cursor, r, which the local lambdas share by
// reference. Sections without data write nothing and leave no gap, so no row below the title has a
// fixed number. Order matters beyond layout: the figure sets and labels built first feed the later
// sections, and the measured total from section 3 goes into the grand total of section 6.
void ExcelExporter::_summary(SheetModel& ws, const EntityList& entities, const std::string& dxf_path,
                             const std::string& unit, int dp, const DistanceGroupList& dist_groups, double perim_mm,
                             const std::map<int, std::string>& measure_groups, const ManualShapeList& manual_shapes,
                             const std::vector<ManualGroup>& manual_groups, const ProjectInfo& project_info,
                             std::string_view calc_method, std::string_view rounding_mode,
                             CanvasModel* view, const CanvasNumbering* numbering) {
  (void)unit;  // the unit row always reads m²
  const std::string mode(rounding_mode);
  // Each listed area passes through here before it is added, so a total agrees with the rows a
  // reader can add up. A value of 12.349 is listed as 12.34 when truncating and as 12.35 for
  // "ceil" or "round".
  auto list_round = [&](double v) { return _truncate_area(v, 2, mode); };

  // ---- figure sets ----
  EntityList area_ents, listed, excluded;
  int verified = 0;
  for (const auto& e : entities) {
    // Null and deleted entries drop out here, and so does a figure whose area is zero, negative or
    // NaN, since none of these passes the test for a positive area.
    if (!e || e->deleted) continue;
    if (e->area > 0) {
      area_ents.push_back(e);
      (e->subtract ? excluded : listed).push_back(e);
      // Counts figures for the verification line near the end. Excluded figures and those with
      // fewer than three points stay out of it.
      if (!e->subtract && e->points.size() >= 3) ++verified;
    }
  }
  // Built over listed and excluded figures together, so both lists draw on one set of labels. The
  // map is keyed by the address of the entity, which means a lookup must use the original object
  // and not a copy.
  FigureLabelMap labels = build_figure_labels(area_ents, _canvas_labels(view, numbering));
  auto label_of = [&](const DrawingEntity& e) {
    auto it = labels.find(&e);
    return it == labels.end() ? std::string() : it->second;
  };
  auto sf_of = [&](const DrawingEntity& e) { return view ? view->get_scale_factor_for_entity(e) : 1.0; };
  // Deducting differs from the entity's own subtract flag: a deducted figure stays in the list and
  // lowers the total, whereas a subtract figure leaves the sum altogether. The index is tested for
  // negative values before the cast, which would otherwise turn -1 into a huge number.
  auto deduct_of = [&](const DrawingEntity& e) {
    if (!view) return false;
    const auto& g = view->_measure_groups;
    return e.measure_group >= 0 && static_cast<size_t>(e.measure_group) < g.size() && g[e.measure_group].deduct;
  };

  // ---- 1. title and information lines ----
  title_row(ws, 1, "Korvane 面積計算結果", font(true, 16, "1F4E79") + CENTER);
  int r = 2;
  const CellStyle info_label = font(true, 9, "666666");
  auto info_line = [&](const char* label, const std::string& value, const CellStyle& value_style) {
    // An empty value takes no row, so the lines after it move up.
    if (value.empty()) return;
    ws.text(r, 1, label, info_label);
    ws.text(r, 2, value, value_style);
    ++r;
  };
  info_line("物件名", project_info.project_name, font(true, 10));
  info_line("所在地", project_info.location, font(false, 9));
  info_line("申請者", project_info.applicant, font(false, 9));
  ws.text(r, 1, "元ファイル");
  ws.text(r++, 2, dxf_path);
  ws.text(r, 1, "出力日時");
  ws.text(r++, 2, report_time_now());
  ws.text(r, 1, "面積単位");
  ws.text(r++, 2, "m²");
  ++r;

  // ---- 2. figure list ----
  header_row(ws, r++, {"No.", "図形No.", "グループ", "面積(m²)", "±", "周長(m)", "形状"}, _HF + _HFT);
  // Added and deducted areas are gathered separately, both as positive rounded values, and meet
  // only in the total.
  double plus_sum = 0.0, minus_sum = 0.0;
  for (size_t i = 0; i < listed.size(); ++i, ++r) {
    const DrawingEntity& e = *listed[i];
    const double sf = sf_of(e);
    // Areas scale with the square of the length factor. 25,000,000 mm² at factor 2 is 25 × 4 =
    // 100.00 m².
    const double area = list_round(e.area / 1'000'000.0 * sf * sf);
    const bool deduct = deduct_of(e);
    (deduct ? minus_sum : plus_sum) += area;
    const CellStyle row = i % 2 == 0 ? BD + _ALT : BD;
    ws.number(r, 1, static_cast<double>(i + 1), row);
    ws.text(r, 2, label_of(e), row);
    ws.text(r, 3, _resolve_group_name(e, measure_groups), row);
    ws.number(r, 4, area, row + num(FMT_AREA, true));
    ws.text(r, 5, deduct ? MINUS : "+", row + font(true, 0, "008000") + CENTER);
    if (auto perim = _shape_perim(e, sf))
      ws.number(r, 6, round_to_decimals(*perim, 3), row + num(FMT_LEN, true));
    else
      ws.blank(r, 6, row);
    ws.text(r, 7, _shape_name(e, mode, sf), row);
  }
  ++r;

  // ---- 3. totals ----
  const double total = list_round(plus_sum - minus_sum);
  ws.text(r, 3, "合計面積", font(true, 12));
  ws.number(r, 4, total, font(true, 12, "1F4E79") + num(FMT_AREA) + _TOT + BD);
  ws.text(r++, 5, "m²", font(true, 12));
  ws.text(r, 3, "坪換算", font(true, 0));
  // Converts the rounded total, not the raw sum, so the division printed beside it can be repeated
  // by hand.
  ws.number(r, 4, list_round(total / TSUBO_M2), num(FMT_AREA) + BD);
  ws.text(r++, 5, "坪 (" + format_fixed(total, 2) + " ÷ 3.305785)", font(false, 9, "666666"));

  // ---- 4. excluded figures ----
  if (!excluded.empty()) {
    ++r;
    ws.text(r++, 2, "■ 除外(−)一覧（合計に含まず）", font(true, 0, "E67E22"));
    // Sorting works on a copy, which leaves the original order available if the numbering fails.
    EntityList ordered = excluded;
    if (view) {
      try {
        // Numbers supplied by the caller take precedence; the view works them out only when none
        // were passed.
        const FigureNumberMap numbers = numbering ? numbering->excluded : view->excluded_number_map();
        std::stable_sort(ordered.begin(), ordered.end(), [&](const EntityPtr& a, const EntityPtr& b) {
          auto ia = numbers.find(a.get());
          auto ib = numbers.find(b.get());
          // Figures without a number go to the end. Returning false as soon as the left one has
          // none also covers the case where both lack one, which keeps the comparison a valid
          // strict ordering, and the stable sort then leaves them in their original sequence.
          if (ia == numbers.end()) return false;
          if (ib == numbers.end()) return true;
          return ia->second < ib->second;
        });
      } catch (const std::exception&) {
        // An exception during the sort can leave the list half ordered, so it is restored as a
        // whole.
        ordered = excluded;
      }
    }
    // The factor is looked up just when scale zones exist. Otherwise, and also when the lookup
    // throws, the figure counts at factor 1.
    const bool zones = view && !view->_scale_zones.empty();
    for (const auto& e : ordered) {
      double sf = 1.0;
      if (zones) {
        try {
          sf = view->get_scale_factor_for_entity(*e);
        } catch (const std::exception&) {
          sf = 1.0;
        }
      }
      std::string label = label_of(*e);
      ws.text(r, 2, label.empty() ? "✕" : label, font(true, 0, "E67E22"));
      ws.text(r, 3, e->layer, font(false, 0, "808080"));
      // Written without rounding, as this value enters no total; the cell format alone limits it
      // to two decimals.
      ws.number(r, 4, e->area * sf * sf / 1'000'000.0, num(FMT_AREA) + font(false, 0, "808080"));
      ws.text(r++, 5, "m²（除外・合計に含まず）", font(false, 9, "808080"));
    }
    ++r;
  }

  // ---- 5. method and notes ----
  ws.text(r, 3, "計算根拠の方式", font(true, 0));
  ws.text(r++, 4, method_label(calc_method), font(false, 10, "1F4E79"));
  ws.text(r++, 1, "※ 端数処理: 小数点以下第2位まで有効・第3位以下" + rounding_label(rounding_mode),
          font(false, 8, "999999", true));
  if (view) {
    std::string note;
    // The reading note is optional. A failure to obtain it is treated like an empty note, and the
    // row is left out.
    try {
      note = view->scale_reading_note();
    } catch (const std::exception&) {
      note.clear();
    }
    if (!note.empty()) ws.text(r++, 1, note, font(false, 8, "B36B00", true));
  }
  ++r;
  ws.text(r++, 1, "※ 計算根拠は [計算根拠] シート参照", font(false, 0, "7B3F00", true));

  // ---- 6. manual shapes ----
  std::vector<const ManualShape*> closed;
  for (const auto& s : manual_shapes)
    if (s && s->closed) closed.push_back(s.get());
  if (!closed.empty()) {
    ++r;
    title_row(ws, r++, "手動計測 集計", font(true, 12, "1F4E79") + fill("E8D5B7"));
    header_row(ws, r++, {"No.", "図形", "グループ", "面積(m²)", "±", "周長(m)", "頂点数"},
               fill("7B3F00") + font(true, 10, "FFFFFF"));
    double manual_total = 0.0;
    for (size_t i = 0; i < closed.size(); ++i, ++r) {
      const ManualShape& s = *closed[i];
      const CellStyle row = i % 2 == 0 ? BD + _ALT : BD;
      std::string group = ExcelExporter::_manual_group_name(s, manual_groups);
      // With no view, the stored area is taken as mm² and divided down to m² without any scale
      // factor.
      const double area = list_round(view ? view->get_manual_shape_area_m2(s) : s.area / 1'000'000.0);
      bool group_deduct = false;
      // The deduct flag is read from the view's groups, so without a view no manual shape is
      // deducted.
      if (view && s.group_id >= 0 && static_cast<size_t>(s.group_id) < view->_manual_groups.size())
        group_deduct = view->_manual_groups[s.group_id].deduct;
      // A subtract shape adds nothing, even in a deducted group. Areas of 10 (plain), 3 (deducted)
      // and 5 (subtract) give 10 − 3 = 7.
      if (!s.subtract) manual_total += group_deduct ? -area : area;
      ws.number(r, 1, static_cast<double>(i + 1), row);
      ws.text(r, 2, s.label.empty() ? "M" + std::to_string(i + 1) : s.label, row);
      ws.text(r, 3, group, row);
      ws.number(r, 4, area, row + num(FMT_AREA, true));
      // Both kinds show the minus sign; the colour tells them apart, red for a shape left out of
      // the sum and green for one that is deducted.
      ws.text(r, 5, s.subtract || group_deduct ? MINUS : "+",
              row + font(true, 0, s.subtract ? "FF0000" : "008000") + CENTER);
      ws.number(r, 6, manual_perimeter_m(s, view), row + num(FMT_LEN, true));
      ws.number(r, 7, static_cast<double>(s.vertices.size()), row);
    }
    ++r;
    ws.text(r, 3, "手動計測 合計", font(true, 11));
    // The addends already have two decimals, so rounding here just clears the binary residue of
    // the additions.
    ws.number(r++, 4, round_to_decimals(manual_total, 2), font(true, 11, "7B3F00") + num(FMT_AREA) + fill("E8D5B7") + BD);
    // Joins the measured total of section 3 with the manual one, each already net of its
    // deductions. The conversion to 坪 below starts from this figure.
    const double grand = list_round(total + manual_total);
    ws.text(r, 3, "■ 総合計（計測＋手動）", font(true, 12));
    ws.number(r++, 4, grand, font(true, 12, "1F4E79") + num(FMT_AREA) + _TOT + BD);
    ws.text(r, 3, "坪換算（総合計）", font(true, 0));
    ws.number(r++, 4, list_round(grand / TSUBO_M2), num(FMT_AREA) + BD);
  }

  // ---- 7. add-on sections ----
  const std::vector<ManualGroup>* mg = &manual_groups;
  // An empty argument falls back to the groups held by the view. Pointing at either list avoids a
  // copy, and both outlive the calls below.
  if (manual_groups.empty() && view) mg = &view->_manual_groups;
  // Leaves one empty row above the heading and ends with r on the first data row.
  auto section_head = [&](const std::string& title, const std::string& dark, const std::string& light,
                          const std::vector<std::string>& headers) {
    ++r;
    title_row(ws, r++, title, font(true, 12, dark) + fill(light));
    header_row(ws, r++, headers, fill(dark) + font(true, 10, "FFFFFF"));
  };
  const CellStyle red = font(false, 0, "FF0000");
  // Expects the value without its sign and negates it for a deduct row. It does not move r,
  // because further cells of the same row may follow; the calling loop advances.
  auto signed_cell = [&](int col, double v, bool deduct, int decimals, const std::string& f) {
    ws.number(r, col, round_to_decimals(deduct ? -v : v, decimals), BD + num(f) + (deduct ? red : CellStyle{}));
  };
  // Puts the value one column to the right of its label, so label_col must be one less than the
  // column being totalled: 4 for the volumes in column 5, 5 for the results in column 6. Moves r
  // on afterwards.
  auto total_row = [&](int label_col, const std::string& label, double value, int decimals, const std::string& f,
                       const std::string& dark, const std::string& light) {
    ws.text(r, label_col, label, font(true, 11));
    ws.number(r++, label_col + 1, round_to_decimals(value, decimals), font(true, 11, dark) + num(f) + fill(light) + BD);
  };

  // This builder and the two after it receive area_ents, which still holds the subtract figures,
  // so the choice of rows and the totals are theirs. An empty result suppresses the section with
  // its heading.
  VolumeRows volumes = build_volume_rows(area_ents, manual_shapes, view, &measure_groups, mg, mode);
  if (!volumes.rows.empty()) {
    section_head("体積（立米）集計", "1F6E43", "CDE8D6", {"図形", "グループ", "面積(m²)", "厚み(mm)", "体積(m³)"});
    for (const auto& v : volumes.rows) {
      ws.text(r, 1, v.label, BD);
      ws.text(r, 2, v.group, BD);
      ws.number(r, 3, v.listed_area_m2, BD + num(FMT_AREA));
      ws.number(r, 4, round_to_decimals(v.thickness_mm, 1), BD + num("#,##0.0"));
      signed_cell(5, v.volume_m3, v.deduct, 3, FMT_LEN);
      ++r;
    }
    total_row(4, "総体積(m³)", volumes.total_m3, 3, FMT_LEN, "1F6E43", "CDE8D6");
  }

  SlopeRows slopes = build_slope_rows(area_ents, manual_shapes, view, &measure_groups, mg, mode);
  if (!slopes.rows.empty()) {
    section_head("勾配補正（実面積）集計\u3000実面積 = 水平面積 × √(1 + 勾配²)", "7A4A00", "F6E7CC",
                 {"図形", "グループ", "水平面積(m²)", "勾配", "係数", "実面積(m²)"});
    for (const auto& s : slopes.rows) {
      ws.text(r, 1, s.label, BD);
      ws.text(r, 2, s.group, BD);
      ws.number(r, 3, s.listed_area_m2, BD + num(FMT_AREA));
      ws.text(r, 4, fmt_slope(s.slope), BD);
      // By the formula in the heading, a slope of 0.5 gives √1.25, shown as 1.1180, and turns 100
      // m² level into about 111.80 m².
      ws.number(r, 5, round_to_decimals(s.factor, 4), BD + num("0.0000"));
      signed_cell(6, s.slope_area_m2, s.deduct, 2, FMT_AREA);
      ++r;
    }
    total_row(5, "実面積 計(m²)", slopes.total_m2, 2, FMT_AREA, "7A4A00", "F6E7CC");
  }

  RepeatRows repeats = build_repeat_rows(area_ents, manual_shapes, view, &measure_groups, mg, rounding_mode);
  if (!repeats.rows.empty()) {
    section_head("繰り返し（×N）集計\u3000繰り返し込み = グループ小計 × 回数", "4A2D7A", "E3D9F2",
                 {"区分", "グループ", "図形数", "1回分(m²)", "回数", "繰り返し込み(m²)"});
    for (const auto& g : repeats.rows) {
      ws.text(r, 1, g.kind == "manual" ? "手動計測" : "計測", BD);
      ws.text(r, 2, g.group, BD);
      ws.number(r, 3, g.count, BD);
      // One pass and the repeated amount carry the same sign, so a deducted group is negative in
      // both columns.
      signed_cell(4, g.once_m2, g.deduct, 2, FMT_AREA);
      ws.number(r, 5, g.repeat, BD);
      signed_cell(6, g.total_m2, g.deduct, 2, FMT_AREA);
      ++r;
    }
    total_row(5, "繰り返し込み 計(m²)", repeats.grand_total_m2, 2, FMT_AREA, "4A2D7A", "E3D9F2");
  }

  // ---- 8. distances ----
  if (!dist_groups.empty() || perim_mm > 0) {
    ++r;
    title_row(ws, r++, "距離計測 集計", font(true, 12, "1F4E79") + fill("D6E4F0"));
    const CellStyle small_grey = font(false, 9, "666666");
    // Lengths carry the three decimals their cells show, and each total
    // is the sum of the rows shown above it.
    auto len_m = [](double mm) { return round_to_decimals(mm / 1000.0, LEN_DP); };
    // Two lengths of 1000.4 mm are each listed as 1.000 and add up to 2.000, where rounding the
    // exact sum would show 2.001.
    double shown_total = 0.0;
    if (perim_mm > 0) {
      ws.text(r, 2, "選択図形 辺合計", font(true, 0));
      shown_total += len_m(perim_mm);
      ws.number(r, 4, len_m(perim_mm), num(FMT_LEN) + BD);
      ws.text(r++, 5, "m", small_grey);
    }
    for (size_t gi = 0; gi < dist_groups.size(); ++gi) {
      const DistanceGroup* g = dist_groups[gi].get();
      if (!g || g->segments.empty()) continue;
      // A restored group always carries its flag; a new one may have none.
      const bool deducts = g->deduct.value_or(false);
      // A group with both flags set is treated as deducted here, in its prefix and in the total
      // alike. Either flag turns its name and value red.
      const bool flagged = deducts || g->subtract;
      std::string prefix = deducts ? "【差引−】" : g->subtract ? "【除外】" : "";
      // The default name uses the position in the full list, skipped groups included, so the third
      // group is still 計測3 when the second is empty.
      std::string name = g->name.empty() ? "計測" + std::to_string(gi + 1) : g->name;
      double group_m = 0.0;
      for (const DistanceSegment& s : g->segments) {
        // Excluded segments keep their row and are included in the 区間 count, but add no length.
        if (!s.subtract) group_m += len_m(s.dist_mm);
      }
      group_m = round_to_decimals(group_m, LEN_DP);
      // Three outcomes: a deducted group lowers the total, an excluded one leaves it alone, any
      // other raises it.
      if (deducts)
        shown_total -= group_m;
      else if (!g->subtract)
        shown_total += group_m;
      ws.text(r, 2, prefix + name, font(true, 0, flagged ? "FF0000" : "000000"));
      ws.number(r, 4, deducts ? -group_m : group_m, num(FMT_LEN) + BD + (flagged ? red : CellStyle{}));
      ws.text(r++, 5, "m (" + std::to_string(g->segments.size()) + "区間)", small_grey);
      for (size_t si = 0; si < g->segments.size(); ++si, ++r) {
        const DistanceSegment& s = g->segments[si];
        std::string label = s.label.empty() ? std::to_string(si + 1) : s.label;
        ws.text(r, 3, (s.subtract ? "【除外】" : "") + label, font(false, 9, s.subtract ? "FF0000" : "000000"));
        CellStyle d = num(FMT_LEN, true) + (s.subtract ? red : CellStyle{}) + (si % 2 == 0 ? _ALT : CellStyle{});
        ws.number(r, 4, len_m(s.dist_mm), d);
        ws.text(r, 5, "m", font(false, 9, "999999"));
      }
    }
    ws.text(r, 2, "m 合計", font(true, 11));
    ws.number(r, 4, round_to_decimals(shown_total, LEN_DP), font(true, 11, "1F4E79") + num(FMT_LEN) + _TOT + BD);
    ws.text(r++, 5, "m", small_grey);
  }

  // ---- 9. section unfolding ----
  if (view && !view->_unfold_calcs.empty()) {
    ++r;
    title_row(ws, r++, "断面展開 求積（展開幅/断面積 × 延長）", font(true, 12, "1F4E79") + fill("D6E4F0"));
    double area_sum = 0.0, volume_sum = 0.0;
    for (const auto& calc : view->_unfold_calcs) {
      if (!calc) continue;
      const UnfoldRecord* profile = find_profile(view->_unfold_profiles, calc->text("profile_id"));
      // A calculation whose profile cannot be found is passed over completely, in the rows and in
      // the sums.
      if (!profile) continue;
      auto lines = calc_summary_lines(*calc, *profile);
      for (size_t i = 0; i < lines.size(); ++i, ++r) {
        if (i == 0)
          ws.text(r, 1, lines[i], font(true, 11));
        else
          ws.text(r, 2, lines[i], font(false, 10));
      }
      ++r;
      // Each calculation feeds one sum: "section" mode the volume, every other mode the area. A
      // missing number counts as zero.
      if (calc->text("calc_mode") == "section")
        volume_sum += calc->number("volume_m3").value_or(0.0);
      else
        area_sum += calc->number("area_m2").value_or(0.0);
    }
    std::string text;
    // Area and volume cannot be added, so the total is a text cell naming each sum that is not
    // zero, for example "12.50 ㎡ / 3.00 ㎥".
    if (area_sum != 0) text = format_fixed(area_sum, 2) + " ㎡";
    if (volume_sum != 0) text += (text.empty() ? "" : " / ") + format_fixed(volume_sum, 2) + " ㎥";
    ws.text(r, 2, "断面展開 合計", font(true, 11));
    ws.text(r++, 4, text, font(true, 11, "1F4E79") + _TOT + BD);
  }

  // ---- 10. verification line ----
  if (verified > 0) {
    ++r;
    ws.text(r++, 1, "面積照合: 全" + std::to_string(verified) + "図形照合済み — 詳細は [面積照合] シート参照",
            font(false, 0, "7B3F00", true));
  }

  // ---- 11. disclaimer ----
  ++r;
  title_row(ws, r, "", font(false, 8, "999999", true) + CellStyle{.v_align = VAlign::Top, .wrap = true});
  ws.row_height(r, 60);

  // ---- 12. column widths ----
  const double widths[] = {6, 14, 16, 16, 5, 12, 30};
  for (int c = 0; c < LAST_COL; ++c) ws.column_width(c + 1, widths[c]);
}

}  // namespace korvane
