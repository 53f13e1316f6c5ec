/*
 * Reads an XLSX file into an XlsxWorkbook whose sheets hold cells, sizes, merges, page setup and
 * print area. read_xlsx opens the zip and pulls its entries through one EntryReader, which checks
 * declared sizes and keeps the running total for the whole file. Order matters: relationships give
 * the sheet paths, the shared strings must be complete before read_sheet looks up cell texts, and
 * print areas come last because they name sheets by position. A cell holds only a style index,
 * which XlsxWorkbook::style resolves later. Damage found on the way ends in XlsxReadError.
 */
#include "io/export/xlsx_reader.h"

#include <pugixml.hpp>
#include <zip.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace korvane {

namespace {

// zip_discard closes the archive without writing anything back, which suits one that is only read.
struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// What the entries of one workbook may unpack to. The sizes a zip declares
// are not trusted: no entry may claim more than deflate can give from its
// compressed bytes, nor more than these caps, and nothing is allocated
// before the claim passes.
constexpr zip_uint64_t kMaxEntryBytes = zip_uint64_t{256} << 20;
constexpr zip_uint64_t kMaxTotalBytes = zip_uint64_t{512} << 20;
constexpr zip_uint64_t kMaxRatio = 1100;  // deflate gives at most about 1032 : 1

// Rows and columns a worksheet may have.
constexpr int kMaxRow = 1048576;
// Column XFD: 24 * 676 + 6 * 26 + 4 = 16384.
constexpr int kMaxCol = 16384;

// One reader serves one workbook, since unpacked must add up over all its entries. It borrows z,
// so the ZipPtr has to outlive it.
struct EntryReader {
  zip_t* z;
  zip_uint64_t archive_bytes;  // size of the file
  zip_uint64_t unpacked = 0;   // bytes read so far from this workbook

  // An entry that is absent or has no known size gives nullopt and the caller decides whether it
  // was needed; an implausible or unreadable one throws.
  std::optional<std::string> operator()(const std::string& name) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(z, name.c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return std::nullopt;
    // An unknown packed size counts as 0, which leaves a deflated entry a claim of at most 64
    // bytes.
    const zip_uint64_t packed = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    // The comparison comes first so that the product cannot overflow. 1000 packed bytes may claim
    // 1100064; above 244032 packed bytes the entry cap applies instead. The extra 64 leaves room
    // for tiny entries.
    const zip_uint64_t most = stored ? packed : (packed > kMaxEntryBytes / kMaxRatio ? kMaxEntryBytes : packed * kMaxRatio + 64);
    // The remaining allowance is a subtraction that cannot wrap, because unpacked only grows by
    // sizes that passed this test.
    if (packed > archive_bytes || st.size > most || st.size > kMaxEntryBytes || st.size > kMaxTotalBytes - unpacked)
      throw XlsxReadError("Excelファイルの中身が大きすぎるか壊れています（" + name + "）。");
    zip_file_t* f = zip_fopen(z, name.c_str(), 0);
    if (!f) return std::nullopt;
    std::string data(static_cast<size_t>(st.size), '\0');
    const zip_int64_t got = st.size ? zip_fread(f, data.data(), st.size) : 0;
    // Closed ahead of the check, so that its throw does not leave the entry open.
    zip_fclose(f);
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
      throw XlsxReadError("Excelファイルの中身を読めません（" + name + "）。");
    unpacked += st.size;
    return data;
  }
};

// load_buffer copies the text, so `data` may go afterwards. Nodes are only handles into the
// returned document, which must stay alive while they are used. `name` serves the message alone.
pugi::xml_document parse_xml(const std::string& data, const std::string& name) {
  pugi::xml_document doc;
  // A text of spaces only is kept (xml:space="preserve" in the file).
  if (!doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_ws_pcdata_single))
    throw XlsxReadError("Excelファイルの中身が壊れています（" + name + "）。");
  return doc;
}

// Element names may carry a namespace prefix; compare the local part.
std::string_view local(const char* name) {
  std::string_view s(name);
  auto colon = s.find(':');
  return colon == std::string_view::npos ? s : s.substr(colon + 1);
}

