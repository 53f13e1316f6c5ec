// The A4 area report (export_, report_story) and the calculation-basis
// story of the combined print PDF (build_story). Both share the area list,
// the manual table and the basis entries built here.
#include "core/canvas/distance_records.h"
#include "core/checks/recalc_check.h"
#include "core/figures/area_math.h"
#include "core/figures/figure_labels.h"
#include "core/figures/group_repeat.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"
#include "core/formula/shape_summary.h"
#include "core/tools/slope.h"
#include "core/tools/unfold.h"
#include "core/tools/volume.h"
#include "io/export/pdf_exporter.h"
#include "io/platform/atomic_file.h"

#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <atomic>
#include <chrono>
#include <future>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <stdexcept>

namespace korvane {

using pdf::Align;
using pdf::Cell;
using pdf::Paragraph;
using pdf::Run;
using pdf::Story;
using pdf::Table;

namespace {

const std::string MINUS = "−";  // U+2212
constexpr double W = PdfExporter::USABLE_WIDTH_MM;

std::string area2(double v) { return format_fixed(v, 2, FixedStyle{.thousands = true}); }

// Accepts both separators whatever the platform, so a Windows path stored with a drawing is
// shortened elsewhere too; a path without a separator is returned whole.
std::string file_name(const std::string& path) {
  if (path.empty()) return {};
  std::string s = path;
  const size_t p = s.find_last_of("/\\");
  return p == std::string::npos ? s : s.substr(p + 1);
}

// The two triangle names change only the way the basis is presented, and any other value counts as
// the coordinate method.
std::string method_text(std::string_view m) {
  if (m == "sansa") return "三斜求積法（面積の値は座標求積法）";
  if (m == "heron") return "ヘロンの公式（面積の値は座標求積法）";
  return "座標求積法（高精度・Kahan補償加算）";
}

// Everything the sections of one report read, worked out once.
struct Ctx {
  PdfStyles st;
  std::string mode;
  // Borrowed and possibly null. The accessors below answer with neutral values when there is no
  // canvas, so the sections need not ask for themselves.
  CanvasModel* canvas = nullptr;
  std::map<int, std::string> groups;
  EntityList area;  // area figures in list order
  FigureLabelMap labels;
  // Plain pointers into the caller's shape list, which must outlive the Ctx. A shape's position
  // here also supplies its fallback name "M1", "M2" and so on in every section.
  std::vector<const ManualShape*> manual;  // closed shapes
  // True only when there is a canvas that has scale zones, which is why sf() and manual_factor()
  // may use the canvas after testing this alone.
  bool zones = false;

