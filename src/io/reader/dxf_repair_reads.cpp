// The repair reads of the DXF reader, tried in turn when no strict read of
// a file succeeds: a code-page declaration added, the library's recover
// read, names with forbidden characters renamed, and lines that break the
// code/value pairing dropped.
#include "io/reader/dxf_parser.h"

#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_encoding.h"
#include "io/dxf/dxf_tokenizer.h"
#include "io/platform/atomic_file.h"
#include "io/reader/ladder_bytes.h"

#include <QDir>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include <fcntl.h>
#include <unistd.h>

namespace korvane {

namespace {

// A temporary DXF file of the ladder, removed when the guard ends.
class TempDxf {
 public:
  TempDxf() = default;
  explicit TempDxf(std::string path) : path_(std::move(path)) {}
  TempDxf(const TempDxf&) = delete;
  TempDxf& operator=(const TempDxf&) = delete;
  ~TempDxf() {
    if (!path_.empty()) {
      std::error_code ec;
      std::filesystem::remove(path_, ec);
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Writes `bytes` to a new temporary file ending in ".dxf" and answers its
// path. Throws DxfLoadError with the folder and the reason (a full disk,
// no permission) when it cannot be written; nothing is left behind.
std::string write_temp_dxf(std::string_view bytes) {
  const std::string folder = QDir::tempPath().toStdString();
  std::string tmpl = folder + "/korvane_repair_XXXXXX.dxf";
  const int fd = ::mkostemps(tmpl.data(), 4, O_CLOEXEC);
  auto refuse = [&](int err) {
    throw DxfLoadError("一時フォルダ「" + folder + "」にファイルを書き込めませんでした。" + file_error_reason(err) + "。");
  };
  if (fd < 0) refuse(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(tmpl.c_str());
      refuse(err);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    refuse(err);
  }
  return tmpl;
}

// The file's bytes: those the load already holds, else read now.
std::optional<std::string> read_bytes(const std::string& path) {
  try {
    if (const auto shared = SharedFileBytes::of(path)) return *shared;
    return dxf::read_file_bytes(path);
  } catch (...) {
    return std::nullopt;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<int> group_code(std::string_view line) {
  const std::string_view t = trim(line);
  if (t.empty()) return std::nullopt;
  int v = 0;
  const char* b = t.data();
  const char* e = t.data() + t.size();
  if (*b == '+') ++b;
  const auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
  return v;
}

// The end of the $ACADVER group (after the line end that follows its value)
// and the value, or nothing.
struct VersionGroup {
  std::size_t end = 0;
  std::string value;
};

std::optional<VersionGroup> find_version_group(std::string_view b) {
  auto skip_ws = [&](std::size_t& i) {
    while (i < b.size() && is_blank(b[i])) ++i;
  };
  auto skip_line_end = [&](std::size_t& i) {
    while (i < b.size() && (b[i] == ' ' || b[i] == '\t')) ++i;
    if (i < b.size() && b[i] == '\r') ++i;
    if (i >= b.size() || b[i] != '\n') return false;
    ++i;
    return true;
  };
  for (std::size_t from = 0;;) {
    const std::size_t at = b.find("$ACADVER", from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + 1;
    std::size_t i = at + 8;
    if (!skip_line_end(i)) continue;
    skip_ws(i);
    if (i >= b.size() || b[i] != '1') continue;
    ++i;
    if (!skip_line_end(i)) continue;
    skip_ws(i);
    if (b.substr(i, 2) != "AC") continue;
    const std::size_t v0 = i;
    i += 2;
    const std::size_t d0 = i;
    while (i < b.size() && std::isdigit(static_cast<unsigned char>(b[i]))) ++i;
    if (i == d0) continue;
    VersionGroup g;
    g.value = std::string(b.substr(v0, i - v0));
    if (!skip_line_end(i)) continue;
    g.end = i;
    return g;
  }
}

std::string line_end_of(std::string_view bytes, std::size_t head) {
  return bytes.substr(0, std::min(head, bytes.size())).find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
}

std::vector<std::string> split_lines(const std::string& text, const std::string& le) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = text.find(le, at);
    if (next == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, next - at));
    at = next + le.size();
  }
  return lines;
}

std::string join_lines(const std::vector<std::string>& lines, const std::string& le) {
  std::string out;
  std::size_t total = 0;
  for (const auto& l : lines) total += l.size() + le.size();
  out.reserve(total);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += le;
    out += lines[i];
  }
  return out;
}

// The text of a failed read for the user.
std::string failure_text(const std::exception& e) {
  if (const auto* r = dynamic_cast<const dxf::ReadError*>(&e)) {
    switch (r->failure()) {
      case dxf::ReadFailure::Io: return "ファイルを読み込めません";
      case dxf::ReadFailure::Empty: return "DXF のデータ（グループコード）が見つかりません";
      case dxf::ReadFailure::NotDxf: return "DXF のセクション構造（SECTION）が見つかりません。DXF ファイルではありません";
      default: break;
    }
  }
  return e.what();
}

std::shared_ptr<dxf::Document> strict_read(const std::string& path, const std::optional<std::string>& enc) {
  try {
    return dxf::Document::read_file(path, dxf::ReadOptions{enc.value_or("")});
  } catch (...) {
    return nullptr;
  }
}

const DXFParser::RecoverRead& default_recover() {
  static const DXFParser::RecoverRead r = [](const std::string& path, const dxf::ReadOptions& opts) {
    if (const auto shared = SharedFileBytes::of(path)) return dxf::recover_bytes(*shared, opts);
    return dxf::recover_file(path, opts);
  };
  return r;
}

// ---- renaming of forbidden names

// A name's namespace: which table (a block's name lives in the block record
// table and in the BLOCKS section alike).
std::string name_space_of(std::string_view record_type) {
  std::string t = dxf::upper_name(trim(record_type));
  return t == "BLOCK_RECORD" || t == "BLOCK" ? std::string("BLOCK") : t;
}

// Walks the code/value pairs of DXF text lines with their section and
// record, calling `visit(code, value line index, section, record type)` for
// every pair that is no structure of its own. A line that is no group code
// is passed over until the walk falls back into step.
template <class Visit>
void walk_pairs(const std::vector<std::string>& lines, Visit&& visit) {
  std::string section, record;
  for (std::size_t i = 0; i + 1 < lines.size();) {
    const std::optional<int> code = group_code(lines[i]);
    if (!code) {
      ++i;
      continue;
    }
    const std::string_view value = trim(lines[i + 1]);
    if (*code == 0) {
      record = dxf::upper_name(value);
      if (record == "ENDSEC") section.clear();
    } else if (*code == 2 && record == "SECTION") {
      section = dxf::upper_name(value);
    } else {
      visit(*code, i + 1, section, record);
    }
    i += 2;
  }
}

// The namespace of the name a pair holds, or "" when the pair is no name:
// definitions (table entries, block names) and references (layers, line
// types, text and dimension styles, referenced blocks). Texts of TEXT,
// MTEXT and attributes are never names.
std::string name_space_of_pair(int code, const std::string& section, const std::string& record, bool& definition) {
  definition = false;
  if (section == "TABLES") {
    if (record == "TABLE" || record == "ENDTAB") return {};
    if (code == 2) {
      definition = true;
      return name_space_of(record);
    }
    if (code == 6 && record == "LAYER") return "LTYPE";
    return {};
  }
  if (section != "BLOCKS" && section != "ENTITIES") return {};
  if (record == "BLOCK" && (code == 2 || code == 3)) {
    definition = true;
    return "BLOCK";
  }
  switch (code) {
    case 8: return "LAYER";
    case 6: return "LTYPE";
    case 7: return "STYLE";
    case 2: return record == "INSERT" || record == "DIMENSION" ? std::string("BLOCK") : std::string();
    case 3: return record == "DIMENSION" ? std::string("DIMSTYLE") : std::string();
    default: return {};
  }
}

std::string replaced_name(std::string_view name) {
  static constexpr std::string_view kForbidden = "<>/\\\":;?*|=`";
  std::string out(name);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i == 0 && out[i] == '*') continue;  // an anonymous block keeps its mark
    if (kForbidden.find(out[i]) != std::string_view::npos) out[i] = '_';
  }
  return out;
}

// Renames forbidden names in the lines; the number of names renamed.
// `utf8` false: the bytes are in some unknown multi-byte encoding, where a
// trail byte can look like a forbidden character, so names with non-ASCII
// bytes are left alone.
int rename_forbidden_names(std::vector<std::string>& lines, bool split_on_lf, bool utf8) {
  auto value_of = [&](std::size_t at) {
    std::string_view v = lines[at];
    if (split_on_lf && !v.empty() && v.back() == '\r') v.remove_suffix(1);
    return v;
  };
  auto renamable = [&](std::string_view v) {
    if (v.empty() || !dxf::has_forbidden_name_char(v)) return false;
    if (!utf8) {
      for (char c : v) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
      }
    }
    return true;
  };

