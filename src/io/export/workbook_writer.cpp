/*
 * Turns sheet models into an XLSX package, a ZIP of XML parts. PackageWriter::add() numbers a
 * sheet's styles on the calling thread, cuts its rows into blocks and posts them to the pool,
 * whose threads build and compress the XML. finish() waits for them, writes the parts that need
 * the whole workbook, and joins head, blocks and tail of the sheets in order. The first failure is
 * kept and thrown again by a later add() or by finish(). write_workbook() and WorkbookStream both
 * run on PackageWriter; finish() is called once, after the last add(), because it moves the blocks
 * out.
 */
#include "io/export/workbook_writer.h"

#include "core/format/html_escape.h"
#include "io/export/xlsx_package.h"
#include "io/platform/atomic_file.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

namespace korvane {

WorkbookInUseError::WorkbookInUseError() : WorkbookWriteError(WORKBOOK_IN_USE_MESSAGE) {}

namespace {

// Sheet XML is built and compressed in blocks of about this many cells.
constexpr std::size_t CELLS_PER_BLOCK = 16'384;
// zlib's default level: on several threads it costs little and keeps the
// file as small as the spreadsheet program's own.
constexpr int DEFLATE_LEVEL = Z_DEFAULT_COMPRESSION;
// The longest text a cell of the format holds, in characters.
constexpr std::size_t MAX_CELL_CHARS = 32'767;
constexpr std::size_t MAX_SHEET_NAME_CHARS = 31;
// A column of exactly this width is written without customWidth.
constexpr double DEFAULT_COLUMN_WIDTH = 8.43;
// A row of exactly this height needs no ht attribute. The value has to agree with defaultRowHeight
// in sheet_head().
constexpr double DEFAULT_ROW_HEIGHT = 15.0;

constexpr const char* XML_HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* NS_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Counts the bytes that do not continue a character (continuation bytes are 10xxxxxx): "面積" is six
// bytes and gives 2.
std::size_t utf8_chars(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// to_chars writes the shortest text that reads back as the same double and uses a point whatever
// the locale; a decimal comma would break the XML value. The longest such text is 24 characters,
// so the buffer suffices. Callers keep infinite and undefined values out of cell values.
void append_number(std::string& out, double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void append_int(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// "_x" followed by four hex digits and "_": a text the format would read
// as an escaped character, so its "_" is escaped itself.
bool looks_escaped(std::string_view s, std::size_t i) {
  // The sequence takes seven characters, i to i + 6, so the length test comes first and keeps the
  // indexes below inside the text.
  if (i + 7 > s.size() || s[i + 1] != 'x' || s[i + 6] != '_') return false;
  for (std::size_t k = i + 2; k < i + 6; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;
  return true;
}

// Element text: XML specials as entities, control characters other than
// tab and line feed as the format's _xHHHH_.
void append_text(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789ABCDEF";
  // Start of the run not copied yet. Ordinary characters are appended in whole runs, so a text
  // without specials is copied in one step by the last append.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    const char* rep = nullptr;
    if (c == '&') rep = "&amp;";
    else if (c == '<') rep = "&lt;";
    else if (c == '>') rep = "&gt;";
    else if ((c < 0x20 && c != '\t' && c != '\n') || (c == '_' && looks_escaped(s, i))) rep = "";
    else continue;
    out.append(s.data() + plain, i - plain);
    plain = i + 1;
    // An empty rep stands for the _xHHHH_ form: a carriage return becomes _x000D_, and the "_" of
    // a literal "_x0041_" becomes _x005F_, so the text reads back as it was typed.
    if (*rep) {
      out += rep;
    } else {
      out += "_x00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
      out += '_';
    }
  }
  out.append(s.data() + plain, s.size() - plain);
}

void append_attr(std::string& out, std::string_view s) { out += escape_html(s); }

// The XML declaration and the opening tag of a part's root element in the
// sheet namespaces.
std::string root_open(const char* element) {
  std::string out = XML_HEAD;
  out += "<";
  out += element;
  out += " xmlns=\"";
  out += NS_MAIN;
  out += "\" xmlns:r=\"";
  out += NS_REL;
  out += "\">";
  return out;
}

// Spelled out so that the answer does not depend on the locale and a negative char, as in UTF-8
// text, is no problem.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Column letters of columns 1 … 16,384.
const std::vector<std::string>& column_letters() {
  // Built on first use. Worker threads may get here together; the language guarantees that a local
  // static is initialised once while the others wait.
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t(XLSX_MAX_COLS + 1);
    for (int c = 1; c <= XLSX_MAX_COLS; ++c) {
      std::string ref = cell_ref(1, c);
      // The reference is made for row 1, so its last character is the digit "1" and the rest are
      // the letters. Entry 0 stays empty, which lets columns index the table directly.
      t[c] = ref.substr(0, ref.size() - 1);
    }
    return t;
  }();
  return table;
}

// A range of one cell is written as "B2", not "B2:B2".
std::string range_ref(int r1, int c1, int r2, int c2) {
  std::string ref = cell_ref(r1, c1);
  if (r1 != r2 || c1 != c2) ref += ":" + cell_ref(r2, c2);
  return ref;
}

// Column width in the user's character units converted as the format's
// reference writer does for Calibri 11 (seven pixels a digit, five of
// padding), so reading a file back gives the width that was asked for.
double stored_width(double width) {
  // The casts cut off fractions at the same points as that conversion, so they must stay. Width 10
  // gives 70 pixels, 75 with padding, then 75 / 7 * 256 cut to 2742, and 2742 / 256 = 10.7109375.
  // Below width 1 the padding is scaled along with the digits instead of being added whole.
  constexpr double digit = 7.0, padding = 5.0;
  if (width <= 0) return width;
  if (width < 1)
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(width * (digit + padding) + 0.5) / digit * 256.0) / 256.0;
  return static_cast<std::uint16_t>((static_cast<std::uint16_t>(width * digit + 0.5) + padding) / digit * 256.0) / 256.0;
}

// "FF" and six upper-case hex digits of an RGB text; empty when none.
std::string argb(const std::string& rgb) {
  // The whole text has to parse as hex: "1F4E79" gives "FF1F4E79", while "#1F4E79" stops at the
  // first character and gives an empty text, which callers treat as no colour.
  unsigned value = 0;
  auto r = std::from_chars(rgb.data(), rgb.data() + rgb.size(), value, 16);
  if (rgb.empty() || r.ec != std::errc() || r.ptr != rgb.data() + rgb.size() || value > 0xFFFFFF) return {};
  char buf[9];
  std::snprintf(buf, sizeof buf, "FF%06X", value);
  return buf;
}

// The styles of all sheets of a workbook: index 0 is the plain cell. The
// sheets register their styles one after the other as they are added, in
// the order of the cells, so the same sheets always give the same numbers.
class StyleRegistry {
 public:
  // Puts the plain style at index 0 of list_ but not into index_. That works because add() maps a
  // sheet's style 0 straight to 0 and does not ask index_of() for it.
  StyleRegistry() { list_.emplace_back(); }

  // The new number is the size of list_ before the push, so it is also the position in list_ and
  // later the position of the xf element in styles_xml(). Not locked: it is called from add() on
  // the caller's thread, not from the workers.
  int index_of(const CellStyle& s) {
    auto [it, added] = index_.try_emplace(s, static_cast<int>(list_.size()));
    if (added) list_.push_back(s);
    return it->second;
  }

  std::string styles_xml() const;

 private:
  std::map<CellStyle, int> index_;
  std::vector<CellStyle> list_;
};

// Cells refer to one combined format (xf), which in turn refers to a font, fill, border and number
// format by index. The four lambdas each return the index for a style and append the XML the first
// time a combination appears, so the order of elements matches the numbers. list_ begins with the
// plain style, which therefore takes font 0 and border 0.
std::string StyleRegistry::styles_xml() const {
  using FontKey = std::tuple<bool, bool, double, std::string, std::string>;
  using BorderKey = std::tuple<std::string_view, std::string_view, std::string>;  // sides, bottom, colour
  std::map<std::string, int> num_formats;
  std::map<FontKey, int> fonts;
  std::map<std::string, int> fills;
  std::map<BorderKey, int> borders;
  std::string fonts_xml, fills_xml, borders_xml, formats_xml, xfs;
  auto font_id = [&](const CellStyle& s) {
    // The key holds the converted colour, so "1f4e79" and "1F4E79" share one font, and an
    // unreadable colour counts as none.
    FontKey key{s.bold, s.italic, s.size, argb(s.font_color), s.font_name};
    auto [it, added] = fonts.try_emplace(key, static_cast<int>(fonts.size()));
    if (!added) return it->second;
    const std::string name = s.font_name.empty() ? "Calibri" : s.font_name;
    fonts_xml += "<font>";
    if (s.bold) fonts_xml += "<b/>";
    if (s.italic) fonts_xml += "<i/>";
    fonts_xml += "<sz val=\"";
    // Size 0 in a style means the default, written out here as 11 points.
    append_number(fonts_xml, s.size > 0 ? s.size : 11.0);
    fonts_xml += "\"/>";
    if (const std::string& c = std::get<3>(key); !c.empty()) fonts_xml += "<color rgb=\"" + c + "\"/>";
    fonts_xml += "<name val=\"";
    append_attr(fonts_xml, name);
    // No theme part goes with the file, so fonts name themselves.
    fonts_xml += "\"/><family val=\"2\"/></font>";
    return it->second;
  };
  // The format reserves fills 0 and 1 for "none" and "gray125", so the first real colour gets
  // index 2. The \x01 in these keys keeps them apart from any text argb() returns.
  fills["\x01none"] = 0;
  fills["\x01gray125"] = 1;
  fills_xml = "<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
  auto fill_id = [&](const CellStyle& s) {
    const std::string color = argb(s.fill);
    if (color.empty()) return 0;
    auto [it, added] = fills.try_emplace(color, static_cast<int>(fills.size()));
    if (added)
      fills_xml += "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + color +
                   "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
    return it->second;
  };
  auto border_id = [&](const CellStyle& s) {
    const char* sides = s.border ? "thin" : "";
    // bottom_border overrides the bottom line of a full border. bottom_medium has an effect just
    // together with bottom_border: border and bottom_medium alone still give a thin line.
    const char* bottom = s.bottom_border ? (s.bottom_medium ? "medium" : "thin") : sides;
    // The colour enters the key only if there is a line to draw, so styles that differ in nothing
    // but an unused border colour share a border.
    BorderKey key{sides, bottom, *sides || *bottom ? argb(s.border_color) : std::string()};
    auto [it, added] = borders.try_emplace(key, static_cast<int>(borders.size()));
    if (!added) return it->second;
    auto side = [&](const char* tag, const char* style) {
      borders_xml += "<";
      borders_xml += tag;
      if (!*style) {
        borders_xml += "/>";
        return;
      }
      borders_xml += " style=\"";
      borders_xml += style;
      borders_xml += "\">";
      const std::string& c = std::get<2>(key);
      borders_xml += c.empty() ? "<color auto=\"1\"/>" : "<color rgb=\"" + c + "\"/>";
      borders_xml += "</";
      borders_xml += tag;
      borders_xml += ">";
    };
    borders_xml += "<border>";
    side("left", sides);
    side("right", sides);
    side("top", sides);
    side("bottom", bottom);
    borders_xml += "<diagonal/></border>";
    return it->second;
  };
  auto format_id = [&](const CellStyle& s) {
    if (s.num_format.empty() || s.num_format == "General") return 0;
    // Numbers below 164 belong to the format's built-in number formats; the first custom one gets
    // 164, the next 165.
    auto [it, added] = num_formats.try_emplace(s.num_format, 164 + static_cast<int>(num_formats.size()));
    if (added) {
      formats_xml += "<numFmt numFmtId=\"" + std::to_string(it->second) + "\" formatCode=\"";
      append_attr(formats_xml, s.num_format);
      formats_xml += "\"/>";
    }
    return it->second;
  };
  // The xf elements are written in list order because a cell's s attribute is the position in this
  // list.
  for (const CellStyle& s : list_) {
    const int fmt = format_id(s), font = font_id(s), fill = fill_id(s), border = border_id(s);
    xfs += "<xf numFmtId=\"" + std::to_string(fmt) + "\" fontId=\"" + std::to_string(font) + "\" fillId=\"" +
           std::to_string(fill) + "\" borderId=\"" + std::to_string(border) + "\" xfId=\"0\"";
    // Index 0 is the default in all four tables, so the apply flags are set for the others alone.
    if (fmt) xfs += " applyNumberFormat=\"1\"";
    if (font) xfs += " applyFont=\"1\"";
    if (fill) xfs += " applyFill=\"1\"";
    if (border) xfs += " applyBorder=\"1\"";
    const char* h = s.h_align == HAlign::Left     ? "left"
                    : s.h_align == HAlign::Center ? "center"
                    : s.h_align == HAlign::Right  ? "right"
                                                  : nullptr;
    const char* v = s.v_align == VAlign::Top      ? "top"
                    : s.v_align == VAlign::Center ? "center"
                    : s.v_align == VAlign::Bottom ? "bottom"
                                                  : nullptr;
    // The alignment element sits inside xf, so the tag is closed in two ways: with a child here,
    // or as an empty element below.
    if (h || v || s.wrap) {
      xfs += " applyAlignment=\"1\"><alignment";
      if (h) xfs += std::string(" horizontal=\"") + h + "\"";
      if (v) xfs += std::string(" vertical=\"") + v + "\"";
      if (s.wrap) xfs += " wrapText=\"1\"";
      xfs += "/></xf>";
    } else {
      xfs += "/>";
    }
  }
  std::string out = XML_HEAD;
  out += "<styleSheet xmlns=\"";
  out += NS_MAIN;
  out += "\">";
  if (!num_formats.empty())
    out += "<numFmts count=\"" + std::to_string(num_formats.size()) + "\">" + formats_xml + "</numFmts>";
  out += "<fonts count=\"" + std::to_string(fonts.size()) + "\">" + fonts_xml + "</fonts>";
  out += "<fills count=\"" + std::to_string(fills.size()) + "\">" + fills_xml + "</fills>";
  out += "<borders count=\"" + std::to_string(borders.size()) + "\">" + borders_xml + "</borders>";
  out += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
  out += "<cellXfs count=\"" + std::to_string(list_.size()) + "\">" + xfs + "</cellXfs>";
  out += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
  out += "<dxfs count=\"0\"/><tableStyles count=\"0\" defaultTableStyle=\"TableStyleMedium9\" "
         "defaultPivotStyle=\"PivotStyleLight16\"/></styleSheet>";
  return out;
}

// A sheet name the format accepts: 1 … 31 characters, none of []:*?/\ and
// no apostrophe at either end.
bool valid_sheet_name(const std::string& name) {
  // The test for an empty name comes first because front() and back() below need at least one
  // character.
  if (name.empty() || utf8_chars(name) > MAX_SHEET_NAME_CHARS) return false;
  if (name.find_first_of("[]:*?/\\") != std::string::npos) return false;
  return name.front() != '\'' && name.back() != '\'';
}

// Sheet names must differ in more than case, so "Report" and "REPORT" fold to the same text. The
// cast to unsigned char is required: tolower is undefined for negative values, which UTF-8 bytes
// can be.
std::string folded_name(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The rows, columns and cells a block of a sheet wrote.
struct Extent {
  int first_row = 0, last_row = 0, first_col = 0, last_col = 0;
  void add(int r, int c) {
    // Rows count from 1, so first_row 0 marks an extent that has seen no cell.
    if (!first_row) {
      first_row = last_row = r;
      first_col = last_col = c;
      return;
    }
    first_row = std::min(first_row, r);
    last_row = std::max(last_row, r);
    first_col = std::min(first_col, c);
    last_col = std::max(last_col, c);
  }
  // Adding two opposite corners is enough to cover the other extent. An empty one is skipped, as
  // its zeros would pull the minimum to 0.
  void add(const Extent& e) {
    if (!e.first_row) return;
    add(e.first_row, e.first_col);
    add(e.last_row, e.last_col);
  }
};

// One sheet on its way into the package. The model (and the cells that
// fill merged ranges) is freed as soon as its last block is compressed;
// what the head and tail of the sheet need is kept apart.
struct SheetJob {
  struct Source {
    std::shared_ptr<const SheetModel> sheet;
    // The workbook's style number of each of the sheet's styles.
    std::vector<int> style_ids;
    // The other cells of merged ranges: they show the first cell's style
    // (the sheet's style number).
    std::map<std::pair<int, int>, int> merge_fill;
  };
  std::shared_ptr<Source> source;
  std::string name;
  std::map<int, double> widths;
  std::vector<SheetModel::Merge> merges;
  PageSetup page;
  std::vector<DeflatedBlock> blocks;
  std::vector<Extent> extents;
  // Blocks not yet finished. The worker that brings it to 0 frees the source.
  std::atomic<std::size_t> remaining{0};
};

// A few worker threads that take tasks in order.
class WorkerPool {
 public:
  // run() leaves its loop when stop_ is set and the queue is empty, so tasks still queued are run
  // before the join returns. WorkbookStream sets failed first to make those tasks do almost
  // nothing.
  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mutex_);
      // Threads start with the first task, so a workbook without rows starts none.
      // hardware_concurrency() may return 0, hence the lower bound of 1; the upper bound is 8.
      if (threads_.empty()) {
        const unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { run(); });
      }
      tasks_.push_back(std::move(task));
      // Counts tasks that are queued or running. An empty queue alone would not do for
      // wait_idle(), as the last tasks may still be at work.
      ++pending_;
    }
    ready_.notify_one();
  }

  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return pending_ == 0; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ready_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
      // Reached with an empty queue just when stop_ is set, because the wait does not end
      // otherwise.
      if (tasks_.empty()) return;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs without the lock, so other workers can fetch theirs meanwhile. An exception
      // leaving it would end the program, which is why compress_block() catches inside.
      lock.unlock();
      task();  // tasks catch their own failures
      // Drops what the task captured, here the reference to the job, before it is counted as done;
      // after wait_idle() no task holds a job any more.
      task = nullptr;
      lock.lock();
      if (--pending_ == 0) idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_, idle_;
  std::deque<std::function<void()>> tasks_;
  std::size_t pending_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// A cell's text too long for the format.
[[noreturn]] void too_long(int row, int col) {
  throw WorkbookWriteError("Excelファイルを作成できませんでした（" + cell_ref(row, col) +
                           "）: セルの文字数がExcelの上限（32,767文字）を超えています。");
}

// Writes the rows [row_lo, row_hi) of a sheet as <row> elements.
class RowWriter {
 public:
  RowWriter(const std::vector<int>& style_ids, std::string& out, Extent& extent)
      : style_ids_(style_ids), out_(out), extent_(extent) {}

