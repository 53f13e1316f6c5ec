// The DXF reader's load: encoding detection, the ranked strict reads,
// conversion into the entity list, and the composition of closed regions
// (with the ends of the line work that lie a hair apart made to meet).
#include "io/reader/dxf_parser.h"

#include "core/geometry/building_shape_analyzer.h"
#include "core/geometry/end_meeting.h"
#include "core/geometry/line_connector.h"
#include "core/geometry/topology_connector.h"
#include "core/text/text_repair.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_encoding.h"
#include "io/dxf/dxf_tokenizer.h"
#include "io/geometry/geometry_engine.h"
#include "io/reader/drawing_file_check.h"
#include "io/reader/drawing_unit.h"
#include "io/reader/ladder_bytes.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <new>

namespace korvane {

namespace {

// The report of the last load. The composition worker thread of the window
// writes the skipped-layers note (kept by the line connector, which guards
// it); the rest is written by the load alone, but read from anywhere.
struct LoadReport {
  std::mutex mutex;
  std::string repair_info;
  RepairDetail repair_detail;
  std::optional<LoadTopologyInfo> topology_info;
};

LoadReport& report() {
  static LoadReport r;
  return r;
}

constexpr std::size_t kUtf8Chunk = 1'048'576;
constexpr std::size_t kHeadBytes = 100'000;

// Length of the UTF-8 sequence a lead byte starts, 0 for no lead byte.
int utf8_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// Where the trailing incomplete sequence of `s` starts (s.size() when the
// text ends on a whole character), so that a chunk boundary never splits
// one.
std::size_t complete_prefix(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const unsigned char c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    const int len = utf8_length(c);
    return len > static_cast<int>(back) ? n - back : n;
  }
  return n;
}

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

constexpr std::string_view kBinaryDxf = "AutoCAD Binary DXF";

// The $DWGCODEPAGE value of a binary DXF: the name, a NUL, group code 3 in
// one byte (R12) or two (later versions), the value up to its NUL.
std::optional<std::string> declared_binary_codepage(std::string_view head) {
  constexpr std::string_view kName("$DWGCODEPAGE\0", 13);
  const std::size_t at = head.find(kName);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + kName.size();
  if (i >= head.size() || head[i] != '\x03') return std::nullopt;
  ++i;
  if (i + 1 < head.size() && head[i] == '\0' && head[i + 1] != '\0') ++i;
  const std::size_t end = head.find('\0', i);
  if (end == std::string_view::npos) return std::nullopt;
  std::string value;
  for (const char c : head.substr(i, end - i)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x80 && !is_space(u)) value.push_back(static_cast<char>(std::toupper(u)));
  }
  if (value.empty()) return std::nullopt;
  return value;
}

