// The calculation-basis sheet: figure by figure the few plain lines that
// explain an area (width × height, base × height ÷ 2, π × r², or the
// coordinate method with the perimeter), the vertex and triangle tables of
// the triangle methods, the manual shapes, the totals and the excluded
// figures. Every area is the coordinate-method value at real size.
#include "core/conversion/hatch_rings.h"
#include "core/figures/area_math.h"
#include "core/figures/effective_vertices.h"
#include "core/figures/figure_labels.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/formula/basis_text.h"
#include "core/formula/formula_builder.h"
#include "core/formula/manual_formula.h"
#include "core/formula/shape_summary.h"
#include "core/measure/combined_total.h"
#include "core/measure/measure_table.h"
#include "core/platform/parallel_for.h"
#include "io/export/excel_exporter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace korvane {

namespace {

// Square metres in one tsubo. The conversion line of the sheet also spells this factor out as
// text, so the constant and that text have to change together.
constexpr double TSUBO_M2 = 3.305785;

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

const CellStyle TITLE{.bold = true, .size = 14, .font_color = "1F4E79"};
const CellStyle HEADING{.bold = true, .size = 11, .font_color = "FFFFFF", .fill = "2E74B5"};
const CellStyle KEY{.bold = true, .size = 10, .font_color = "2E74B5"};
const CellStyle VALUE{.size = 10};
const CellStyle RESULT{.bold = true, .size = 11, .font_color = "1F4E79"};
const CellStyle EXCLUDED{.bold = true, .size = 10, .font_color = "FF6B6B"};
const CellStyle KV_EDGE{.bottom_border = true, .border_color = "CCCCCC"};
const CellStyle TOTAL{.bold = true, .size = 13, .font_color = "1F4E79", .fill = "D6E4F0"};
const CellStyle TABLE_CELL{.size = 9, .border = true, .border_color = "999999"};
const CellStyle TABLE_HEAD{.bold = true, .size = 9, .fill = "D6E4F0", .border = true, .h_align = HAlign::Center,
                           .border_color = "999999"};
const CellStyle TABLE_NOTE{.italic = true, .size = 8, .font_color = "666666"};
const CellStyle EXCLUDED_HEAD{.bold = true, .font_color = "E67E22"};

const std::string FMT_LEN = "0.000";
const std::string FMT_AREA = "0.0000";
const std::string FMT_S = "0.0000";
const std::string FMT_DIFF = "+0.0000;-0.0000;0.0000";

// Puts an apostrophe before a text that starts with =, +, - or @, so that a spreadsheet takes it
// as text: "-3" becomes "'-3". An empty text and any other text come back unchanged.
std::string _safe(const std::string& value) {
  if (!value.empty() && (value[0] == '=' || value[0] == '+' || value[0] == '-' || value[0] == '@')) return "'" + value;
  return value;
}

// The number of a decimal text as the tables write it ("-12.345"): read
// directly, as the exact decimal would round it; other texts through the
// decimal reader.
double dec(const std::string& text) {
  double v = 0.0;
  const char* end = text.data() + text.size();
  const auto res = std::from_chars(text.data(), end, v, std::chars_format::fixed);
  // The direct reading counts only if it used up the whole text: "12.3m" stops at the m, and "1e3"
  // stops at the e because of the fixed format. Both then go to the decimal reader, and what that
  // cannot read either becomes 0.
  if (res.ec == std::errc() && res.ptr == end && !text.empty() && text.front() != '+' && text.front() != ' ')
    return v + 0.0;  // "-0.000" reads as 0
  auto d = Decimal::parse(text);
  return d ? d->to_double() : 0.0;
}

// Rows of figure blocks filled at once on the worker threads.
constexpr double BLOCK_BATCH_ROWS = 60'000;

// Rows one figure block needs at most: its lines, the tables and margins.
int block_rows(std::size_t lines, const std::optional<TriangleTable>& tb) {
  // The fixed four rows cover the title row, the area row and the blank row below, with one to
  // spare. A table adds its two heading rows, the gap between them and up to three sum rows, again
  // with one to spare. Three lines with a table of 4 vertices, 2 triangles and no notes give 7 +
  // 13 = 20, while at most 18 are used. The count may be too high but must not be too low, since
  // fits() relies on it.
  int n = static_cast<int>(lines) + 4;
  if (tb) {
    n += tb->omitted ? 1
                     : static_cast<int>(tb->vertices.size() + tb->rows.size() + tb->notes.size()) + 7;
  }
  return n;
}

// Writes downwards through one cursor, `row`: each helper fills the current row and moves on, so
// the order of calls is the order on the sheet. It keeps a reference to the sheet, which must
// outlive it, but its own copy of the rounding mode. One instance runs the real sheet, and each
// figure block has a short-lived one for its private part.
class FormulaSheetWriter {
 public:
  FormulaSheetWriter(SheetModel& ws, std::string_view rounding_mode) : ws_(ws), mode_(rounding_mode) {}

