// What the A4 report and the combined story share: the report font, the
// colour schemes and paragraph styles, labels, shape texts, the
// calculation-basis rows of one record and the triangle tables.
#include "io/export/pdf_exporter.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/figure_labels.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"
#include "core/formula/manual_formula.h"
#include "core/text/text_trim.h"
#include "io/export/excel_exporter.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QString>

#include <algorithm>
#include <cmath>
#include <map>

namespace korvane {

using pdf::Align;
using pdf::Cell;
using pdf::Paragraph;
using pdf::ParaStyle;
using pdf::Run;
using pdf::Story;
using pdf::Table;

// The values follow the order of the fields in PdfScheme, so a new or moved field has to be
// matched in both lists. The black title also serves as the mark of a monochrome report: the
// report code compares scheme.title with "#000000", so the colour scheme's title must stay another
// colour.
PdfScheme PdfScheme::of(bool mono) {
  if (mono) return {"#000000", "#000000", "#000000", "#E0E0E0", "#505050", "#000000", "#F0F0F0", "#D0D0D0", "#808080",
                    "#000000"};
  return {"#1F4E79", "#2E74B5", "#7B3F00", "#FFF3CD", "#2E74B5", "#1F4E79", "#EBF5FB", "#D6E4F0", "#808080", "#1F4E79"};
}

// All sizes derive from the clamped body size, which keeps the proportions at any setting: a body
// of 8 gives a title of 16, headings of 12 and 9, notes of 7 and a body leading of 12.
PdfStyles PdfStyles::make(const std::string& font, int font_size, bool monochrome) {
  PdfStyles s;
  s.font = font;
  s.body = PdfExporter::body_size(font_size);
  s.scheme = PdfScheme::of(monochrome);
  const double b = s.body;
  s.title = ParaStyle{.name = "title", .font = font, .size = b + 8, .space_after = 4, .align = Align::Center,
                      .color = s.scheme.title};
  s.h2 = ParaStyle{.name = "h2", .font = font, .size = b + 4, .space_before = 8, .space_after = 3,
                   .color = s.scheme.h2};
  s.h3 = ParaStyle{.name = "h3", .font = font, .size = b + 1, .space_before = 4, .space_after = 2,
                   .color = s.scheme.h3, .background = s.scheme.h3_bg};
  s.body_style = ParaStyle{.name = "body", .font = font, .size = b, .leading = b + 4};
  s.note = ParaStyle{.name = "note", .font = font, .size = b - 1, .color = "#808080"};
  return s;
}

Paragraph PdfStyles::para(const ParaStyle& st, std::string text, bool bold, bool italic) const {
  return Paragraph{st, {Run{std::move(text), bold, italic}}};
}

// The list is handed out by reference, so a change made by a caller lasts for the rest of the
// process.
std::vector<std::string>& PdfExporter::font_candidates() {
  static std::vector<std::string> paths = {
      "C:\\Windows\\Fonts\\msgothic.ttc",
      "/usr/share/fonts/opentype/ipagothic/ipagp.ttf",
      "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf",
  };
  return paths;
}

// The candidates are walked again on each call, so a changed list takes effect at once, while the
// map spares a file that was seen before a second registration.
std::string PdfExporter::_font() {
  // A file is registered once per process; its family is remembered.
  static std::map<std::string, std::string> registered;
  for (const std::string& path : font_candidates()) {
    const QString qpath = QString::fromStdString(path);
    if (!QFileInfo(qpath).isFile()) continue;
    auto it = registered.find(path);
    if (it == registered.end()) {
      std::string family;
      const int id = QFontDatabase::addApplicationFont(qpath);
      if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) family = families.front().toStdString();
      }
      // A file that fails to register is stored with an empty family. Later calls then pass over
      // it without trying again and go on to the next candidate.
      it = registered.emplace(path, family).first;
    }
    if (!it->second.empty()) return it->second;
  }
  return "Helvetica";
}

std::string PdfExporter::_shape_name(const DrawingEntity& entity, std::string_view mode, double sf) {
  return ExcelExporter::_shape_name(entity, mode, sf);
}