// First direct child of that local name, or a null node. pugixml answers calls on a null node with
// empty values, so chains such as child(child(root, "a"), "b") need no checks in between.
pugi::xml_node child(pugi::xml_node n, std::string_view name) {
  for (auto c : n.children())
    if (local(c.name()) == name) return c;
  return {};
}

template <typename F>
void each(pugi::xml_node n, std::string_view name, F&& f) {
  for (auto c : n.children())
    if (local(c.name()) == name) f(c);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A stored text with the format's escaped characters ("_x000D_", and
// "_x005F_" for an underscore that would read as one) turned back.
void append_unescaped(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // An escape is seven characters long, and the length test comes before s[i + 6] is looked at.
    if (s[i] == '_' && i + 7 <= s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
      unsigned code = 0;
      bool ok = true;
      for (std::size_t k = i + 2; k < i + 6 && ok; ++k) {
        const int d = hex_digit(s[k]);
        ok = d >= 0;
        // A bad digit puts nonsense into code, but ok is then false and the characters are copied
        // as they stand.
        code = code * 16 + static_cast<unsigned>(d);
      }
      if (ok) {
        // Written as UTF-8. Four hex digits reach at most 0xFFFF, so three bytes are enough:
        // "_x3042_" becomes E3 81 82.
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        // Together with the loop's own step this passes all seven characters. The closing
        // underscore is used up and cannot open another escape, so "_x005F_x000D_" yields the
        // literal "_x000D_".
        i += 6;
        continue;
      }
    }
    out += s[i];
  }
}

// Text of an <si> or <is> element: its <t>, or the <t> of every run.
std::string rich_text(pugi::xml_node n) {
  std::string out;
  // Other children match neither name, so phonetic runs (<rPh>) do not end up in the text.
  for (auto c : n.children()) {
    if (local(c.name()) == "t") append_unescaped(out, c.text().get());
    else if (local(c.name()) == "r") append_unescaped(out, child(c, "t").text().get());
  }
  return out;
}

// Eight digits are alpha first, and the alpha is dropped: "FFFF0000" gives "FF0000". A colour
// given by theme or index has no rgb attribute and comes back empty.
std::string rgb(pugi::xml_node color) {
  std::string v = color.attribute("rgb").value();
  if (v.size() == 8) v = v.substr(2);
  return v;
}

// Built-in formats are used by number without a code in the file. A number outside this table
// reads as "General".
std::string builtin_format(int id) {
  static const std::map<int, std::string> table = {
      {0, "General"}, {1, "0"},       {2, "0.00"},     {3, "#,##0"}, {4, "#,##0.00"},
      {9, "0%"},      {10, "0.00%"},  {11, "0.00E+00"}, {14, "m/d/yy"}, {49, "@"},
  };
  auto it = table.find(id);
  return it == table.end() ? "General" : it->second;
}

