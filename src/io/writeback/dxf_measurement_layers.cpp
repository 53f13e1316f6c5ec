// The byte-level half of the DXF output: measurement layers added to the
// LAYER table and measurement entities appended to the ENTITIES section of
// a file on disk, white entities greyed, and the builders of the entity
// text. Only the tags touched change; every other byte stays as it was.
#include "core/format/number_format.h"
#include "core/text/text_codecs.h"
#include "core/text/text_repair.h"
#include "io/dxf/dxf_encoding.h"
#include "io/dxf/dxf_geometry.h"
#include "io/dxf/dxf_tokenizer.h"
#include "io/dxf/dxf_writer.h"
#include "io/writeback/dxf_writeback.h"

#include "io/platform/atomic_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace korvane {

namespace {

// ---- files

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("ファイル「" + path + "」を読み込めませんでした。");
  const std::streamoff size = in.tellg();
  if (size < 0) throw std::runtime_error("ファイル「" + path + "」を読み込めませんでした。");
  std::string s(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  in.read(s.data(), size);
  if (in.gcount() != size) throw std::runtime_error("ファイル「" + path + "」を読み込めませんでした。");
  return s;
}

// Replaces the file through a temporary file in its folder, so a failed
// write leaves it as it was.
void write_bytes(const std::string& path, const std::string& bytes) { AtomicFile::write_bytes(path, bytes); }

std::string line_end_of(const std::string& bytes) {
  return std::string_view(bytes).substr(0, 1000).find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

// ---- encoding: what the code page cannot hold is written as \U+XXXX,
// which every DXF reader turns back into the character

// Characters beyond the Basic Multilingual Plane that the code page cannot
// hold have no escape: they are written as "?" and added to `unwritable`.
std::string encode_text(const std::string& utf8, const std::string& encoding, std::string* unwritable = nullptr) {
  const std::string canon = dxf::canonical_encoding(encoding.empty() ? "cp932" : encoding).value_or("cp932");
  if (canon == "utf-8") return utf8;
  std::string out;
  out.reserve(utf8.size());
  dxf::TextEncoder coder(canon);
  coder.encode(utf8, out);
  if (unwritable) {
    // Each character once, across the calls of one output.
    std::size_t i = 0;
    const std::string& lost = coder.unwritable();
    while (i < lost.size()) {
      std::size_t n = 1;
      while (i + n < lost.size() && (static_cast<unsigned char>(lost[i + n]) & 0xC0) == 0x80) ++n;
      const std::string one = lost.substr(i, n);
      if (unwritable->find(one) == std::string::npos) *unwritable += one;
      i += n;
    }
  }
  return out;
}

// ---- tag pairs of a DXF file

struct Pair {
  std::size_t code_pos = 0;  // start of the code line
  int code = std::numeric_limits<int>::min();  // min() for a line that holds no code
  std::size_t value_pos = 0;
  std::size_t value_len = 0;  // without the line end
  std::size_t end = 0;        // start of the next pair
};

// Walks the file as alternating code and value lines.
class PairScanner {
 public:
  explicit PairScanner(std::string_view bytes, std::size_t from = 0) : b_(bytes), pos_(from) {}

  bool next(Pair& p) {
    if (pos_ >= b_.size()) return false;
    p.code_pos = pos_;
    const std::string_view code_line = line(pos_);
    p.code = parse_code(code_line);
    if (pos_ >= b_.size()) return false;
    p.value_pos = pos_;
    p.value_len = line(pos_).size();
    p.end = pos_;
    return true;
  }
  std::string_view value(const Pair& p) const { return b_.substr(p.value_pos, p.value_len); }

 private:
  // The line at `at` without its line end; moves `at` past the line end.
  std::string_view line(std::size_t& at) const {
    const std::size_t nl = b_.find('\n', at);
    const std::size_t stop = nl == std::string_view::npos ? b_.size() : nl;
    std::string_view l = b_.substr(at, stop - at);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    at = nl == std::string_view::npos ? b_.size() : nl + 1;
    return l;
  }
  static int parse_code(std::string_view l) {
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    if (l.empty() || l.size() > 6) return std::numeric_limits<int>::min();
    int v = 0;
    bool neg = false;
    std::size_t i = 0;
    if (l[0] == '-') {
      neg = true;
      i = 1;
    }
    if (i >= l.size()) return std::numeric_limits<int>::min();
    for (; i < l.size(); ++i) {
      if (l[i] < '0' || l[i] > '9') return std::numeric_limits<int>::min();
      v = v * 10 + (l[i] - '0');
    }
    return neg ? -v : v;
  }

  std::string_view b_;
  std::size_t pos_;
};

std::string trimmed(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return std::string(v);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// One replacement of a byte range.
struct Splice {
  std::size_t pos = 0;
  std::size_t len = 0;
  std::string text;
};

std::string apply_splices(const std::string& bytes, std::vector<Splice> splices) {
  std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.pos < b.pos; });
  std::string out;
  std::size_t extra = 0;
  for (const Splice& s : splices) extra += s.text.size();
  out.reserve(bytes.size() + extra);
  std::size_t at = 0;
  for (const Splice& s : splices) {
    out.append(bytes, at, s.pos - at);
    out += s.text;
    at = s.pos + s.len;
  }
  out.append(bytes, at, std::string::npos);
  return out;
}

// One pass over a file: its version, the largest handle in use and where
// $HANDSEED is written, the modelspace's block record, the LAYER table and
// the end of the ENTITIES section.
struct FileLayout {
  std::string version = "AC1009";
  std::uint64_t max_handle = 0;
  std::optional<Pair> handseed;  // the value pair of $HANDSEED
  std::string handseed_value;
  std::string modelspace_record;
  // LAYER table: the count pair and handle of its head, its entries, its ENDTAB.
  std::optional<Pair> layer_count;
  std::string layer_table_handle;
  int layer_entries = 0;
  std::vector<std::string> layer_names;  // as written, whatever the code-line padding
  std::size_t layer_endtab = std::string::npos;
  // ENTITIES section: found, and the code line of its ENDSEC.
  bool has_entities = false;
  std::size_t entities_endsec = std::string::npos;