  // Walks three sorted sequences side by side: cells, merge fills and row heights. Each has its
  // own position that only moves forward, so a block costs one pass plus the searches for its
  // start and end.
  void write(const SheetJob::Source& src, int row_lo, int row_hi) {
    const auto& cells = src.sheet->cells();
    const auto& heights = src.sheet->heights();
    auto row_start_at = [&](int row) {
      // Columns start at 1, so {row, 0} sorts before every cell of that row and the search finds
      // the row's first cell.
      return std::lower_bound(cells.begin(), cells.end(), std::pair<int, int>{row, 0},
                              [](const SheetModel::Entry& e, const std::pair<int, int>& p) { return e.first < p; });
    };
    auto cell = row_start_at(row_lo);
    const auto cell_end = row_start_at(row_hi);
    auto fill = src.merge_fill.lower_bound({row_lo, 0});
    const auto fill_end = src.merge_fill.lower_bound({row_hi, 0});
    auto height = heights.lower_bound(row_lo);
    const auto height_end = heights.lower_bound(row_hi);
    // One past the last possible row; it stands for a sequence that has run out and so loses the
    // minimum below.
    constexpr int NONE = XLSX_MAX_ROWS + 1;
    for (;;) {
      // The next row is the lowest one any sequence still has: with a cell in row 3, a fill in row
      // 2 and a height in row 5, row 2 comes first. Rows come out in ascending order, as the
      // format wants.
      const int r = std::min({cell != cell_end ? cell->first.first : NONE, fill != fill_end ? fill->first.first : NONE,
                              height != height_end ? height->first : NONE});
      if (r == NONE) break;
      const std::size_t row_start = out_.size();
      out_ += "<row r=\"";
      append_int(out_, r);
      out_ += '"';
      bool custom = false;
      if (height != height_end && height->first == r) {
        // The default height is not written, and custom then stays false, so such a row can still
        // be dropped as empty.
        if (height->second != DEFAULT_ROW_HEIGHT) {
          out_ += " ht=\"";
          append_number(out_, height->second);
          out_ += "\" customHeight=\"1\"";
          custom = true;
        }
        ++height;
      }
      out_ += '>';
      const std::size_t content = out_.size();
      for (;;) {
        const bool has_cell = cell != cell_end && cell->first.first == r;
        const bool has_fill = fill != fill_end && fill->first.first == r;
        if (!has_cell && !has_fill) break;
        // One past the last possible column when there is nothing left in this row, so the other
        // side wins the comparison.
        const int cc = has_cell ? cell->first.second : XLSX_MAX_COLS + 1;
        const int fc = has_fill ? fill->first.second : XLSX_MAX_COLS + 1;
        if (cc <= fc) {
          // A cell of its own wins over the merge's fill unless it shows nothing.
          if (!write_cell(r, cc, cell->second.value, cell->second.style) && fc == cc)
            write_cell(r, fc, CellValue{}, fill->second);
          ++cell;
          // Both stand at the same position; the fill has to move on too, or the next round would
          // write the cell a second time.
          if (fc == cc) ++fill;
        } else {
          write_cell(r, fc, CellValue{}, fill->second);
          ++fill;
        }
      }
      // Happens when the row holds just plain blanks or a default height. The opening tag is taken
      // back by cutting the string to its old length.
      if (out_.size() == content && !custom) {
        out_.resize(row_start);  // a row without anything to show
        continue;
      }
      if (out_.size() == content) {
        // A row with a height but no cells: the ">" written last becomes "/>", an empty element.
        out_.back() = '/';
        out_ += '>';
      } else {
        out_ += "</row>";
      }
    }
  }

