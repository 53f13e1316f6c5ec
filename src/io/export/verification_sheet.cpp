// The sheet 面積照合: that every adopted area can be reproduced from the
// coordinates the coordinate table prints — the recalculation check of all
// figures and closed manual shapes by outcome and cause, the precision of
// the drawing's coordinates, the method and tolerance, the shape classes,
// and every figure whose check is not a plain match.
#include "core/checks/area_multi_check.h"
#include "core/checks/recalc_check.h"
#include "core/figures/figure_labels.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/formula/basis_text.h"
#include "io/export/excel_exporter.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Shared cell styles; where a cell needs more, they are combined with +, as in LABEL + _BD + fill.
const CellStyle SECTION{.bold = true, .size = 11, .font_color = "1F4E79"};
const CellStyle TABLE_HEAD{.bold = true, .size = 9, .font_color = "FFFFFF", .fill = "1F4E79", .border = true,
                           .h_align = HAlign::Center};
const CellStyle LABEL{.bold = true, .size = 9};
const CellStyle PLAIN_LABEL{.size = 9};
const CellStyle VALUE{.size = 9, .font_color = "333333"};
const CellStyle NOTE{.italic = true, .size = 8, .font_color = "666666"};

}  // namespace

// Fills columns 1 to 8 of one result row; _verification_sheet adds 判定 and 備考 in columns 9 and 10.
// The order of the columns here has to match the heads array there.
void ExcelExporter::_write_recalc_cells(SheetModel& ws, int row, int no, const std::string& label,
                                        const RecalcVerification& rv, const CellStyle& base,
                                        std::string_view rounding_mode) {
  // Areas go through _truncate_area with the report's rounding mode, differences through
  // _round_half_up. An infinite or undefined value prints "-" instead of reaching either of them.
  // The display format follows dp: 4 shows four decimals, any other value six.
  auto number = [&](int col, double v, int dp, bool area = false) {
    if (!std::isfinite(v)) {
      ws.text(row, col, "-", base);
      return;
    }
    ws.number(row, col, area ? _truncate_area(v, dp, rounding_mode) : _round_half_up(v, dp).to_double(),
              base + CellStyle{.h_align = HAlign::Right, .num_format = dp == 4 ? "#,##0.0000" : "#,##0.000000"});
  };
  ws.number(row, 1, static_cast<double>(no), base);
  ws.text(row, 2, label, base);
  ws.text(row, 3, rv.shape_class, base);
  number(4, rv.adopted_m2, 4, true);
  number(5, rv.recalc_m2, 4, true);
  // has_curve decides between columns 6 and 8: a curved figure shows its arc correction and "-"
  // for the vertex difference, a straight one the reverse.
  if (rv.has_curve) {
    ws.text(row, 6, "-", base);
  } else {
    number(6, rv.vertex_m2, 6);
  }
  number(7, rv.round_m2, 6);
  if (rv.has_curve) {
    number(8, rv.arc_corr_m2, 4);
  } else {
    ws.text(row, 8, "-", base);
  }
}