  // R13 and later: records need handles, owners and subclass markers.
  bool long_form() const { return version > "AC1009"; }
  bool plot_flag() const { return version >= "AC1015"; }
  // The next free handle.
  std::uint64_t next() const {
    std::uint64_t seed = 0;
    if (auto h = dxf::parse_handle(handseed_value)) seed = *h;
    return std::max(seed, max_handle + 1);
  }
};

FileLayout scan_file(std::string_view bytes) {
  FileLayout info;
  PairScanner sc(bytes);
  Pair p;
  std::string header_var, record_type, record_handle, section;
  bool section_name_next = false, table_name_next = false;
  bool in_layer_table = false, in_layer_head = false;
  while (sc.next(p)) {
    const std::string_view v = sc.value(p);
    const bool names_section = section_name_next, names_table = table_name_next;
    section_name_next = table_name_next = false;
    if (p.code == 0) {
      record_type = trimmed(v);
      record_handle.clear();
      header_var.clear();
      in_layer_head = false;
      section_name_next = record_type == "SECTION";
      table_name_next = record_type == "TABLE";
      if (record_type == "ENDSEC") {
        if (section == "ENTITIES" && info.entities_endsec == std::string::npos) info.entities_endsec = p.code_pos;
        section.clear();
      } else if (in_layer_table) {
        if (record_type == "ENDTAB") {
          info.layer_endtab = p.code_pos;
          in_layer_table = false;
        } else if (record_type == "LAYER") {
          ++info.layer_entries;
        }
      }
      continue;
    }
    if (p.code == 2 && names_section) {
      section = trimmed(v);
      if (section == "ENTITIES") info.has_entities = true;
    } else if (p.code == 2 && names_table && info.layer_endtab == std::string::npos && !in_layer_table &&
               trimmed(v) == "LAYER") {
      in_layer_table = in_layer_head = true;
    } else if (section == "HEADER") {
      if (p.code == 9) header_var = trimmed(v);
      else if (header_var == "$ACADVER" && p.code == 1) info.version = trimmed(v);
      else if (header_var == "$HANDSEED" && p.code == 5) {
        info.handseed = p;
        info.handseed_value = trimmed(v);
      }
    } else if (p.code == 5 || p.code == 105) {
      if (auto h = dxf::parse_handle(trimmed(v))) info.max_handle = std::max(info.max_handle, *h);
      record_handle = trimmed(v);
      if (in_layer_head && info.layer_table_handle.empty()) info.layer_table_handle = record_handle;
    } else if (p.code == 2 && in_layer_table && !in_layer_head && record_type == "LAYER") {
      info.layer_names.emplace_back(v);
    } else if (p.code == 70 && in_layer_head && !info.layer_count) {
      info.layer_count = p;
    } else if (p.code == 2 && record_type == "BLOCK_RECORD" && iequals(trimmed(v), "*Model_Space")) {
      info.modelspace_record = record_handle;
    }
  }
  return info;
}

void update_handseed(const std::string& bytes, const FileLayout& info, std::uint64_t next_free,
                     std::vector<Splice>& splices) {
  if (!info.handseed) return;
  const Pair& p = *info.handseed;
  const std::string_view old(bytes.data() + p.value_pos, p.value_len);
  const std::size_t lead = old.find_first_not_of(" \t");
  std::string text(old.substr(0, lead == std::string_view::npos ? 0 : lead));
  text += dxf::format_handle(next_free);
  splices.push_back({p.value_pos, p.value_len, text});
}

std::string code_line(int code) {
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%3d", code);
  return std::string(buf, static_cast<std::size_t>(n));
}

// Appends one tag in the builders' form.
void tag(std::string& out, int code, std::string_view value, const std::string& le) {
  out += code_line(code);
  out += le;
  out += value;
  out += le;
}

std::string fixed6(double v) { return format_fixed(v, 6); }

// The head of a builder's entity: type, layer, colour and the point (x, y, 0.0)
// under `code`.
void entity_head(std::string& s, std::string_view type, const std::string& layer, int color, int code, double x,
                 double y) {
  tag(s, 0, type, "\n");
  tag(s, 8, layer, "\n");
  tag(s, 62, std::to_string(color), "\n");
  tag(s, code, fixed6(x), "\n");
  tag(s, code + 10, fixed6(y), "\n");
  tag(s, code + 20, "0.0", "\n");
}

// ---- entity text in the form of the file's version

struct TextEntity {
  std::string type;
  std::vector<std::pair<int, std::string>> tags;
};

std::vector<TextEntity> parse_entity_text(const std::string& text) {
  std::vector<TextEntity> out;
  PairScanner sc(text);
  Pair p;
  while (sc.next(p)) {
    const std::string v(sc.value(p));
    if (p.code == 0) out.push_back({trimmed(v), {}});
    else if (!out.empty()) out.back().tags.emplace_back(p.code, v);
  }
  return out;
}

bool is_common_code(int code) {
  return code == 8 || code == 6 || code == 62 || code == 48 || code == 60 || code == 67 || code == 370 || code == 420;
}

const char* subclass_of(const std::string& type) {
  if (type == "LINE") return "AcDbLine";
  if (type == "CIRCLE") return "AcDbCircle";
  if (type == "ARC") return "AcDbCircle";
  if (type == "TEXT") return "AcDbText";
  if (type == "POINT") return "AcDbPoint";
  if (type == "LWPOLYLINE") return "AcDbPolyline";
  return nullptr;
}

// Handles, the modelspace as owner and the subclass markers that files of
// R13 and later require; the tags keep their order within each subclass.
std::string long_form_entities(const std::string& text, std::uint64_t& next_handle, const std::string& owner) {
  std::string out;
  out.reserve(text.size() + text.size() / 2);
  for (const TextEntity& e : parse_entity_text(text)) {
    tag(out, 0, e.type, "\n");
    tag(out, 5, dxf::format_handle(next_handle++), "\n");
    if (!owner.empty()) tag(out, 330, owner, "\n");
    tag(out, 100, "AcDbEntity", "\n");
    for (const auto& [c, v] : e.tags) {
      if (is_common_code(c)) tag(out, c, v, "\n");
    }
    if (const char* sub = subclass_of(e.type)) tag(out, 100, sub, "\n");
    if (e.type == "ARC") {
      for (const auto& [c, v] : e.tags) {
        if (!is_common_code(c) && c != 50 && c != 51) tag(out, c, v, "\n");
      }
      tag(out, 100, "AcDbArc", "\n");
      for (const auto& [c, v] : e.tags) {
        if (c == 50 || c == 51) tag(out, c, v, "\n");
      }
      continue;
    }
    for (const auto& [c, v] : e.tags) {
      if (!is_common_code(c) && !(e.type == "TEXT" && c == 73)) tag(out, c, v, "\n");
    }
    if (e.type == "TEXT") {
      tag(out, 100, "AcDbText", "\n");
      for (const auto& [c, v] : e.tags) {
        if (c == 73) tag(out, c, v, "\n");
      }
    }
  }
  return out;
}

std::string convert_line_ends(const std::string& text, const std::string& le) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\n') out += le;
    else out.push_back(c);
  }
  return out;
}

}  // namespace