 private:
  // False when the cell shows nothing (no value, plain style). `style` is
  // the sheet's style number.
  bool write_cell(int r, int c, const CellValue& value, int style) {
    const auto* text = std::get_if<std::string>(&value);
    const auto* number = std::get_if<double>(&value);
    if (text && text->empty()) text = nullptr;
    // From the sheet's style number to the workbook's; the plain style is 0 in both.
    const int s = style_ids_[static_cast<std::size_t>(style)];
    // Returns before the extent grows, so cells that show nothing do not widen the sheet's
    // dimension either.
    if (!text && !number && s == 0) return false;
    extent_.add(r, c);
    out_ += "<c r=\"";
    out_ += column_letters()[c];
    append_int(out_, r);
    out_ += '"';
    if (s) {
      out_ += " s=\"";
      append_int(out_, s);
      out_ += '"';
    }
    if (number) {
      if (std::isfinite(*number)) {
        out_ += "><v>";
        append_number(out_, *number);
        out_ += "</v></c>";
      } else {
        out_ += " t=\"e\"><v>#NUM!</v></c>";  // the format has no infinite or undefined numbers
      }
    } else if (text) {
      // The byte count is tested first because it is never below the character count; a short text
      // is thus not counted character by character.
      if (text->size() > MAX_CELL_CHARS && utf8_chars(*text) > MAX_CELL_CHARS) too_long(r, c);
      // Without xml:space="preserve" a reader may drop spaces at the ends of the text. The text is
      // not empty here, so front() and back() are valid.
      out_ += is_space(text->front()) || is_space(text->back()) ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                                                                : " t=\"inlineStr\"><is><t>";
      append_text(out_, *text);
      out_ += "</t></is></c>";
    } else {
      out_ += "/>";
    }
    return true;
  }

