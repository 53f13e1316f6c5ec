// The sheet 面積・辺長対応表: one row per measured figure and closed manual
// shape with its label, group, real area, the real length of each edge in
// order and the perimeter, so a label on the drawing can be matched with its
// area and sides; a hatch with holes takes one row per ring.
#include "core/conversion/hatch_rings.h"
#include "core/figures/effective_vertices.h"
#include "core/figures/figure_labels.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/combined_total.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"
#include "io/export/excel_exporter.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// Cap on the edge columns of the sheet. A figure with 34 edges still gets its full perimeter, but
// only its first 30 lengths have a cell of their own.
constexpr int MAX_EDGE_COLS = 30;

// Coordinates can be NaN or infinite; one such value would otherwise spread through hypot into the
// length and the perimeter sum.
bool finite(const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// Length in metres of the edge a-b, whose coordinates are taken as millimetres, times the scale
// factor. Points 3000 and 4000 apart give 5000 / 1000 = 5 m, or 10 m with factor 2. An edge with a
// non-finite end counts as 0, so the rest of the perimeter stays usable.
double edge_m(const PointF& a, const PointF& b, double factor) {
  if (!finite(a) || !finite(b)) return 0.0;
  return std::hypot(b.x - a.x, b.y - a.y) / 1000.0 * factor;
}

}  // namespace