// The result follows the order of cellXfs, because a cell's `s` attribute is a position in that
// list. Fonts, fills and borders are collected first, as an xf refers to them by position too; so
// each element adds one entry, even an empty one.
std::vector<XlsxStyle> read_styles(const std::string& data) {
  auto doc = parse_xml(data, "styles.xml");
  auto root = doc.document_element();
  // Unlike the other tables this one is keyed by the declared id, not by position.
  std::map<int, std::string> formats;
  each(child(root, "numFmts"), "numFmt", [&](pugi::xml_node n) {
    formats[n.attribute("numFmtId").as_int()] = n.attribute("formatCode").value();
  });
  struct Font {
    bool bold = false, italic = false;
    double size = 0;
    std::string color;
    std::string name;
  };
  std::vector<Font> fonts;
  each(child(root, "fonts"), "font", [&](pugi::xml_node n) {
    Font f;
    // A bare <b/> means bold, so a missing val counts as "1"; <b val="0"/> switches it off.
    f.bold = bool(child(n, "b")) && std::string_view(child(n, "b").attribute("val").as_string("1")) != "0";
    f.italic = bool(child(n, "i")) && std::string_view(child(n, "i").attribute("val").as_string("1")) != "0";
    f.size = child(n, "sz").attribute("val").as_double();
    if (auto c = child(n, "color")) f.color = rgb(c);
    f.name = child(n, "name").attribute("val").value();
    fonts.push_back(f);
  });
  std::vector<std::pair<std::string, std::string>> fills;
  each(child(root, "fills"), "fill", [&](pugi::xml_node n) {
    auto p = child(n, "patternFill");
    fills.emplace_back(p.attribute("patternType").as_string("none"), rgb(child(p, "fgColor")));
  });
  // Style and colour of the left, right, top and bottom lines.
  std::vector<std::array<std::string, 8>> borders;
  each(child(root, "borders"), "border", [&](pugi::xml_node n) {
    // Slots 0 to 3 hold the line styles and 4 to 7 the colours, both in the order of `sides`; the
    // copying below relies on it.
    auto& b = borders.emplace_back();
    const char* sides[] = {"left", "right", "top", "bottom"};
    for (int i = 0; i < 4; ++i) {
      auto side = child(n, sides[i]);
      b[i] = side.attribute("style").value();
      if (auto c = child(side, "color")) b[4 + i] = rgb(c);
    }
  });
  std::vector<XlsxStyle> out;
  each(child(root, "cellXfs"), "xf", [&](pugi::xml_node n) {
    XlsxStyle s;
    int fmt = n.attribute("numFmtId").as_int();
    // A code declared in the file wins over the built-in one of the same number.
    s.num_format = formats.count(fmt) ? formats[fmt] : builtin_format(fmt);
    size_t font = n.attribute("fontId").as_uint();
    // An index past the table leaves the defaults of XlsxStyle in place; the same goes for fills
    // and borders.
    if (font < fonts.size()) {
      s.bold = fonts[font].bold;
      s.italic = fonts[font].italic;
      s.size = fonts[font].size;
      s.font_color = fonts[font].color;
      s.font_name = fonts[font].name;
    }
    size_t fill = n.attribute("fillId").as_uint();
    if (fill < fills.size()) {
      s.fill_pattern = fills[fill].first;
      // The foreground colour is the cell's colour only in a solid fill; for other patterns just
      // the pattern name is kept.
      if (s.fill_pattern == "solid") s.fill_color = fills[fill].second;
    }
    size_t border = n.attribute("borderId").as_uint();
    if (border < borders.size()) {
      s.border_left = borders[border][0];
      s.border_right = borders[border][1];
      s.border_top = borders[border][2];
      s.border_bottom = borders[border][3];
      s.border_left_color = borders[border][4];
      s.border_right_color = borders[border][5];
      s.border_top_color = borders[border][6];
      s.border_bottom_color = borders[border][7];
    }
    if (auto a = child(n, "alignment")) {
      s.h_align = a.attribute("horizontal").value();
      s.v_align = a.attribute("vertical").value();
      s.wrap = a.attribute("wrapText").as_bool();
    }
    out.push_back(s);
  });
  // At least one style is returned, so index 0, which a cell without `s` uses, exists.
  if (out.empty()) out.emplace_back();
  return out;
}