  const std::vector<int>& style_ids_;
  std::string& out_;
  Extent& extent_;
};

// Everything of a worksheet before its first row.
std::string sheet_head(const SheetJob& job, const Extent& extent, bool selected) {
  std::string out = root_open("worksheet");
  out += "<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><dimension ref=\"";
  // A sheet without visible cells still has to name a range, so it gets "A1".
  out += extent.first_row ? range_ref(extent.first_row, extent.first_col, extent.last_row, extent.last_col) : "A1";
  out += "\"/><sheetViews><sheetView ";
  if (selected) out += "tabSelected=\"1\" ";
  out += "workbookViewId=\"0\"/></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
  if (!job.widths.empty()) {
    out += "<cols>";
    for (const auto& [col, width] : job.widths) {
      out += "<col min=\"" + std::to_string(col) + "\" max=\"" + std::to_string(col) + "\" width=\"";
      append_number(out, stored_width(width));
      out += width == DEFAULT_COLUMN_WIDTH ? "\"/>" : "\" customWidth=\"1\"/>";
    }
    out += "</cols>";
  }
  out += "<sheetData>";
  return out;
}

// Everything after the last row.
std::string sheet_tail(const SheetJob& job) {
  std::string out = "</sheetData>";
  // An empty mergeCells element is not valid, so it is left out when there are no merges.
  if (!job.merges.empty()) {
    out += "<mergeCells count=\"" + std::to_string(job.merges.size()) + "\">";
    for (const auto& m : job.merges)
      out += "<mergeCell ref=\"" + range_ref(m.first_row, m.first_col, m.last_row, m.last_col) + "\"/>";
    out += "</mergeCells>";
  }
  const PageSetup& p = job.page;
  if (p.center_horizontally) out += "<printOptions horizontalCentered=\"1\"/>";
  auto attr = [&](const char* name, double v) {
    out += ' ';
    out += name;
    out += "=\"";
    append_number(out, v);
    out += '"';
  };
  out += "<pageMargins";
  attr("left", p.margin_left);
  attr("right", p.margin_right);
  attr("top", p.margin_top);
  attr("bottom", p.margin_bottom);
  // A header or footer margin of 0 or less is replaced by 0.3; the four page margins above are
  // written as they are.
  attr("header", p.margin_header > 0 ? p.margin_header : 0.3);
  attr("footer", p.margin_footer > 0 ? p.margin_footer : 0.3);
  out += "/><pageSetup";
  if (p.paper > 0) out += " paperSize=\"" + std::to_string(p.paper) + "\"";
  out += p.landscape ? " orientation=\"landscape\"" : " orientation=\"portrait\"";
  // These two take effect through fitToPage in sheet_head(). A height of 0 leaves the number of
  // pages open.
  out += " fitToWidth=\"" + std::to_string(p.fit_width) + "\" fitToHeight=\"" + std::to_string(p.fit_height) + "\"/>";
  out += "</worksheet>";
  return out;
}

// The error numbers reported as "workbook in use", chiefly a target that is locked or held open by
// another program.
bool access_denied(int err) { return err == EACCES || err == EPERM || err == EBUSY || err == ETXTBSY; }

// Sheets are cut into row blocks that worker threads turn into XML and
// compress while the caller builds the next sheet; finish() waits for them
// and writes the package through a temporary file beside the target.
struct PackageWriter {
  explicit PackageWriter(const std::filesystem::path& p) : path(p) {}