const LayerDefs& measurement_layers() {
  static const LayerDefs defs = {
      {"AREA_CYAN", 4}, {"AREA_MAGENTA", 6}, {"VTX_GREEN", 3}, {"DIST_BLUE", 5}, {"SCALE_ZONE", 30}};
  return defs;
}

std::string DXFWriter::_make_layer_def(const std::string& name, int color, const std::string& newline) {
  std::string s;
  tag(s, 0, "LAYER", newline);
  tag(s, 2, name, newline);
  tag(s, 70, "0", newline);
  tag(s, 62, std::to_string(color), newline);
  tag(s, 6, "CONTINUOUS", newline);
  tag(s, 290, "1", newline);
  return s;
}

namespace {

// The layers added to the file's bytes; false when nothing was added.
bool inject_layers_into(std::string& bytes, const LayerDefs& layer_defs, const std::string& encoding) {
  const std::string le = line_end_of(bytes);
  const FileLayout info = scan_file(bytes);
  if (info.layer_endtab == std::string::npos) return false;

  std::vector<std::pair<std::string, int>> wanted;
  for (const auto& [name, color] : layer_defs) {
    // Present: any padded name line of that name (a block or style counts
    // too), or a LAYER entry of that name in a file without padding.
    const std::string encoded = encode_text(name, encoding);
    const std::string probe = le + "  2" + le + encoded + le;
    if (::memmem(bytes.data(), bytes.size(), probe.data(), probe.size())) continue;
    if (std::any_of(info.layer_names.begin(), info.layer_names.end(),
                    [&](const std::string& n) { return iequals(n, encoded); })) {
      continue;
    }
    bool dup = false;
    for (const auto& w : wanted) dup = dup || w.first == name;
    if (!dup) wanted.emplace_back(name, color);
  }
  if (wanted.empty()) return false;

  std::string block;
  std::uint64_t next = info.next();
  for (const auto& [name, color] : wanted) {
    tag(block, 0, "LAYER", le);
    if (info.long_form()) {
      tag(block, 5, dxf::format_handle(next++), le);
      if (!info.layer_table_handle.empty()) tag(block, 330, info.layer_table_handle, le);
      tag(block, 100, "AcDbSymbolTableRecord", le);
      tag(block, 100, "AcDbLayerTableRecord", le);
    }
    tag(block, 2, name, le);
    tag(block, 70, "0", le);
    tag(block, 62, std::to_string(color), le);
    tag(block, 6, "CONTINUOUS", le);
    // The plotting flag exists from R2000 on.
    if (info.plot_flag()) tag(block, 290, "1", le);
  }
  std::vector<Splice> splices;
  splices.push_back({info.layer_endtab, 0, encode_text(block, encoding)});
  if (info.long_form()) {
    update_handseed(bytes, info, next, splices);
    if (info.layer_count) {
      const Pair& c = *info.layer_count;
      const std::string_view old(bytes.data() + c.value_pos, c.value_len);
      const long long total = info.layer_entries + static_cast<long long>(wanted.size());
      if (dxf::parse_int(old).value_or(0) < total) {
        const std::size_t lead = old.find_first_not_of(" \t");
        std::string text(old.substr(0, lead == std::string_view::npos ? 0 : lead));
        text += std::to_string(total);
        splices.push_back({c.value_pos, c.value_len, text});
      }
    }
  }
  bytes = apply_splices(bytes, std::move(splices));
  return true;
}

// The entities appended to the file's bytes; false when the text is blank.
bool append_entities_into(std::string& bytes, const std::string& entities_text, const std::string& encoding,
                          std::string* unwritable = nullptr) {
  const std::string le = line_end_of(bytes);

  const FileLayout info = scan_file(bytes);
  if (!info.has_entities) throw std::runtime_error("ENTITIESセクションが見つかりません");
  if (info.entities_endsec == std::string::npos) throw std::runtime_error("ENTITIESセクションのENDSECが見つかりません");
  const std::size_t insert_at = info.entities_endsec;

  std::string text = entities_text;
  std::vector<Splice> splices;
  if (info.long_form()) {
    std::uint64_t next = info.next();
    text = long_form_entities(text, next, info.modelspace_record);
    update_handseed(bytes, info, next, splices);
  }
  std::string encoded = encode_text(text, encoding, unwritable);
  if (le == "\r\n") encoded = convert_line_ends(encoded, le);
  while (!encoded.empty() && (encoded.back() == '\r' || encoded.back() == '\n')) encoded.pop_back();
  if (encoded.empty()) return false;
  // The code line of ENDSEC may follow a file without a final line end.
  std::string insertion;
  if (insert_at > 0 && bytes[insert_at - 1] != '\n') insertion += le;
  insertion += encoded;
  insertion += le;
  splices.push_back({insert_at, 0, insertion});
  bytes = apply_splices(bytes, std::move(splices));
  return true;
}

}  // namespace

