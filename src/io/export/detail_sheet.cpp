// The sheet （参考）計算根拠（詳細）: the coordinate method on the stored
// points of every figure and closed manual shape — coordinates, edge
// lengths, the shoelace terms Xᵢ(Yᵢ₊₁−Yᵢ₋₁) and their running sum — hatches
// ring by ring, and one recalculation table over all figures.
#include "core/checks/recalc_check.h"
#include "core/conversion/hatch_rings.h"
#include "core/figures/figure_labels.h"
#include "core/figures/manual_shape.h"
#include "core/formula/manual_formula.h"
#include "core/format/number_format.h"
#include "core/platform/parallel_for.h"
#include "io/export/excel_exporter.h"

#include <cmath>

namespace korvane {

namespace {

const std::string MINUS = "−";  // U+2212
// Rows of figure blocks filled at once on the worker threads.
constexpr double BLOCK_BATCH_ROWS = 60'000;
const CellStyle BLOCK_HEAD{.bold = true, .size = 10, .font_color = "FFFFFF", .fill = "2E74B5"};
const CellStyle COL_HEAD{.bold = true, .size = 9, .fill = "D6E4F0", .border = true, .h_align = HAlign::Center,
                         .border_color = "CCCCCC"};
const CellStyle CELL{.border = true, .border_color = "CCCCCC"};
const CellStyle NUM3{.h_align = HAlign::Right, .num_format = "#,##0.000"};
const CellStyle MUTED{.italic = true, .font_color = "999999"};
const CellStyle LINE9{.italic = true, .size = 9};

bool finite(const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Coordinates, terms and sums are stored rounded to three places, so the cell value matches its
// display format.
double r3(double v) { return round_to_decimals(v, 3); }

// The vertex rows of one ring or outline from `row`; P-numbers from
// `first_no`. Returns the absolute doubled area; `row` moves past the rows.
double vertex_rows(SheetModel& ws, int& row, const PointList& pts, int first_no, double edge_factor) {
  const std::vector<std::string> heads = {"頂点", "X座標(mm)", "Y座標(mm)", "辺長(m)", "Xᵢ(Yᵢ₊₁−Yᵢ₋₁)", "倍面積"};
  for (std::size_t c = 0; c < heads.size(); ++c) ws.text(row, static_cast<int>(c) + 1, heads[c], COL_HEAD);
  ++row;
  const std::size_t n = pts.size();
  double sum = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: for i = 0 the
    // previous vertex is n - 1.
    const PointF& p = pts[(i + n - 1) % n];
    const PointF& v = pts[i];
    const PointF& q = pts[(i + 1) % n];
    // On the rectangle (0,0), (4,0), (4,3), (0,3) the terms are 0, 4·(3−0) = 12, 4·(3−0) = 12 and
    // 0, a doubled area of 24.
    const double term = v.x * (q.y - p.y);
    sum += term;
    const CellStyle st = CELL + (i % 2 == 0 ? ExcelExporter::_ALT : CellStyle{});
    ws.text(row, 1, "P" + std::to_string(first_no + static_cast<int>(i)), st);
    ws.number(row, 2, r3(v.x), st + NUM3);
    ws.number(row, 3, r3(v.y), st + NUM3);
    // Millimetres become metres and only then take the factor: 2500 mm with a factor of 2 is 5 m.
    // The coordinates in the columns before stay unscaled.
    ws.number(row, 4, round_to_decimals(std::hypot(q.x - v.x, q.y - v.y) / 1000.0 * edge_factor, 4), st + NUM3);
    ws.number(row, 5, r3(term), st + NUM3);
    // The running sum keeps its sign. For a clockwise outline the last row is negative, while the
    // returned value, shown in the total row, is positive.
    ws.number(row, 6, r3(sum), st + NUM3);
    ++row;
  }
  return std::fabs(sum);
}

}  // namespace

// Writes the rings of one figure below each other and closes with a formula that combines their
// doubled areas and halves them once. Returns the row after the formula and one empty row.
int ExcelExporter::_formula_detail_rings(SheetModel& ws, int row, const RingList& rings, double area_m2, int dp,
                                         std::string_view rounding_mode) {
  const std::vector<std::string> names = ring_labels(rings);
  int no = 1;
  std::string expr;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    const HatchRing& ring = rings[k];
    ws.text(row, 1, "◆ " + names[k] + "（頂点 " + std::to_string(ring.pts.size()) + "）",
            CellStyle{.bold = true, .size = 9, .font_color = ring.is_hole ? "C00000" : "1F4E79"});
    ws.merge(row, 1, row, 6);
    ++row;
    const double doubled = vertex_rows(ws, row, ring.pts, no, 1.0);
    // The next ring continues the P-numbers: after an outer ring of 4 points the hole starts at
    // P5.
    no += static_cast<int>(ring.pts.size());
    ws.text(row, 1, "小計", CELL + CellStyle{.bold = true});
    ws.number(row, 6, r3(doubled), CELL + NUM3 + CellStyle{.bold = true});
    ++row;
    // The parts are doubled areas, unlike single ring areas, which is why the closing formula
    // still divides by 2.
    const std::string part = names[k] + " " + format_fixed(doubled, 3, {.thousands = true});
    if (k == 0) {
      // The operator shows the ring's role, since each doubled area arrives without a sign.
      expr = (ring.is_hole ? MINUS : "") + part;
    } else {
      expr += (ring.is_hole ? " " + MINUS + " " : " + ") + part;
    }
  }
  ws.text(row, 1,
          "面積 = (" + expr + ") ÷ 2 ÷ 1,000,000 = " + format_area(area_m2, dp, rounding_mode) + " m²（外周から穴を控除）",
          LINE9);
  ws.merge(row, 1, row, 6);
  return row + 2;
}