  std::filesystem::path path;
  StyleRegistry styles;
  std::vector<std::shared_ptr<SheetJob>> jobs;
  std::set<std::string> names;  // folded for comparison
  std::mutex failure_mutex;
  std::exception_ptr failure;
  std::atomic<bool> failed{false};
  WorkerPool pool;  // last: joined before the rest goes

  // Keeps the first failure, as later ones tend to follow from it. failed is set along with it so
  // that workers can test it without taking the lock.
  void fail(std::exception_ptr e) {
    std::lock_guard lock(failure_mutex);
    if (!failure) failure = e;
    failed = true;
  }

  // Called on the caller's thread: exceptions raised in a worker cross over to the caller here.
  void rethrow_failure() {
    std::lock_guard lock(failure_mutex);
    if (failure) std::rethrow_exception(failure);
  }

  void add(std::shared_ptr<const SheetModel> sheet);
  void compress_block(const std::shared_ptr<SheetJob>& job, std::size_t index, int row_lo, int row_hi);
  void finish();
};

void PackageWriter::add(std::shared_ptr<const SheetModel> sheet) {
  // A block of an earlier sheet may have failed in the meantime; stopping here saves preparing
  // further sheets for a file that will not be written.
  rethrow_failure();
  const std::string& name = sheet->name();
  // insert() reports false for a name already taken. The failure is stored, not thrown, so the
  // caller hears of it at the next add() or at finish().
  if (!valid_sheet_name(name) || !names.insert(folded_name(name)).second) {
    fail(std::make_exception_ptr(
        WorkbookWriteError("Excelファイルを作成できませんでした（シート「" + name + "」を追加できません）。")));
    return;
  }
  auto job = std::make_shared<SheetJob>();
  job->name = name;
  job->widths = sheet->widths();
  job->page = sheet->page();
  auto src = std::make_shared<SheetJob::Source>();
  // This first call does the sorting on the caller's thread. The workers call cells() at the same
  // time later, which is allowed because the model is then already in order.
  const auto& cells = sheet->cells();
  for (auto m : sheet->merges()) {
    // The corners may be given in any order; the loops below and the written range need the upper
    // left one first.
    if (m.first_row > m.last_row) std::swap(m.first_row, m.last_row);
    if (m.first_col > m.last_col) std::swap(m.first_col, m.last_col);
    if (m.first_row == m.last_row && m.first_col == m.last_col) continue;  // nothing to merge
    job->merges.push_back(m);
    const SheetCell* first = sheet->cell(m.first_row, m.first_col);
    // A plain first cell leaves nothing to spread. Otherwise the other cells of the range get its
    // style, so that a border, for example, runs around the whole merged area and not just its
    // first cell.
    if (!first || first->style == 0) continue;
    for (int r = m.first_row; r <= m.last_row; ++r)
      for (int c = m.first_col; c <= m.last_col; ++c)
        if (r != m.first_row || c != m.first_col) src->merge_fill[{r, c}] = first->style;
  }
  // Styles numbered in the order the cells show them, sheet after sheet.
  src->style_ids.assign(sheet->styles().size(), -1);
  // Style 0 is mapped directly because the registry does not keep it in its map. The others stay
  // at -1 until a cell uses them; a style whose cells were all overwritten is not registered and
  // does not reach the file.
  src->style_ids[0] = 0;
  for (const SheetModel::Entry& e : cells) {
    int& id = src->style_ids[static_cast<std::size_t>(e.second.style)];
    if (id < 0) id = styles.index_of(sheet->styles()[static_cast<std::size_t>(e.second.style)]);
  }
  src->sheet = std::move(sheet);
  job->source = src;
  jobs.push_back(job);

  // Rows cut evenly into blocks of about CELLS_PER_BLOCK cells.
  const auto& heights = src->sheet->heights();
  // Starts as an empty span, first behind last, and is widened by cells, merge fills and heights.
  // If none of them exists it stays that way and the sheet gets no blocks.
  int first_row = XLSX_MAX_ROWS + 1, last_row = 0;
  if (!cells.empty()) {
    first_row = cells.front().first.first;
    last_row = cells.back().first.first;
  }
  if (!src->merge_fill.empty()) {
    first_row = std::min(first_row, src->merge_fill.begin()->first.first);
    last_row = std::max(last_row, src->merge_fill.rbegin()->first.first);
  }
  if (!heights.empty()) {
    first_row = std::min(first_row, heights.begin()->first);
    last_row = std::max(last_row, heights.rbegin()->first);
  }
  if (last_row < first_row) {
    job->source.reset();
    return;
  }
  const std::size_t rows = static_cast<std::size_t>(last_row - first_row + 1);
  // 40,000 cells give 40,000 / 16,384 + 1 = 3 blocks. There are never more blocks than rows, since
  // a row is not split; rows is at least 1 after the return above, which clamp needs for a valid
  // range.
  const std::size_t count = std::clamp<std::size_t>((cells.size() + src->merge_fill.size()) / CELLS_PER_BLOCK + 1, 1, rows);
  // The vectors get their final size and remaining its value before the first post. Each task then
  // writes to its own slot without a lock, and an early finisher cannot bring the count to 0 too
  // soon.
  job->blocks.resize(count);
  job->extents.resize(count);
  job->remaining = count;
  for (std::size_t k = 0; k < count; ++k) {
    // Multiplying before dividing spreads the remainder: 10 rows in 3 blocks start at offsets 0, 3
    // and 6 and end at 10. The hi of one block is the lo of the next, so no row is missed or
    // written twice.
    const int lo = first_row + static_cast<int>(rows * k / count);
    const int hi = first_row + static_cast<int>(rows * (k + 1) / count);
    // The task holds its own reference to the job; this stays valid because the pool is joined
    // before the other members are destroyed.
    pool.post([this, job, k, lo, hi] { compress_block(job, k, lo, hi); });
  }
}

void PackageWriter::compress_block(const std::shared_ptr<SheetJob>& job, std::size_t index, int row_lo,
                                          int row_hi) {
  // After a failure the work is skipped but the count below still goes down, so the source is
  // freed in that case too.
  if (!failed) {
    try {
      std::string xml;
      // Reads the source without a lock: nothing changes it between add() and the reset below,
      // which waits for the last block.
      RowWriter(job->source->style_ids, xml, job->extents[index]).write(*job->source, row_lo, row_hi);
      job->blocks[index] = deflate_block(xml, false, DEFLATE_LEVEL);
    } catch (const WorkbookWriteError&) {
      fail(std::current_exception());
    } catch (const std::bad_alloc&) {
      fail(std::make_exception_ptr(WorkbookWriteError("Excelファイルを作成できませんでした（メモリ不足）。")));
    } catch (const std::exception& e) {
      // Other exceptions are wrapped, so what finish() throws for a failed block is a
      // WorkbookWriteError whatever the cause.
      fail(std::make_exception_ptr(WorkbookWriteError(std::string("Excelファイルを作成できませんでした: ") + e.what())));
    }
  }
  // The decrement is atomic, so exactly one worker sees 0, and by then no other block reads the
  // source.
  if (--job->remaining == 0) job->source.reset();
}

void PackageWriter::finish() {
  // The wait has to come before the check, as a block still running could fail after it. From here
  // on the blocks and extents are read without a lock.
  pool.wait_idle();
  rethrow_failure();
  // The format requires at least one sheet. This one is empty and posts no block, so there is no
  // need to wait again.
  if (jobs.empty()) add(std::make_shared<const SheetModel>("Sheet1"));

  std::vector<PackagePart> parts;
  parts.reserve(jobs.size() + 6);
  // For the small parts, which are compressed as one block. The second argument of deflate_block
  // is true for the final block of a part, as here and for a sheet's tail, and false for the
  // blocks before it.
  auto part = [&](std::string name, const std::string& xml) {
    PackagePart& p = parts.emplace_back();
    p.name = std::move(name);
    p.blocks.push_back(deflate_block(xml, true, DEFLATE_LEVEL));
  };
  std::string types = XML_HEAD;
  types += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
           "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
           "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
           "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
           "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  std::string book = root_open("workbook");
  book += "<bookViews><workbookView/></bookViews><sheets>";
  std::string rels = XML_HEAD;
  rels += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Sheet i + 1 uses the same number in its file name, sheetId and relationship id; the entries in
  // the three texts have to agree or the workbook does not open. The styles part takes the next
  // free id: with two sheets it is rId3.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    types += "<Override PartName=\"/xl/worksheets/sheet" + n +
             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
    book += "<sheet name=\"";
    append_attr(book, jobs[i]->name);
    book += "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
            "Target=\"worksheets/sheet" + n + ".xml\"/>";
  }
  types += "</Types>";
  book += "</sheets><calcPr calcId=\"124519\" fullCalcOnLoad=\"1\"/></workbook>";
  rels += "<Relationship Id=\"rId" + std::to_string(jobs.size() + 1) +
          "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
          "Target=\"styles.xml\"/></Relationships>";
  part("[Content_Types].xml", types);
  part("_rels/.rels", std::string(XML_HEAD) +
                          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                          "<Relationship Id=\"rId1\" "
                          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                          "Target=\"xl/workbook.xml\"/></Relationships>");
  part("xl/workbook.xml", book);
  part("xl/_rels/workbook.xml.rels", rels);
  // Called after the last sheet is registered, so it covers the styles of the whole workbook.
  part("xl/styles.xml", styles.styles_xml());
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    SheetJob& job = *jobs[i];
    Extent extent;
    // Blocks that wrote nothing have an empty extent and do not count.
    for (const Extent& e : job.extents) extent.add(e);
    PackagePart& p = parts.emplace_back();
    p.name = "xl/worksheets/sheet" + std::to_string(i + 1) + ".xml";
    p.label = "シート「" + job.name + "」";
    p.blocks.reserve(job.blocks.size() + 2);
    p.blocks.push_back(deflate_block(sheet_head(job, extent, i == 0), false, DEFLATE_LEVEL));
    // The blocks keep their row order whichever thread finished first, because they were stored by
    // index. Moving them avoids a second copy of the compressed data and leaves the job empty.
    for (DeflatedBlock& b : job.blocks) p.blocks.push_back(std::move(b));
    p.blocks.push_back(deflate_block(sheet_tail(job), true, DEFLATE_LEVEL));
  }
  // The pointers are taken after the last part was added, since a growing vector could move its
  // elements.
  std::vector<const PackagePart*> order;
  for (const PackagePart& p : parts) order.push_back(&p);

  std::unique_ptr<AtomicFile> file;
  try {
    file = std::make_unique<AtomicFile>(path.string());
  } catch (const FileWriteError& e) {
    const int err = e.error_number();
    if (access_denied(err)) throw WorkbookInUseError();
    // ENOENT at this point means that the target folder is missing, so it gets a message of its
    // own. If no error number is known, the general EIO text is used.
    const std::string reason = err == ENOENT ? std::string("保存先のフォルダが見つかりません")
                                             : std::string(std::strerror(err ? err : EIO));
    throw WorkbookWriteError("Excelファイルを作成できませんでした: " + path.string() + "\n（" + reason + "）");
  }
  try {
    // The target is committed after the last byte of the package was written; an error before that
    // leaves through the handler below without a commit.
    write_zip(order, [&](std::string_view bytes) { file->write(bytes); });
    file->commit();
  } catch (const FileWriteError& e) {
    if (access_denied(e.error_number())) throw WorkbookInUseError();
    throw WorkbookWriteError("Excelファイルを保存できませんでした: " + path.string() + "\n（" +
                             file_error_reason(e.error_number() ? e.error_number() : EIO) + "）");
  }
}

}  // namespace