  // Pass 1: every defined name, and one new name for each forbidden one,
  // different from every name of its table.
  std::map<std::string, std::set<std::string>> defined;  // namespace → upper-case names
  std::vector<std::pair<std::string, std::string>> forbidden;  // (namespace, name) in file order
  walk_pairs(lines, [&](int code, std::size_t at, const std::string& section, const std::string& record) {
    bool definition = false;
    const std::string ns = name_space_of_pair(code, section, record, definition);
    if (ns.empty() || !definition) return;
    const std::string_view v = value_of(at);
    defined[ns].insert(dxf::upper_name(v));
    if (renamable(v)) forbidden.emplace_back(ns, std::string(v));
  });
  std::map<std::pair<std::string, std::string>, std::string> renames;  // (namespace, upper old) → new
  for (const auto& [ns, name] : forbidden) {
    const auto key = std::make_pair(ns, dxf::upper_name(name));
    if (renames.count(key)) continue;
    std::string fresh = replaced_name(name);
    std::set<std::string>& names = defined[ns];
    for (int k = 2; names.count(dxf::upper_name(fresh)); ++k) fresh = replaced_name(name) + "_" + std::to_string(k);
    names.insert(dxf::upper_name(fresh));
    renames[key] = fresh;
  }
  if (renames.empty()) return 0;