// sheet.name must be set beforehand, since the messages quote it, and `shared` must already hold
// the whole string table.
void read_sheet(XlsxSheet& sheet, const std::string& data, const std::vector<std::string>& shared) {
  auto doc = parse_xml(data, sheet.name);
  auto root = doc.document_element();
  const auto broken = [&] { return XlsxReadError("Excelファイルのシート「" + sheet.name + "」が壊れています。"); };
  each(child(root, "cols"), "col", [&](pugi::xml_node n) {
    const long long lo = n.attribute("min").as_llong(), hi = n.attribute("max").as_llong();
    // The upper bound also limits the loop below, which stores one entry per column: min 2, max 4
    // sets columns 2, 3 and 4.
    if (lo < 1 || hi < lo || hi > kMaxCol) throw broken();
    for (int c = static_cast<int>(lo); c <= static_cast<int>(hi); ++c)
      sheet.column_widths[c] = n.attribute("width").as_double();
  });
  int next_row = 0;
  each(child(root, "sheetData"), "row", [&](pugi::xml_node row) {
    // The row number is optional; without it a row follows the one before, so a row after r="5" is
    // row 6. The sum is made in 64 bits and the range test then refuses a row past the last.
    const long long given = row.attribute("r").as_llong(static_cast<long long>(next_row) + 1);
    if (given < 1 || given > kMaxRow) throw broken();
    const int r = static_cast<int>(given);
    next_row = r;
    if (row.attribute("ht")) sheet.row_heights[r] = row.attribute("ht").as_double();
    // Rows without any cell count as well.
    sheet.max_row = std::max(sheet.max_row, r);
    int next_col = 0;
    each(row, "c", [&](pugi::xml_node c) {
      // A cell without a reference takes the next column, and after the last column there is none.
      if (next_col >= kMaxCol && !c.attribute("r")) throw broken();
      std::pair<int, int> pos{r, next_col + 1};
      // The cell's own reference decides both row and column, and counting goes on from it: after
      // "C4" in row 4, a cell without one lands in D4.
      if (c.attribute("r")) pos = parse_cell_ref(c.attribute("r").value());
      next_col = pos.second;
      XlsxCell cell;
      cell.style = c.attribute("s").as_int();
      // Only the presence of a formula is noted; its stored result is read from <v> like a plain
      // value.
      cell.has_formula = bool(child(c, "f"));
      sheet.any_formula = sheet.any_formula || cell.has_formula;
      std::string_view t = c.attribute("t").as_string("n");
      auto v = child(c, "v");
      // Here <v> is a position in the shared string table, so a missing or too large one is an
      // error rather than an empty text.
      if (t == "s") {
        size_t idx = v.text().as_uint();
        if (!v || idx >= shared.size()) throw XlsxReadError("Excelファイルの文字列表が壊れています。");
        cell.kind = XlsxCell::Kind::Text;
        cell.text = shared[idx];
      } else if (t == "inlineStr") {
        cell.kind = XlsxCell::Kind::Text;
        cell.text = rich_text(child(c, "is"));
      } else if (t == "str") {
        // The text result of a formula, held in <v> itself and not in the shared table.
        cell.kind = XlsxCell::Kind::Text;
        cell.text = v.text().get();
      } else if (t == "b") {
        cell.kind = XlsxCell::Kind::Bool;
        cell.number = v.text().as_int();
      } else if (t == "e") {
        cell.kind = XlsxCell::Kind::Error;
        cell.text = v.text().get();
      } else if (v) {
        cell.kind = XlsxCell::Kind::Number;
        cell.number = std::strtod(v.text().get(), nullptr);
      }
      // Stored even without a value, so a cell that has only a style can still be found. If a
      // position occurs twice, the later cell replaces the earlier.
      sheet.cells[pos] = cell;
    });
  });
  // Merges stay as written, as range text such as "A1:C1".
  each(child(root, "mergeCells"), "mergeCell", [&](pugi::xml_node n) { sheet.merges.emplace_back(n.attribute("ref").value()); });
  if (auto m = child(root, "pageMargins")) {
    sheet.page.margin_left = m.attribute("left").as_double();
    sheet.page.margin_right = m.attribute("right").as_double();
    sheet.page.margin_top = m.attribute("top").as_double();
    sheet.page.margin_bottom = m.attribute("bottom").as_double();
    sheet.page.margin_header = m.attribute("header").as_double();
    sheet.page.margin_footer = m.attribute("footer").as_double();
  }
  if (auto p = child(root, "pageSetup")) {
    // An absent attribute gets the fallback given here, but without a <pageSetup> element the
    // fields keep their initial values.
    sheet.page.paper_size = p.attribute("paperSize").as_int(1);
    sheet.page.orientation = p.attribute("orientation").as_string("default");
    sheet.page.fit_to_width = p.attribute("fitToWidth").as_int(1);
    sheet.page.fit_to_height = p.attribute("fitToHeight").as_int(1);
  }
  if (auto pr = child(child(root, "sheetPr"), "pageSetUpPr")) sheet.page.fit_to_page = pr.attribute("fitToPage").as_bool();
  if (auto po = child(root, "printOptions")) sheet.page.horizontal_centered = po.attribute("horizontalCentered").as_bool();
  if (auto hf = child(root, "headerFooter")) {
    // Stored raw, with formatting codes such as &C and &P still in the text.
    sheet.page.header_text = child(hf, "oddHeader").text().get();
    sheet.page.footer_text = child(hf, "oddFooter").text().get();
  }
}

}  // namespace

