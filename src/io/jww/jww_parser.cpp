/*
 * Turns the bytes of a JWW file into a JwwDrawing. parse() reads the header, then two counted
 * object lists; read_object takes a class tag, counts the kind and calls the reader for that
 * record. Fields sit one after another without names or lengths, so each must be consumed in
 * stored order, even when its value is dropped, and the header's version decides which ones are
 * there. Both lists and nested definitions share class_map_ and next_index_, so objects can only
 * be read in file order. file_object then sorts top-level records into blocks, settings and
 * entities.
 */
#include "io/jww/jww_parser.h"

#include "io/reader/drawing_file_check.h"
#include "io/reader/drawing_kind.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <system_error>

namespace korvane::jww {

namespace {

constexpr std::string_view kMagic = JWW_MAGIC;

// Indexed directly by the paper code: 3 gives 420 x 297 and 8 gives 1682 x 1189. The rows for
// codes 5-7 must stay, or the larger sizes would shift.
constexpr std::array<std::pair<double, double>, 15> kPaperSizes{{
    {1189, 841}, {841, 594}, {594, 420}, {420, 297}, {297, 210},
    {420, 297}, {420, 297}, {420, 297},  // codes 5-7 are not paper sizes: A3
    {1682, 1189}, {2378, 1682}, {3364, 2378}, {4756, 3364},
    {10000, 7071}, {50000, 35355}, {100000, 70711},
}};

// Same order as JwwParser::Kind: read_class_tag casts an index of this table to a Kind, and
// kind_counts_ uses that index too.
constexpr std::array<const char*, 8> kClassNames{"CDataSen",   "CDataEnko",  "CDataTen",    "CDataMoji",
                                                 "CDataSolid", "CDataBlock", "CDataSunpou", "CDataList"};

// The lowest byte is the first component: 0x000080FF gives 255, 128, 0. The top byte is ignored.
Color colorref(std::uint32_t v) {
  return Color{static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF)};
}

// Keeps the name valid UTF-8 for the error message: each byte from 0x80 up becomes one U+FFFD, so
// it can never match a known class.
std::string ascii_name(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

}  // namespace

// The reference points into the record or, for a definition, into the shared BlockDef, and is
// valid only as long as that lives. A definition pointer must not be null.
const Base& base_of(const Record& record) {
  return std::visit(
      [](const auto& r) -> const Base& {
        if constexpr (std::is_same_v<std::decay_t<decltype(r)>, std::shared_ptr<const BlockDef>>) {
          return r->base;
        } else {
          return r.base;
        }
      },
      record);
}

std::pair<double, double> JwwDrawing::paper() const {
  if (zumen < kPaperSizes.size()) {
    return kPaperSizes[zumen];
  }
  return {420.0, 297.0};
}

double JwwDrawing::scale_of(long long glayer) const {
  if (glayer < 0 || glayer > 15) {
    return 1.0;
  }
  const double s = groups[static_cast<std::size_t>(glayer)].scale;
  return (std::isfinite(s) && s > 0.0) ? s : 1.0;
}

// cur_ is a view into data_, so data_ has to be declared first and stay unchanged while the parser
// lives. This is also why the class cannot be copied.
JwwParser::JwwParser(std::string data) : data_(std::move(data)), cur_(data_) {}

// Expects the cursor at offset 0 and succeeds once per parser; header_read_ lets parse() go on
// from a header already read. The fixed skips pass over unused fields, and a wrong byte count
// would misalign everything after it.
void JwwParser::read_header() {
  if (cur_.size() < kMagic.size()) {
    cur_.skip(kMagic.size());  // throws the short-data error at offset 0
  }
  if (std::string_view(data_).substr(0, kMagic.size()) != kMagic) {
    throw JwwError("JWW ファイルではありません (先頭が JwwData. ではない)");
  }
  cur_.skip(kMagic.size());
  version_ = cur_.u32();
  // Accepts 230 and everything from 300 up; 229 or 299 is refused.
  if (version_ != 230 && version_ < 300) {
    throw JwwError("未対応の JWW 内部版数 " + std::to_string(version_));
  }
  drawing_.version = version_;
  drawing_.memo = cur_.text();
  drawing_.zumen = cur_.u32();
  drawing_.write_glay = cur_.u32();
  for (LayerGroup& g : drawing_.groups) {
    g.state = cur_.u32();
    g.write_lay = cur_.u32();
    g.scale = cur_.f64();
    g.protect = cur_.u32();
    for (std::size_t i = 0; i < 16; ++i) {
      g.lay_state[i] = cur_.u32();
      g.lay_protect[i] = cur_.u32();
    }
  }
  cur_.skip(156);
  for (LayerGroup& g : drawing_.groups) {
    for (std::string& name : g.lay_names) {
      name = cur_.text();
    }
  }
  for (LayerGroup& g : drawing_.groups) {
    g.name = cur_.text();
  }
  cur_.skip(version_ >= 300 ? 464 : 264);
  // Ten pairs are stored; pen 0 is read only to move the cursor past it.
  for (int pen = 0; pen <= 9; ++pen) {
    const std::uint32_t colour = cur_.u32();
    const std::uint32_t width = cur_.u32();
    if (pen >= 1) {
      drawing_.pen_rgb[pen] = colorref(colour);
      drawing_.pen_width[pen] = width;
    }
  }
  cur_.skip(160);
  cur_.skip(436);
  if (version_ >= 420) {
    for (int pen = 100; pen <= 356; ++pen) {
      const std::uint32_t colour = cur_.u32();
      const std::uint32_t width = cur_.u32();
      drawing_.pen_rgb[pen] = colorref(colour);
      drawing_.pen_width[pen] = width;
    }
    // The strings vary in length, so these entries cannot be passed with a single skip.
    for (int i = 0; i < 257; ++i) {
      cur_.cstring();
      cur_.skip(16);
    }
    cur_.skip(528);
    for (int i = 0; i < 33; ++i) {
      cur_.cstring();
      cur_.skip(84);
    }
  }
  cur_.skip(380);
  header_read_ = true;
}

namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

// Tests form first, then position. "Printer_Orientation = 0" has its sign at index 19, so the name
// is the first 19 characters and the value starts at 22.
std::optional<std::pair<std::string, std::string>> setting_of(const JwwDrawing& drawing, const Record& record) {
  if (drawing.version < 700) return std::nullopt;
  const auto* moji = std::get_if<Moji>(&record);
  if (!moji) return std::nullopt;
  // Written as "Name = value": an ASCII name, one blank either side of
  // the sign and a value of printable ASCII.
  const std::string& t = moji->text;
  const std::size_t eq = t.find(" = ");
  // Refuses a text without the sign, with no name before it or with nothing after it.
  if (eq == std::string::npos || eq == 0 || eq + 3 >= t.size()) return std::nullopt;
  const char first = t[0];
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return std::nullopt;
  for (std::size_t i = 0; i < eq; ++i) {
    if (!is_name_char(t[i])) return std::nullopt;
  }
  for (std::size_t i = eq + 3; i < t.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(t[i]);
    // A blank counts as unprintable here, so "A = b c" is not a setting.
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
  }
  // Jw_cad puts them off the sheet; a note of that form on the sheet is
  // drawing text.
  const auto [w, h] = drawing.paper();
  // The origin is the paper's centre, hence the halves: on A3, x1 = 300 lies beyond 210 and is off
  // the sheet, while a point exactly on the edge is on it. Only the text's first point is tested.
  const bool on_paper = std::fabs(moji->x1) <= w / 2 && std::fabs(moji->y1) <= h / 2;
  if (on_paper) return std::nullopt;
  return std::make_pair(t.substr(0, eq), t.substr(eq + 3));
}

// Usable once, since the result is moved out of drawing_. List counts include null objects and
// references, which yield no record, so fewer entities than n is normal.
JwwDrawing JwwParser::parse() {
  if (!header_read_) {
    read_header();
  }
  const std::uint32_t n = cur_.count();
  // No record takes fewer than 17 bytes (tag and common part), so a count
  // larger than the file allows cannot make the reservation run away.
  drawing_.entities.reserve(std::min<std::size_t>(n, cur_.remaining() / 17));
  for (std::uint32_t i = 0; i < n; ++i) {
    // Catches only an end between two elements; an end inside a record makes the cursor throw.
    if (cur_.eof()) {
      drawing_.warnings.emplace_back("図形リストがファイル末尾で途切れています");
      break;
    }
    if (auto record = read_object()) {
      file_object(std::move(*record));
    }
  }
  // The definition list is optional: no bytes left, or too few for a count, means no definitions.
  if (!cur_.eof()) {
    std::uint32_t blocks = 0;
    try {
      blocks = cur_.count();
    } catch (const JwwError&) {
      blocks = 0;
    }
    for (std::uint32_t i = 0; i < blocks; ++i) {
      if (cur_.eof()) {
        drawing_.warnings.emplace_back("ブロック定義リストがファイル末尾で途切れています");
        break;
      }
      if (auto record = read_object()) {
        file_object(std::move(*record));
      }
    }
  }
  for (std::size_t k = 0; k < kClassNames.size(); ++k) {
    if (kind_counts_[k] > 0) {
      drawing_.counts[kClassNames[k]] = kind_counts_[k];
    }
  }
  if (list_gap_) {
    drawing_.counts["list_gap"] = *list_gap_;
  }
  return std::move(drawing_);
}

// setting_of must look at the record before it is moved. For definitions, std::move is only a
// cast, so the number is still readable as the key; a later definition with the same number
// replaces the earlier one.
void JwwParser::file_object(Record&& record) {
  if (auto* def = std::get_if<std::shared_ptr<const BlockDef>>(&record)) {
    drawing_.blocks[(*def)->number] = std::move(*def);
  } else if (auto setting = setting_of(drawing_, record)) {
    drawing_.settings.push_back(std::move(*setting));
  } else {
    drawing_.entities.push_back(std::move(record));
  }
}

// Classes and objects share one numbering from 1. If the first object is a CDataSen, the class
// takes 1 and the object 2; the next one carries tag 0x8001 and takes 3, and a new class would
// then take 4. Null objects and references take no number.
std::optional<JwwParser::Kind> JwwParser::read_class_tag() {
  const std::uint16_t tag = cur_.u16();
  std::uint32_t idx = 0;
  if (tag == 0x0000) {
    return std::nullopt;
  }
  if (tag == 0xFFFF) {
    cur_.u16();  // schema number, not used
    const std::uint16_t len = cur_.u16();
    const std::string name = ascii_name(cur_.bytes(len));
    const std::size_t after = cur_.pos();
    // The class takes one map index and its first object the next one.
    const std::uint32_t class_index = next_index_++;
    ++next_index_;
    for (std::size_t k = 0; k < kClassNames.size(); ++k) {
      if (name == kClassNames[k]) {
        class_map_[class_index] = static_cast<Kind>(k);
        return static_cast<Kind>(k);
      }
    }
    throw JwwError("未対応のデータクラス " + name + " (offset " + std::to_string(after) + ")");
  }
  // The escape for indices beyond 15 bits: the top bit of the following u32 marks a class, so
  // 0x80008000 means class index 0x8000.
  if (tag == 0x7FFF) {
    const std::uint32_t big = cur_.u32();
    if ((big & 0x80000000u) == 0) {
      return std::nullopt;  // a reference to an object read earlier
    }
    idx = big & 0x7FFFFFFFu;
  } else if (tag & 0x8000) {
    idx = tag & 0x7FFFu;
  } else {
    return std::nullopt;  // a reference to an object read earlier; not followed
  }
  const auto it = class_map_.find(idx);
  if (it == class_map_.end()) {
    throw JwwError("未知のクラス索引 " + std::to_string(idx) + " (offset " + std::to_string(cur_.pos()) + ")");
  }
  // Counted before the contents are read, so objects nested in a definition get later numbers than
  // the definition.
  ++next_index_;
  return it->second;
}

std::optional<Record> JwwParser::read_object() {
  const auto kind = read_class_tag();
  if (!kind) {
    return std::nullopt;
  }
  // Nested objects are counted as well, but not the parts of a dimension, which sunpou() reads
  // directly and without tags.
  ++kind_counts_[static_cast<std::size_t>(*kind)];
  switch (*kind) {
    case Kind::Sen:
      return sen();
    case Kind::Enko:
      return enko();
    case Kind::Ten:
      return ten();
    case Kind::Moji:
      return moji();
    case Kind::Solid:
      return solid();
    case Kind::Block:
      return block();
    case Kind::Sunpou:
      return sunpou();
    case Kind::List:
      return list();
  }
  return std::nullopt;
}

// Takes 15 bytes from version 351 on and 13 before, when pen_width stays 0.
Base JwwParser::base() {
  Base b;
  b.group = cur_.u32();
  b.pen_style = cur_.u8();
  b.pen_color = cur_.u16();
  if (version_ >= 351) {
    b.pen_width = cur_.u16();
  }
  b.layer = cur_.u16();
  b.glayer = cur_.u16();
  b.flags = cur_.u16();
  return b;
}

void JwwParser::read_f64s(std::initializer_list<double*> fields) {
  for (double* f : fields) {
    *f = cur_.f64();
  }
}

Sen JwwParser::sen() {
  Sen r;
  r.base = base();
  read_f64s({&r.x1, &r.y1, &r.x2, &r.y2});
  return r;
}

Enko JwwParser::enko() {
  Enko r;
  r.base = base();
  read_f64s({&r.cx, &r.cy, &r.r, &r.start, &r.sweep, &r.tilt, &r.ratio});
  r.full = cur_.u32();
  return r;
}

Ten JwwParser::ten() {
  Ten r;
  r.base = base();
  read_f64s({&r.x, &r.y});
  r.kariten = cur_.u32();
  // The extra fields are stored only for this style; other points keep code 0, angle 0 and scale
  // 1.
  if (r.base.pen_style == 100) {
    r.code = cur_.u32();
    read_f64s({&r.angle, &r.scale});
  }
  return r;
}

Moji JwwParser::moji() {
  Moji r;
  r.base = base();
  read_f64s({&r.x1, &r.y1, &r.x2, &r.y2});
  r.shu = cur_.u32();
  read_f64s({&r.size_x, &r.size_y, &r.kankaku, &r.angle_deg});
  r.font = cur_.text();
  r.text = cur_.text();
  return r;
}

Solid JwwParser::solid() {
  Solid r;
  r.base = base();
  for (PointF& p : r.points) {
    read_f64s({&p.x, &p.y});
  }
  // The colour follows the corners only for pen 10; reading it for other pens would eat into the
  // next object.
  if (r.base.pen_color == 10) {
    r.rgb = colorref(cur_.u32());
  }
  return r;
}

BlockRef JwwParser::block() {
  BlockRef r;
  r.base = base();
  read_f64s({&r.x, &r.y, &r.sx, &r.sy, &r.rot});
  r.number = cur_.u32();
  return r;
}

// Each part opens with its own Base but has no class tag, so the record readers are called
// directly instead of read_object.
Sunpou JwwParser::sunpou() {
  Sunpou r;
  r.base = base();
  r.sen = sen();
  r.moji = moji();
  if (version_ >= 420) {
    r.sxf_mode = cur_.u16();
    r.ho1 = sen();
    r.ho2 = sen();
    for (int i = 0; i < 4; ++i) {
      r.tens.push_back(ten());
    }
  }
  return r;
}

// Probes with a copy, so cur_ does not move. The end of the data is plausible, as an empty
// definition may come last; a single leftover byte is not, nor is a class index not yet met.
bool JwwParser::plausible_tag_at(std::size_t pos) const {
  if (pos >= cur_.size()) {
    return true;
  }
  if (cur_.size() - pos < 2) {
    return false;
  }
  Cursor probe = cur_;
  probe.seek(pos);
  const std::uint16_t tag = probe.u16();
  if (tag == 0x0000 || tag == 0xFFFF || tag == 0x7FFF) {
    return true;
  }
  return (tag & 0x8000) != 0 && class_map_.count(tag & 0x7FFFu) != 0;
}

std::shared_ptr<const BlockDef> JwwParser::list() {
  // Block definitions nest by recursion; a damaged or hostile file must not
  // be able to exhaust the stack.
  if (list_depth_ >= kMaxListDepth) {
    throw JwwError("ブロック定義の入れ子が深すぎます (offset " + std::to_string(cur_.pos()) + ")");
  }
  ++list_depth_;
  // Lowers the depth on return and on a throw alike. 64 nested definitions are read; the 65th is
  // refused.
  struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
  } guard{list_depth_};
  auto def = std::make_shared<BlockDef>();
  def->base = base();
  def->number = cur_.u32();
  def->referred = cur_.u32();
  const std::size_t after = cur_.pos();