// Without a canvas the callback stays empty and the labels are built from the figures alone.
FigureLabelMap PdfExporter::_fig_label_maps(const EntityList& area_figures, CanvasModel* canvas) {
  std::function<FigureLabelMap()> canvas_labels;
  if (canvas) canvas_labels = [canvas] { return canvas->figure_labels(); };
  return build_figure_labels(area_figures, canvas_labels);
}

namespace {

// The number a parameter value starts with (its first blank-separated word).
std::optional<double> leading_number(const std::string& value) {
  std::string_view v = trim_space(value);
  // Without a blank, find_first_of gives npos and substr takes the whole value; "12.5 mm" is read
  // as 12.5.
  const size_t end = v.find_first_of(" \t");
  return parse_float(v.substr(0, end));
}

// A missing parameter and an unreadable one both give 0. The callers test for values above 0, so
// either case simply makes them turn to another description of the shape.
double param_or_zero(const FormulaRecord& f, const std::string& name) {
  const std::string* v = param_find(f.params, name);
  if (!v) return 0.0;
  return leading_number(*v).value_or(0.0);
}

bool contains(const std::string& s, std::string_view word) { return s.find(word) != std::string::npos; }

// Cuts by code points, not bytes, so a Japanese character is not split in the middle.
std::string cut_chars(const std::string& s, size_t n) { return std::string(cut_code_points(s, n)); }

// The shape word of a circle or sector name: before the first "（", then
// after the last "—", trimmed.
std::string shape_word(const std::string& name) {
  std::string head = name;
  // The bracket goes first, so a dash inside the brackets cannot be taken for the separator: "円 —
  // 半円（R=5）" becomes "円 — 半円" and then "半円".
  if (size_t p = head.find("（"); p != std::string::npos) head = head.substr(0, p);
  if (size_t p = head.rfind("—"); p != std::string::npos) head = head.substr(p + std::string("—").size());
  return std::string(trim_space(head));
}

}  // namespace