  // Row 1 holds the sheet title and row 2 stays empty.
  int row = 3;
  bool any_table = false;
  bool capped = false;

  void header(const std::string& text) {
    ws_.text(row, 1, text, HEADING);
    // The second cell gets the style too before the merge, so that the whole merged range carries
    // it and not just its first cell.
    ws_.blank(row, 2, HEADING);
    ws_.merge(row, 1, row, 2);
    ++row;
  }
  void kv(const std::string& key, const std::string& value, const CellStyle& kf = KEY, const CellStyle& vf = VALUE) {
    ws_.text(row, 1, key, kf + KV_EDGE);
    ws_.text(row, 2, _safe(value), vf + KV_EDGE);
    ++row;
  }
  void merged_line(const std::string& text, const CellStyle& style) {
    ws_.text(row, 1, text, style);
    ws_.blank(row, 2, style);
    ws_.merge(row, 1, row, 2);
    ++row;
  }

  // A table cell's style: the table's lines with `font`, `align` and the
  // number format `fmt`. A table of n vertices has some 4n cells of a dozen
  // styles, so each style is made once and the cells take it ready.
  static CellStyle table_style(const std::string& fmt, const CellStyle& font, HAlign align) {
    CellStyle st = TABLE_CELL + font;
    st.h_align = align;
    // An empty `fmt` leaves the number format of the base style in place, which is what the text
    // cells want.
    if (!fmt.empty()) st.num_format = fmt;
    return st;
  }
  void tc(int r, int c, double v, const CellStyle& st) { ws_.number(r, c, v, st); }
  void tc(int r, int c, const std::string& v, const CellStyle& st) { ws_.text(r, c, v, st); }
  void tc_blank(int r, int c, const CellStyle& st) { ws_.blank(r, c, st); }

