// The sheet 座標求積表 (（参考）座標求積表 under the triangle methods): a
// header whose items follow the output preset, a summary row for every
// figure and closed manual shape with the total in m² and tsubo, then per
// figure the counter-clockwise vertex table with the doubled-area terms
// xₖ·yⱼ − xⱼ·yₖ and edge lengths, hatches with holes ring by ring, and a
// signature block for presets that carry one.
#include "core/checks/recalc_check.h"
#include "core/conversion/hatch_rings.h"
#include "core/figures/effective_vertices.h"
#include "core/figures/figure_labels.h"
#include "core/figures/manual_shape.h"
#include "core/figures/vertex_numbering.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"
#include "core/measure/combined_total.h"
#include "core/platform/app_version.h"
#include "io/export/excel_exporter.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Width of the title, the summary table and the block titles. The heading and width arrays below
// must hold this many entries.
constexpr int MAX_COL = 7;
const std::string MINUS = "−";  // U+2212

const CellStyle TITLE{.bold = true, .size = 16, .font_color = "1F4E79", .h_align = HAlign::Center};
const CellStyle HEAD_LABEL{.bold = true, .size = 9, .font_color = "666666"};
const CellStyle HEAD_VALUE{.size = 9};
const CellStyle BLOCK_TITLE{.bold = true, .size = 11, .font_color = "FFFFFF", .fill = "2E74B5"};
const CellStyle CROSSING{.bold = true, .font_color = "FF0000"};
const CellStyle COL_HEAD{.bold = true, .size = 9, .fill = "D5E8F0", .border = true, .h_align = HAlign::Center};
const CellStyle VERTEX_CELL{.size = 9, .border = true, .h_align = HAlign::Center};
const CellStyle SUM_CELL{.bold = true, .size = 9, .border = true, .h_align = HAlign::Center};
const CellStyle FORMULA{.bold = true, .size = 10, .font_color = "1F4E79"};
const CellStyle RING_FORMULA{.size = 9, .font_color = "1F4E79"};
const CellStyle OUTER_RING{.bold = true, .size = 10, .font_color = "1F4E79", .fill = "DDEBF7"};
const CellStyle HOLE_RING{.bold = true, .size = 10, .font_color = "C00000", .fill = "FCE4D6"};
// This style and the next set nothing but a number format and are meant to be added onto a cell
// style with +.
const CellStyle NUM3{.num_format = "#,##0.000"};
const CellStyle NUM4{.num_format = "#,##0.0000"};