// The value of the $DWGCODEPAGE header variable in the head bytes, as
// upper-case ASCII, or nothing.
std::optional<std::string> declared_codepage(std::string_view head) {
  if (head.starts_with(kBinaryDxf)) return declared_binary_codepage(head);
  std::size_t from = 0;
  while (true) {
    const std::size_t at = head.find("$DWGCODEPAGE", from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + 1;
    std::size_t i = at + 12;
    auto line_break = [&]() {
      if (i < head.size() && head[i] == '\r') ++i;
      if (i >= head.size() || head[i] != '\n') return false;
      ++i;
      while (i < head.size() && is_space(static_cast<unsigned char>(head[i]))) ++i;
      return true;
    };
    if (!line_break()) continue;
    if (i >= head.size() || head[i] != '3') continue;
    ++i;
    if (!line_break()) continue;
    std::string value;
    while (i < head.size() && !is_space(static_cast<unsigned char>(head[i]))) {
      const unsigned char c = static_cast<unsigned char>(head[i++]);
      if (c < 0x80) value.push_back(static_cast<char>(std::toupper(c)));
    }
    if (value.empty()) continue;
    return value;
  }
}

std::optional<std::string> encoding_of_head(std::string_view head) {
  if (const auto value = declared_codepage(head)) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"ANSI_932", "cp932"}, {"ANSI_936", "cp936"},   {"SHIFT_JIS", "cp932"},
        {"SJIS", "cp932"},     {"ANSI_1252", "cp1252"}, {"ANSI_1251", "cp1251"}};
    for (const auto& [name, enc] : kNames) {
      if (value->find(name) != std::string::npos) return std::string(enc);
    }
  }
  // Byte patterns: Shift-JIS pairs against UTF-8 sequences.
  std::size_t sjis = 0, utf8 = 0;
  const std::size_t n = head.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(head[k]); };
  for (std::size_t i = 0; n >= 2 && i < n - 2;) {
    const unsigned char b = at(i);
    if (b >= 0xE0 && b <= 0xEF && at(i + 1) >= 0x80 && at(i + 1) <= 0xBF && at(i + 2) >= 0x80 && at(i + 2) <= 0xBF) {
      ++utf8;
      i += 3;
    } else if (b >= 0xC2 && b <= 0xDF && at(i + 1) >= 0x80 && at(i + 1) <= 0xBF) {
      ++utf8;
      i += 2;
    } else if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF)) &&
               ((at(i + 1) >= 0x40 && at(i + 1) <= 0x7E) || (at(i + 1) >= 0x80 && at(i + 1) <= 0xFC))) {
      ++sjis;
      i += 2;
    } else {
      ++i;
    }
  }
  if (sjis > utf8 && sjis > 3) return "cp932";
  if (utf8 > sjis && utf8 > 3) return "utf-8";
  return std::nullopt;
}

bool has_bom(std::string_view bytes) { return bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF"; }

// A binary file says its code page or nothing: its numbers are no text, so
// neither the UTF-8 test nor the byte patterns mean anything there.
std::optional<std::string> encoding_of_binary(std::string_view head) {
  if (!declared_binary_codepage(head)) return std::nullopt;
  return encoding_of_head(head);
}

// ---- snapping and composition

struct Extent {
  bool any = false;
  BBox box;
  double width() const { return box.max_x - box.min_x; }
  double height() const { return box.max_y - box.min_y; }
  double diagonal() const { return any ? std::hypot(width(), height()) : 0.0; }
  double area() const { return any ? width() * height() : 0.0; }
};

Extent extent_of(const EntityList& entities) {
  Extent x;
  for (const EntityPtr& e : entities) {
    if (e->deleted) continue;
    for (const PointF& p : e->points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
      if (!x.any) {
        x.box = {p.x, p.y, p.x, p.y};
        x.any = true;
      }
      x.box.min_x = std::min(x.box.min_x, p.x), x.box.min_y = std::min(x.box.min_y, p.y);
      x.box.max_x = std::max(x.box.max_x, p.x), x.box.max_y = std::max(x.box.max_y, p.y);
    }
  }
  return x;
}

// The outline of a region without its closing point, from vertex `start` on.
PointList rotated(const PointList& pts, std::size_t start) {
  PointList out;
  out.reserve(pts.size());
  for (std::size_t k = 0; k < pts.size(); ++k) out.push_back(pts[(start + k) % pts.size()]);
  return out;
}

// Vertices of a closed outline (no closing point) where it turns by a real
// corner: more than about 2 degrees, or back on itself. Points sampled along
// an arc turn by the arc's step only, and a tangent join not at all.
std::vector<std::size_t> real_corners(const PointList& pts) {
  std::vector<std::size_t> out;
  const std::size_t n = pts.size();
  if (n < 3) return out;
  for (std::size_t i = 0; i < n; ++i) {
    const PointF& a = pts[(i + n - 1) % n];
    const PointF& b = pts[i];
    const PointF& c = pts[(i + 1) % n];
    const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
    const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
    if (lu <= 0.0 || lv <= 0.0) continue;
    const double sine = std::abs(ux * vy - uy * vx) / (lu * lv);
    const double cosine = (ux * vx + uy * vy) / (lu * lv);
    if (sine >= 0.035 || cosine < 0.0) out.push_back(i);
  }
  return out;
}

// The rectangle-quality test of the first four points. A line-and-arc
// outline is a dense run of arc points wherever an arc lies, so its first
// four points say more about where the loop search began than about the
// room; such an outline passes when it passes from any of its real corners.
bool rect_quality_ok(const DrawingEntity& r) {
  if (BuildingShapeAnalyzer::rect_quality_score(r.points, r.area) >= 0.5) return true;
  if (r.entity_type.find("ARC") == std::string::npos) return false;
  PointList pts = r.points;
  if (pts.size() >= 2 && pts.front() == pts.back()) pts.pop_back();
  for (std::size_t corner : real_corners(pts)) {
    if (corner == 0) continue;
    if (BuildingShapeAnalyzer::rect_quality_score(rotated(pts, corner), r.area) >= 0.5) return true;
  }
  return false;
}

}  // namespace