  // Writes the vertex table, a blank row, the triangle rows, the sums and the notes. With no table
  // nothing is written. An omitted one leaves a single line and does not set any_table, so the
  // columns keep their widths for plain text.
  void triangle_table(const std::optional<TriangleTable>& tb) {
    if (!tb) return;
    if (tb->omitted) {
      kv("", "頂点数が " + std::to_string(tb->n_vertices) + " のため、三角形ごとの内訳は省略（座標求積表を参照）", VALUE,
         VALUE);
      return;
    }
    // These styles are shared by all calls, also by calls running at the same time on worker
    // threads. Static locals are initialised exactly once even then, and being const they are only
    // read afterwards.
    static const CellStyle centred = table_style({}, {}, HAlign::Center);
    static const CellStyle number_no = table_style("0", {}, HAlign::Center);
    static const CellStyle length = table_style(FMT_LEN, {}, HAlign::Right);
    static const CellStyle half_sum = table_style(FMT_S, {}, HAlign::Right);
    static const CellStyle area_cell = table_style(FMT_AREA, {}, HAlign::Right);
    static const CellStyle deducted_area = table_style(FMT_AREA, CellStyle{.size = 9, .font_color = "C0392B"}, HAlign::Right);
    static const CellStyle note = table_style({}, {}, HAlign::Left);
    static const CellStyle sum_text[2] = {table_style({}, CellStyle{.bold = false, .size = 9}, HAlign::Right),
                                          table_style({}, CellStyle{.bold = true, .size = 9}, HAlign::Right)};
    any_table = true;
    const bool heron = tb->method == "heron";
    static const std::string vhead[] = {"頂点", "X (m)", "Y (m)"};
    for (std::size_t c = 0; c < std::size(vhead); ++c) ws_.text(row, static_cast<int>(c) + 1, vhead[c], TABLE_HEAD);
    ++row;
    for (const auto& [name, x, y] : tb->vertices) {
      tc(row, 1, name, centred);
      tc(row, 2, dec(x), length);
      tc(row, 3, dec(y), length);
      ++row;
    }
    ++row;
    for (std::size_t c = 0; c < tb->header.size(); ++c) ws_.text(row, static_cast<int>(c) + 1, tb->header[c], TABLE_HEAD);
    ++row;
    // The last two titles of the header are the area and the note, and the numbers start in column
    // 3. A row with four numbers therefore needs eight titles: numbers in 3 to 6, area in 7, note
    // in 8. A header that does not match the count of numbers would make cells overwrite each
    // other.
    const int area_col = static_cast<int>(tb->header.size()) - 1;
    const int note_col = static_cast<int>(tb->header.size());
    for (const TriangleRow& r : tb->rows) {
      tc(row, 1, static_cast<double>(r.no), number_no);
      tc(row, 2, r.verts, centred);
      for (std::size_t k = 0; k < r.nums.size(); ++k) {
        // Only the fourth number of a heron row takes the four-decimal format; the other numbers
        // are lengths with three decimals.
        tc(row, 3 + static_cast<int>(k), r.nums[k].to_double(), heron && k == 3 ? half_sum : length);
      }
      // The deduct mark changes only the colour here. The value is written with the sign it
      // already has.
      tc(row, area_col, r.area.to_double(), r.deduct ? deducted_area : area_cell);
      tc(row, note_col, r.note, note);
      ++row;
    }
    auto sum_row = [&](const std::string& label, double value, const std::string& fmt, bool bold) {
      const CellStyle& f = sum_text[bold ? 1 : 0];
      tc(row, 1, label, f);
      // The cells between label and value are filled before the merge so that the border runs
      // along the whole row. The area column stays out of the merge and keeps the value under the
      // areas it sums.
      for (int c = 2; c < area_col; ++c) tc_blank(row, c, f);
      ws_.merge(row, 1, row, area_col - 1);
      tc(row, area_col, value, table_style(fmt, CellStyle{.bold = bold, .size = 9}, HAlign::Right));
      ++row;
    };
    sum_row("合計（各行の和）", tb->total.to_double(), FMT_AREA, true);
    if (tb->has_adopted) {
      sum_row("採用面積（座標求積法）", tb->adopted.to_double(), FMT_AREA, false);
      sum_row("差（合計 − 採用面積）", tb->diff.to_double(), FMT_DIFF, false);
    }
    for (const std::string& n : tb->notes) {
      ws_.text(row, 1, "※ " + n, TABLE_NOTE);
      ++row;
    }
  }

  void wide_columns() {
    // Column 2 starts wide for sentences. Once a table exists it holds vertex names and
    // coordinates, so it shrinks and columns 3 to 8 get widths of their own. Calling this twice
    // does no harm.
    if (!any_table) return;
    ws_.column_width(2, 18);
    for (int c = 3; c <= 7; ++c) ws_.column_width(c, 12);
    ws_.column_width(8, 26);
  }