  // Labels are keyed by the address of the entity, so a copy of a figure finds none and gets an
  // empty label.
  std::string label(const DrawingEntity& e) const {
    auto it = labels.find(&e);
    return it == labels.end() ? std::string() : it->second;
  }
  // The linear factor of a figure, 1.0 without scale zones. A failed lookup also gives 1.0, so one
  // figure cannot stop the whole report.
  double sf(const DrawingEntity& e) const {
    if (!zones) return 1.0;
    try {
      return canvas->get_scale_factor_for_entity(e);
    } catch (const std::exception&) {
      return 1.0;
    }
  }
  // The factor is applied twice because it is a length ratio: 2,000,000 mm² at 1.5 gives 4.5 m².
  // The two-decimal step is taken here, per figure, so the totals are built from the same values
  // that the list prints.
  double list_area(const DrawingEntity& e) const {
    const double s = sf(e);
    return _truncate_area(e.area * s * s / 1'000'000.0, 2, mode);
  }
  // measure_group is an index into the canvas's groups; a negative index or one past the end means
  // no group and therefore no deduction.
  bool deduct(const DrawingEntity& e) const {
    if (!canvas) return false;
    const auto& g = canvas->_measure_groups;
    return e.measure_group >= 0 && static_cast<size_t>(e.measure_group) < g.size() && g[e.measure_group].deduct;
  }
  // Manual shapes have a group list of their own, so an index must not be looked up in the list
  // used by deduct().
  bool manual_deduct(const ManualShape& s) const {
    if (!canvas) return false;
    const auto& g = canvas->_manual_groups;
    return s.group_id >= 0 && static_cast<size_t>(s.group_id) < g.size() && g[s.group_id].deduct;
  }
  // The one factor of a manual shape.
  double manual_factor(const ManualShape& s) const {
    if (!zones || s.vertices.empty()) return 1.0;
    try {
      return canvas->get_scale_factor_for_manual(s);
    } catch (const std::exception&) {
      return 1.0;
    }
  }
  // With a canvas the area is the canvas's own answer; without one, or if that fails, the stored
  // mm² are converted with no scale factor.
  double manual_m2(const ManualShape& s) const {
    if (!canvas) return s.area / 1'000'000.0;
    try {
      return canvas->get_manual_shape_area_m2(s);
    } catch (const std::exception&) {
      return s.area / 1'000'000.0;
    }
  }
  std::string manual_group_name(const ManualShape& s) const {
    if (!canvas) return {};
    const auto& g = canvas->_manual_groups;
    return s.group_id >= 0 && static_cast<size_t>(s.group_id) < g.size() ? g[s.group_id].name : std::string();
  }
  std::string note_text() const {
    if (!canvas) return {};
    try {
      return canvas->scale_reading_note();
    } catch (const std::exception&) {
      return {};
    }
  }
  Paragraph body(std::string text, bool bold = false) const { return st.para(st.body_style, std::move(text), bold); }
};

// Filters the input once, so that all sections work on the same figures in the same order. The
// labels are made after the filtering, because they are built from the figures that remain.
Ctx make_ctx(const EntityList& figures, const std::map<int, std::string>& groups, int font_size, bool mono,
             std::string_view mode, CanvasModel* canvas, const ManualShapeList& manual_shapes) {
  Ctx c;
  c.st = PdfStyles::make(PdfExporter::_font(), font_size, mono);
  c.mode = std::string(mode);
  c.canvas = canvas;
  c.groups = groups;
  c.zones = canvas && !canvas->_scale_zones.empty();
  for (const EntityPtr& e : figures) {
    // Null entries, deleted figures and figures without a positive area drop out. Figures marked
    // subtract stay, because the list still shows them, greyed and outside the total.
    if (e && e->area > 0 && !e->deleted) c.area.push_back(e);
  }
  c.labels = PdfExporter::_fig_label_maps(c.area, canvas);
  for (const auto& s : manual_shapes) {
    if (s && s->closed) c.manual.push_back(s.get());
  }
  return c;
}

// Shape text of the area list, whole: the cell wraps a long one.
std::string list_shape_text(const DrawingEntity& e, std::string_view mode, double sf) {
  // The two functions take the rounding mode and the factor in opposite order.
  if (!e.formula) return PdfExporter::_shape_name(e, mode, sf);
  return FormulaBuilder::display_formula_name(e, sf, mode);
}

// The total and the excluded sum are kept apart: a figure marked subtract adds to excluded_sum as
// a positive amount and leaves total alone.
struct AreaList {
  Table table;
  double total = 0.0;
  int excluded = 0;
  double excluded_sum = 0.0;
};

AreaList area_list(const Ctx& c) {
  AreaList out;
  Table& t = out.table;
  const PdfScheme& sc = c.st.scheme;
  t.font = c.st.font;
  t.size = c.st.body - 1;
  // The six fixed columns add up to 107 mm, which leaves 73 mm for the shape text; W - 107 has to
  // follow any change to them.
  t.widths_mm = {8, 22, 18, 28, 7, 24, W - 107};
  t.header_rows = 1;
  t.grid_pt = 0.3;
  t.grid_color = sc.grid;
  std::vector<Cell> head;
  for (const char* h : {"No.", "図形No.", "グループ", "面積(m²)", "±", "重心(X,Y)", "形状"}) {
    head.push_back(Cell{.text = h, .size = double(c.st.body), .color = "#FFFFFF", .background = sc.header_bg});
  }
  t.rows.push_back(std::move(head));
  double sum = 0.0;
  for (size_t i = 0; i < c.area.size(); ++i) {
    const DrawingEntity& e = *c.area[i];
    const double sf = c.sf(e);
    const double a = c.list_area(e);
    const bool ded = c.deduct(e);
    // The two kinds of minus differ. A figure marked subtract is left out of the total, while a
    // figure in a deducting group is taken off it. With 10 m², 3 m² in a deducting group and 2 m²
    // marked subtract, the total is 7 and the excluded sum 2. If both apply, subtract wins.
    if (e.subtract) {
      ++out.excluded;
      out.excluded_sum += a;
    } else {
      sum += ded ? -a : a;
    }
    const std::string grey = e.subtract ? "#808080" : "";
    std::vector<Cell> row;
    row.push_back(Cell{.text = std::to_string(i + 1), .color = grey});
    row.push_back(Cell{.text = c.label(e), .color = grey});
    row.push_back(Cell{.text = _resolve_group_name(e, c.groups), .color = grey});
    row.push_back(Cell{.text = area2(a), .color = grey, .align = Align::Right});
    // Both kinds show the minus sign; the grey text tells the excluded rows from the deducted
    // ones.
    row.push_back(Cell{.text = e.subtract || ded ? MINUS : "+", .color = grey});
    row.push_back(Cell{.text = "(" + format_fixed(e.centroid.x, 1) + "," + format_fixed(e.centroid.y, 1) + ")",
                       .color = grey});
    std::string shape;
    try {
      shape = list_shape_text(e, c.mode, sf);
    } catch (const std::exception&) {
      // A shape text that cannot be made costs just this cell, and the row keeps its area.
      shape = "-";
    }
    row.push_back(Cell{.text = shape, .color = grey});
    t.rows.push_back(std::move(row));
  }
  out.total = _truncate_area(sum, 2, c.mode);
  t.row_colors = {"#FFFFFF", sc.alt};
  t.stripe_first = 1;
  // Set before the total row goes in, so the stripes end with the figures.
  t.stripe_last = static_cast<int>(t.rows.size());
  t.rows.push_back({Cell{}, Cell{}, Cell{.text = "合  計", .background = sc.total},
                    Cell{.text = area2(out.total), .background = sc.total, .align = Align::Right}, Cell{}, Cell{},
                    Cell{}});
  return out;
}

// The excluded areas are summed as positive values, since the minus is already in the printed
// label.
std::string excluded_line(const Ctx& c, const AreaList& l) {
  return "※除外(−): " + std::to_string(l.excluded) + "件・計 " + area2(_truncate_area(l.excluded_sum, 2, c.mode)) +
         " m²（✕行は合計に含まず）";
}

struct ManualList {
  Table table;
  double total = 0.0;
};

// The manual table; `story` makes the combined story's variant.
ManualList manual_table(const Ctx& c, bool story) {
  ManualList out;
  Table& t = out.table;
  const PdfScheme& sc = c.st.scheme;
  // The scheme does not record whether it is monochrome, so its black title colour is used as the
  // sign.
  const bool mono = sc.title == "#000000";
  t.font = c.st.font;
  t.size = c.st.body - 1;
  // The fixed columns add up to 94 mm in the combined story and 92 mm in the report, where the
  // area column is 2 mm narrower. The vertex column takes what is left, 86 or 88 mm.
  t.widths_mm = story ? std::vector<double>{7, 13, 26, 24, 6, 18, W - 94} : std::vector<double>{7, 13, 26, 22, 6, 18, W - 92};
  t.header_rows = 1;
  t.grid_pt = 0.3;
  t.grid_color = sc.grid;
  t.top = true;
  const std::string head_bg = story ? sc.header_bg : (mono ? "#000000" : "#7B3F00");
  std::vector<Cell> head;
  for (const char* h : {"No.", "図形", "グループ", "面積(m²)", "±", "周長(m)", "頂点座標"}) {
    head.push_back(Cell{.text = h, .size = double(c.st.body), .color = "#FFFFFF", .background = head_bg});
  }
  t.rows.push_back(std::move(head));
  // Vertex lists are set two points below the body, but not under 5, and the leading below is held
  // at 6 or more.
  const double vsize = std::max(5, c.st.body - 2);
  const pdf::ParaStyle vstyle{.name = "vertices", .font = c.st.font, .size = vsize,
                              .leading = std::max(6.0, double(c.st.body - 1))};
  double sum = 0.0;
  for (size_t i = 0; i < c.manual.size(); ++i) {
    const ManualShape& s = *c.manual[i];
    const double f = c.manual_factor(s);
    const double a = _truncate_area(c.manual_m2(s), 2, c.mode);
    const bool ded = c.manual_deduct(s);
    // Same rule as in the area list: an excluded shape does not count, and a shape in a deducting
    // group counts negatively. The sum adds the truncated values that the rows print.
    if (!s.subtract) sum += ded ? -a : a;
    const double len = s.outline_length();
    const auto& v = s.vertices;
    std::string coords;
    // Long outlines are cut at 60 points and the rest is given as a number: 75 vertices end in
    // "…他15点".
    const size_t shown = std::min<size_t>(v.size(), 60);
    for (size_t k = 0; k < shown; ++k) {
      if (k) coords += "  ";
      // Coordinates are lengths, so they take the factor once and are printed in whole real
      // millimetres; the perimeter below is divided by 1000 as well, to give metres.
      coords += "(" + format_fixed(v[k].x * f, 0) + ", " + format_fixed(v[k].y * f, 0) + ")";
    }
    if (v.size() > 60) coords += "  …他" + std::to_string(v.size() - 60) + "点";
    std::vector<Cell> row;
    row.push_back(Cell{.text = std::to_string(i + 1)});
    // The fallback name counts closed shapes from 1, in step with the basis and verification
    // sections, so an unnamed shape has the same name throughout.
    row.push_back(Cell{.text = s.label.empty() ? "M" + std::to_string(i + 1) : s.label});
    row.push_back(Cell{.text = c.manual_group_name(s), .align = Align::Left});
    row.push_back(Cell{.text = area2(a), .align = Align::Right});
    row.push_back(Cell{.text = s.subtract || ded ? MINUS : "+"});
    row.push_back(Cell{.text = format_fixed(len * f / 1000.0, 3)});
    row.push_back(Cell{.para = Paragraph{vstyle, {Run{coords}}}});
    t.rows.push_back(std::move(row));
  }
  // The report hands on the plain sum of the rows; its caller truncates once more when it adds the
  // figures' total.
  out.total = story ? _truncate_area(sum, 2, c.mode) : sum;
  t.row_colors = {"#FFFFFF", sc.alt};
  t.stripe_first = 1;
  t.stripe_last = static_cast<int>(t.rows.size());
  const std::string total_bg = story ? sc.total : (mono ? sc.total : "#E8D5B7");
  t.rows.push_back({Cell{}, Cell{}, Cell{},
                    Cell{.text = area2(out.total), .background = total_bg, .align = Align::Right}, Cell{}, Cell{},
                    Cell{.text = "手動計測 合計"}});
  return out;
}

// Label and value columns of 35 and 145 mm, set without a header row, so striping starts at the
// first row.
Table basis_table(const Ctx& c, const BasisRows& rows) {
  Table t;
  t.font = c.st.font;
  t.size = c.st.body;
  t.widths_mm = {35, W - 35};
  t.align = Align::Left;
  t.grid_pt = 0.2;
  t.grid_color = "#D3D3D3";
  t.row_colors = {"#FFFFFF", c.st.scheme.title == "#000000" ? "#F0F0F0" : "#F9F9F9"};
  for (const auto& [label, value] : rows) {
    t.rows.push_back({Cell{.text = label, .color = c.st.scheme.label}, Cell{.text = value}});
  }
  return t;
}

std::string basis_heading(const Ctx& c, const DrawingEntity& e) {
  std::string h = "【" + c.label(e) + "】" + _resolve_group_name(e, c.groups);
  if (e.subtract) h += "（除外・合計に含まず）";
  return h;
}

// The basis entry of one figure: heading, rows, triangle tables, result.
void figure_basis(Story& out, const Ctx& c, const DrawingEntity& e) {
  const double sf = c.sf(e);
  out.push_back(c.st.para(c.st.h3, basis_heading(c, e)));
  BasisRows rows;
  if (e.formula) {
    // The record's formulas are scaled by sf while the area is scaled by sf². Both must use the
    // same factor, or the formula no longer gives the area and the rows switch to the coordinate
    // method.
    rows = PdfExporter::_simplify_for_pdf(*e.formula, e.area * sf * sf, c.mode, sf, &e);
  } else {
    std::string shape;
    try {
      // The cast gives the null pointer a type, so that the overload taking a record is the one
      // called.
      shape = _shape_summary(static_cast<const FormulaRecord*>(nullptr), e, c.mode, sf);
    } catch (const std::exception&) {
      shape = "面積計算";
    }
    rows = {{"形状", shape}, {"計算公式", "―（クリック計測）"}};
  }
  out.push_back(basis_table(c, rows));
  out.push_back(pdf::Space{2});
  // Passed on unrounded, so the triangle table's difference row and the result line start from the
  // full value and not from the two-decimal list value.
  const double adopted = e.area * sf * sf / 1'000'000.0;
  if (e.formula) {
    // This is empty for records that are not calculated by triangles, and then nothing is
    // inserted.
    Story tri = PdfExporter::_triangle_flowables(*e.formula, c.mode, sf, adopted, c.st.font, c.st.body, W,
                                                 c.st.scheme.title == "#000000", &e);
    out.insert(out.end(), std::make_move_iterator(tri.begin()), std::make_move_iterator(tri.end()));
  }
  out.push_back(c.body("結果: " + _hybrid_area_str(adopted, c.mode), true));
  out.push_back(pdf::Space{4});
}

Paragraph label_bold(const Ctx& c, const std::string& label, const std::string& value) {
  Paragraph p{c.st.body_style, {Run{label}, Run{value, true}}};
  return p;
}

// A table of rows with a coloured header, as the add-on sections use.
Table addon_table(const Ctx& c, std::vector<double> widths, const std::vector<std::string>& headers,
                  const std::string& header_colour) {
  Table t;
  t.font = c.st.font;
  t.size = c.st.body;
  t.widths_mm = std::move(widths);
  // The caller gives the widths of all columns but the last, which receives the remainder of the
  // 180 mm. The volume table passes 22 + 30 + 30 + 24 = 106 and gets a fifth column of 74 mm.
  // There must therefore be one more header than widths.
  t.widths_mm.push_back(W - t.width_mm());
  t.header_rows = 1;
  t.align = Align::Left;
  t.grid_pt = 0.3;
  t.grid_color = c.st.scheme.grid;
  const bool mono = c.st.scheme.title == "#000000";
  std::vector<Cell> head;
  for (const auto& h : headers)
    head.push_back(Cell{.text = h, .color = "#FFFFFF", .background = mono ? "#000000" : header_colour});
  t.rows.push_back(std::move(head));
  t.row_colors = {"#FFFFFF", c.st.scheme.alt};
  t.stripe_first = 1;
  return t;
}

void section_head(Story& out, const Ctx& c, const std::string& title, const std::string& rule_colour) {
  out.push_back(pdf::Rule{0.5, rule_colour});
  out.push_back(pdf::Space{3});
  out.push_back(c.st.para(c.st.h2, title));
}

std::string signed_deduct(bool deduct, const std::string& text) { return deduct ? MINUS + text : text; }

// Builds the volume, slope and repetition sections. Each builder returns its rows together with
// their total, and a section without rows leaves no trace, not even its heading. The values here
// are additional and do not change the totals of the area lists.
void addon_sections(Story& out, const Ctx& c, const ManualShapeList& manual_shapes) {
  const bool mono = c.st.scheme.title == "#000000";
  const std::vector<ManualGroup>* mg = c.canvas ? &c.canvas->_manual_groups : nullptr;
  // The builders take a list of the shapes themselves, so the closed ones are collected again
  // instead of using the plain pointers in Ctx.
  ManualShapeList closed;
  for (const auto& s : manual_shapes)
    if (s && s->closed) closed.push_back(s);
  const auto total_cells = [&](Table& t, size_t label_col, const std::string& label, const std::string& value,
                               const std::string& colour) {
    // The row gets as many cells as the table has widths. The value goes into the column right
    // after the label, so label_col must be at most the last column but one: 3 in the five-column
    // table, 4 in the six-column ones.
    std::vector<Cell> row(t.widths_mm.size());
    row[label_col] = Cell{.text = label, .background = mono ? c.st.scheme.total : colour};
    row[label_col + 1] = Cell{.text = value, .background = mono ? c.st.scheme.total : colour, .align = Align::Right};
    // Fixes the end of the striping before the total is added, so the data rows must all be in the
    // table by now.
    t.stripe_last = static_cast<int>(t.rows.size());
    t.rows.push_back(std::move(row));
  };

  VolumeRows vol = build_volume_rows(c.area, closed, c.canvas, &c.groups, mg, c.mode);
  if (!vol.rows.empty()) {
    section_head(out, c, "1-V. 体積（立米）集計", c.st.scheme.h2);
    Table t = addon_table(c, {22, 30, 30, 24}, {"図形", "グループ", "面積(m²)", "厚み(mm)", "体積(m³)"}, "#1F6E43");
    for (const VolumeRow& r : vol.rows) {
      t.rows.push_back({Cell{.text = r.label}, Cell{.text = r.group},
                        Cell{.text = format_area(r.area_m2, AREA_LIST_DP, c.mode, true), .align = Align::Right},
                        Cell{.text = format_general(r.thickness_mm), .align = Align::Right},
                        Cell{.text = signed_deduct(r.deduct, format_fixed(r.volume_m3, 3, {.thousands = true})),
                             .align = Align::Right}});
    }
    // Label under the thickness column, value under the volume column.
    total_cells(t, 3, "総体積", format_fixed(vol.total_m3, 3, {.thousands = true}), "#CDE8D6");
    out.push_back(std::move(t));
    out.push_back(c.body("■ 総体積: " + format_fixed(vol.total_m3, 3, {.thousands = true}) + " m³", true));
    out.push_back(pdf::Space{6});
  }

  SlopeRows slo = build_slope_rows(c.area, closed, c.canvas, &c.groups, mg, c.mode);
  if (!slo.rows.empty()) {
    section_head(out, c, "1-S. 勾配補正（実面積）集計", c.st.scheme.h2);
    // A slope of 0.5 gives √1.25 = 1.1180, so 100 m² in plan become 111.80 m². The sentence keeps
    // readers from comparing this total with the plan areas above.
    out.push_back(c.body("実面積 = 水平面積 × √(1 + 勾配²)。上の面積・合計は水平投影の値です。"));
    Table t = addon_table(c, {20, 28, 26, 40, 18}, {"図形", "グループ", "水平面積(m²)", "勾配", "係数", "実面積(m²)"},
                          "#7A4A00");
    for (const SlopeRow& r : slo.rows) {
      t.rows.push_back({Cell{.text = r.label}, Cell{.text = r.group},
                        Cell{.text = format_area(r.area_m2, AREA_LIST_DP, c.mode, true), .align = Align::Right}, Cell{.text = fmt_slope(r.slope)},
                        Cell{.text = format_fixed(r.factor, 4), .align = Align::Right},
                        Cell{.text = signed_deduct(r.deduct, area2(r.slope_area_m2)), .align = Align::Right}});
    }
    total_cells(t, 4, "計", area2(slo.total_m2), "#F6E7CC");
    out.push_back(std::move(t));
    out.push_back(c.body("■ 勾配補正後の面積（勾配を設定した図形）: " + area2(slo.total_m2) + " m²", true));
    out.push_back(pdf::Space{6});
  }

  RepeatRows rep = build_repeat_rows(c.area, closed, c.canvas, &c.groups, mg, c.mode);
  if (!rep.rows.empty()) {
    // A group subtotal of 12.50 m² repeated 3 times appears as 37.50 m² here, while the area lists
    // above still count it once.
    section_head(out, c, "1-R. 繰り返し（×N）集計", c.st.scheme.h2);
    out.push_back(c.body("繰り返し込み = グループ小計 × 回数。上の面積・合計は 1 回分の値です。"));
    Table t = addon_table(c, {22, 40, 16, 30, 16},
                          {"区分", "グループ", "図形数", "1回分(m²)", "回数", "繰り返し込み(m²)"}, "#4A2D7A");
    for (const RepeatRow& r : rep.rows) {
      t.rows.push_back({Cell{.text = r.kind == "manual" ? "手動計測" : "計測"}, Cell{.text = r.group},
                        Cell{.text = std::to_string(r.count), .align = Align::Right},
                        Cell{.text = signed_deduct(r.deduct, area2(r.once_m2)), .align = Align::Right},
                        Cell{.text = "×" + std::to_string(r.repeat), .align = Align::Right},
                        Cell{.text = signed_deduct(r.deduct, area2(r.total_m2)), .align = Align::Right}});
    }
    total_cells(t, 4, "計", area2(rep.grand_total_m2), "#E3D9F2");
    out.push_back(std::move(t));
    out.push_back(c.body("■ 繰り返し込みの面積: " + area2(rep.grand_total_m2) + " m²", true));
    out.push_back(pdf::Space{6});
  }
}

// The distance table, or nothing when no group has a segment row.
std::optional<Table> distance_table(const Ctx& c) {
  if (!c.canvas) return std::nullopt;
  int dp = c.canvas->_dist_dp;
  // Zero or a negative setting means that no number of decimals was chosen, and 3 are used.
  if (dp <= 0) dp = 3;
  const PdfScheme& sc = c.st.scheme;
  Table t;
  t.font = c.st.font;
  t.size = c.st.body;
  t.widths_mm = {W - 40, 40};
  t.align = Align::Left;
  t.grid_pt = 0.5;
  t.grid_color = sc.grid;
  t.rows.push_back({Cell{.text = "区間 / グループ", .color = "#FFFFFF", .background = sc.header_bg},
                    Cell{.text = "距離 (m)", .color = "#FFFFFF", .background = sc.header_bg, .align = Align::Right}});
  const bool mono = sc.title == "#000000";
  double grand = 0.0;
  bool any = false;
  for (const auto& gp : c.canvas->_dist_groups) {
    // Null and empty groups are passed over and do not count as content.
    if (!gp || gp->segments.empty()) continue;
    const DistanceGroup& g = *gp;
    const bool excluded = g.subtract;
    // The flag may be unset, which counts as not deducted.
    const bool deducted = g.deduct.value_or(false);
    std::vector<std::vector<Cell>> seg_rows;
    double sum = 0.0;
    for (const DistanceSegment& s : g.segments) {
      double f = 1.0;
      try {
        f = c.canvas->get_scale_factor_for_segment(s.p1, s.p2);
      } catch (const std::exception&) {
        f = 1.0;
      }
      // A factor that is infinite or NaN is treated like a failed lookup, and the length is then
      // shown unscaled.
      if (!std::isfinite(f)) f = 1.0;
      const double m = s.dist_mm * f / 1000.0;
      // A length that still is not finite is dropped, because a single NaN would spoil the group's
      // sum and the grand total.
      if (!std::isfinite(m)) continue;
      // An excluded segment is printed in brackets and stays out of the sum, but it is a row like
      // the others and so is included in the segment count of the group heading.
      if (s.subtract) {
        seg_rows.push_back({Cell{.text = "\u3000【除外】" + s.label},
                            Cell{.text = "(" + format_fixed(m, dp) + ")", .align = Align::Right}});
      } else {
        sum += m;
        seg_rows.push_back({Cell{.text = "\u3000" + s.label}, Cell{.text = format_fixed(m, dp), .align = Align::Right}});
      }
    }
    // When every segment was dropped, the group gets no heading, and any stays false unless
    // another group has rows.
    if (seg_rows.empty()) continue;
    any = true;
    // Deduction takes precedence over exclusion, in the prefix here and in the grand total below;
    // the two tests have to keep the same order.
    const std::string prefix = deducted ? "【差引−】" : excluded ? "【除外】" : "";
    const std::string name = g.name.empty() ? "計測" : g.name;
    const std::string red = (excluded || deducted) && !mono ? "#FF0000" : "#000000";
    // The group heading needs the sum and the row count, so the segment rows are collected first
    // and moved in behind it.
    t.rows.push_back({Cell{.text = prefix + name + "（" + std::to_string(seg_rows.size()) + "区間）", .color = red,
                           .background = sc.alt},
                      Cell{.text = (deducted ? "-" : "") + format_fixed(sum, dp), .color = red, .background = sc.alt,
                           .align = Align::Right}});
    for (auto& r : seg_rows) t.rows.push_back(std::move(r));
    // Groups of 12 m, 3 m deducted and 5 m excluded give 9 m: the deducted one is taken off and
    // the excluded one is ignored.
    if (deducted)
      grand -= sum;
    else if (!excluded)
      grand += sum;
  }
  // No table tells the caller to leave out the section and not to use up a section number.
  if (!any) return std::nullopt;
  t.rows.push_back({Cell{.text = "合計", .background = sc.total},
                    Cell{.text = format_fixed(grand, dp), .background = sc.total, .align = Align::Right}});
  return t;
}

// The rule under the heading block.
void head_rule(Story& out, const PdfStyles& st) {
  out.push_back(pdf::Space{4});
  out.push_back(pdf::Rule{1.0, st.scheme.rule});
  out.push_back(pdf::Space{3});
}

void disclaimer(Story& out, const Ctx& c) {
  out.push_back(pdf::Space{8});
  out.push_back(pdf::Rule{0.5, "#808080"});
  out.push_back(pdf::Space{2});
  const double size = c.st.body - 2;
  out.push_back(Paragraph{pdf::ParaStyle{.name = "disclaimer", .font = c.st.font, .size = size,
                                         .leading = double(c.st.body + 1), .color = "#808080"},
                          {Run{""}}});
}

// Recalculates figures and manual shapes from their points, prints a summary and then lists the
// ones that need a closer look. results and labels run in parallel: an entry is added to both or
// to neither, because the table below finds a label by the index of its result.
void verification_section(Story& out, const Ctx& c, int number, std::string_view calc_method) {
  std::vector<RecalcVerification> results;
  std::vector<std::string> labels;
  for (const EntityPtr& e : c.area) {
    // Excluded figures do not enter the total, and fewer than three points enclose no area, so
    // neither is recalculated.
    if (e->subtract || e->points.size() < 3) continue;
    try {
      // The call that may throw comes first; on failure no label is added and the two lists stay
      // in step. Such a figure is missing from the counts as well.
      results.push_back(_recalc_verification(*e, c.canvas ? c.sf(*e) : 1.0));
      labels.push_back(c.label(*e));
    } catch (const std::exception&) {
    }
  }
  for (size_t i = 0; i < c.manual.size(); ++i) {
    const ManualShape& s = *c.manual[i];
    if (s.subtract || s.vertices.size() < 3 || !(s.area > 0)) continue;
    // Presents the manual shape as an ordinary figure so that the same recalculation serves both;
    // adding the index gives each shape a different number.
    const DrawingEntity fig = s.as_check_figure(3'000'000 + static_cast<long long>(i));
    double f = 1.0;
    if (c.canvas) {
      try {
        // Asks the canvas even when it has no scale zones, unlike manual_factor().
        f = c.canvas->get_scale_factor_for_manual(s);
      } catch (const std::exception&) {
        f = 1.0;
      }
    }
    try {
      results.push_back(_recalc_verification(fig, f));
      // The suffix tells manual shapes from figures, since both share one table and their labels
      // may coincide.
      labels.push_back((s.label.empty() ? "M" + std::to_string(i + 1) : s.label) + "(手動)");
    } catch (const std::exception&) {
    }
  }
  out.push_back(pdf::Space{6});
  section_head(out, c, std::to_string(number) + ". 面積照合レポート", c.st.scheme.rule);
  out.push_back(label_bold(c, "計算根拠の方式: ", method_text(calc_method)));
  // Summarises all results, so the counts also cover the matching figures and those beyond the
  // table's row limit.
  const RecalcSummary sum = _recalc_summary(results);
  Table s;
  s.font = c.st.font;
  s.size = c.st.body;
  s.widths_mm = {55, W - 55};
  s.align = Align::Left;
  s.grid_pt = 0.3;
  s.grid_color = "#D3D3D3";
  const auto srow = [&](const std::string& l, const std::string& v) {
    s.rows.push_back({Cell{.text = l, .color = c.st.scheme.label}, Cell{.text = v}});
  };
  const auto n = [](int k) { return std::to_string(k); };
  srow("照合図形数", n(sum.total));
  srow("照合一致（記載座標から再計算）", n(sum.match) + "件（差 ±0.0001 m² 以内）");
  srow("弓形補正あり（円弧/スプライン）", n(sum.curve) + "件");
  srow("差あり（許容差超）", n(sum.diff) + "件（内訳: 頂点の統合・補正 " + n(sum.diff_vertex) + "件／座標の丸め " +
                                  n(sum.diff_round) + "件／両方 " + n(sum.diff_both) + "件／要確認 " +
                                  n(sum.diff_mismatch) + "件）");
  srow("要確認（自己交差）", n(sum.self_intersect) + "件");
  out.push_back(std::move(s));
  out.push_back(pdf::Space{3});
  out.push_back(c.st.para(c.st.note, RECALC_METHOD_NOTE));
  out.push_back(c.st.para(c.st.note, RECALC_SOURCE_NOTE));
  out.push_back(c.st.para(c.st.note, "採用計算: 座標求積法（シューレース公式）。円弧・スプライン区間は弓形面積で補正しています。"));

  std::vector<size_t> flagged;
  for (size_t i = 0; i < results.size(); ++i) {
    // Only the beginning of the verdict is compared, so text after the match mark does not matter.
    // Everything else is listed, including figures with arc correction that need no action.
    if (results[i].verdict.rfind("◎ 一致", 0) != 0) flagged.push_back(i);
  }
  if (flagged.empty()) return;
  out.push_back(pdf::Space{3});
  out.push_back(Paragraph{pdf::ParaStyle{.name = "h4", .font = c.st.font, .size = double(c.st.body + 1),
                                         .space_before = 3, .space_after = 2, .color = c.st.scheme.h2},
                          {Run{"弓形補正あり／要確認の図形"}}});
  Table t;
  t.font = c.st.font;
  t.size = c.st.body - 1;
  // The eight fixed columns add up to 149 mm and leave 31 mm for the verdict.
  t.widths_mm = {8, 13, 18, 22, 24, 24, 22, 18, W - 149};
  t.grid_pt = 0.3;
  t.grid_color = c.st.scheme.grid;
  t.pad_top_pt = 1;
  t.pad_bottom_pt = 1;
  const double small = c.st.body - 2;
  const pdf::ParaStyle head_style{.name = "th", .font = c.st.font, .size = small, .leading = double(c.st.body - 1),
                                  .align = Align::Center, .color = "#FFFFFF"};
  const pdf::ParaStyle verdict_style{.name = "verdict", .font = c.st.font, .size = small,
                                     .leading = double(c.st.body - 1), .align = Align::Center};
  std::vector<Cell> head;
  for (const char* h : {"No.", "図形", "形状区分", "採用面積(m²)", "記載座標で再計算(m²)", "うち頂点の統合・補正(m²)",
                        "うち座標の丸め(m²)", "弓形補正(m²)", "判定"}) {
    // The headings are paragraphs because they need a smaller size and a leading of their own in
    // these narrow columns.
    head.push_back(Cell{.para = Paragraph{head_style, {Run{h}}}, .background = c.st.scheme.header_bg});
  }
  t.rows.push_back(std::move(head));
  // The table stops at 30 figures. The first column numbers the listed rows, while flagged[k]
  // leads back to the result and its label.
  for (size_t k = 0; k < flagged.size() && k < 30; ++k) {
    const RecalcVerification& r = results[flagged[k]];
    // The vertex share and the arc correction exclude each other: a figure with curves shows "-"
    // for the former, a straight-sided one shows "-" for the latter.
    t.rows.push_back({Cell{.text = std::to_string(k + 1)}, Cell{.text = labels[flagged[k]]},
                      Cell{.text = r.shape_class}, Cell{.text = format_area(r.adopted_m2, AREA_DETAIL_DP, c.mode)},
                      Cell{.text = format_area(r.recalc_m2, AREA_DETAIL_DP, c.mode)},
                      Cell{.text = r.has_curve ? "-" : _recalc_signed6(r.vertex_m2)},
                      Cell{.text = _recalc_signed6(r.round_m2)},
                      Cell{.text = r.has_curve ? format_fixed(r.arc_corr_m2, 4, {.sign = true}) : "-"},
                      Cell{.para = Paragraph{verdict_style, {Run{r.verdict.empty() ? "—" : r.verdict}}}}});
  }
  t.row_colors = {"#FFFFFF", c.st.scheme.alt};
  t.stripe_first = 1;
  out.push_back(std::move(t));
  out.push_back(pdf::Space{2});
  out.push_back(c.st.para(
      c.st.note,
      "※ 弓形補正は円弧・スプラインを弦（直線）とみなした面積との差で、採用面積には補正済みです。「うち頂点の統合・補正」は採用面積（端点統合前の生座標から算出）と記載座標（端点統合後の頂点）の出どころの違いによる差、「うち座標の丸め」は 0.001mm 丸めによる差で、両者の合計が差の全量です。× は頂点列の入力異常の可能性があるため図面をご確認ください。"));
}

}  // namespace

// Puts the whole report together in print order without drawing anything. The canvas is read here
// and in the functions called from here; the returned story holds texts, sizes and images, so it
// can be laid out later or on another thread.
Story PdfExporter::report_story(const EntityList& figures, const std::string& drawing_path, bool include_formula,
                                const std::map<int, std::string>& group_names, int font_size, bool monochrome,
                                const ManualShapeList& manual_shapes, const ProjectInfo* project_info,
                                std::string_view calc_method, std::string_view rounding_mode,
                                const std::optional<std::string>& snapshot, CanvasModel* canvas) {
  const Ctx c = make_ctx(figures, group_names, font_size, monochrome, rounding_mode, canvas, manual_shapes);
  const PdfStyles& st = c.st;
  Story out;
  // 1. title
  out.push_back(st.para(st.title, "Korvane 面積計算書"));
  out.push_back(pdf::Space{5});
  // 2. snapshot
  if (snapshot && !snapshot->empty()) {
    QImageReader reader(QString::fromStdString(*snapshot));
    // The size is asked of the reader, without decoding the picture. A file that is missing or
    // unreadable gives an invalid size, and the report goes on without a picture.
    const QSize px = reader.size();
    if (px.isValid() && px.height() > 0) {
      // A width of 0 still counts as a valid size, so the division needs this guard.
      const double aspect = px.width() == 0 ? 0.7 : double(px.height()) / px.width();
      double w = W, h = W * aspect;
      // The picture fills the width unless it would then take more than half a page. 1600 × 900
      // pixels become 180 × 101.25 mm; 1000 × 2000 would be 360 mm high and is reduced to 74.25 ×
      // 148.5 mm.
      if (h > HALF_A4_HEIGHT_MM) {
        h = HALF_A4_HEIGHT_MM;
        w = h / aspect;
      }
      out.push_back(pdf::Image{.path = *snapshot, .width_mm = w, .height_mm = h});
      out.push_back(pdf::Space{3});
    }
  }
  // 3. project lines
  if (project_info) {
    // Project fields left empty produce no line at all, so no label stands without a value.
    if (!project_info->project_name.empty()) out.push_back(label_bold(c, "物件名: ", project_info->project_name));
    if (!project_info->location.empty()) out.push_back(c.body("所在地: " + project_info->location));
    if (!project_info->applicant.empty()) out.push_back(c.body("申請者: " + project_info->applicant));
  }
  // 4. source line
  out.push_back(c.body("元ファイル: " + file_name(drawing_path) + "\u3000\u3000出力日時: " + report_time_now()));
  head_rule(out, st);
  // 5. area list
  out.push_back(st.para(st.h2, "1. 面積一覧"));
  AreaList list = area_list(c);
  // Only the table is moved out of list; its total and excluded count are still needed further
  // down.
  out.push_back(std::move(list.table));
  if (list.excluded > 0) out.push_back(st.para(st.note, excluded_line(c, list)));
  if (std::string note = c.note_text(); !note.empty()) out.push_back(st.para(st.note, note));
  out.push_back(pdf::Space{6});
  // 6. manual shapes
  if (!c.manual.empty()) {
    section_head(out, c, "1-B. 手動計測 面積一覧", st.scheme.h2);
    ManualList m = manual_table(c, false);
    out.push_back(std::move(m.table));
    out.push_back(pdf::Space{3});
    // Adds the two printed totals, so the line can be checked by hand against the tables above.
    out.push_back(c.body("■ 総合計（計測 + 手動）: " + area2(_truncate_area(list.total + m.total, 2, c.mode)) + " m²",
                         true));
    out.push_back(pdf::Space{6});
  }
  // 7–9. volumes, slopes, repetition
  addon_sections(out, c, manual_shapes);
  // 10. calculation basis
  if (include_formula) {
    section_head(out, c, "2. 計算根拠", st.scheme.h2);
    out.push_back(label_bold(c, "計算根拠の方式: ", method_text(calc_method)));
    for (const EntityPtr& e : c.area) figure_basis(out, c, *e);
    bool any_manual_basis = false;
    // The heading of 2-B depends on at least one closed shape with a formula, so it is decided
    // before the loop that prints the entries.
    for (const ManualShape* s : c.manual) any_manual_basis = any_manual_basis || s->formula.has_value();
    if (any_manual_basis) {
      out.push_back(pdf::Space{4});
      out.push_back(st.para(st.h2, "2-B. 手動計測 計算根拠"));
      for (size_t i = 0; i < c.manual.size(); ++i) {
        const ManualShape& s = *c.manual[i];
        if (!s.formula) continue;
        const double f = c.manual_factor(s);
        // The index is that of the full list, so shapes without a formula leave gaps in the names
        // instead of shifting the following ones.
        const std::string label = s.label.empty() ? "M" + std::to_string(i + 1) : s.label;
        out.push_back(st.para(st.h3, "【手動 " + label + "】" + s.formula->formula_name));
        // Without an entity the case for fills with holes is skipped. The area is scaled by the
        // same factor as the lengths, so the formula check compares like with like.
        out.push_back(basis_table(c, _simplify_for_pdf(*s.formula, s.area * f * f, c.mode, f, nullptr)));
        out.push_back(pdf::Space{2});
        out.push_back(c.body("結果: " + _hybrid_area_str(c.manual_m2(s), c.mode), true));
        std::string verts = "頂点: ";
        // Up to 20 vertices are written out; with 25 the line ends in "...他5点".
        const size_t shown = std::min<size_t>(s.vertices.size(), 20);
        for (size_t k = 0; k < shown; ++k) {
          if (k) verts += "  ";
          verts += "P" + std::to_string(k + 1) + "(" + format_fixed(s.vertices[k].x * f, 1) + ", " +
                   format_fixed(s.vertices[k].y * f, 1) + ")";
        }
        if (s.vertices.size() > 20) verts += "  ...他" + std::to_string(s.vertices.size() - 20) + "点";
        out.push_back(st.para(st.note, verts, false, true));
        out.push_back(pdf::Space{4});
      }
    }
  }
  // 11. numbered sections
  int number = 3;
  if (std::optional<Table> dist = distance_table(c)) {
    out.push_back(pdf::Space{6});
    section_head(out, c, std::to_string(number++) + ". 距離計測 集計", st.scheme.rule);
    out.push_back(std::move(*dist));
    out.push_back(pdf::Space{4});
  }
  if (canvas && any_unfold_in_use(canvas->_unfold_calcs)) {
    out.push_back(pdf::Space{6});
    section_head(out, c, std::to_string(number++) + ". 断面展開 求積（展開幅/断面積 × 延長）", st.scheme.rule);
    for (const auto& calc : canvas->_unfold_calcs) {
      if (!calc) continue;
      const UnfoldRecord* profile = find_profile(canvas->_unfold_profiles, calc->text("profile_id"));
      // A calculation whose profile no longer exists cannot be described and is left out.
      if (!profile) continue;
      const std::vector<std::string> lines = calc_summary_lines(*calc, *profile);
      // The first line serves as a bold heading, and the others are indented by an ideographic
      // space.
      for (size_t i = 0; i < lines.size(); ++i) out.push_back(c.body(i == 0 ? lines[i] : "\u3000" + lines[i], i == 0));
      const std::string thumb = profile->text("thumbnail_png");
      if (!thumb.empty()) {
        const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(thumb));
        QImage img;
        // The image is decoded just to learn whether it is usable and what its proportions are;
        // the story keeps the PNG bytes. The width test prevents a division by zero in the height,
        // which for 400 × 300 pixels is 60 mm at a width of 80.
        if (img.loadFromData(png) && img.width() > 0) {
          const double w = std::min(80.0, W);
          out.push_back(pdf::Space{1});
          out.push_back(pdf::Image{.bytes = png, .width_mm = w, .height_mm = w * img.height() / img.width()});
          out.push_back(c.body("根拠画像: " + profile->text("name") + "（計測箇所スナップ）"));
        }
      }
      out.push_back(pdf::Space{2});
    }
  }
  // 12. verification
  bool verify = false;
  // These two tests repeat the conditions that verification_section applies to its input and have
  // to change with them, otherwise the section could appear with nothing to check.
  for (const EntityPtr& e : c.area) verify = verify || (!e->subtract && e->points.size() >= 3);
  for (const ManualShape* s : c.manual) verify = verify || (!s->subtract && s->vertices.size() >= 3 && s->area > 0);
  if (verify) verification_section(out, c, number, calc_method);
  // 13. closing
  disclaimer(out, c);
  return out;
}