bool finite(const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

std::string fixed4(double v) { return format_fixed(v, 4); }

// The points of `pts` that can be read.
PointList readable(const PointList& pts) {
  // Leaving out an unreadable point joins its two neighbours by a straight edge in everything
  // computed from the result.
  PointList out;
  out.reserve(pts.size());
  for (const PointF& p : pts) {
    if (finite(p)) out.push_back(p);
  }
  return out;
}

// Columns 1 to `last_col` of `row` in `style`, merged, holding `text`.
void merged_row(SheetModel& ws, int row, int last_col, std::string text, const CellStyle& style) {
  ws.text(row, 1, std::move(text), style);
  // The blanks carry the style to the cells the merge will cover, so fill and border span the full
  // width.
  for (int c = 2; c <= last_col; ++c) ws.blank(row, c, style);
  ws.merge(row, 1, row, last_col);
}

// The table of one outline: header, one row per vertex from entry
// `first_entry` of `entries`, and the sum row under `sum_label`. Returns
// the unrounded sum of the doubled-area terms; `row` moves past the rows.
double vertex_table(SheetModel& ws, int& row, const PointList& pts, const std::vector<VertexEntry>& entries,
                    std::size_t first_entry, int mode, const std::string& sum_label) {
  // The survey number column exists in this mode alone and pushes the coordinate columns one to
  // the right.
  const bool both = mode == VertexNumberConverter::MODE_BOTH;
  std::vector<std::string> heads = {"頂点番号"};
  if (both) heads.push_back("測点番号");
  for (const char* h : {"X座標", "Y座標", "倍面積", "辺長"}) heads.push_back(h);
  for (std::size_t c = 0; c < heads.size(); ++c) ws.text(row, static_cast<int>(c) + 1, heads[c], COL_HEAD);
  ++row;
  // X sits here, with Y, the doubled area and the edge length in the next three columns. The table
  // therefore ends at column 5 or 6, which the callers repeat as table_cols.
  const int x_col = both ? 3 : 2;
  const std::size_t n = pts.size();
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const PointF& a = pts[k];
    // The modulo joins the last vertex back to the first, so the outline must come without a
    // repeated closing point to avoid a zero-length edge.
    const PointF& b = pts[(k + 1) % n];
    // For the rectangle (0,0), (4,0), (4,3), (0,3) the terms are 0, 12, 12 and 0. They add up to
    // 24, twice the area of 12; the opposite direction gives -24.
    const double term = a.x * b.y - b.x * a.y;
    // The unrounded term is added, so the printed sum can differ in its last place from the
    // printed terms added by hand.
    sum += term;
    const CellStyle st = VERTEX_CELL + (k % 2 == 0 ? ExcelExporter::_ALT : CellStyle{});
    // `entries` must reach at least to first_entry + n - 1, since the numbering may cover several
    // outlines at once.
    ws.text(row, 1, VertexNumberConverter::format_label(entries[first_entry + k], mode), st);
    if (both) ws.text(row, 2, entries[first_entry + k].survey, st);
    ws.number(row, x_col, round_to_decimals(a.x, 3), st + NUM3);
    ws.number(row, x_col + 1, round_to_decimals(a.y, 3), st + NUM3);
    ws.number(row, x_col + 2, round_to_decimals(term, 4), st + NUM4);
    // The edge length is taken from the raw coordinates, without a scale factor.
    ws.number(row, x_col + 3, round_to_decimals(std::hypot(b.x - a.x, b.y - a.y), 3), st + NUM3);
    ++row;
  }
  ws.text(row, 1, sum_label, SUM_CELL);
  // The whole row is blanked first and the sum then replaces one of these cells; in the other
  // order the blank would come after the number.
  for (int c = 2; c <= x_col + 3; ++c) ws.blank(row, c, SUM_CELL);
  ws.number(row, x_col + 2, round_to_decimals(sum, 4), SUM_CELL);
  ++row;
  return sum;
}

// The crossing-edges row of one outline, when its edges cross.
void crossing_row(SheetModel& ws, int& row, const PointList& pts, int last_col) {
  const auto pairs = FormulaBuilder::check_self_intersection(pts);
  // An outline without crossings uses no row, so the table follows its title directly.
  if (pairs.empty()) return;
  merged_row(ws, row, last_col, "⚠ 自己交差検出: " + std::to_string(pairs.size()) + "箇所", CROSSING);
  ++row;
}

}  // namespace