// Writes the figure blocks, then the manual shapes, then the recalculation table, all on one row
// cursor. Figure blocks are prepared on worker threads as separate small sheets and joined in
// order; the manual shapes are written straight onto the sheet. `blocks`, `included` and `checks`
// share one index throughout.
void ExcelExporter::_formula_sheet_detail(SheetModel& ws, const EntityList& entities, int dp,
                                          const ManualShapeList& manual_shapes, CanvasModel* drawing_view,
                                          std::string_view rounding_mode, const CanvasNumbering* numbering) {
  ws.text(1, 1, "計算根拠（詳細版）", CellStyle{.bold = true, .size = 14, .font_color = "1F4E79"});
  // Labels are built over `labelled`, which keeps the subtracted figures, while only `included` is
  // written. A subtracted figure therefore still takes part in the labelling.
  EntityList labelled, included;
  for (const EntityPtr& e : entities) {
    // Written as a negation so that a NaN area is rejected together with zero and negative ones.
    if (!e || !(e->area > 0) || e->deleted) continue;
    labelled.push_back(e);
    if (!e->subtract) included.push_back(e);
  }
  std::vector<std::shared_ptr<ManualShape>> shapes;
  for (const auto& s : manual_shapes) {
    if (s && s->closed && !s->subtract) shapes.push_back(s);
  }
  const std::function<FigureLabelMap()> canvas_labels = _canvas_labels(drawing_view, numbering);
  const FigureLabelMap labels = build_figure_labels(labelled, canvas_labels);
  auto factor_of = [&](const DrawingEntity& e) { return drawing_view ? drawing_view->get_scale_factor_for_entity(e) : 1.0; };
  // A manual shape's block asks for its own factor only when there are scale zones; otherwise its
  // lengths use 1.0.
  const bool zones = drawing_view && !drawing_view->_scale_zones.empty();

  int row = 3;
  int block_no = 0;
  bool capped = false;
  // Stops adding blocks before the sheet's last row, leaving room for the
  // recalculation table (one row per figure) and its notes.
  const int table_rows = static_cast<int>(included.size() + shapes.size()) + 12;
  // Must be called once per block in sheet order, because it advances the block number used in the
  // note. After the first refusal it turns down all later blocks, even small ones that would still
  // fit.
  auto fits = [&](std::size_t points) {
    ++block_no;
    if (capped) return false;
    // Six rows are kept for titles and sums. At row 3, a block of 100 points with 10 figures in
    // the table needs 3 + 100 + 6 + 22 = 131 rows within the limit.
    if (row + static_cast<int>(points) + 6 + table_rows <= _row_limit) return true;
    capped = true;
    // Written once only, as later calls return before reaching it.
    ws.text(row, 1, "※ 行数が上限に達するため、" + std::to_string(block_no) + "件目以降の図形の詳細は省略",
            CellStyle{.italic = true, .size = 9, .font_color = "C0392B"});
    row += 2;
    return false;
  };

  // A figure's block depends on nothing but the figure and its factor:
  // blocks are filled on a few threads, batch by batch, and joined onto the
  // sheet in order.
  struct Block {
    double f = 1.0;
    std::size_t npts = 0;   // the rows that fits() reserves
    SheetModel part{""};    // the block from its row 1
    int rows = 0;           // rows the block took
  };
  // Sized before the threads start and not resized afterwards, so each worker can fill its own
  // element without locking.
  std::vector<Block> blocks(included.size());
  // A block takes six cells a vertex and a few more.
  std::size_t cells = 0;
  for (std::size_t i = 0; i < included.size(); ++i) {
    blocks[i].f = factor_of(*included[i]);
    cells += 6 * included[i]->points.size() + 24;
  }
  // Within the sheet's rows (and the block ends at its limit).
  ws.reserve_cells(std::min(cells, static_cast<std::size_t>(_row_limit) * 6));
  // Runs on worker threads: it may write to blocks[i] and nothing else that is shared. Its own
  // `row` starts at 1 and hides the sheet's cursor of the same name.
  auto fill_block = [&](std::size_t i) {
    const DrawingEntity& e = *included[i];
    Block& b = blocks[i];
    const double f = b.f;
    const double area = e.area * f * f / 1'000'000.0;
    const std::optional<RingList> rings = entity_rings(e);
    const bool ringed = rings && rings->size() >= 2;
    b.npts = e.points.size();
    if (ringed) {
      b.npts = 0;
      // A ring takes a title, a heading and a subtotal row besides its vertices, so four extra
      // rows leave one to spare.
      for (const HatchRing& r : *rings) b.npts += r.pts.size() + 4;
    }
    if (capped) return;  // set between batches: the rest is left out
    SheetModel& part = b.part;
    int row = 1;
    auto it = labels.find(&e);
    const std::string label = it != labels.end() ? it->second : "1-" + _idx_to_alpha(static_cast<long long>(i));
    // A perimeter that cannot be determined is printed as 0.000.
    const double perim = _shape_perim(e, f).value_or(0.0);
    part.text(row, 1,
              "■ 図形 " + label + "  レイヤー: " + e.layer + "  面積: " + format_area(area, dp, rounding_mode) +
                  " m²  周長: " + format_fixed(perim, 3) + " m",
              BLOCK_HEAD);
    for (int c = 2; c <= 7; ++c) part.blank(row, c, BLOCK_HEAD);
    part.merge(row, 1, row, 7);
    ++row;
    // `row` points at the next free row, so the block took one less. Each way out after this point
    // has to call it, otherwise the sheet cursor would not move past the block.
    auto done = [&] { b.rows = row - 1; };
    if (ringed) {
      row = _formula_detail_rings(part, row, *rings, area, dp, rounding_mode);
      return done();
    }
    // Only the first point decides this. Unreadable points further on are dropped below and the
    // table is made from the rest.
    if (e.points.empty() || !finite(e.points.front())) {
      part.text(row, 1, "(point data invalid)", MUTED);
      row += 2;
      return done();
    }
    PointList pts;
    for (const PointF& p : e.points) {
      if (finite(p)) pts.push_back(p);
    }
    // A closing point that repeats the start within 0.1 is removed: five stored points of a closed
    // rectangle become four. Requiring four points keeps a plain triangle from shrinking to two.
    if (pts.size() >= 4 && std::hypot(pts.back().x - pts.front().x, pts.back().y - pts.front().y) < 0.1) pts.pop_back();
    if (pts.size() < 3) {
      part.text(row, 1, "(頂点数不足: " + std::to_string(pts.size()) + "点)", MUTED);
      row += 2;
      return done();
    }
    const double doubled = vertex_rows(part, row, pts, 1, 1.0);
    part.text(row, 1, "合計", CELL + CellStyle{.bold = true});
    part.number(row, 6, r3(doubled), CELL + NUM3 + CellStyle{.bold = true});
    ++row;
    part.text(row, 1, "面積 = |倍面積| ÷ 2 ÷ 1,000,000 = " + format_area(area, dp, rounding_mode) + " m²", LINE9);
    part.merge(row, 1, row, 6);
    row += 2;
    done();
  };
  // The weight is the estimated number of rows per figure, which lets a batch hold many small
  // figures or a few large ones. The last callback alone touches the sheet and its cursor.
  parallel_for_in_order(
      included.size(), [&](std::size_t i) { return static_cast<double>(included[i]->points.size()) + 6; },
      BLOCK_BATCH_ROWS, fill_block, [&](std::size_t i) {
        Block& b = blocks[i];
        if (!fits(b.npts)) return true;
        // The block counts its rows from 1, so the offset is row - 1: at row 3 its first row lands
        // on row 3. The cells are moved out, but the block's factor stays and is read again for
        // the checks.
        ws.append(std::move(b.part), row - 1);
        row += b.rows;
        return true;
      });
  for (std::size_t mi = 0; mi < shapes.size(); ++mi) {
    const ManualShape& s = *shapes[mi];
    // Uses the same counter and limit as the figures, so once a figure was left out no manual
    // block follows.
    if (!fits(s.vertices.size())) continue;
    const std::string label = (s.label.empty() ? "M" + std::to_string(mi + 1) : s.label) + "(手動)";
    const double f = zones ? drawing_view->get_scale_factor_for_manual(s) : 1.0;
    const double area = drawing_view ? drawing_view->get_manual_shape_area_m2(s) : s.area / 1'000'000.0;
    const double perim = s.outline_length() / 1000.0 * f;
    const CellStyle head{.bold = true, .size = 10, .font_color = "FFFFFF", .fill = "7B3F00"};
    ws.text(row, 1,
            "■ 図形 " + label + "  [手動計測]  面積: " + format_area(area, dp, rounding_mode) + " m²  周長: " + format_fixed(perim, 3) +
                " m",
            head);
    for (int c = 2; c <= 7; ++c) ws.blank(row, c, head);
    ws.merge(row, 1, row, 7);
    ++row;
    // With fewer than three vertices the title row is all that is written, and the next block
    // starts right below it.
    if (s.vertices.size() < 3) continue;
    // The factor goes into the edge lengths only. The doubled area stays in drawing units, which
    // is why the formula text below carries sf².
    const double doubled = vertex_rows(ws, row, s.vertices, 1, f);
    ws.text(row, 1, "合計", CELL + CellStyle{.bold = true});
    ws.number(row, 6, r3(doubled), CELL + NUM3 + CellStyle{.bold = true});
    ++row;
    const ArcSplit split = s.arc_split();
    if (split.arcs.empty()) {
      ws.text(row, 1, "面積 = |倍面積|×sf²÷2÷1e6 = " + format_area(area, dp, rounding_mode) + " m²", LINE9);
      ws.merge(row, 1, row, 6);
    } else {
      // The vertices give the chord polygon; each arc edge adds its segment.
      const double k2 = f * f / 1'000'000.0;
      // Areas are scaled by the squared factor and converted to m²: with a factor of 2, 500,000
      // mm² become 500,000 · 4 / 1,000,000 = 2 m².
      CompositeParts m2{split.chord_area * k2, {}};
      for (const ArcSegment& a : split.arcs) m2.arcs.push_back(a.area * k2);
      // The segments as shown add up to the area as shown.
      const CompositeShown shown = composite_shown(m2, area, dp, rounding_mode);
      for (std::size_t k = 0; k < split.arcs.size(); ++k) {
        const ArcSegment& a = split.arcs[k];
        const std::size_t n = s.vertices.size();
        // The modulo brings the end of the closing edge back to the first vertex: with four
        // vertices, the edge from index 3 to 4 reads P4→P1. Chord, radius and arc length take the
        // plain factor, and the angle takes none.
        ws.text(row, 1,
                "弓形" + std::to_string(k + 1) + "（辺 P" + std::to_string(a.edge.first + 1) + "→P" +
                    std::to_string(static_cast<std::size_t>(a.edge.second) % n + 1) + "）: 弦 " +
                    format_fixed(a.chord * f / 1000.0, 3) + " m  半径 " + format_fixed(a.radius * f / 1000.0, 3) +
                    " m  中心角 " + format_fixed(a.sweep_deg, 2) + "°  弧長 " + format_fixed(a.length * f / 1000.0, 3) +
                    " m  弓形面積 r²(θ−sinθ)/2 = " + shown.arcs[k].str() + " m²",
                LINE9);
        ws.merge(row, 1, row, 6);
        ++row;
      }
      ws.text(row, 1,
              "面積 = |倍面積|×sf²÷2÷1e6 + Σ弓形 = " + composite_sum_text(shown) + " = " + shown.total.str() + " m²",
              LINE9);
      ws.merge(row, 1, row, 6);
    }
    row += 2;
  }
  const double widths[] = {8, 14, 14, 12, 16, 14, 14};
  for (int c = 0; c < 7; ++c) ws.column_width(c + 1, widths[c]);

  row += 3;
  ws.text(row, 1, "■ 全図形 面積照合テーブル", CellStyle{.bold = true, .size = 12, .font_color = "1F4E79"});
  ws.merge(row, 1, row, 9);
  row += 2;
  const char* heads[] = {"No.", "図形", "形状区分", "採用面積(m²)", "記載座標で再計算(m²)", "うち頂点の統合・補正(m²)",
                         "うち座標の丸め(m²)", "弓形補正(m²)", "判定"};
  for (int c = 0; c < 9; ++c) ws.text(row, c + 1, heads[c], BLOCK_HEAD + _BD + CellStyle{.h_align = HAlign::Center});
  ++row;
  // Writes one line of the table and moves the cursor. The shared cell writer comes first and the
  // verdict is then set in column 9 with its own colour.
  auto recalc_row = [&](int no, bool filled, const std::string& label, const RecalcVerification& rv) {
    const CellStyle base = _BD + (filled ? CellStyle{.fill = "D6E4F0"} : CellStyle{});
    _write_recalc_cells(ws, row, no, label, rv, base, rounding_mode);
    const std::string verdict = rv.verdict.empty() ? "—" : rv.verdict;
    std::string color;
    // The marks are searched for inside the text, as a verdict may carry more words. The tests run
    // in rising severity, so × decides the colour if several marks occur.
    if (verdict.find("◎") != std::string::npos) color = "2E7D32";
    if (verdict.find("△") != std::string::npos) color = "E65100";
    if (verdict.find("×") != std::string::npos) color = "C62828";
    ws.text(row, 9, verdict, base + CellStyle{.font_color = color, .h_align = HAlign::Center});
    ++row;
  };
  // The checks depend on the figure and its factor alone: worked out on a
  // few threads, written in order.
  std::vector<std::optional<RecalcVerification>> checks(included.size());
  // Each worker writes only its own slot. Exceptions are caught inside the task, leaving the slot
  // empty as the sign that there is no result.
  parallel_for(included.size(), [&](std::size_t k) {
    try {
      checks[k] = _recalc_verification(*included[k], blocks[k].f);
    } catch (const std::exception&) {
      // That one row is left out.
    }
  });
  for (std::size_t k = 0; k < included.size(); ++k) {
    if (!checks[k]) continue;
    try {
      auto it = labels.find(included[k].get());
      // The number comes from the figure's position, so leaving out a failed row leaves a gap and
      // the following numbers do not shift.
      recalc_row(static_cast<int>(k) + 1, k % 2 == 0,
                 it != labels.end() ? it->second : "1-" + _idx_to_alpha(static_cast<long long>(k)), *checks[k]);
    } catch (const std::exception&) {
      // That one row is left out.
    }
  }
  for (std::size_t m = 0; m < shapes.size(); ++m) {
    const ManualShape& s = *shapes[m];
    // The shape is turned into a figure so that the same check can be used for it. Its number
    // starts at 2,000,000 and differs for each shape.
    const DrawingEntity a = s.as_check_figure(2'000'000 + static_cast<long long>(m));
    try {
      double f = 1.0;
      if (drawing_view && !s.vertices.empty()) {
        // If the factor cannot be found the shape is still checked, with a factor of 1.0; the
        // outer handler would drop the whole row.
        try {
          f = drawing_view->get_scale_factor_for_manual(s);
        } catch (const std::exception&) {
          f = 1.0;
        }
      }
      // Manual shapes continue the numbering of the figures: after five figures the first shape is
      // No. 6.
      const int no = static_cast<int>(included.size() + m) + 1;
      recalc_row(no, no % 2 == 0,
                 (s.label.empty() ? "M" + std::to_string(m + 1) : s.label) + "(手動)", _recalc_verification(a, f));
    } catch (const std::exception&) {
    }
  }
  ++row;
  const CellStyle note{.italic = true, .size = 8, .font_color = "666666"};
  ws.text(row, 1,
          "※ 記載座標で再計算 = 求積表に記載した座標（0.001mm丸め）から座標法で再計算した面積\u3000"
          "弓形補正 = 円弧/スプラインを直線（弦）とみなした面積との差\u3000◎一致 = 差が ±0.0001 m² 以内\u3000"
          "△差あり = 差が許容差超（原因は判定欄に表示: 頂点の統合・補正／座標の丸め）\u3000× 要確認 = 頂点列の自己交差",
          note);
  ws.merge(row, 1, row, 9);
  ++row;
  ws.text(row, 1, std::string("※ ") + RECALC_SOURCE_NOTE, note + CellStyle{.v_align = VAlign::Top, .wrap = true});
  ws.merge(row, 1, row, 9);
}

}  // namespace korvane