// Builds the story on the calling thread, then renders and writes it, either right here or on a
// worker that reports back through atomics. Errors raised by the worker reach the caller as
// exceptions in both cases.
void PdfExporter::export_(const EntityList& figures, const std::string& file_path, const std::string& drawing_path,
                          bool include_formula, const std::map<int, std::string>& group_names, int font_size,
                          bool monochrome, const ManualShapeList& manual_shapes, const ProjectInfo* project_info,
                          std::string_view calc_method, std::string_view rounding_mode,
                          const std::optional<std::string>& snapshot, CanvasModel* canvas,
                          const pdf::StoryProgress& progress) {
  const Story story = report_story(figures, drawing_path, include_formula, group_names, font_size, monochrome,
                                   manual_shapes, project_info, calc_method, rounding_mode, snapshot, canvas);
  const auto write = [&story, &file_path](const pdf::StoryProgress& tell) {
    const QByteArray bytes = pdf::render_a4_pdf(story, "Korvane 面積計算書", nullptr, tell);
    // A last chance to cancel between rendering and writing. The negative counts mark the call as
    // a question only, and the target file has not been touched at this point.
    if (tell && !tell(-1, -1)) throw pdf::StoryCancelled();
    AtomicFile::write_bytes(file_path, std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  };
  if (!progress) {
    write({});
    return;
  }
  // The story is plain data: the worker reads nothing else.
  std::atomic<int> done{0}, total{0};
  // Shared by the two threads: the worker writes the page counts, this thread writes stop, and
  // each reads what the other has set.
  std::atomic<bool> stop{false};
  // The worker refers to local variables of this function. The future is declared after them and
  // is destroyed first, and the destructor of a future from std::async waits for the task, so the
  // variables outlive the worker even if progress throws.
  std::future<void> work = std::async(std::launch::async, [&] {
    write([&](int d, int t) {
      // The final question from write passes -1 and must not overwrite the page counts shown to
      // the user.
      if (d >= 0) {
        done = d;
        total = t;
      }
      // A request to stop takes effect at the worker's next report, not at once.
      return !stop.load();
    });
  });
  // progress is called at least once, even for a report that is finished immediately, and then
  // about every 30 ms. Once it has returned false it is not asked again; the loop just waits for
  // the worker to end.
  do {
    if (!stop && !progress(done.load(), total.load())) stop = true;
  } while (work.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready);
  // Rethrows what the worker threw, whether a cancellation or a failed write. Without this call
  // such an error would be lost.
  work.get();
}

// The shorter relative of report_story: it shares the lists and basis entries but has no picture,
// project lines, add-on sections, distances or verification. The manual table is taken in its
// story variant, with the colours of this document.
Story PdfExporter::build_story(const EntityList& figures, const std::string& drawing_path,
                               const std::map<int, std::string>& group_names, int font_size, bool monochrome,
                               std::string_view rounding_mode, CanvasModel* canvas,
                               const ManualShapeList& manual_shapes) {
  const Ctx c = make_ctx(figures, group_names, font_size, monochrome, rounding_mode, canvas, manual_shapes);
  const PdfStyles& st = c.st;
  Story out;
  out.push_back(st.para(st.title, "Korvane 計算根拠"));
  out.push_back(c.body("元ファイル: " + file_name(drawing_path) + "\u3000\u3000" + report_time_now()));
  head_rule(out, st);
  out.push_back(st.para(st.h2, "面積一覧"));
  AreaList list = area_list(c);
  out.push_back(std::move(list.table));
  // Here the excluded line and the scale note are set as body text, where the report uses the
  // smaller note style.
  if (list.excluded > 0) out.push_back(c.body(excluded_line(c, list)));
  if (!c.manual.empty()) {
    out.push_back(pdf::Space{3});
    out.push_back(st.para(st.h2, "手動計測 面積一覧"));
    // Must follow area_list, because the combined total below adds both totals.
    ManualList m = manual_table(c, true);
    out.push_back(std::move(m.table));
    out.push_back(pdf::Space{2});
    out.push_back(c.body("■ 総合計（計測 + 手動）: " + area2(_truncate_area(list.total + m.total, 2, c.mode)) + " m²",
                         true));
  }
  if (std::string note = c.note_text(); !note.empty()) out.push_back(c.body(note));
  out.push_back(pdf::Space{6});
  out.push_back(pdf::Rule{0.5, st.scheme.h2});
  out.push_back(pdf::Space{3});
  out.push_back(st.para(st.h2, "計算根拠"));
  for (const EntityPtr& e : c.area) {
    // Figures measured by clicking have no formula and are left out here, whereas the full report
    // gives them a short entry.
    if (e->formula) figure_basis(out, c, *e);
  }
  disclaimer(out, c);
  return out;
}

}  // namespace korvane