void DXFWriter::inject_layers(const std::string& dxf_path, const LayerDefs& layer_defs, const std::string& encoding) {
  std::string bytes = read_bytes(dxf_path);
  if (inject_layers_into(bytes, layer_defs, encoding)) write_bytes(dxf_path, bytes);
}

void DXFWriter::raw_append_entities(const std::string& dxf_path, const std::string& entities_text,
                                    const std::string& encoding) {
  std::string bytes = read_bytes(dxf_path);
  if (append_entities_into(bytes, entities_text, encoding)) write_bytes(dxf_path, bytes);
}

bool add_measurement_bytes(std::string& bytes, const std::string& measurement_text, const std::string& encoding,
                           std::string* unwritable) {
  const bool layers = inject_layers_into(bytes, measurement_layers(), encoding);
  bool entities = false;
  if (measurement_text.find_first_not_of(" \t\r\n") != std::string::npos) {
    entities = append_entities_into(bytes, measurement_text, encoding, unwritable);
  }
  return layers || entities;
}

void add_measurement_output(const std::string& out_path, const std::string& measurement_text,
                            const std::string& encoding) {
  // One read and one write of the file for both steps; when the entities
  // cannot be placed, the file still gets its layers.
  std::string bytes = read_bytes(out_path);
  const std::size_t before = bytes.size();
  bool changed = false;
  try {
    changed = add_measurement_bytes(bytes, measurement_text, encoding);
  } catch (...) {
    if (bytes.size() != before) write_bytes(out_path, bytes);  // the layers alone
    throw;
  }
  if (changed) write_bytes(out_path, bytes);
}