EntityList DXFParser::_filter_composed(EntityList regions, double bounds_area) {
  const double limit = 0.3 * bounds_area;
  std::erase_if(regions, [&](const EntityPtr& r) {
    if (r->points.size() < 3) return true;
    if (!(r->area >= 0.0) || r->area >= limit) return true;
    double x0 = r->points[0].x, x1 = x0, y0 = r->points[0].y, y1 = y0;
    for (const PointF& p : r->points) {
      x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const double box = (x1 - x0) * (y1 - y0);
    if (!(box > 0.0) || box >= limit) return true;
    if (r->area / box < 0.3 || r->area < 0.05 * box) return true;
    if (r->points.size() >= 4 && !rect_quality_ok(*r)) return true;
    return false;
  });
  return regions;
}

namespace {

struct CompositionInputs {
  EntityList lines, arcs, splines, circles;
};

CompositionInputs composition_inputs(const EntityList& entities) {
  CompositionInputs in;
  for (const EntityPtr& e : entities) {
    const std::string& t = e->entity_type;
    if (t == "LINE") {
      in.lines.push_back(e);
    } else if (t == "ARC") {
      in.arcs.push_back(e);
    } else if (t == "SPLINE" && e->area == 0.0) {
      in.splines.push_back(e);
    } else if (t == "CIRCLE" && !e->deleted) {
      in.circles.push_back(e);
    }
  }
  return in;
}

struct Composition {
  EntityList regions;
  std::optional<LoadTopologyInfo> info;
};

Composition compose(const EntityList& entities, double tol, double unit_mm) {
  const Extent ext = extent_of(entities);
  CompositionInputs in = composition_inputs(entities);
  // Ends a hair apart meet in copies; the figures keep the file's coordinates.
  {
    EntityList work = in.lines;
    work.insert(work.end(), in.arcs.begin(), in.arcs.end());
    work = meet_near_ends(work, end_meeting_tolerance(unit_mm, ext.diagonal()));
    in.lines.assign(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(in.lines.size()));
    in.arcs.assign(work.begin() + static_cast<std::ptrdiff_t>(in.lines.size()), work.end());
  }
  const double bounds_area = ext.area();
  auto legacy = [&] {
    EntityList regions = LineConnector::connect(in.lines, in.arcs, in.splines, tol);
    if (ext.any && !regions.empty() && bounds_area > 0.0) {
      regions = DXFParser::_filter_composed(std::move(regions), bounds_area);
    }
    return regions;
  };
  if (geometry_engine() != ENGINE_TOPOLOGY) return {legacy(), std::nullopt};
  auto [regions, info] =
      TopologyConnector::connect(in.lines, in.arcs, in.splines, in.circles, tol, ext.diagonal(), bounds_area);
  if (regions.empty() && info.error && in.lines.size() >= 4) {
    info.fallback_legacy = true;
    regions = legacy();
  }
  LoadTopologyInfo li;
  li.topology = std::move(info);
  return {std::move(regions), std::move(li)};
}

}  // namespace

// ---- report

void DXFParser::reset_report() {
  LoadReport& r = report();
  {
    std::lock_guard lock(r.mutex);
    r.repair_info.clear();
    r.repair_detail = {};
    r.topology_info.reset();
  }
  set_skipped_layers_info({});
}

void DXFParser::set_repair_info(std::string info) {
  std::lock_guard lock(report().mutex);
  report().repair_info = std::move(info);
}

void DXFParser::set_repair_detail_record(RepairDetail detail) {
  std::lock_guard lock(report().mutex);
  report().repair_detail = std::move(detail);
}

void DXFParser::set_topology_info(std::optional<LoadTopologyInfo> info) {
  std::lock_guard lock(report().mutex);
  report().topology_info = std::move(info);
}

std::string DXFParser::_last_repair_info() {
  std::lock_guard lock(report().mutex);
  return report().repair_info;
}

RepairDetail DXFParser::_last_repair_detail() {
  std::lock_guard lock(report().mutex);
  return report().repair_detail;
}

std::string DXFParser::_skipped_layers_info() { return skipped_layers_info(); }

std::optional<LoadTopologyInfo> DXFParser::_last_topology_info() {
  std::lock_guard lock(report().mutex);
  return report().topology_info;
}

// ---- encoding detection

std::optional<std::string> DXFParser::_detect_encoding_of(std::string_view bytes) {
  if (bytes.starts_with(kBinaryDxf)) return encoding_of_binary(bytes.substr(0, std::min(bytes.size(), kHeadBytes)));
  if (has_bom(bytes)) return "utf-8";
  if (dxf::is_valid_utf8(bytes)) return "utf-8";
  return encoding_of_head(bytes.substr(0, std::min(bytes.size(), kHeadBytes)));
}

std::optional<std::string> DXFParser::_detect_encoding(const std::string& filepath) {
  std::ifstream in(filepath, std::ios::binary);
  if (!in) return std::nullopt;
  std::string head;
  std::string buf(kUtf8Chunk, '\0');
  std::string carry;
  bool valid = true;
  bool first = true;
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    const std::size_t got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    const std::string_view chunk(buf.data(), got);
    if (first) {
      if (has_bom(chunk)) return "utf-8";
      if (chunk.starts_with(kBinaryDxf)) return encoding_of_binary(chunk.substr(0, std::min(got, kHeadBytes)));
      head.assign(chunk.substr(0, std::min(got, kHeadBytes)));
      first = false;
    }
    if (!valid) {
      if (head.size() >= kHeadBytes) break;
      continue;
    }
    std::string piece = carry;
    piece.append(chunk);
    const std::size_t cut = complete_prefix(piece);
    if (!dxf::is_valid_utf8(std::string_view(piece).substr(0, cut))) {
      valid = false;
      break;
    }
    carry = piece.substr(cut);
  }
  if (in.bad()) return std::nullopt;
  if (valid && carry.empty()) return "utf-8";
  if (head.empty()) return std::nullopt;
  return encoding_of_head(head);
}