// Writes one figure made of several rings: a title, then per ring a heading, an optional crossing
// warning, the vertex table and the ring's area, and at the end the net area. Returns the row
// where the next block starts, with one row left empty between them.
int ExcelExporter::_coordinate_rings_block(SheetModel& ws, int row, const RingList& rings, const std::string& label,
                                           const std::string& group, double area_m2, int vertex_mode, int max_col,
                                           std::string_view rounding_mode) {
  const int table_cols = vertex_mode == VertexNumberConverter::MODE_BOTH ? 6 : 5;
  const std::vector<std::string> names = ring_labels(rings);
  int holes = 0;
  // All rings are numbered as one list, so a P-number occurs once per figure instead of restarting
  // in each ring.
  PointList joined;
  for (const HatchRing& r : rings) {
    holes += r.is_hole ? 1 : 0;
    joined.insert(joined.end(), r.pts.begin(), r.pts.end());
  }
  const auto entries = VertexNumberConverter::assign_vertex_numbers(joined);
  merged_row(ws, row, max_col,
             "■ " + label + "  [" + group + "]  面積: " + format_area(area_m2, 4, rounding_mode) +
                 " m²  ← P1,P2...は下記頂点番号（輪郭 " + std::to_string(rings.size()) + "・穴 " +
                 std::to_string(holes) + "＝外周から穴を控除）",
             BLOCK_TITLE);
  ++row;
  // Index of the current ring's first vertex in the joined list. An outer ring of 4 points uses
  // entries 0 to 3, and a hole after it begins at 4.
  std::size_t first = 0;
  std::string expr;
  double net = 0.0;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    const HatchRing& ring = rings[k];
    merged_row(ws, row, table_cols, "◆ " + names[k] + "  頂点 " + std::to_string(ring.pts.size()),
               ring.is_hole ? HOLE_RING : OUTER_RING);
    ++row;
    crossing_row(ws, row, ring.pts, table_cols);
    const double sum = vertex_table(ws, row, ring.pts, entries, first, vertex_mode, "小計");
    first += ring.pts.size();
    // The absolute value makes a ring's area independent of its drawing direction; whether it adds
    // or subtracts depends on is_hole alone.
    const double ring_area = std::fabs(sum) / 2.0;
    merged_row(ws, row, table_cols,
               names[k] + "の面積 = |" + fixed4(sum) + "| / 2 = " + fixed4(ring_area) + " mm²", RING_FORMULA);
    ++row;
    net += ring.is_hole ? -ring_area : ring_area;
    const std::string part = names[k] + " " + fixed4(ring_area);
    // The first ring gets no operator, just a minus sign if it is a hole. Rings A of 12 and hole B
    // of 2 read "A 12.0000 − B 2.0000", and the net is 10.
    if (k == 0)
      expr = (ring.is_hole ? MINUS : "") + part;
    else
      expr += (ring.is_hole ? " " + MINUS + " " : " + ") + part;
  }
  // The mm² value comes from the listed coordinates, while the m² value is the area handed in by
  // the caller, the same one as in the title.
  merged_row(ws, row, table_cols,
             "面積 = " + expr + " = " + fixed4(std::fabs(net)) + " mm²  →  " + format_area(area_m2, 4, rounding_mode) + " m²",
             FORMULA);
  return row + 2;
}