void DXFWriter::dim_original_entities(const std::string& dxf_path) {
  const std::string bytes = read_bytes(dxf_path);
  const std::size_t start = bytes.find("ENTITIES");
  if (start == std::string::npos) return;
  // Walk the pairs from the line after "ENTITIES" up to the section's ENDSEC.
  std::size_t from = bytes.find('\n', start);
  if (from == std::string::npos) return;
  ++from;
  PairScanner sc(bytes, from);
  Pair p;
  std::string type;
  std::vector<Splice> splices;
  while (sc.next(p)) {
    const std::string_view v = sc.value(p);
    if (p.code == 0) {
      type = trimmed(v);
      if (type == "ENDSEC") break;
    } else if (p.code == 62 && type != "SOLID" && trimmed(v) == "7") {
      const std::size_t at = p.value_pos + v.find('7');
      splices.push_back({at, 1, "8"});
    }
  }
  if (!splices.empty()) write_bytes(dxf_path, apply_splices(bytes, std::move(splices)));
}

// ---- builders

std::string DXFWriter::make_dxf_line(PointF p1, PointF p2, const std::string& layer, int color) {
  std::string s;
  entity_head(s, "LINE", layer, color, 10, p1.x, p1.y);
  tag(s, 11, fixed6(p2.x), "\n");
  tag(s, 21, fixed6(p2.y), "\n");
  tag(s, 31, "0.0", "\n");
  return s;
}