  // Pass 2: definitions and references alike, through the one map.
  walk_pairs(lines, [&](int code, std::size_t at, const std::string& section, const std::string& record) {
    bool definition = false;
    const std::string ns = name_space_of_pair(code, section, record, definition);
    if (ns.empty()) return;
    const std::string_view v = value_of(at);
    if (v.empty()) return;
    const auto it = renames.find({ns, dxf::upper_name(v)});
    if (it == renames.end()) return;
    const bool cr = split_on_lf && !lines[at].empty() && lines[at].back() == '\r';
    lines[at] = it->second + (cr ? "\r" : "");
  });
  return static_cast<int>(renames.size());
}

}  // namespace

std::optional<std::string> DXFParser::_codepage_name(const std::string& encoding) {
  std::string e;
  for (char c : encoding) e.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  static const std::map<std::string, std::string> kNames{{"cp932", "ANSI_932"},
                                                         {"shift_jis", "ANSI_932"},
                                                         {"cp936", "ANSI_936"},
                                                         {"cp1251", "ANSI_1251"},
                                                         {"cp1252", "ANSI_1252"}};
  const auto it = kNames.find(e);
  if (it == kNames.end()) return std::nullopt;
  return it->second;
}

void DXFParser::_set_repair_detail(const std::string& kind, const std::vector<std::string>& items,
                                   const dxf::Audit* auditor, const std::string& severity) {
  RepairDetail d;
  d.kind = kind;
  d.severity = severity;
  d.items = items;
  if (auditor) {
    d.audit_fixes = static_cast<int>(auditor->fixes.size());
    d.audit_errors = static_cast<int>(auditor->errors.size());
  }
  if (d.audit_fixes > 0) {
    // "Nothing lost" only holds when the read dropped and guessed nothing.
    d.items.push_back("形式上の不整合を自動復旧（要素IDの重複など " + std::to_string(d.audit_fixes) +
                      (d.audit_errors > 0 ? " 件）" : " 件・データは失われません）"));
  }
  if (d.audit_errors > 0) {
    d.items.push_back("復旧できない不正データが " + std::to_string(d.audit_errors) + " 件（該当要素を読み飛ばした可能性）");
    d.severity = "warning";
  }
  set_repair_detail_record(std::move(d));
}