// Fills the sheet in one downward pass: header items, a summary row per figure and shape, the
// totals, the vertex tables, then the signature block. The summary pass stores what it computed in
// `rows`, and the detail pass reads it back by the same index, so both show the same label, group
// and area.
void ExcelExporter::_coordinate_table(SheetModel& ws, const EntityList& entities, const std::string& dxf_path,
                                      const std::string& /*unit*/, int /*dp*/, const std::optional<std::string>& preset_key,
                                      const ProjectInfo* project_info, std::optional<int> vertex_mode_override,
                                      const std::map<int, std::string>& measure_groups,
                                      const ManualShapeList& manual_shapes,
                                      const std::vector<ManualGroup>& manual_groups, CanvasModel* drawing_view,
                                      std::string_view rounding_mode, const CanvasNumbering* numbering) {
  // Areas carry the four places they are shown with, by the list rounding
  // of the output, so they never contradict the two-place lists; the total
  // is the sum of the rows.
  auto precise = [rounding_mode](double m2) { return _truncate_area(m2, AREA_DETAIL_DP, rounding_mode); };
  // A missing and an empty preset key both fall back to this one. The key is kept because the
  // signature block compares it later.
  const std::string key = preset_key && !preset_key->empty() ? *preset_key : std::string("kenchiku");
  const OutputPreset& preset = FormatPresetManager::get_preset(key);
  const ProjectInfo info = project_info ? *project_info : FormatPresetManager::default_project_info();
  // An explicit vertex mode from the caller wins over the one of the preset.
  const int mode = vertex_mode_override.value_or(preset.vertex_mode);

  EntityList figs;
  for (const EntityPtr& e : entities) {
    // The comparison also drops a figure whose area is NaN, since NaN > 0 is false.
    if (e && e->area > 0 && !e->deleted && !e->subtract) figs.push_back(e);
  }
  std::vector<std::shared_ptr<ManualShape>> shapes;
  for (const auto& s : manual_shapes) {
    if (s && s->closed && !s->subtract) shapes.push_back(s);
  }
  const std::function<FigureLabelMap()> canvas_labels = _canvas_labels(drawing_view, numbering);
  const FigureLabelMap labels = build_figure_labels(figs, canvas_labels);
  // Without a drawing view no scale is known, and the stored areas are used as they are.
  auto factor_of = [&](const DrawingEntity& e) {
    return drawing_view ? drawing_view->get_scale_factor_for_entity(e) : 1.0;
  };

  ws.text(1, 1, "座標求積表", TITLE);
  for (int c = 2; c <= MAX_COL; ++c) ws.blank(1, c, TITLE);
  ws.merge(1, 1, 1, MAX_COL);

  // Taken once, so the output time in the header and a date filled into the signature block come
  // from the same moment.
  const std::string stamp = report_time_now();  // "%Y年%m月%d日 %H:%M"
  int row = 2;
  auto item = [&](const std::string& label, const std::string& value) {
    ws.text(row, 1, label, HEAD_LABEL);
    ws.text(row, 2, value, HEAD_VALUE);
    ++row;
  };
  item("プリセット", preset.name);
  item("物件名", info.project_name);
  item("元ファイル", dxf_path);
  item("出力日時", stamp);
  if (preset.show_survey_info) {
    item("測量士", info.surveyor);
    item("会社名", info.company);
    item("測量日", info.survey_date);
    item("測量方法", info.survey_method);
    item("使用CAD", info.cad_type);
    item("座標系", info.coordinate_system);
  }
  if (preset.show_internal_check) {
    item("確認者", info.checker);
    item("承認者", info.approver);
  }

  ++row;
  const char* heads[] = {"No.", "図形No./グループ", "面積 (m²)", "頂点数", "巡回", "照合（記載座標から再計算）", "形状"};
  for (int c = 0; c < MAX_COL; ++c) ws.text(row, c + 1, heads[c], _HF + _HFT + _BD + CellStyle{.h_align = HAlign::Center});
  ++row;

  // One pass over the figures gives what both the summary and the detail
  // blocks need.
  struct FigureRow {
    std::string label;        // summary label ("1-A")
    std::string block_label;  // detail label (the canvas label, else "A")
    std::string group;
    double area_m2 = 0.0;
    PointList eff;
    std::optional<RingList> rings;
  };
  // Parallel to `figs`: entry i belongs to figure i, and neither list may be reordered before the
  // detail loop.
  std::vector<FigureRow> rows(figs.size());
  const CellStyle area_style = _BD + NUM4 + CellStyle{.h_align = HAlign::Right};
  double total = 0.0;
  for (std::size_t i = 0; i < figs.size(); ++i) {
    const DrawingEntity& e = *figs[i];
    FigureRow& fr = rows[i];
    const double f = factor_of(e);
    // The factor applies to lengths and is squared for areas: 6,000,000 mm² with a factor of 2
    // gives 6,000,000 · 4 / 1,000,000 = 24 m².
    fr.area_m2 = precise(e.area * f * f / 1'000'000.0);
    // A deducting group's rows are taken off, as in every total.
    const bool deducts = drawing_view && measure_group_deducts(*drawing_view, e.measure_group);
    // The row itself keeps a positive area; that it was taken off is shown by the mark appended to
    // the group name.
    total += deducts ? -fr.area_m2 : fr.area_m2;
    auto it = labels.find(&e);
    const std::string alpha = _idx_to_alpha(static_cast<long long>(i));
    // Without a canvas label the summary shows "1-A" and the detail block plain "A" for the first
    // figure.
    fr.label = it != labels.end() ? it->second : "1-" + alpha;
    fr.block_label = it != labels.end() ? it->second : alpha;
    fr.group = _resolve_group_name(e, measure_groups) + (deducts ? DEDUCT_MARK : "");
    const bool readable_pts = std::all_of(e.points.begin(), e.points.end(), finite);
    // Unreadable points go first, so that the collinearity test works on finite coordinates. The
    // vertex count and the table use this shortened outline, not the stored points.
    fr.eff = simplify_collinear_points(readable(e.points));
    fr.rings = entity_ring_display(e);
    // A single ring has nothing to deduct, so such a figure is treated as an ordinary outline from
    // here on.
    if (fr.rings && fr.rings->size() < 2) fr.rings.reset();

    const CellStyle st = _BD + (i % 2 == 0 ? _ALT : CellStyle{});
    ws.text(row, 1, fr.label, st);
    ws.text(row, 2, fr.group, st);
    ws.number(row, 3, fr.area_m2, st + area_style);
    std::string winding;
    if (fr.rings) {
      std::size_t count = 0;
      int holes = 0;
      for (const HatchRing& r : *fr.rings) {
        count += r.pts.size();
        holes += r.is_hole ? 1 : 0;
      }
      ws.number(row, 4, static_cast<double>(count), st);
      winding = "輪郭" + std::to_string(fr.rings->size()) + "（穴" + std::to_string(holes) + "）";
    } else {
      ws.number(row, 4, static_cast<double>(fr.eff.size()), st);
      // Any unreadable point makes the direction a question mark, even if enough points remain.
      // Fewer than three usable points leave the cell empty.
      if (!readable_pts)
        winding = "?";
      else if (fr.eff.size() >= 3)
        winding = FormulaBuilder::winding_direction(fr.eff);
    }
    ws.text(row, 5, winding, st);
    std::string verdict;
    // A failed check costs only its own cell: "-" means the check threw, "—" that it returned no
    // verdict.
    try {
      verdict = _recalc_verification(e, f).verdict;
      if (verdict.empty()) verdict = "—";
    } catch (const std::exception&) {
      verdict = "-";
    }
    ws.text(row, 6, verdict, st);
    ws.text(row, 7, _shape_name(e, rounding_mode, f), st);
    ++row;
  }
  for (std::size_t mi = 0; mi < shapes.size(); ++mi) {
    const ManualShape& s = *shapes[mi];
    // The striping continues from the figures: after three of them the first shape has index 3 and
    // stays without the alternate fill.
    const CellStyle st = _BD + ((figs.size() + mi) % 2 == 0 ? _ALT : CellStyle{});
    // Without a drawing view the stored mm² are only converted to m², with no scale applied.
    const double area = precise(drawing_view ? drawing_view->get_manual_shape_area_m2(s) : s.area / 1'000'000.0);
    const bool deducts = drawing_view && manual_group_deducts(*drawing_view, s.group_id);
    total += deducts ? -area : area;
    const std::string group = ExcelExporter::_manual_group_name(s, manual_groups) + (deducts ? DEDUCT_MARK : "");
    ws.text(row, 1, s.label.empty() ? "M" + std::to_string(mi + 1) : s.label, st);
    ws.text(row, 2, group, st);
    ws.number(row, 3, area, st + area_style);
    ws.number(row, 4, static_cast<double>(s.vertices.size()), st);
    ws.text(row, 5, "手動", st);
    ws.text(row, 6, "-", st);
    const std::size_t arcs = s.arc_split().arcs.size();
    ws.text(row, 7, std::to_string(s.vertices.size()) + (arcs > 0 ? "角形＋弓形(手動)" : "角形(手動)"), st);
    ++row;
  }

  ++row;
  // The rows already have this many places; rounding again removes the binary residue that adding
  // them can leave.
  total = round_to_decimals(total, AREA_DETAIL_DP);
  ws.text(row, 2, "合計面積", CellStyle{.bold = true, .size = 12});
  ws.number(row, 3, total, CellStyle{.bold = true, .size = 12, .font_color = "1F4E79"} + NUM4 + _TOT + _BD);
  ws.text(row, 4, "m²", CellStyle{.size = 10});
  ++row;
  ws.text(row, 2, "坪換算", CellStyle{.bold = true, .size = 10});
  // The conversion starts from the rounded total, the number printed beside it, so the division
  // can be repeated by hand: 100.0000 ÷ 3.305785 cut to four places is 30.2500.
  ws.number(row, 3, precise(total / 3.305785), NUM4 + _BD);
  ws.text(row, 4, "坪 (" + fixed4(total) + " ÷ 3.305785)", CellStyle{.size = 9, .font_color = "666666"});
  row += 2;

  constexpr std::size_t MAX_DETAIL_ENTITIES = 200;
  constexpr std::size_t MAX_TABLE_VERTICES = 500;
  // The limit concerns the vertex tables only; the summary and the total above still cover all
  // figures.
  if (figs.size() > MAX_DETAIL_ENTITIES) {
    ws.text(row, 1,
            "※ 図形数が" + std::to_string(figs.size()) + "個のため、座標詳細は先頭" +
                std::to_string(MAX_DETAIL_ENTITIES) + "件のみ出力",
            CellStyle{.italic = true, .font_color = "FF6600"});
    row += 2;
  }

  // Has to agree with the number of columns vertex_table writes, or the formula row would end
  // short of the table or beyond it.
  const int table_cols = mode == VertexNumberConverter::MODE_BOTH ? 6 : 5;
  // The limit counts positions in `figs`, so a figure that is skipped below still uses up one of
  // them.
  for (std::size_t i = 0; i < figs.size() && i < MAX_DETAIL_ENTITIES; ++i) {
    const FigureRow& fr = rows[i];
    // Ringed figures leave the loop body here, so the vertex limits below do not apply to them.
    if (fr.rings) {
      row = _coordinate_rings_block(ws, row, *fr.rings, fr.block_label, fr.group, fr.area_m2, mode, MAX_COL, rounding_mode);
      continue;
    }
    if (fr.eff.size() < 3) continue;
    // Exactly 500 vertices still get a table; from 501 a single line with the count replaces it.
    if (fr.eff.size() > MAX_TABLE_VERTICES) {
      ws.text(row, 1,
              "■ " + fr.block_label + ": " + figs[i]->layer + " — 頂点数" + std::to_string(fr.eff.size()) + "（省略）",
              CellStyle{.italic = true, .font_color = "999999"});
      row += 2;
      continue;
    }
    // The direction is settled before the vertices are numbered, so the P-numbers follow the
    // counter-clockwise order of the table.
    const PointList ccw = FormulaBuilder::ensure_ccw(fr.eff).first;
    merged_row(ws, row, MAX_COL,
               "■ " + fr.block_label + "  [" + fr.group + "]  面積: " + format_area(fr.area_m2, 4, rounding_mode) +
                   " m²  ← P1,P2...は下記頂点番号",
               BLOCK_TITLE);
    ++row;
    crossing_row(ws, row, ccw, MAX_COL);
    const auto entries = VertexNumberConverter::assign_vertex_numbers(ccw);
    const double sum = vertex_table(ws, row, ccw, entries, 0, mode, "合計");
    // The absolute value is halved to give mm²; the m² value is the summary's stored area, not a
    // conversion of this one.
    merged_row(ws, row, table_cols,
               "面積 = |" + fixed4(sum) + "| / 2 = " + fixed4(std::fabs(sum) / 2.0) + " mm²  →  " +
                   format_area(fr.area_m2, 4, rounding_mode) + " m²",
               FORMULA);
    row += 2;
  }

  if (preset.show_signature) {
    ++row;
    ws.text(row, 1, "署名欄", CellStyle{.bold = true, .size = 11});
    ws.merge(row, 1, row, 4);
    ++row;
    auto sign = [&](const std::string& label, const std::string& value) {
      ws.text(row, 1, label, CellStyle{.bold = true, .size = 9});
      ws.text(row, 2, value, HEAD_VALUE);
      ++row;
    };
    sign("署名", std::string(24, '_'));
    sign("氏名", info.surveyor);
    sign("会社名", info.company);
    // Without a survey date the part of the time stamp before its first space is used, which is
    // the date.
    sign("日付", !info.survey_date.empty() ? info.survey_date : stamp.substr(0, stamp.find(' ')));
    if (key == "survey") {
      sign("登録番号", info.registration_number);
      // If no equipment is entered, the program's own name and version are filled in.
      sign("使用ソフト・機器", !info.equipment.empty()
                                      ? info.equipment
                                      : std::string("Korvane v") + APP_VERSION + "（座標求積法・図面読取）");
      // An empty source map leaves its line out, whereas the other items are written even when
      // empty.
      if (!info.source_map.empty()) sign("元図情報", info.source_map);
    }
  }

  const double widths[] = {12, 20, 16, 14, 14, 22, 14};
  for (int c = 0; c < MAX_COL; ++c) ws.column_width(c + 1, widths[c]);
}

}  // namespace korvane