std::string DXFWriter::make_dxf_text(const std::string& text, double x, double y, double height,
                                     const std::string& layer, int color, double rotation, bool center) {
  const std::string label = to_ascii_label(text);
  std::string s;
  entity_head(s, "TEXT", layer, color, 10, x, y);
  tag(s, 40, format_fixed(height, 1), "\n");
  if (rotation != 0) tag(s, 50, format_fixed(rotation, 1), "\n");
  if (center) {
    tag(s, 72, "1", "\n");
    tag(s, 73, "0", "\n");
  }
  tag(s, 1, label, "\n");
  if (center) {
    tag(s, 11, fixed6(x), "\n");
    tag(s, 21, fixed6(y), "\n");
    tag(s, 31, "0.0", "\n");
  }
  return s;
}

std::string DXFWriter::to_ascii_label(const std::string& text) {
  std::string s;
  s.reserve(text.size());
  for (char c : text) {
    if (c == '\n') s.push_back(' ');
    else if (c != '\r') s.push_back(c);
  }
  // Inline MTEXT codes by the one MTEXT grammar of the reader; its line
  // breaks become blanks like the text's own.
  if (s.find('\\') != std::string::npos) {
    std::string plain = clean_mtext_codes(s);
    for (char& c : plain) {
      if (c == '\n') c = ' ';
    }
    s = std::move(plain);
  }
  static const std::pair<std::u32string_view, std::string_view> kSubst[] = {
      {U"²", "2"},  {U"³", "3"},   {U"×", "x"},  {U"÷", "/"},  {U"±", "+-"},   {U"≒", "="},   {U"π", "pi"},
      {U"√", "V"},  {U"㎡", "m2"}, {U"㎥", "m3"}, {U"℃", "C"},  {U"㎜", "mm"},   {U"①", "(1)"}, {U"②", "(2)"},
      {U"③", "(3)"}, {U"④", "(4)"}, {U"\u3000", " "}, {U"\u00A0", " "},
  };
  std::string out;
  out.reserve(s.size());
  for (char32_t cp : codec::utf8_to_u32(s)) {
    bool done = false;
    for (const auto& [from, to] : kSubst) {
      if (from[0] == cp) {
        out += to;
        done = true;
        break;
      }
    }
    if (!done) codec::append_utf8(out, cp);
  }
  if (out.find_first_not_of(" \t\r\n") == std::string::npos) return text;
  return out;
}

std::string DXFWriter::make_dxf_lwpolyline(const PointList& pts, const std::string& layer, int color, bool closed) {
  std::string s;
  if (pts.empty()) return s;
  if (pts.size() == 1) return make_dxf_line(pts[0], pts[0], layer, color);
  const std::size_t edges = closed ? pts.size() : pts.size() - 1;
  for (std::size_t i = 0; i < edges; ++i) s += make_dxf_line(pts[i], pts[(i + 1) % pts.size()], layer, color);
  return s;
}

std::string DXFWriter::make_dxf_solid(double x1, double y1, double x2, double y2, const std::string& layer,
                                      int color) {
  return make_dxf_lwpolyline({{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}, layer, color, true);
}

std::string DXFWriter::make_dxf_marker(double x, double y, double radius, const std::string& layer, int color,
                                       int thickness, bool fill) {
  const double r = radius;
  std::vector<double> offsets{0.0};
  for (int k = 1; k <= thickness; ++k) {
    offsets.push_back(k * 0.08 * r);
    offsets.push_back(-k * 0.08 * r);
  }
  std::string s;
  for (double o : offsets) {
    s += make_dxf_line({x - r, y + o}, {x + r, y + o}, layer, color);
    s += make_dxf_line({x + o, y - r}, {x + o, y + r}, layer, color);
  }
  const auto circle = [&](double rr) {
    entity_head(s, "CIRCLE", layer, color, 10, x, y);
    tag(s, 40, fixed6(rr), "\n");
  };
  circle(r);
  if (fill) {
    for (int deg = 0; deg < 360; deg += 22) {
      const double a = deg * dxf::kPi / 180.0;
      s += make_dxf_line({x, y}, {x + r * std::cos(a), y + r * std::sin(a)}, layer, color);
    }
    for (int k = 1; k <= 4; ++k) circle(r * k / 5.0);
  }
  return s;
}

}  // namespace korvane