  // Whether a block of `rows` rows still fits before the sheet's limit,
  // keeping room for the totals; the first block that does not writes the
  // note and ends the detail.
  bool fits(int rows, int block_no) {
    // The cap is final: a later block is refused even if it would be small enough, so the note
    // saying that details are left out from block N onwards stays true.
    if (capped) return false;
    // The 16 rows are the reserve for what follows the blocks. With a limit of 1000 and the cursor
    // on row 980, a block of 4 rows just fits and one of 5 does not.
    if (row + rows + 16 <= ExcelExporter::_row_limit) return true;
    capped = true;
    ws_.text(row, 1, "※ 行数が上限に達するため、" + std::to_string(block_no) + "件目以降の図形の詳細は省略",
             CellStyle{.italic = true, .size = 9, .font_color = "C0392B"});
    row += 2;
    return false;
  }

  std::string_view mode() const { return mode_; }

 private:
  SheetModel& ws_;
  std::string mode_;
};

}  // namespace

// Picks the explaining lines by the first case that applies: no formula, several rings, a triangle
// method, then the shape of the outline and the formula name. A product such as width × height is
// shown only where it reproduces the area; otherwise the case gives the perimeter and the area or
// passes on to the next one. Lengths are multiplied by `sf` and areas by its square, so with sf =
// 2 an area of 1,000,000 mm² becomes 4 m².
std::vector<std::string> ExcelExporter::_simplify_for_excel(const DrawingEntity& ent, std::string_view mode,
                                                           double sf) {
  const FormulaRecord* f = ent.formula ? &*ent.formula : nullptr;
  // A summary that throws counts as no summary, so one odd figure gets a general wording and does
  // not stop the whole sheet.
  auto summary = [&]() -> std::optional<std::string> {
    try {
      return _shape_summary(nullptr, ent, mode, sf);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  if (!f) {
    auto s = summary();
    if (!s) return {"面積計算"};
    return {"形状: " + *s, "計算公式: ―（クリック計測）"};
  }
  // Two or more rings mean that the single outline below would not tell the whole story. If no
  // ring lines can be made, the figure goes on through the later cases.
  if (auto rings = entity_rings(ent); rings && rings->size() >= 2) {
    if (auto lines = ring_formula_lines(ent, mode, sf)) return *lines;
  }
  if (f->triangle_method == "sansa" || f->triangle_method == "heron") {
    auto s = summary();
    const std::string shape = s ? *s : std::to_string(f->triangle_vertices.size()) + "角形";
    return {"形状: " + shape, "計算方法: " + FormulaBuilder::TRI_METHOD_LABEL.at(f->triangle_method)};
  }
  PointList pts;
  pts.reserve(ent.points.size());
  for (const PointF& p : ent.points) pts.push_back({p.x * sf, p.y * sf});
  // The cleaned outline replaces the points only if it is still a polygon; with fewer than three
  // points left the original ones stay.
  if (PointList eff = simplify_collinear_points(pts); eff.size() >= 3) pts = std::move(eff);
  // A repeated closing point, less than 0.1 mm from the first at real size, is dropped. A square
  // stored as five points thus counts as four and reaches the quadrilateral case. The size check
  // keeps at least three points.
  if (pts.size() >= 4 && std::hypot(pts.back().x - pts.front().x, pts.back().y - pts.front().y) < 0.1) pts.pop_back();
  const double area_mm2 = ent.area * sf * sf;
  const double am2 = area_mm2 / 1'000'000.0;
  const std::string S = format_area(am2, 4, mode);
  // Works on the cleaned points and is run only by the cases that print a perimeter.
  auto perimeter = [&] { return format_fixed(ring_closed_length(pts) / 1000.0, 3); };
  const std::string& name = f->formula_name;

  if (contains(name, "矩形") || contains(name, "長方形") || contains(name, "正方形")) {
    std::optional<double> w, h;
    // Every parameter is looked at, so with several readable widths or heights the last one wins.
    for (const auto& [pname, value] : f->params) {
      if (contains(pname, "幅")) {
        if (auto v = param_number(value)) w = v;
      }
      if (contains(pname, "高さ")) {
        if (auto v = param_number(value)) h = v;
      }
    }
    if (w && h && *w > 0 && *h > 0) {
      const double ws = *w * sf, hs = *h * sf;
      // The parameters are believed only if their product meets the stored area. 5000 × 3000 mm
      // gives 15 m² with a tolerance of 0.0000015 m². Beyond that the name is ignored and the
      // outline decides.
      if (std::fabs(ws * hs / 1'000'000.0 - am2) <= std::max(1e-7 * am2, 1e-6)) {
        if (auto t = FormulaBuilder::rectangle_display(ws / 1000.0, hs / 1000.0, am2, mode)) {
          return {"形状: " + FormulaBuilder::rectangle_word(*t), "幅 = " + (*t)[0] + " m, 高さ = " + (*t)[1] + " m",
                  "→ " + (*t)[0] + " × " + (*t)[1] + " = " + (*t)[2] + " m²"};
        }
      }
    }
  }
  if (pts.size() == 3) {
    double base = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
      base = std::max(base, std::hypot(pts[(i + 1) % 3].x - pts[i].x, pts[(i + 1) % 3].y - pts[i].y));
    }
    // The height follows from the area and the longest side. For sides of 3, 4 and 5 m and 6 m²
    // the base is 5 m and the height 2 × 6 ÷ 5 = 2.4 m. If all points coincide the base is 0, and
    // the height is set to 0 to avoid the division.
    const double height = base > 0 ? 2 * area_mm2 / base : 0.0;
    if (auto t = FormulaBuilder::triangle_display(base / 1000.0, height / 1000.0, am2, mode)) {
      return {"形状: 三角形", "底辺 = " + (*t)[0] + " m, 高さ = " + (*t)[1] + " m",
              "→ " + (*t)[0] + " × " + (*t)[1] + " ÷ 2 = " + (*t)[2] + " m²"};
    }
    return {"形状: 三角形（底辺×高さ÷2の式が面積と一致しないため座標法で計算）", "周長 = " + perimeter() + " m",
            "= " + S + " m² (座標法)"};
  }
  // Outlines of three and four points return on every path, so the name-based cases further down
  // see only other point counts.
  if (pts.size() == 4) {
    if (auto dims = FormulaBuilder::rectangle_dims(pts, area_mm2)) {
      if (auto t = FormulaBuilder::rectangle_display(dims->w / 1000.0, dims->h / 1000.0, am2, mode)) {
        return {"形状: " + FormulaBuilder::rectangle_word(*t), "幅 = " + (*t)[0] + " m, 高さ = " + (*t)[1] + " m",
                "→ " + (*t)[0] + " × " + (*t)[1] + " = " + (*t)[2] + " m²"};
      }
    }
    return {"形状: 四角形（幅×高さの式が面積と一致しないため座標法で計算）", "周長 = " + perimeter() + " m",
            "= " + S + " m² (座標法)"};
  }
  if (contains(name, "円の面積")) {
    // The first radius that reads as a number is used. If none does, the figure falls through to
    // the cases below.
    for (const auto& [pname, value] : f->params) {
      if (!contains(pname, "半径")) continue;
      auto r = param_number(value);
      if (!r) continue;
      const double rm = *r * sf / 1000.0;
      // π × r² only where the radius as shown gives the area as shown.
      if (auto sd = FormulaBuilder::sector_display(rm, 0.0, am2, mode)) {
        return {"形状: 円", "半径 = " + sd->r + " m", "→ " + FormulaBuilder::sector_expr(*sd) + " = " + sd->area + " m²"};
      }
      return {"形状: 円", "半径 = " + format_fixed(rm, 3) + " m", "= " + S + " m²"};
    }
  }
  if (contains(name, "混合") || contains(name, "LINE×")) {
    std::vector<std::string> lines = {"形状: 混合図形 (LINE+ARC)"};
    int k = 0;
    for (const auto& [pname, value] : f->params) {
      if (!contains(pname, "半径 r") || !contains(pname, "ARC")) continue;
      // Only readable radii are numbered. Of three arcs whose second radius cannot be read, the
      // others appear as 1 and 2.
      if (auto r = param_number(value)) {
        lines.push_back("円弧" + std::to_string(++k) + ": 半径 = " + format_fixed(*r * sf / 1000.0, 3) + " m");
      }
    }
    lines.push_back("= " + S + " m²");
    return lines;
  }
  if (pts.size() >= 3) {
    return {"形状: " + std::to_string(pts.size()) + "角形", "周長 = " + perimeter() + " m", "= " + S + " m² (座標法)"};
  }
  // Reached with fewer than three usable points, where neither a corner count nor a perimeter
  // would mean anything.
  return {name, "= " + S + " m²"};
}

// Writes the added figures, the manual shapes, the totals and then the excluded figures, all
// through one writer. The row cap cuts only the details: every added area enters the sums before
// the room is checked, so the totals hold even when blocks are left out.
void ExcelExporter::_formula_sheet(SheetModel& ws, const EntityList& entities, const std::string& unit,
                                   const std::map<int, std::string>& measure_groups,
                                   const ManualShapeList& manual_shapes, const std::vector<ManualGroup>& manual_groups,
                                   CanvasModel* drawing_view, std::string_view rounding_mode,
                                   const CanvasNumbering* numbering) {
  (void)unit;
  const std::string mode = rounding_mode.empty() ? std::string("truncate") : std::string(rounding_mode);
  FormulaSheetWriter w(ws, mode);
  ws.column_width(1, 20);
  ws.column_width(2, 50);
  ws.text(1, 1, "計算根拠", TITLE);

  EntityList area_ents, listed, excluded;
  for (const EntityPtr& e : entities) {
    // Written as a negated comparison so that an area that is not a number is dropped as well as
    // zero and negative ones.
    if (!e || !(e->area > 0) || e->deleted) continue;
    area_ents.push_back(e);
    (e->subtract ? excluded : listed).push_back(e);
  }
  std::vector<std::shared_ptr<ManualShape>> shapes;
  for (const auto& s : manual_shapes) {
    if (s && s->closed && !s->subtract) shapes.push_back(s);
  }
  const std::function<FigureLabelMap()> canvas_labels = _canvas_labels(drawing_view, numbering);
  const FigureLabelMap labels = build_figure_labels(area_ents, canvas_labels);
  auto label_of = [&](const EntityPtr& e, const std::string& fallback) {
    // Labels are keyed by the address of the figure. Look-ups work because the lists below share
    // the very objects the labels were built from.
    auto it = labels.find(e.get());
    return it != labels.end() ? it->second : fallback;
  };
  auto sf_for = [&](const DrawingEntity& e) { return drawing_view ? drawing_view->get_scale_factor_for_entity(e) : 1.0; };
  auto ent_m2 = [&](const DrawingEntity& e) {
    const double f = sf_for(e);
    // The factor is one of length, so it counts twice: 2,000,000 mm² at a factor of 1.5 is 4.5 m².
    return e.area * f * f / 1'000'000.0;
  };
  auto man_m2 = [&](const ManualShape& s) {
    return drawing_view ? drawing_view->get_manual_shape_area_m2(s) : s.area / 1'000'000.0;
  };

  // Counts on through all three sections, so the number in the cap note is the position among all
  // blocks and not within one section.
  int block_no = 0;
  double figure_sum = 0.0, manual_sum = 0.0;
  if (!listed.empty()) {
    w.header("■ 加算図形");
    ++w.row;
    // A figure's block (its lines and triangle tables) depends on nothing
    // but the figure and its factor: blocks are filled on a few threads,
    // batch by batch, and joined onto the sheet in order.
    struct Basis {
      double f = 1.0;
      double a = 0.0;
      int rows = 0;            // block_rows(): what the block may take
      SheetModel part{""};     // the block from its row 1
      int part_rows = 0;       // rows the block took, with the blank row after it
      bool any_table = false;
    };
    // Sized once before the threads start. Each worker writes only to the element of its own
    // index, so no lock is needed.
    std::vector<Basis> basis(listed.size());
    // A block takes a dozen cells, and a triangle table of n vertices under
    // 12n + 60 more.
    std::size_t cells = 0;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      // Factors and areas are worked out here, ahead of the workers. The summing step can
      // therefore use the area of a figure whose block was never filled.
      basis[i].f = sf_for(*listed[i]);
      basis[i].a = ent_m2(*listed[i]);
      const std::size_t tv = listed[i]->formula ? listed[i]->formula->triangle_vertices.size() : 0;
      // A figure with 10 triangle vertices reserves 16 + 120 + 60 = 196 cells. Above the vertex
      // limit only the 16 for the plain lines are counted.
      cells += 16 + (tv <= static_cast<std::size_t>(FormulaBuilder::TRI_MAX_VERTICES) ? 12 * tv + 60 : 0);
    }
    ws.reserve_cells(std::min(cells, static_cast<std::size_t>(_row_limit) * 8));  // within the sheet's rows
    parallel_for_in_order(
        listed.size(), [&](std::size_t i) { return static_cast<double>(listed[i]->points.size()) + 8; },
        BLOCK_BATCH_ROWS,
        [&](std::size_t i) {
          if (w.capped) return;  // set between batches: the rest is left out
          const EntityPtr& e = listed[i];
          Basis& b = basis[i];
          // A deducting group's figures are taken off, as in every total.
          const bool deducts = drawing_view && measure_group_deducts(*drawing_view, e->measure_group);
          const std::vector<std::string> lines = _simplify_for_excel(*e, mode, b.f);
          std::optional<TriangleTable> tb;
          if (e->formula) tb = FormulaBuilder::triangle_breakdown(*e->formula, mode, b.f, b.a, e.get());
          b.rows = block_rows(lines.size(), tb);
          // The block gets a writer and a sheet part of its own, starting at row 1. A worker must
          // not write to `ws` or move `w.row`, because its final position is known only once the
          // blocks before it are joined.
          FormulaSheetWriter pw(b.part, mode);
          pw.row = 1;
          pw.kv(label_of(e, "") + " (" + _resolve_group_name(*e, measure_groups) + ")" + (deducts ? DEDUCT_MARK : ""), "");
          for (const std::string& l : lines) pw.kv("", l, VALUE, VALUE);
          pw.triangle_table(tb);
          pw.kv("面積", _hybrid_area_str(b.a, mode), KEY, RESULT);
          ++pw.row;
          // The cursor stands one past the blank row. With three lines and no table the area is on
          // row 5, the blank row is 6 and the cursor 7, so the block took 6 rows.
          b.part_rows = pw.row - 1;
          b.any_table = pw.any_table;
        },
        [&](std::size_t i) {
          Basis& b = basis[i];
          const bool deducts = drawing_view && measure_group_deducts(*drawing_view, listed[i]->measure_group);
          // Added before the room check, so a figure without a block still counts. The area is
          // first cut to the detail decimals, which makes the total agree with the rows a reader
          // can add up.
          figure_sum += (deducts ? -1.0 : 1.0) * _truncate_area(b.a, AREA_DETAIL_DP, mode);
          ++block_no;
          if (!w.fits(b.rows, block_no)) return true;
          // Shifted by one less than the cursor, so that row 1 of the part lands on the current
          // row. The part is moved from and must not be read again.
          ws.append(std::move(b.part), w.row - 1);
          w.row += b.part_rows;
          w.any_table = w.any_table || b.any_table;
          return true;
        });
    // Needed here as well as at the end, because the function returns early when no figure is
    // excluded.
    w.wide_columns();
  }
  if (!shapes.empty()) {
    // After the cap a heading would stand alone, so it is left out, while the loop still runs for
    // the sum.
    if (!w.capped) {
      w.header("■ 加算図形（手動計測）");
      ++w.row;
    }
    int no = 0;
    for (const auto& s : shapes) {
      ++no;
      const double a = man_m2(*s);
      const bool deducts = drawing_view && manual_group_deducts(*drawing_view, s->group_id);
      manual_sum += (deducts ? -1.0 : 1.0) * _truncate_area(a, AREA_DETAIL_DP, mode);
      ++block_no;
      std::vector<std::string> lines;
      if (s->formula) {
        try {
          lines = _simplify_formula(*s, &*s->formula, mode, drawing_view);
        } catch (const std::exception&) {
          // A formula that cannot be put into lines costs only the explanation; the shape keeps
          // its title and its area.
          lines.clear();
        }
      }
      // Goes on to the next shape and does not leave the loop, since the remaining areas still
      // have to be added.
      if (!w.fits(block_rows(lines.size(), std::nullopt), block_no)) continue;
      const std::string group = ExcelExporter::_manual_group_name(*s, manual_groups);
      w.kv("[" + (s->label.empty() ? "M" + std::to_string(no) : s->label) + "] (" + group + ")" + (deducts ? DEDUCT_MARK : ""), "");
      for (const std::string& l : lines) w.kv("", l, VALUE, VALUE);
      w.kv("面積", _hybrid_area_str(a, mode), KEY, RESULT);
      ++w.row;
    }
  }

  ++w.row;
  // Sums of the precise values as the rows above show them, deducting groups taken off.
  auto shown = [](double sum) { return format_fixed(round_to_decimals(sum, AREA_DETAIL_DP), AREA_DETAIL_DP); };
  // The addends are already cut to these decimals, so this rounding only removes the binary
  // residue of adding them.
  const double total = round_to_decimals(figure_sum + manual_sum, AREA_DETAIL_DP);
  // Subtotals appear only when both kinds exist; with one kind they would repeat the total.
  if (!listed.empty() && !shapes.empty()) {
    w.kv("計測モード 小計", shown(figure_sum) + " m²", KEY, RESULT);
    w.kv("手動計測 小計", shown(manual_sum) + " m²", KEY, RESULT);
  }
  w.merged_line("合計面積 = " + shown(total) + " m²", TOTAL + _BD);
  // Divides the rounded total, the same figure that is printed: 100 m² gives about 30.25 tsubo.
  w.kv("坪換算", shown(total) + " m² ÷ 3.305785 = " + format_area(total / TSUBO_M2, AREA_DETAIL_DP, mode) + " 坪", KEY,
       RESULT);

  if (excluded.empty()) return;
  EntityList order = excluded;
  // Sorting by figure number is a convenience. If the numbers cannot be had, the figures stay in
  // the order they came in.
  if (drawing_view) {
    try {
      order = sort_by_figure_number(excluded, numbering ? numbering->excluded : drawing_view->excluded_number_map());
    } catch (const std::exception&) {
      order = excluded;
    }
  }
  ++w.row;
  if (!w.capped) w.merged_line("■ 除外(−)図形（合計に含まず）", EXCLUDED_HEAD);
  for (const EntityPtr& e : order) {
    double f = 1.0;
    // Without scale zones the factor stays 1, and a failed look-up also falls back to 1, so the
    // figure is still listed.
    if (drawing_view && !drawing_view->_scale_zones.empty()) {
      try {
        f = drawing_view->get_scale_factor_for_entity(*e);
      } catch (const std::exception&) {
        f = 1.0;
      }
    }
    const double a = e->area * f * f / 1'000'000.0;
    ++block_no;
    const auto lines = _simplify_for_excel(*e, mode, f);
    std::optional<TriangleTable> tb;
    if (e->formula) tb = FormulaBuilder::triangle_breakdown(*e->formula, mode, f, a, e.get());
    // Nothing is summed in this loop, so a refused block has no effect on the totals above.
    if (!w.fits(block_rows(lines.size(), tb), block_no)) continue;
    w.kv(label_of(e, "✕"),
         e->layer + "  " + format_area(a, AREA_DETAIL_DP, mode) + " m²（除外・合計に含まず・" +
             (e->_auto_subtracted ? "自動=内部の穴" : "手動") + "）",
         EXCLUDED, EXCLUDED);
    for (const std::string& l : lines) w.kv("", l, VALUE, VALUE);
    w.triangle_table(tb);
    w.kv("面積", _hybrid_area_str(a, mode) + "（除外・合計に含まず）", KEY, EXCLUDED);
    ++w.row;
  }
  w.wide_columns();
}

}  // namespace korvane