// Filters the figures, runs the recalculation for them, then writes the sections from top to
// bottom with row as the running position. The checks come before the first section because the
// summary and the shape classes need their counts.
void ExcelExporter::_verification_sheet(SheetModel& ws, const EntityList& entities,
                                        const ManualShapeList& manual_shapes, CanvasModel* drawing_view,
                                        std::string_view rounding_mode, const CanvasNumbering* numbering) {
  ws.text(1, 1, "面積照合レポート", CellStyle{.bold = true, .size = 14, .font_color = "1F4E79"});
  ws.merge(1, 1, 1, 8);

  EntityList compared, labelled;
  for (const EntityPtr& e : entities) {
    // Written as !(area > 0) so that a NaN area is turned away too; area <= 0 would let it
    // through. Selected figures go to the labels and figures with three or more points to the
    // check, so a figure can be in one list and not in the other.
    if (!e || e->deleted || e->subtract || !(e->area > 0)) continue;
    if (e->selected) labelled.push_back(e);
    if (e->points.size() >= 3) compared.push_back(e);
  }
  std::vector<std::shared_ptr<ManualShape>> shapes;
  for (const auto& s : manual_shapes) {
    if (s && s->closed && !s->subtract && s->vertices.size() >= 3 && s->area > 0) shapes.push_back(s);
  }
  // With nothing to compare the sheet ends after the title and this message; landscape and the
  // column widths are not set.
  if (compared.empty() && shapes.empty()) {
    ws.text(3, 1, "面積照合の対象となる図形がありません。");
    return;
  }
  ws.page().landscape = true;

  const std::function<FigureLabelMap()> canvas_labels = _canvas_labels(drawing_view, numbering);
  const FigureLabelMap labels = build_figure_labels(labelled, canvas_labels);

  int straight = 0, arc = 0, spline = 0;
  // Adds each comparison as 0 or 1. The class text has to equal one of the three exactly,
  // otherwise it is counted nowhere.
  auto count_class = [&](const std::string& c) {
    straight += c == "直線のみ";
    arc += c == "円弧含有";
    spline += c == "スプライン含有";
  };
  std::vector<std::pair<std::string, RecalcVerification>> results;
  for (const EntityPtr& e : compared) {
    // Counted outside the try, so a figure whose recalculation throws still shows in 形状区分 although
    // it has no entry in results.
    count_class(_verify_area_extended(*e).shape_class);
    try {
      const double f = drawing_view ? drawing_view->get_scale_factor_for_entity(*e) : 1.0;
      auto it = labels.find(e.get());
      // A figure without an entry in labels is listed as "?".
      results.emplace_back(it != labels.end() ? it->second : "?", _recalc_verification(*e, f));
    } catch (const std::exception&) {
      // A check that cannot run leaves its item out.
    }
  }
  for (std::size_t m = 0; m < shapes.size(); ++m) {
    const ManualShape& s = *shapes[m];
    // The shape is turned into a drawing entity so that the same check functions serve both kinds.
    // The argument differs per shape: 1,000,000 for the first, 1,000,001 for the second.
    const DrawingEntity a = s.as_check_figure(1'000'000 + static_cast<long long>(m));
    count_class(_classify_shape(a));
    try {
      double f = 1.0;
      if (drawing_view) {
        // A failed scale lookup falls back to 1.0 here and the check still runs; for a drawing
        // figure above, the same failure leaves the item out.
        try {
          f = drawing_view->get_scale_factor_for_manual(s);
        } catch (const std::exception&) {
          f = 1.0;
        }
      }
      // A shape without a label is named by its place among the accepted shapes: the first becomes
      // "M1(手動)".
      results.emplace_back((s.label.empty() ? "M" + std::to_string(m + 1) : s.label) + "(手動)",
                           _recalc_verification(a, f));
    } catch (const std::exception&) {
    }
  }
  std::vector<RecalcVerification> only;
  for (const auto& r : results) only.push_back(r.second);
  const RecalcSummary sm = _recalc_summary(only);

  int row = 3;
  // Writes one label and value line and moves row on by one, so callers add a ++row of their own
  // just for an empty line between sections.
  auto kv = [&](const std::string& label, const std::string& value, const CellStyle& lf = LABEL) {
    ws.text(row, 2, label, lf);
    ws.text(row, 4, value, VALUE);
    ++row;
  };
  ws.text(row++, 1, "■ 面積照合サマリー", SECTION);
  kv("照合図形数", std::to_string(sm.total));
  // The tolerance in this text and the one under 一致判定閾値 are written out by hand: if the check's
  // tolerance changes, both texts have to follow.
  kv("照合一致（記載座標から再計算）", std::to_string(sm.match) + "件（直線図形・差 ±0.0001 m² 以内）");
  kv("弓形補正あり（円弧/スプライン）", std::to_string(sm.curve) + "件（弦近似との差を弓形補正として明示）");
  kv("差あり（許容差超）", std::to_string(sm.diff) + "件（内訳: 頂点の統合・補正 " + std::to_string(sm.diff_vertex) +
                               "件／座標の丸め " + std::to_string(sm.diff_round) + "件／両方 " +
                               std::to_string(sm.diff_both) + "件／要確認 " + std::to_string(sm.diff_mismatch) + "件）");
  kv("要確認（自己交差）", std::to_string(sm.self_intersect) + "件");

  ++row;
  ws.text(row++, 1, "■ 座標精度", SECTION);
  PointList sample;
  // Samples the first 10 points of the first 50 compared figures, 500 points at most, which bounds
  // the work on large drawings. Manual shapes are not sampled.
  for (std::size_t i = 0; i < std::min<std::size_t>(compared.size(), 50); ++i) {
    const PointList& p = compared[i]->points;
    sample.insert(sample.end(), p.begin(), p.begin() + std::min<std::size_t>(10, p.size()));
  }
  const CoordinatePrecision prec = _estimate_coordinate_precision(sample);
  double max_abs = 0.0;
  // Absolute values, so a drawing placed far out in negative coordinates counts as large too.
  for (const PointF& p : sample) max_abs = std::max({max_abs, std::fabs(p.x), std::fabs(p.y)});
  kv("座標最大値", format_fixed(max_abs, 1, {.thousands = true}) + " mm", PLAIN_LABEL);
  kv("有効桁数", std::to_string(prec.significant_digits) + "桁", PLAIN_LABEL);
  kv("分解能", format_fixed(prec.resolution_mm, 4) + " mm", PLAIN_LABEL);

  ++row;
  ws.text(row++, 1, "■ 検証手法と許容差", SECTION);
  kv("一致判定閾値", "±0.0001 m²（= 1 cm²）", PLAIN_LABEL);
  ws.text(row, 2, RECALC_METHOD_NOTE, NOTE);
  ws.merge(row, 2, row, 8);
  ++row;
  ws.text(row, 2, RECALC_SOURCE_NOTE, NOTE + CellStyle{.v_align = VAlign::Top, .wrap = true});
  ws.merge(row, 2, row, 8);
  // The height is set by hand because Excel does not fit a row to wrapped text in merged cells.
  ws.row_height(row, 46);
  ++row;

  ++row;
  ws.text(row++, 1, "■ 計算方法", SECTION);
  ws.text(row, 1, "区分", TABLE_HEAD);
  ws.text(row, 2, "内容", TABLE_HEAD);
  ++row;
  const std::pair<std::string, std::string> methods[] = {
      {"採用", "座標求積法（シューレース公式・高精度補償加算）。円弧・スプライン区間は弓形面積で補正"},
      {"照合",
       "求積表に記載した座標から面積を再計算して採用面積と照合（上表）／円弧・スプラインは弦近似との差を弓形補正として明示／頂点列の自己交差を検査"},
      {"差の内訳",
       "許容差を超えた場合は原因を区別して表示する。採用面積は端点統合前の生座標から、記載座標は端点統合後の頂点から算出するため、統合が起きた図形では原理的に一致しない。差は「座標の丸め」（上限を頂点数と寸法から算出）と「頂点の統合・補正」に分けて実測する"},
      {"形状区分", "直線のみ " + std::to_string(straight) + "件／円弧含有 " + std::to_string(arc) + "件／スプライン含有 " +
                       std::to_string(spline) + "件"},
  };
  // The bound 4 is the number of entries in methods. Columns 3 to 8 get styled blanks so that
  // border and fill run across the whole merged range.
  for (std::size_t i = 0; i < 4; ++i) {
    const CellStyle fill = i % 2 == 0 ? CellStyle{.fill = "EBF5FB"} : CellStyle{};
    ws.text(row, 1, methods[i].first, LABEL + _BD + fill);
    ws.text(row, 2, methods[i].second, CellStyle{.size = 9} + _BD + fill);
    for (int c = 3; c <= 8; ++c) ws.blank(row, c, _BD + fill);
    ws.merge(row, 2, row, 8);
    ++row;
  }

  // Holds pointers into results, so results must not grow or be reordered from here on.
  std::vector<const std::pair<std::string, RecalcVerification>*> flagged;
  for (const auto& r : results) {
    // Compared by prefix, so a match verdict with more text behind it is left out of the table. An
    // empty verdict is flagged and shown as "—".
    if (!r.second.verdict.starts_with("◎ 一致")) flagged.push_back(&r);
  }
  if (!flagged.empty()) {
    ++row;
    ws.text(row++, 1, "■ 弓形補正あり／要確認の図形", SECTION);
    const char* heads[] = {"No.", "図形", "形状区分", "採用面積(m²)", "記載座標で再計算(m²)", "うち頂点の統合・補正(m²)",
                           "うち座標の丸め(m²)", "弓形補正(m²)", "判定", "備考"};
    for (int c = 0; c < 10; ++c) ws.text(row, c + 1, heads[c], TABLE_HEAD);
    ++row;
    for (std::size_t k = 0; k < flagged.size(); ++k) {
      const auto& [label, rv] = *flagged[k];
      const CellStyle base = CellStyle{.size = 9} + _BD + (k % 2 == 0 ? CellStyle{.fill = "FFF3CD"} : CellStyle{});
      _write_recalc_cells(ws, row, static_cast<int>(k) + 1, label, rv, base, rounding_mode);
      ws.text(row, 9, rv.verdict.empty() ? "—" : rv.verdict, base);
      ws.text(row, 10, cut_chars(rv.note, 120), base + CellStyle{.v_align = VAlign::Top, .wrap = true});
      ++row;
    }
    ++row;
    ws.text(row, 1,
            "※ 弓形補正は円弧・スプラインを弦（直線）とみなした面積との差で、採用面積には補正済みです。「うち頂点の統合・補正」は採用面積（端点統合前の生座標から算出）と記載座標（端点統合後の頂点）の出どころの違いによる差、「うち座標の丸め」は 0.001mm 丸めによる差で、両者の合計が差の全量です。× は頂点列の入力異常の可能性があるため図面を確認してください。",
            CellStyle{.italic = true, .size = 8, .font_color = "999999"});
  }
  // One width for each of the ten columns of the flagged table, set even when that table is not
  // written, since the sections above use the same columns.
  const double widths[] = {4, 12, 14, 16, 16, 18, 16, 12, 22, 44};
  for (int c = 0; c < 10; ++c) ws.column_width(c + 1, widths[c]);
}

}  // namespace korvane