// The numbered cases are tried in order and the first that can describe the figure returns. Each
// formula row is meant to reproduce the area shown for the figure, so where the dimensions do not
// lead to it, the rows name the coordinate method instead. Lengths in the record's parameters are
// unscaled drawing millimetres, while scaled_area_mm2 already includes sf².
BasisRows PdfExporter::_simplify_for_pdf(const FormulaRecord& f, double scaled_area_mm2, std::string_view mode,
                                         double sf, const DrawingEntity* entity) {
  const double A = scaled_area_mm2 / 1'000'000.0;
  const std::string F = format_area(A, 4, mode) + " m²";
  const std::string& name = f.formula_name;
  // Lengths take the factor once: 2500 mm at a factor of 2 is 5 m.
  const auto m = [sf](double d) { return d * sf / 1000.0; };

  // 1. triangle methods
  if (auto it = FormulaBuilder::TRI_METHOD_LABEL.find(f.triangle_method);
      it != FormulaBuilder::TRI_METHOD_LABEL.end()) {
    // The method name is enough here, because _triangle_flowables sets the vertices and the single
    // triangles out in tables of their own.
    return {{"計算方法", it->second}};
  }
  // 2. fills with holes
  if (entity) {
    std::optional<std::vector<std::string>> lines;
    try {
      lines = ring_formula_lines(*entity, mode, sf);
    } catch (const std::exception&) {
      // A failure counts as "no ring lines", and the figure is described by one of the later
      // cases.
      lines.reset();
    }
    if (lines && !lines->empty()) {
      BasisRows rows;
      for (const std::string& line : *lines) {
        // Lines come in three forms: "→ x" becomes the calculation row, "label: value" is split at
        // the first colon and blank, and anything else fills the label column with an empty value
        // beside it.
        if (line.rfind("→ ", 0) == 0) {
          rows.emplace_back("計算", line.substr(std::string("→ ").size()));
        } else if (size_t p = line.find(": "); p != std::string::npos) {
          rows.emplace_back(line.substr(0, p), line.substr(p + 2));
        } else {
          rows.emplace_back(line, "");
        }
      }
      return rows;
    }
  }
  // 3. rectangles whose sides give the area
  const bool rect_name = contains(name, "長方形") || contains(name, "正方形") || contains(name, "矩形");
  if (rect_name) {
    // The keys are looked up as whole strings, including the two blanks in the first one, so they
    // must stay equal to the names under which the record stores its parameters.
    const double W = param_or_zero(f, "幅  W");
    const double H = param_or_zero(f, "高さ H");
    // The sides must give the area to within one part in ten million, but at least 0.000001 m²: at
    // 100 m² the tolerance is 0.00001 m². If they do not, or if rectangle_display finds no fitting
    // text, the figure goes on to the later cases and a plain rectangle ends in case 8.
    if (W > 0 && H > 0 && std::abs(W * sf * H * sf / 1'000'000.0 - A) <= std::max(1e-7 * A, 1e-6)) {
      if (auto d = FormulaBuilder::rectangle_display(m(W), m(H), A, mode)) {
        const auto& v = *d;
        return {{"形状", FormulaBuilder::rectangle_word(v)},
                {"幅", v[0] + " m"},
                {"高さ", v[1] + " m"},
                {"計算", v[0] + " × " + v[1] + " = " + v[2] + " m²"}};
      }
    }
  }
  // 4. triangles
  if (contains(name, "三角形")) {
    const double b = param_or_zero(f, "底辺（最長辺）");
    const double h = param_or_zero(f, "高さ（2S/底辺）");
    if (b > 0 && h > 0) {
      if (auto d = FormulaBuilder::triangle_display(m(b), m(h), A, mode)) {
        const auto& v = *d;
        return {{"形状", "三角形"},
                {"底辺", v[0] + " m"},
                {"高さ", v[1] + " m"},
                {"計算", v[0] + " × " + v[1] + " ÷ 2 = " + v[2] + " m²"}};
      }
      // Base and height are known, but no displayed product agrees with the area, so the formula
      // is withheld. A record that lacks either dimension does not get here and moves on to the
      // later cases.
      return {{"形状", "三角形"}, {"計算方法", "座標法（底辺×高さ÷2の式が面積と一致しないため）"}, {"面積", F}};
    }
  }
  // 5. trapezoids
  if (contains(name, "台形")) {
    const double a = param_or_zero(f, "上底 a");
    const double b = param_or_zero(f, "下底 b");
    const double h = param_or_zero(f, "高さ h");
    // All three lengths are required; a record that lacks one goes on to the later cases instead
    // of being called a trapezoid.
    if (a > 0 && b > 0 && h > 0) {
      if (auto d = FormulaBuilder::trapezoid_display(m(a), m(b), m(h), A, mode)) {
        const auto& v = *d;
        return {{"形状", "台形"},
                {"上底", v[0] + " m"},
                {"下底", v[1] + " m"},
                {"高さ", v[2] + " m"},
                {"計算", "(" + v[0] + " + " + v[1] + ") × " + v[2] + " ÷ 2 = " + v[3] + " m²"}};
      }
      return {{"形状", "台形"},
              {"計算方法", "座標法（(上底+下底)×高さ÷2 の式が面積の表示と一致しないため）"},
              {"面積", F}};
    }
  }
  // 6. circles and sectors
  if (contains(name, "扇形") || contains(name, "半円") || contains(name, "1/4円") || contains(name, "3/4円") ||
      contains(name, "円")) {
    double r = 0.0, angle = 0.0;
    for (const auto& [key, value] : f.params) {
      // The key need only contain the word, and a value that cannot be read is passed over in
      // favour of the next matching parameter.
      if (!contains(key, "半径")) continue;
      if (auto v = leading_number(value)) {
        r = *v;
        break;
      }
    }
    for (const auto& [key, value] : f.params) {
      if (!contains(key, "中心角")) continue;
      // The angle counts only when it is written with a degree sign; from "90° (1/4)" the part
      // "90" is parsed. If none is found, angle stays 0 and sector_display decides whether a
      // formula can be shown.
      const size_t deg = value.find("°");
      if (deg == std::string::npos) continue;
      if (auto v = leading_number(value.substr(0, deg))) {
        angle = *v;
        break;
      }
    }
    // A name with "円" in it but no readable radius falls through, which lets an outline made of
    // lines and arcs reach case 7.
    if (r > 0) {
      BasisRows rows{{"形状", shape_word(name)}};
      if (auto sd = FormulaBuilder::sector_display(m(r), angle, A, mode)) {
        std::string ang;
        if (sd->kind == "1/4")
          ang = "90° (1/4円)";
        else if (sd->kind == "1/2")
          ang = "180° (半円)";
        else if (sd->kind == "3/4")
          ang = "270° (3/4円)";
        else if (sd->kind == "full")
          ang = "360° (円)";
        else
          ang = sd->theta + "°";
        rows.emplace_back("半径", sd->r + " m");
        rows.emplace_back("角度", ang);
        rows.emplace_back("計算", FormulaBuilder::sector_expr(*sd) + " = " + sd->area + " m²");
      } else {
        rows.emplace_back("計算方法", "座標法（円弧の式が面積の表示と一致しないため）");
        rows.emplace_back("面積", F);
      }
      return rows;
    }
  }
  // 7. a polygon with arc segments, or a traced outline of arcs and lines:
  //    its parts, which add up to the area
  if (const std::optional<CompositeParts> parts = composite_parts(f)) {
    // Areas take the factor squared, unlike the lengths in m(): 1,000,000 mm² at a factor of 2 is
    // 4 m².
    const auto m2 = [sf](double d) { return d * sf * sf / 1'000'000.0; };
    CompositeParts real{m2(parts->straight), {}};
    for (double a : parts->arcs) real.arcs.push_back(m2(a));
    // The parts are prepared together with the total and at the same 4 decimals as F, since the
    // last row prints them as one sum.
    const CompositeShown shown = composite_shown(real, A, 4, mode);
    BasisRows rows{{"形状", shape_word(name)}};
    if (shown.has_straight) rows.emplace_back("直線部分", shown.straight.str() + " m²");
    for (std::size_t i = 0; i < shown.arcs.size(); ++i) {
      rows.emplace_back("弧部分" + std::to_string(i + 1), shown.arcs[i].str() + " m²");
    }
    rows.emplace_back("計算", composite_sum_text(shown) + " = " + F);
    return rows;
  }
  // 8. a rectangle name whose sides do not give the area
  if (rect_name) {
    return {{"形状", "四角形"}, {"計算方法", "座標法（幅×高さの式が面積と一致しないため）"}, {"面積", F}};
  }
  // 9. anything else
  return {{"形状", cut_chars(name, 40)}, {"計算方法", "座標法 (多角形面積公式)"}, {"面積", F}};
}