// Takes an upper-case reference with optional dollar signs, such as "AB12" or "$AB$12", and
// returns {row, column}, both counted from 1. Whatever else the text contains makes it throw.
std::pair<int, int> parse_cell_ref(std::string_view ref) {
  int col = 0;
  size_t i = 0;
  while (i < ref.size() && ref[i] == '$') ++i;
  bool in_range = true;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
    // Letters are digits from 1 to 26 with no zero: "AB" is 1 * 26 + 2 = 28.
    col = col * 26 + (ref[i] - 'A' + 1);
    // Held at the limit so that a long run of letters cannot overflow the int; the flag remembers
    // the failure. "XFE" would be 16385 and is refused. The row digits below work the same way.
    if (col > kMaxCol) in_range = false, col = kMaxCol;
  }
  while (i < ref.size() && ref[i] == '$') ++i;
  int row = 0;
  size_t digits = 0;
  for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i, ++digits) {
    row = row * 10 + (ref[i] - '0');
    if (row > kMaxRow) in_range = false, row = kMaxRow;
  }
  // The test on i refuses anything left over, such as the second half of "A1:B2". Lower case fails
  // because no column was read, and "A0" because rows start at 1.
  if (!in_range || col == 0 || digits == 0 || i != ref.size() || row == 0)
    throw XlsxReadError("Excelファイルのセル番地が読めません（" + std::string(ref) + "）。");
  return {row, col};
}

// Null if nothing was stored at that position; otherwise a pointer into this sheet, which must
// outlive it.
const XlsxCell* XlsxSheet::cell(int row, int col) const {
  auto it = cells.find({row, col});
  return it == cells.end() ? nullptr : &it->second;
}

const XlsxCell* XlsxSheet::cell(std::string_view ref) const {
  auto [r, c] = parse_cell_ref(ref);
  return cell(r, c);
}

// An absent cell, a cell of another kind and an empty text all give an empty string; use cell() to
// tell them apart.
std::string XlsxSheet::text(int row, int col) const {
  const XlsxCell* c = cell(row, col);
  return c && c->kind == XlsxCell::Kind::Text ? c->text : std::string();
}

// Strict about the kind: a text that looks like a number gives nullopt, and so does a Bool,
// although its value also sits in the number field.
std::optional<double> XlsxSheet::number(int row, int col) const {
  const XlsxCell* c = cell(row, col);
  if (!c || c->kind != XlsxCell::Kind::Number) return std::nullopt;
  return c->number;
}

// Compares whole texts exactly and walks all cells of the sheet on each call. 0 means not found,
// which no stored row can be.
int XlsxSheet::find_row(int col, std::string_view value) const {
  for (const auto& [pos, c] : cells)
    if (pos.second == col && c.kind == XlsxCell::Kind::Text && c.text == value) return pos.first;
  return 0;
}

std::vector<std::string> XlsxWorkbook::sheet_names() const {
  std::vector<std::string> out;
  for (const auto& s : sheets) out.push_back(s.name);
  return out;
}

// The first sheet with exactly this name, case included, or null; the pointer leads into this
// workbook.
const XlsxSheet* XlsxWorkbook::sheet(std::string_view name) const {
  for (const auto& s : sheets)
    if (s.name == name) return &s;
  return nullptr;
}