// ---- load

namespace {

// Refuses at once what cannot be a DXF file: no regular file, or a head
// with NUL bytes, which a text DXF never holds (a binary DXF has its own
// sentinel).
void check_dxf_head(const std::string& path) {
  const std::string head = read_drawing_head(path, 4096);
  if (head.rfind("AutoCAD Binary DXF", 0) == 0) return;
  if (head.find('\0') != std::string::npos) {
    throw DxfLoadError("DXFファイルを読み込めません:\n「" + path +
                       "」は DXF ファイルではありません（先頭が文字のデータではありません）。");
  }
}

}  // namespace

DxfLoadResult DXFParser::load(const std::string& filepath, double line_connect_tol) {
  reset_report();

  // The head is judged before the file is read whole: what is no regular
  // file, or no DXF text at all, is refused at once.
  check_dxf_head(filepath);

  std::optional<std::string> detected;
  std::shared_ptr<dxf::Document> doc;
  std::optional<std::string> encoding;
  std::shared_ptr<const dxf::TokenBuffer> tokens;
  bool read_failed = false;
  try {
    std::string bytes = dxf::read_file_bytes(filepath);
    detected = _detect_encoding_of(bytes);
    tokens = dxf::tokenize(std::move(bytes));
  } catch (const dxf::ReadError& e) {
    // Neither readable nor tokenisable as it stands: the repair reads decide.
    read_failed = e.failure() == dxf::ReadFailure::Io;
    tokens.reset();
    if (!detected && !read_failed) detected = _detect_encoding(filepath);
  } catch (const std::bad_alloc&) {
    throw DrawingFileError("ファイル「" + filepath + "」は大きすぎて読み込めません（メモリが足りません）。");
  } catch (...) {
    tokens.reset();
    if (!detected) detected = _detect_encoding(filepath);
  }
  if (read_failed) {
    throw DrawingFileError("ファイル「" + filepath + "」を読み込めませんでした。");
  }

  if (tokens) {
    // The strict reads, each candidate once; the library's own choice last.
    std::vector<std::optional<std::string>> candidates;
    auto add = [&](std::optional<std::string> enc) {
      if (std::find(candidates.begin(), candidates.end(), enc) == candidates.end()) candidates.push_back(enc);
    };
    if (detected) add(detected);
    for (const char* e : {"cp932", "utf-8", "shift_jis", "latin-1"}) add(std::string(e));
    add(std::nullopt);

    std::optional<int> best_score;
    // A read showing half-width katakana inside Latin words is a Western
    // code page taken for cp932: on an equal score any other read wins
    // over it, and it never ends the search early.
    bool best_suspect = false;
    for (const auto& enc : candidates) {
      std::shared_ptr<dxf::Document> d;
      try {
        d = dxf::Document::read_tokens(tokens, dxf::ReadOptions{enc.value_or("")});
      } catch (...) {
        continue;
      }
      const std::optional<int> score = _text_quality_score(*d);
      if (!score) {
        // Nothing to judge the encoding by: the first read that works wins.
        doc = std::move(d);
        encoding = enc;
        break;
      }
      const bool suspect = _kana_in_latin_words(*d);
      if (!best_score || *score > *best_score || (*score == *best_score && best_suspect && !suspect)) {
        best_score = score;
        best_suspect = suspect;
        doc = std::move(d);
        encoding = enc;
      }
      if (*best_score >= 90 && !best_suspect) break;
    }
  }

  if (!doc) {
    // The ladder works on one copy of the bytes: the file itself for a text
    // DXF (held by the token buffer), read once more when tokenising failed
    // or the file was binary.
    std::shared_ptr<const std::string> bytes;
    if (tokens && !tokens->binary) bytes = std::shared_ptr<const std::string>(tokens, &tokens->bytes);
    tokens.reset();
    if (!bytes) {
      try {
        bytes = std::make_shared<const std::string>(dxf::read_file_bytes(filepath));
      } catch (...) {
        // Each rung reads for itself and fails in its own words.
      }
    }
    const SharedFileBytes shared(filepath, std::move(bytes));
    std::tie(doc, encoding) = _repair_ladder(filepath, detected);
  }
  tokens.reset();
  // Only the kept document reads the tokens now: its values are packed, and
  // the file's bytes freed, before the figures are made.
  doc->compact_storage();

  ConversionRun run(doc);
  EntityList entities = _convert_modelspace(run);

  // One walk over the figures counts the lines and finds the texts (the
  // composed regions added below are no texts).
  std::size_t n_lines = 0;
  EntityList texts;
  for (const EntityPtr& e : entities) {
    const std::string& type = e->entity_type;
    if (type == "LINE") ++n_lines;
    else if (type == "TEXT") texts.push_back(e);
  }
  if (n_lines > _LOAD_COMPOSE_GATE) {
    LoadTopologyInfo info;
    info.skipped_large = true;
    info.n_lines = static_cast<long long>(n_lines);
    set_topology_info(info);
  } else {
    Composition c = compose(entities, line_connect_tol, drawing_unit_mm(*doc));
    if (c.info) set_topology_info(std::move(c.info));
    for (EntityPtr& r : c.regions) entities.push_back(std::move(r));
  }

  _link_text_fragment_widths(texts);
  return DxfLoadResult{std::move(entities), std::move(doc), encoding.value_or(""), run.notes.message()};
}

}  // namespace korvane