// Turns the triangle breakdown of a record into a vertex table, a triangle table with its sum
// rows, and notes. A record without a breakdown, or one whose breakdown throws, gives an empty
// story, so callers can append the result without checking the method first.
Story PdfExporter::_triangle_flowables(const FormulaRecord& record, std::string_view mode, double sf,
                                       std::optional<double> adopted_m2,
                                       const std::string& font, int body, double usable_width, bool monochrome,
                                       const DrawingEntity* entity) {
  Story out;
  std::optional<TriangleTable> t;
  try {
    t = FormulaBuilder::triangle_breakdown(record, mode, sf, adopted_m2, entity);
  } catch (const std::exception&) {
    t.reset();
  }
  if (!t) return out;
  // The floor keeps notes legible at small settings: a body of 5 or 6 gives 5, a body of 8 gives
  // 6.
  const double note_size = std::max(body - 2, 5);
  const ParaStyle note{.name = "note", .font = font, .size = note_size, .leading = note_size + 3, .color = "#555555"};
  if (t->omitted) {
    out.push_back(Paragraph{
        note, {Run{"頂点数が " + std::to_string(t->n_vertices) + " のため、三角形ごとの内訳は省略（座標求積表を参照）"}}});
    out.push_back(pdf::Space{2});
    return out;
  }
  const std::string header_bg = monochrome ? "#000000" : "#1F4E79";
  const std::string alt = monochrome ? "#F0F0F0" : "#EBF5FB";
  const double size = std::max(body - 1, 5);
  const auto table_base = [&] {
    Table tb;
    tb.font = font;
    tb.size = size;
    tb.header_rows = 1;
    tb.grid_pt = 0.3;
    tb.grid_color = "#808080";
    tb.pad_top_pt = 1;
    tb.pad_bottom_pt = 1;
    return tb;
  };
  const auto header_cells = [&](const std::vector<std::string>& texts) {
    std::vector<Cell> row;
    for (const std::string& s : texts)
      row.push_back(Cell{.text = s, .color = "#FFFFFF", .background = header_bg, .align = Align::Center});
    return row;
  };

  // vertex table: three vertices a row
  Table vt = table_base();
  // Each group of three columns takes 0.6 + 1.2 + 1.2 = 3 ninths, so three groups fill the width:
  // at 180 mm the columns are 12, 24 and 24 mm.
  const double ninth = usable_width / 9.0;
  for (int i = 0; i < 3; ++i) {
    vt.widths_mm.insert(vt.widths_mm.end(), {0.6 * ninth, 1.2 * ninth, 1.2 * ninth});
  }
  vt.rows.push_back(header_cells({"頂点", "X (m)", "Y (m)", "頂点", "X (m)", "Y (m)", "頂点", "X (m)", "Y (m)"}));
  for (size_t i = 0; i < t->vertices.size(); i += 3) {
    std::vector<Cell> row;
    for (size_t k = i; k < i + 3; ++k) {
      for (int j = 0; j < 3; ++j) {
        // The last row is padded with empty cells to keep nine columns: with 4 vertices the second
        // row has one filled group and two blank ones.
        row.push_back(Cell{.text = k < t->vertices.size() ? t->vertices[k][static_cast<size_t>(j)] : std::string()});
      }
    }
    vt.rows.push_back(std::move(row));
  }
  vt.row_colors = {"#FFFFFF", alt};
  vt.stripe_first = 1;
  out.push_back(std::move(vt));
  out.push_back(pdf::Space{2});

  // triangle table
  Table tt = table_base();
  const bool heron = t->method == "heron";
  // The fixed columns take 140 mm for Heron's formula and 118 mm otherwise. The last column gets
  // the rest, 40 or 62 mm at a width of 180, and at least 20 mm even if the table then becomes
  // wider than usable_width.
  tt.widths_mm = heron ? std::vector<double>{9, 28, 19, 19, 19, 21, 25} : std::vector<double>{10, 32, 24, 24, 28};
  const double named = tt.width_mm();
  tt.widths_mm.push_back(std::max(usable_width - named, 20.0));
  const size_t ncols = tt.widths_mm.size();
  // The area is the last column but one: index 6 of 8 with Heron's formula, 4 of 6 without. The
  // alignment and the sum rows both rely on this.
  const size_t area_col = ncols - 2;
  tt.rows.push_back(header_cells(t->header));
  for (const TriangleRow& row : t->rows) {
    std::vector<Cell> cells;
    for (size_t c = 0; c < ncols; ++c) {
      Cell cell{.text = c < row.cells.size() ? row.cells[c] : std::string()};
      // The first two columns are centred, the figures up to and including the area are set right,
      // and the last column is set left. A row with fewer cells than the table has columns is
      // filled up with blanks.
      cell.align = c < 2 ? Align::Center : c <= area_col ? Align::Right : Align::Left;
      cells.push_back(std::move(cell));
    }
    tt.rows.push_back(std::move(cells));
  }
  tt.row_colors = {"#FFFFFF", alt};
  tt.stripe_first = 1;
  // Taken before the sum rows are added, which keeps them out of the striping.
  tt.stripe_last = static_cast<int>(tt.rows.size());
  const auto sum_row = [&](const std::string& label, const std::string& value) {
    std::vector<Cell> cells;
    // The label spans all columns before the area, so the value lands under the area column. Span,
    // value and blank cell together make up ncols.
    cells.push_back(Cell{.text = label, .align = Align::Right, .span = static_cast<int>(area_col)});
    cells.push_back(Cell{.text = value, .align = Align::Right});
    cells.push_back(Cell{});
    tt.rows.push_back(std::move(cells));
  };
  sum_row("合計（各行の和）", t->total_s);
  // The comparison with the adopted area appears only when the breakdown carries one.
  if (t->has_adopted) {
    sum_row("採用面積（座標求積法）", t->adopted_s);
    sum_row("差（合計 − 採用面積）", t->diff_s);
  }
  out.push_back(std::move(tt));
  out.push_back(pdf::Space{1.5});
  for (const std::string& n : t->notes) out.push_back(Paragraph{note, {Run{"※ " + n}}});
  out.push_back(pdf::Space{2});
  return out;
}

}  // namespace korvane
