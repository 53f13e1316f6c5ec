// A flowing document for PDF reports: an ordered list of paragraphs,
// tables, images, vertical spaces, horizontal rules and page breaks that is
// laid out top to bottom over as many pages as it needs. Reports build the
// list as plain data (tests read it directly); one renderer lays it out
// with QTextLayout, line by line and row by row, and paints it on a paged
// device, so texts print exactly as given, never read as markup.
//
// Lengths of tables, images and spaces are millimetres, font sizes,
// leading, paragraph spacing, grid lines and cell padding points. The
// renderer needs a QGuiApplication; it may run on any one thread at a time
// for its own device.
#pragma once

#include <QByteArray>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace korvane::pdf {

enum class Align { Left, Center, Right };

// A stretch of text with its own marks.
struct Run {
  std::string text;
  bool bold = false;
  bool italic = false;
};

struct ParaStyle {
  std::string name;  // "title", "h2", "h3", "body", "note", …
  std::string font;
  double size = 8.0;
  double leading = 0.0;  // baseline distance; 0 leaves the writer's default
  double space_before = 0.0;
  double space_after = 0.0;
  Align align = Align::Left;
  std::string color = "#000000";
  std::string background;  // empty: none
};

struct Paragraph {
  ParaStyle style;
  std::vector<Run> runs;

  // The runs' texts joined.
  std::string text() const;
};

// One table cell. A cell with `span` > 1 covers that many columns; the
// covered columns have no entry of their own in the row.
struct Cell {
  std::string text;
  std::optional<Paragraph> para;  // set: drawn instead of `text`
  bool bold = false;
  double size = 0.0;              // 0: the table's size
  std::string color;              // empty: black
  std::string background;         // empty: the row's background
  std::optional<Align> align;     // empty: the table's alignment
  int span = 1;
};

struct Table {
  std::string font;
  std::vector<double> widths_mm;
  std::vector<std::vector<Cell>> rows;
  int header_rows = 0;  // repeated at the top of every page
  double size = 8.0;
  Align align = Align::Center;
  bool top = false;  // cells aligned to the top instead of the middle
  double grid_pt = 0.3;
  std::string grid_color = "#808080";
  double pad_top_pt = 2.0;
  double pad_bottom_pt = 2.0;
  double pad_side_pt = 2.0;
  // Row backgrounds of rows [first, last) alternate with these, the first
  // colour first; a cell's own background wins.
  std::vector<std::string> row_colors;
  int stripe_first = 0;
  int stripe_last = -1;  // -1: to the end

  double width_mm() const;
  // The text of every cell of row r (a spanning cell once).
  std::vector<std::string> row_texts(size_t r) const;
};

// An image from a file or from encoded bytes, shown at the given size.
struct Image {
  std::string path;
  QByteArray bytes;
  double width_mm = 0.0;
  double height_mm = 0.0;
};

struct Space {
  double mm = 0.0;
};

// A horizontal line over the whole frame width.
struct Rule {
  double thickness_pt = 0.5;
  std::string color = "#000000";
};

struct PageBreak {};

using Flowable = std::variant<Paragraph, Table, Image, Space, Rule, PageBreak>;
using Story = std::vector<Flowable>;

// Every paragraph text and every cell text of the story, in order.
std::vector<std::string> story_texts(const Story& story);

// Told before each page is painted: the pages painted so far and the
// number of pages; false stops the painting (StoryCancelled).
using StoryProgress = std::function<bool(int done, int total)>;

struct StoryCancelled : std::runtime_error {
  StoryCancelled() : std::runtime_error("cancelled") {}
};

// Lays `story` out over pages of the page rectangle of `device` and paints
// it with `painter` (active on `device`), starting on the current page and
// starting new pages as needed; with `new_page_first` it begins by starting
// a new page. Returns the number of pages painted.
int paint_story(QPainter& painter, QPagedPaintDevice& device, const Story& story, bool new_page_first = false,
                const StoryProgress& progress = {});

// A whole PDF document of `story` on A4 portrait pages with 15 mm margins,
// as bytes; `pages` receives the page count. Throws std::runtime_error when
// the writer fails, StoryCancelled when `progress` stops it.
QByteArray render_a4_pdf(const Story& story, const std::string& title, int* pages = nullptr,
                         const StoryProgress& progress = {});

}  // namespace korvane::pdf