std::optional<std::string> DXFParser::_inject_dwgcodepage(const std::string& filepath, const std::string& enc) {
  const std::optional<std::string> value = _codepage_name(enc);
  if (!value) return std::nullopt;
  const std::optional<std::string> bytes = read_bytes(filepath);
  if (!bytes) return std::nullopt;
  if (bytes->find("$DWGCODEPAGE") != std::string::npos) return std::nullopt;
  const std::optional<VersionGroup> version = find_version_group(*bytes);
  if (!version) return std::nullopt;
  const std::string le = line_end_of(*bytes, 2000);
  std::string out;
  out.reserve(bytes->size() + 64);
  out.append(*bytes, 0, version->end);
  for (const std::string& line : {std::string("  9"), std::string("$DWGCODEPAGE"), std::string("  3"), *value}) {
    out += line;
    out += le;
  }
  out.append(*bytes, version->end, std::string::npos);
  try {
    return write_temp_dxf(out);
  } catch (const DxfLoadError&) {
    return std::nullopt;  // the next rung may still help
  }
}

DXFParser::SanitizedRead DXFParser::_read_with_name_sanitize(const std::string& filepath) {
  return read_with_name_sanitize(filepath, default_recover());
}

DXFParser::SanitizedRead DXFParser::read_with_name_sanitize(const std::string& filepath, const RecoverRead& recover) {
  std::optional<std::string> bytes = read_bytes(filepath);
  if (!bytes) return {};
  if (bytes->rfind("AutoCAD Binary DXF", 0) == 0) return {};  // no text lines to rename in

  bool utf8 = dxf::is_valid_utf8(*bytes);
  bool transcoded = false;
  if (!utf8) {
    std::string text;
    try {
      dxf::TextDecoder dec("cp932", true);
      if (dec.decode(*bytes, text)) {
        *bytes = std::move(text);
        utf8 = true;
        transcoded = true;
      }
    } catch (...) {
    }
  }

  const std::string le = line_end_of(*bytes, 4096);
  std::vector<std::string> lines = split_lines(*bytes, le);
  const int renamed = rename_forbidden_names(lines, le == "\n", utf8);
  if (renamed == 0 && !transcoded) return {};

  const std::string joined = join_lines(lines, le);
  std::string temp_path;
  try {
    temp_path = write_temp_dxf(joined);
  } catch (const DxfLoadError&) {
    return {};
  }
  const TempDxf temp(std::move(temp_path));

  std::vector<std::optional<std::string>> order;
  if (utf8) {
    order = {std::string("utf-8"), std::nullopt, std::string("cp932")};
  } else {
    if (auto detected = _detect_encoding_of(joined)) order.push_back(detected);
    for (const char* e : {"cp932", "utf-8"}) {
      if (order.empty() || order.front() != e) order.push_back(std::string(e));
    }
    order.push_back(std::nullopt);
  }
  for (const auto& enc : order) {
    if (auto doc = strict_read(temp.path(), enc)) return {std::move(doc), enc, renamed};
  }
  try {
    dxf::RecoverResult r = recover(temp.path(), dxf::ReadOptions{});
    if (r.doc) return {std::move(r.doc), std::nullopt, renamed, std::move(r.audit)};
  } catch (...) {
  }
  return {};
}

std::pair<std::shared_ptr<dxf::Document>, std::optional<std::string>> DXFParser::_repair_and_read(
    const std::string& filepath) {
  return repair_and_read(filepath, default_recover());
}

