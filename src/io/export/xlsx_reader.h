// Reads an XLSX workbook back: sheet order and names, cell values (numbers,
// shared and inline strings, booleans), whether a cell holds a formula, the
// styles that tell number formats, fonts, fills, borders and alignment,
// merged ranges, column widths, row heights, page setup and print areas.
// The one XLSX reader of the program: consistency checks and workbook tests
// read through it.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

class XlsxReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct XlsxStyle {
  std::string num_format = "General";
  bool bold = false;
  bool italic = false;
  double size = 0.0;
  std::string font_color;  // six-digit RGB, empty for none
  std::string fill_pattern;  // "solid", "none", …
  std::string fill_color;    // six-digit RGB of a solid fill
  // Border styles of the four sides ("thin", …; empty for none).
  std::string border_left, border_right, border_top, border_bottom;
  // Colours of those sides' lines: six-digit RGB, empty for automatic.
  std::string border_left_color, border_right_color, border_top_color, border_bottom_color;
  std::string font_name;
  std::string h_align, v_align;
  bool wrap = false;

  bool all_borders(std::string_view style = "thin") const {
    return border_left == style && border_right == style && border_top == style && border_bottom == style;
  }
  // Whether all four sides are drawn in `color`.
  bool all_border_colors(std::string_view color) const {
    return border_left_color == color && border_right_color == color && border_top_color == color &&
           border_bottom_color == color;
  }
};

struct XlsxCell {
  enum class Kind { Empty, Number, Text, Bool, Error };
  Kind kind = Kind::Empty;
  double number = 0.0;
  std::string text;
  bool has_formula = false;
  int style = 0;  // index into XlsxWorkbook::styles
};

struct XlsxPageSetup {
  int paper_size = 1;
  std::string orientation = "default";
  int fit_to_width = 1;
  int fit_to_height = 1;
  bool fit_to_page = false;
  double margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  double margin_header = 0, margin_footer = 0;
  bool horizontal_centered = false;
  std::string header_text, footer_text;
};

struct XlsxSheet {
  std::string name;
  std::map<std::pair<int, int>, XlsxCell> cells;  // (row, column), 1-based
  std::vector<std::string> merges;                // "A1:G1"
  std::map<int, double> column_widths;
  std::map<int, double> row_heights;
  XlsxPageSetup page;
  std::string print_area;  // as stored, e.g. "'Sheet'!$A$1:$G$20"; empty for none
  bool any_formula = false;
  int max_row = 0;

  const XlsxCell* cell(int row, int col) const;
  const XlsxCell* cell(std::string_view ref) const;  // "B7"
  // The text of a text cell, else "".
  std::string text(int row, int col) const;
  // The value of a number cell, else nothing.
  std::optional<double> number(int row, int col) const;
  // The first row whose column `col` holds exactly `text`; 0 when none.
  int find_row(int col, std::string_view text) const;
};

struct XlsxWorkbook {
  std::vector<XlsxSheet> sheets;
  std::vector<XlsxStyle> styles;

  std::vector<std::string> sheet_names() const;
  const XlsxSheet* sheet(std::string_view name) const;
  const XlsxStyle& style(const XlsxCell& cell) const;
};

// (row, column) of an "A1" reference; throws XlsxReadError on a bad one.
std::pair<int, int> parse_cell_ref(std::string_view ref);

// Reads the workbook at `path`; throws XlsxReadError with a Japanese
// sentence when the file is missing, no zip archive or no workbook.
XlsxWorkbook read_xlsx(const std::filesystem::path& path);

}  // namespace korvane