  // The time stamp after `referred` is 4 bytes in most files and of another
  // width in some, so the head is probed: a width fits when a sane name and
  // list count follow and the next bytes look like an object tag.
  std::optional<std::size_t> width;
  MfcString raw_name;
  std::uint32_t n = 0;
  // The first width that fits wins, so the usual 4 is tried first and 0, no time stamp at all,
  // last. Each try seeks again from `after`.
  for (const std::size_t w : {4u, 12u, 8u, 16u, 0u}) {
    try {
      cur_.seek(after + w);
      const MfcString name = cur_.cstring();
      if (name.length() > 250 || !is_plain_mfc(name)) {
        continue;
      }
      const std::uint32_t count = cur_.count();
      if (count > 5'000'000u || !plausible_tag_at(cur_.pos())) {
        continue;
      }
      // The break leaves the cursor just behind the count, at the first object, where the loop
      // below goes on.
      width = w;
      raw_name = name;
      n = count;
      break;
    } catch (const JwwError&) {
      // Running out of data rules out this width only.
      continue;
    }
  }
  if (!width) {
    throw JwwError("ブロック定義の見出しを解釈できません (offset " + std::to_string(after) + ")");
  }
  // Only the first unusual width is reported: 8 and later 12 gives one warning and a list_gap of
  // 8.
  if (*width != 4 && !list_gap_) {
    drawing_.warnings.push_back("ブロック定義の時刻欄が " + std::to_string(*width) +
                                " バイト (通常 4) — 自動判定で読みました");
    list_gap_ = static_cast<long long>(*width);
  }
  def->name = decode_mfc(raw_name);
  if (const auto cut = def->name.find("@@"); cut != std::string::npos) {
    def->name.resize(cut);
  }
  // Contents bypass file_object, so a text that looks like a setting stays a record and a nested
  // definition does not enter drawing_.blocks. An early end of data throws here.
  for (std::uint32_t i = 0; i < n; ++i) {
    if (auto record = read_object()) {
      def->entities.push_back(std::move(*record));
    }
  }
  return def;
}


JwwDrawing parse_jww(const std::string& path) {
  // The signature first: anything else is refused before it is read whole.
  if (read_drawing_head(path, kMagic.size()) != kMagic) {
    throw JwwError("JWW ファイルではありません (先頭が JwwData. ではない)");
  }
  JwwParser parser(read_drawing_bytes(path));
  return parser.parse();
}

bool looks_like_jww(const std::string& path) { return file_begins_with(path, kMagic); }

}  // namespace korvane::jww