// Asks the source polyline for its closed flag. Nothing is returned when there is no document or
// handle, the handle finds no entity, the type is another one, or reading throws; the caller then
// falls back on the figure's own flag.
std::optional<bool> ExcelExporter::_source_closed(const DrawingEntity& ent) {
  if (!ent._raw || !ent._raw->doc || ent._raw->handle_value == 0) return std::nullopt;
  try {
    const dxf::Entity* src = ent._raw->doc->by_handle(ent._raw->handle_value);
    if (!src) return std::nullopt;
    if (src->type() == "LWPOLYLINE") return dxf::lwpolyline_of(*src).closed;
    if (src->type() == "POLYLINE") return dxf::polyline_of(*src).closed;
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// Decides whether the last point is joined back to the first, which makes n edges out of n points
// instead of n - 1. The column count and the rows both rely on it, so they must keep using the
// same test.
bool ExcelExporter::_is_closed_figure(const DrawingEntity& ent) {
  if (ent.entity_type == "CIRCLE" || ent.entity_type == "HATCH" || ent.is_composed || ent.is_measured_region) {
    return true;
  }
  if (ent.entity_type == "LWPOLYLINE" || ent.entity_type == "POLYLINE") {
    // The source entity in the kept drawing decides; without one (a figure
    // restored from a project) the flag the reader copied from it.
    if (_source_closed(ent).value_or(ent.is_closed.value_or(false))) return true;
    // Reached also when the source says "open": a polyline drawn back to within 1.0 drawing unit
    // of its start counts as closed. At least three points are needed, so a very short line does
    // not pass.
    const PointList& p = ent.points;
    if (p.size() >= 3 && finite(p.front()) && finite(p.back()) &&
        std::hypot(p.back().x - p.front().x, p.back().y - p.front().y) < 1.0) {
      return true;
    }
  }
  return false;
}

// Writes one row per ring from `row` on and returns the next free row. `area_m2` is the area of
// the whole figure, already rounded by the caller; `i` is the figure's zero-based index, and `m`
// the number of edge columns shared by the whole sheet.
int ExcelExporter::_area_edge_rings_rows(SheetModel& ws, int row, int i, const std::string& label,
                                         const std::string& group, double area_m2, const RingList& rings,
                                         double factor, int m, int dp, const std::string& fmt,
                                         const CellStyle& fill) {
  auto rnd = [dp](double v) { return round_to_decimals(v, std::max(dp, 0)); };
  const std::vector<std::string> names = ring_labels(rings);
  const int perim_col = 5 + m;
  for (std::size_t k = 0; k < rings.size(); ++k) {
    const PointList& v = rings[k].pts;
    const CellStyle row_style = fill + _BD;
    // Styling the full width first gives rings with fewer than m edges the same fill and border in
    // their unused columns; the values follow on top.
    for (int c = 1; c <= perim_col; ++c) ws.blank(row, c, row_style);
    // Number, group and area belong to the figure, not to the ring, so they stand on its first row
    // only. Repeating the area would make the column disagree with the total.
    if (k == 0) {
      ws.number(row, 1, i + 1, row_style);
      ws.text(row, 3, group, row_style);
      ws.number(row, 4, rnd(area_m2), row_style + CellStyle{.num_format = fmt});
    }
    ws.text(row, 2, label + " " + names[k],
            row_style + CellStyle{.bold = true, .font_color = rings[k].is_hole ? "C00000" : "1565C0"});
    double perim = 0.0;
    for (std::size_t e = 0; e < v.size(); ++e) {
      // The modulo joins the last point to the first, as rings are closed without a repeated start
      // point: with 4 points, edge 3 runs from point 3 to point 0.
      const double len = edge_m(v[e], v[(e + 1) % v.size()], factor);
      perim += len;
      // Edges past column m are left out here but are already in `perim`.
      if (static_cast<int>(e) < m) ws.number(row, 5 + static_cast<int>(e), rnd(len), row_style + CellStyle{.num_format = fmt});
    }
    ws.number(row, perim_col, rnd(perim), row_style + CellStyle{.num_format = fmt});
    ++row;
  }
  return row;
}

void ExcelExporter::_area_edge_table(SheetModel& ws, const EntityList& entities, int dp,
                                     const std::map<int, std::string>& measure_groups, CanvasModel* drawing_view,
                                     const ManualShapeList& manual_shapes,
                                     const std::vector<ManualGroup>& manual_groups, std::string_view rounding_mode,
                                     const CanvasNumbering* numbering) {
  EntityList figs;
  for (const EntityPtr& e : entities) {
    // Only selected, undeleted figures with a positive area are listed; subtracting ones are left
    // out. The index in `figs` later gives the row number, the fill and the fallback label.
    if (e && e->selected && e->area > 0 && !e->deleted && !e->subtract) figs.push_back(e);
  }
  std::vector<std::shared_ptr<ManualShape>> shapes;
  for (const auto& s : manual_shapes) {
    if (s && s->closed && !s->subtract) shapes.push_back(s);
  }
  if (figs.empty() && shapes.empty()) {
    ws.text(1, 1, "Korvane — (selected entities have no area)");
    return;
  }
  // A negative `dp` is treated as 0. Two places give "#,##0.00", none gives "#,##0" without a
  // trailing point.
  const int places = std::max(dp, 0);
  const std::string fmt = places == 0 ? "#,##0" : "#,##0." + std::string(static_cast<std::size_t>(places), '0');
  auto rnd = [places](double v) { return round_to_decimals(v, places); };
  // Areas are list-rounded by the output's rounding mode, as on the result
  // sheet, so a figure reads the same area on both.
  const std::string mode = rounding_mode.empty() ? std::string("truncate") : std::string(rounding_mode);
  auto area_rnd = [places, &mode](double v) { return _truncate_area(v, places, mode); };
  const bool zones = drawing_view && !drawing_view->_scale_zones.empty();
  auto factor_of = [&](const DrawingEntity& e) { return drawing_view ? drawing_view->get_scale_factor_for_entity(e) : 1.0; };

  // Edge-column count, from the stored points.
  int m = 0;
  // The edge columns must be counted before anything is written, because the perimeter column sits
  // right after them at 5 + m. A closed figure of 6 points and an open one of 5 need max(6, 4) = 6
  // columns, which puts the perimeter in column 11.
  for (const EntityPtr& e : figs) {
    if (e->points.size() < 2 || !finite(e->points.front())) continue;
    if (auto rings = entity_ring_display(*e)) {
      for (const HatchRing& r : *rings) m = std::max(m, static_cast<int>(r.pts.size()));
    } else {
      const int n = static_cast<int>(e->points.size());
      m = std::max(m, _is_closed_figure(*e) ? n : n - 1);
    }
  }
  for (const auto& s : shapes) m = std::max(m, static_cast<int>(s->vertices.size()));
  m = std::min(m, MAX_EDGE_COLS);
  const int perim_col = 5 + m;

  ws.text(1, 1, "Korvane 面積・辺長対応表", CellStyle{.bold = true, .size = 14, .font_color = "1F4E79", .h_align = HAlign::Center});
  ws.merge(1, 1, 1, perim_col);
  std::vector<std::string> headers = {"No.", "図形No.", "グループ", "面積(m²)"};
  for (int k = 1; k <= m; ++k) headers.push_back("辺" + std::to_string(k) + "(m)");
  headers.push_back("周長(m)");
  for (std::size_t c = 0; c < headers.size(); ++c) {
    ws.text(3, static_cast<int>(c) + 1, headers[c], _HF + _HFT + _BD + CellStyle{.h_align = HAlign::Center});
  }

  const std::function<FigureLabelMap()> canvas_labels = _canvas_labels(drawing_view, numbering);
  const FigureLabelMap labels = build_figure_labels(figs, canvas_labels);
  const CellStyle num{.num_format = fmt};
  int row = 4;
  double total = 0.0;
  for (std::size_t i = 0; i < figs.size(); ++i) {
    const DrawingEntity& e = *figs[i];
    const PointList eff = simplify_collinear_points(e.points);
    // Skipped before the total is touched, so a figure without a row adds nothing to the sum. Its
    // index is still used up, which leaves a gap in the No. column.
    if (eff.size() < 2 || !finite(eff.front())) continue;
    // The fill alternates by figure, not by sheet row, so all ring rows of one hatch share a
    // colour.
    const CellStyle fill = i % 2 == 0 ? _ALT : CellStyle{};
    const double f = factor_of(e);
    // The factor applies to lengths, so the area takes its square: 25,000,000 mm² is 25 m², and
    // 100 m² with factor 2.
    const double area = e.area / 1'000'000.0 * f * f;
    // A deducting group's rows are taken off, as in every total.
    const bool deducts = drawing_view && measure_group_deducts(*drawing_view, e.measure_group);
    // Sums the rounded values, not the raw ones. A deducting row still shows its area as positive,
    // marked in the group column: 12.34 and a deducted 2.10 total 10.24.
    total += deducts ? -area_rnd(area) : area_rnd(area);
    // Labels are looked up by the entity's address, which works because `figs` holds the same
    // objects that were passed to the label builder.
    auto it = labels.find(&e);
    const std::string label = it != labels.end() ? it->second : "1-" + _idx_to_alpha(static_cast<long long>(i));
    const std::string group = _resolve_group_name(e, measure_groups) + (deducts ? DEDUCT_MARK : "");
    if (auto rings = entity_ring_display(e)) {
      row = _area_edge_rings_rows(ws, row, static_cast<int>(i), label, group, area_rnd(area), *rings, f, m, places, fmt, fill);
      continue;
    }
    const CellStyle row_style = fill + _BD;
    for (int c = 1; c <= perim_col; ++c) ws.blank(row, c, row_style);
    const std::size_t n = eff.size();
    // n is at least 2 here, so an open figure has at least one edge, and the modulo below wraps
    // only for closed ones.
    const std::size_t edges = _is_closed_figure(e) ? n : n - 1;
    double perim = 0.0;
    for (std::size_t k = 0; k < edges; ++k) {
      const double len = edge_m(eff[k], eff[(k + 1) % n], f);
      perim += len;
      if (static_cast<int>(k) < m) ws.number(row, 5 + static_cast<int>(k), rnd(len), row_style + num);
    }
    ws.number(row, 1, static_cast<double>(i + 1), row_style);
    ws.text(row, 2, label, row_style + CellStyle{.bold = true, .font_color = "1565C0"});
    ws.text(row, 3, group, row_style);
    ws.number(row, 4, area_rnd(area), row_style + num);
    ws.number(row, perim_col, rnd(perim), row_style + num);
    ++row;
  }
  for (std::size_t mi = 0; mi < shapes.size(); ++mi) {
    const ManualShape& s = *shapes[mi];
    // Manual shapes carry on the numbering and the alternating fill after the figures: with 3
    // figures the first shape has g = 3 and shows No. 4.
    const std::size_t g = figs.size() + mi;
    const CellStyle row_style = (g % 2 == 0 ? _ALT : CellStyle{}) + _BD;
    for (int c = 1; c <= perim_col; ++c) ws.blank(row, c, row_style);
    const double area = drawing_view ? drawing_view->get_manual_shape_area_m2(s) : s.area / 1'000'000.0;
    const bool deducts = drawing_view && manual_group_deducts(*drawing_view, s.group_id);
    total += deducts ? -area_rnd(area) : area_rnd(area);
    // Manual edges are scaled only when the view has scale zones; otherwise the factor is 1.0,
    // with or without a view.
    const double f = zones ? drawing_view->get_scale_factor_for_manual(s) : 1.0;
    const std::string group = ExcelExporter::_manual_group_name(s, manual_groups) + (deducts ? DEDUCT_MARK : "");
    double perim = 0.0;
    const std::vector<double> lengths = s.edge_lengths();  // along the arc for an arc edge
    for (std::size_t k = 0; k < lengths.size(); ++k) {
      const double len = lengths[k] / 1000.0 * f;
      perim += len;
      if (static_cast<int>(k) < m) ws.number(row, 5 + static_cast<int>(k), rnd(len), row_style + num);
    }
    ws.number(row, 1, static_cast<double>(g + 1), row_style);
    // An unnamed shape is called by its place among the listed shapes, so the first becomes
    // "M1(手動)".
    ws.text(row, 2, (s.label.empty() ? "M" + std::to_string(mi + 1) : s.label) + "(手動)",
            row_style + CellStyle{.bold = true, .font_color = "7B3F00"});
    ws.text(row, 3, group, row_style);
    ws.number(row, 4, area_rnd(area), row_style + num);
    ws.number(row, perim_col, rnd(perim), row_style + num);
    ++row;
  }
  // `row` is now the first free row, so the total follows directly after the last entry.
  ws.blank(row, 1, _BD);
  ws.text(row, 2, "合計", CellStyle{.bold = true} + _TOT + _BD);
  ws.blank(row, 3, _TOT + _BD);
  // The sum of the rows above as they are shown.
  ws.number(row, 4, rnd(total), CellStyle{.bold = true} + _TOT + _BD + num);
  for (int c = 5; c <= perim_col; ++c) ws.blank(row, c, _TOT + _BD);
  ws.column_width(1, 5);
  ws.column_width(2, 10);
  ws.column_width(3, 12);
  ws.column_width(4, 14);
  for (int c = 5; c < perim_col; ++c) ws.column_width(c, 12);
  ws.column_width(perim_col, 14);
}

}  // namespace korvane