// An index outside the table falls back to a shared default style, so the reference is valid for
// any cell. The sign is tested before the cast, which would turn a negative index into a huge one.
const XlsxStyle& XlsxWorkbook::style(const XlsxCell& cell) const {
  static const XlsxStyle plain;
  return cell.style >= 0 && static_cast<size_t>(cell.style) < styles.size() ? styles[cell.style] : plain;
}

XlsxWorkbook read_xlsx(const std::filesystem::path& path) {
  int err = 0;
  ZipPtr z(zip_open(path.string().c_str(), ZIP_RDONLY, &err));
  if (!z) {
    // Keeps a file that cannot be opened apart from one that opens but is no zip archive, since
    // the user has to act differently.
    if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN)
      throw XlsxReadError("Excelファイルを開けません: " + path.string());
    throw XlsxReadError("Excelファイルではありません（zip形式として読めません）: " + path.string());
  }
  std::error_code size_error;
  const auto archive_bytes = std::filesystem::file_size(path, size_error);
  // If the file size cannot be read it counts as 0, and then any entry with packed bytes is
  // refused.
  EntryReader read_entry{z.get(), size_error ? 0 : static_cast<zip_uint64_t>(archive_bytes)};
  auto workbook = read_entry("xl/workbook.xml");
  auto rels = read_entry("xl/_rels/workbook.xml.rels");
  if (!workbook || !rels) throw XlsxReadError("Excelファイルにブックの情報がありません: " + path.string());

  std::map<std::string, std::string> targets;
  auto rels_doc = parse_xml(*rels, "workbook.xml.rels");
  each(rels_doc.document_element(), "Relationship", [&](pugi::xml_node n) {
    std::string target = n.attribute("Target").value();
    // Targets are relative to xl/ unless they start with a slash: "worksheets/sheet1.xml" and
    // "/xl/worksheets/sheet1.xml" both become "xl/worksheets/sheet1.xml", the form in which zip
    // entries are named.
    target = target.starts_with('/') ? target.substr(1) : "xl/" + target;
    targets[n.attribute("Id").value()] = target;
  });

  // The table is optional, as a workbook may keep its texts inline. It stays empty then, and a
  // cell that refers to it is an error.
  std::vector<std::string> shared;
  if (auto ss = read_entry("xl/sharedStrings.xml")) {
    auto doc = parse_xml(*ss, "sharedStrings.xml");
    each(doc.document_element(), "si", [&](pugi::xml_node n) { shared.push_back(rich_text(n)); });
  }

  XlsxWorkbook out;
  if (auto st = read_entry("xl/styles.xml"))
    out.styles = read_styles(*st);
  else
    out.styles.emplace_back();

  auto wb_doc = parse_xml(*workbook, "workbook.xml");
  auto root = wb_doc.document_element();
  each(child(root, "sheets"), "sheet", [&](pugi::xml_node n) {
    XlsxSheet sheet;
    sheet.name = n.attribute("name").value();
    std::string rid;
    // The relationship id is normally r:id, but the prefix is the file's choice, so the local name
    // is compared. sheetId is a different local name and does not match.
    for (auto a : n.attributes())
      if (local(a.name()) == "id") rid = a.value();
    auto it = targets.find(rid);
    if (it == targets.end()) throw XlsxReadError("Excelファイルのシート「" + sheet.name + "」が見つかりません。");
    auto data = read_entry(it->second);
    if (!data) throw XlsxReadError("Excelファイルのシート「" + sheet.name + "」が見つかりません。");
    read_sheet(sheet, *data, shared);
    out.sheets.push_back(std::move(sheet));
  });
  // localSheetId is a position in the <sheets> list. The loop above adds one sheet per element in
  // that order or throws, so the positions agree; an index past the end is ignored.
  each(child(root, "definedNames"), "definedName", [&](pugi::xml_node n) {
    if (std::string_view(n.attribute("name").value()) != "_xlnm.Print_Area") return;
    size_t idx = n.attribute("localSheetId").as_uint();
    if (idx < out.sheets.size()) out.sheets[idx].print_area = n.text().get();
  });
  return out;
}

}  // namespace korvane