std::pair<std::shared_ptr<dxf::Document>, std::optional<std::string>> DXFParser::repair_and_read(
    const std::string& filepath, const RecoverRead& recover) {
  const std::optional<std::string> bytes = read_bytes(filepath);
  if (!bytes) throw DxfLoadError("ファイルを読み込めません");

  // The file's own encoding: UTF-8 from AC1021 on, else what the bytes
  // say, else the Japanese code page. Decoding with any other would garble
  // every text on the way back.
  std::string enc = "cp932";
  const std::optional<VersionGroup> version = find_version_group(*bytes);
  if (version && version->value >= "AC1021" && version->value.size() == 6) {
    enc = "utf-8";
  } else if (const auto detected = _detect_encoding_of(*bytes)) {
    enc = *detected;
  }
  std::string text;
  {
    dxf::TextDecoder dec(enc, false);
    dec.decode(*bytes, text);
  }

  // Keep (group code, value) pairs; drop blank lines and every other line
  // until the walk is back in step at a line that reads as a group code.
  std::vector<std::string> lines = split_lines(text, "\n");
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < lines.size();) {
    std::string_view line = lines[i];
    if (trim(line).empty()) {
      ++i;
      continue;
    }
    if (group_code(line)) {
      kept.emplace_back(trim(line));
      if (i + 1 < lines.size()) {
        std::string value = lines[i + 1];
        if (!value.empty() && value.back() == '\r') value.pop_back();
        kept.push_back(std::move(value));
      }
      i += 2;
      continue;
    }
    ++i;
  }
  if (kept.empty()) throw DxfLoadError("修復後のデータが空です");

  std::string out;
  {
    dxf::TextEncoder encoder(enc);
    encoder.encode(join_lines(kept, "\n") + "\n", out);
  }
  const TempDxf temp(write_temp_dxf(out));
  if (auto doc = strict_read(temp.path(), enc)) return {std::move(doc), enc};
  if (auto doc = strict_read(temp.path(), std::nullopt)) return {std::move(doc), enc};
  try {
    dxf::RecoverResult r = recover(temp.path(), dxf::ReadOptions{enc});
    return {std::move(r.doc), enc};
  } catch (const std::exception& e) {
    throw DxfLoadError(failure_text(e));
  }
}

std::pair<std::shared_ptr<dxf::Document>, std::optional<std::string>> DXFParser::_repair_ladder(
    const std::string& filepath, const std::optional<std::string>& detected, const RecoverRead& recover_in) {
  const RecoverRead& recover = recover_in ? recover_in : default_recover();

  // 1. A missing code-page declaration.
  if (detected) {
    const std::optional<std::string> copy = _inject_dwgcodepage(filepath, *detected);
    if (copy) {
      const TempDxf temp(*copy);
      try {
        dxf::RecoverResult r = recover(temp.path(), dxf::ReadOptions{*detected});
        if (r.doc) {
          set_repair_info("エンコーディング宣言($DWGCODEPAGE)の無いDXFを " + *detected + " として修復読込しました");
          _set_repair_detail("encoding", {"文字コードの宣言（$DWGCODEPAGE）が無いため " + *detected + " として読み込み"},
                             &r.audit);
          return {std::move(r.doc), detected};
        }
      } catch (...) {
      }
    }
  }

  // 2. Formal inconsistencies: the library's recover read, in the detected
  // encoding when there is one (the library's own rule would read a UTF-8
  // or cp932 file of an older version in another code page and garble
  // every text).
  std::string first_error = "読み込みに失敗しました";
  try {
    dxf::RecoverResult r = recover(filepath, dxf::ReadOptions{detected.value_or("")});
    if (r.doc) {
      set_repair_info("形式上の不整合を復旧して読み込みました");
      _set_repair_detail("recover", {"厳密な読み込みで弾かれた形式上の不整合を復旧読込"}, &r.audit);
      return {std::move(r.doc), detected};
    }
  } catch (const std::exception& e) {
    first_error = failure_text(e);
  }

  // 3. Names with characters DXF forbids.
  SanitizedRead s = read_with_name_sanitize(filepath, recover);
  if (s.doc) {
    const std::string n = std::to_string(s.renamed);
    set_repair_info("不正な名前(ブロック名等)を修復して読み込みました(" + n + "件)");
    _set_repair_detail("names", {"DXF で使えない文字を含む名前（ブロック名等）を置換（" + n + " 件・参照は保持）"},
                       s.audit ? &*s.audit : nullptr);
    return {std::move(s.doc), s.encoding};
  }

  // 4. Damaged lines.
  try {
    auto [doc, enc] = repair_and_read(filepath, recover);
    set_repair_info("不正な行を除去して読み込みました");
    _set_repair_detail("lines", {"解釈できない行を除去して読み込み（該当要素は失われている可能性）"}, nullptr, "warning");
    return {std::move(doc), enc};
  } catch (const std::exception& e) {
    throw DxfLoadError("DXFファイルを読み込めません:\n" + first_error + "\n\n修復も失敗:\n" + failure_text(e));
  }
}

}  // namespace korvane