struct WorkbookStream::Impl : PackageWriter {
  using PackageWriter::PackageWriter;
};

void write_workbook(const WorkbookModel& book, const std::filesystem::path& path) {
  // Destroyed before the call returns, even when add() throws, and its pool is joined then; so no
  // block reads book after the call. Freeing a job's source here drops the merge data but not the
  // caller's sheets.
  PackageWriter impl(path);
  // The caller's book outlives the call: the blocks read it in place.
  for (const SheetModel& sheet : book.sheets) impl.add(std::shared_ptr<const SheetModel>(&sheet, [](const SheetModel*) {}));
  impl.finish();
}

WorkbookStream::WorkbookStream(const std::filesystem::path& path) : impl_(std::make_unique<Impl>(path)) {}

WorkbookStream::~WorkbookStream() {
  if (!impl_) return;
  // Runs before impl_ is destroyed, which then joins the pool. If finish() was not called, no file
  // is written; after finish() the queue is empty and the flag changes nothing.
  impl_->failed = true;  // blocks not yet begun are skipped
}

// The sheet is moved into shared ownership, so its memory is released when its last block is
// compressed, while later sheets are still being built. This keeps a large workbook from being
// held in memory as a whole.
void WorkbookStream::add(SheetModel sheet) { impl_->add(std::make_shared<const SheetModel>(std::move(sheet))); }

void WorkbookStream::finish() { impl_->finish(); }

}  // namespace korvane
