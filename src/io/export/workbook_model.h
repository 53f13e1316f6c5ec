// A workbook held in memory before it is written: per sheet the cell values
// with their whole composed styles, merged ranges, column widths, row
// heights and the page setup. Report writers style a cell in several steps
// (borders first, then a fill, a font, a number format); the XLSX writer
// takes a cell's whole format at once, so the sheets are collected here and
// written in one pass at the end (workbook_writer.h).
#pragma once

#include <array>
#include <compare>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace korvane {

// Rows and columns of one sheet as the XLSX format allows them.
inline constexpr int XLSX_MAX_ROWS = 1'048'576;
inline constexpr int XLSX_MAX_COLS = 16'384;

enum class HAlign { None, Left, Center, Right };
enum class VAlign { None, Top, Center, Bottom };

// Everything that decides how one cell looks. Colours are six-digit RGB hex
// texts ("1F4E79"); empty means the default.
struct CellStyle {
  bool bold = false;
  bool italic = false;
  double size = 0.0;  // points; 0 is the workbook's default size
  std::string font_color;
  std::string fill;  // solid fill colour
  bool border = false;  // thin line on all four sides
  HAlign h_align = HAlign::None;
  VAlign v_align = VAlign::None;
  bool wrap = false;
  std::string num_format;  // empty: General
  bool bottom_border = false;  // thin line along the bottom edge only
  std::string border_color;    // colour of the cell's lines; empty: automatic
  bool bottom_medium = false;  // that bottom line medium instead of thin
  std::string font_name;       // empty: the workbook's default font

  auto operator<=>(const CellStyle&) const = default;
  bool operator==(const CellStyle&) const = default;
};

using CellValue = std::variant<std::monostate, double, std::string>;

struct SheetCell {
  CellValue value;
  int style = 0;  // index into SheetModel::styles(); 0 is the plain cell
};

struct PageSetup {
  int paper = 9;  // A4
  bool landscape = false;
  double margin_left = 0.6;
  double margin_right = 0.6;
  double margin_top = 0.7;
  double margin_bottom = 0.7;
  double margin_header = 0.3;
  double margin_footer = 0.3;
  bool center_horizontally = true;
  int fit_width = 1;
  int fit_height = 0;  // as many pages tall as the content needs
};

// Raised when a cell lies outside the sheet the format allows.
class SheetRangeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Cell positions are 1-based: row 1 is the first row, column 1 is "A".
// A sheet holds tens of thousands of cells, so cells are kept in one array
// in the order they were written (mostly row by row) and each distinct
// style once; writing a cell again replaces it, value and style.
class SheetModel {
 public:
  using Entry = std::pair<std::pair<int, int>, SheetCell>;  // ((row, column), cell)

  explicit SheetModel(std::string name) : name_(std::move(name)) { styles_.emplace_back(); }

  const std::string& name() const { return name_; }

  // A text is always stored as text, whatever it begins with.
  void text(int row, int col, std::string value, const CellStyle& style = {});
  void number(int row, int col, double value, const CellStyle& style = {});
  // A cell without value that still shows its style (a bordered blank).
  void blank(int row, int col, const CellStyle& style);

  void merge(int first_row, int first_col, int last_row, int last_col);
  // The cells, merged ranges and row heights of `part` moved here `rows`
  // rows lower (its row 1 lands on row rows + 1), as if written here: parts
  // of a sheet can be filled on several threads and joined in order.
  void append(SheetModel&& part, int rows);
  // Room for `more` cells beyond those written: a sheet joined from many
  // parts grows its cell array once instead of doubling it again and again.
  void reserve_cells(std::size_t more) { cells_.reserve(cells_.size() + more); }
  void column_width(int col, double width) { widths_[col] = width; }
  void row_height(int row, double height) { heights_[row] = height; }

  PageSetup& page() { return page_; }
  const PageSetup& page() const { return page_; }

  struct Merge {
    int first_row, first_col, last_row, last_col;
  };
  // The cells in row and column order, each position once (the last write).
  // Sorting happens on the first call after a write out of order, so the
  // first call must not race with another.
  const std::vector<Entry>& cells() const;
  // The cell at (row, col); nullptr when none was written.
  const SheetCell* cell(int row, int col) const;
  // The distinct styles of the cells; styles()[0] is the plain cell.
  const std::vector<CellStyle>& styles() const { return styles_; }
  const CellStyle& style_of(const SheetCell& cell) const { return styles_[static_cast<std::size_t>(cell.style)]; }
  const std::vector<Merge>& merges() const { return merges_; }
  const std::map<int, double>& widths() const { return widths_; }
  const std::map<int, double>& heights() const { return heights_; }

 private:
  void put(int row, int col, CellValue value, const CellStyle& style);
  int style_index(const CellStyle& style);

  std::string name_;
  mutable std::vector<Entry> cells_;
  mutable bool ordered_ = true;  // cells_ sorted and without repeats
  std::vector<CellStyle> styles_;
  std::map<CellStyle, int> style_ids_;
  std::array<int, 6> recent_styles_{};  // the styles used last, newest first
  std::vector<Merge> merges_;
  std::map<int, double> widths_;
  std::map<int, double> heights_;
  PageSetup page_;
};

struct WorkbookModel {
  std::vector<SheetModel> sheets;
  SheetModel& add_sheet(std::string name) { return sheets.emplace_back(std::move(name)); }
};

// "A1" style reference of a 1-based cell position.
std::string cell_ref(int row, int col);

}  // namespace korvane
