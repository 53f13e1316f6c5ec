#include "io/reader/drawing_kind.h"

#include "io/reader/drawing_file_check.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

namespace korvane {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

// The base name after the last separator of either platform: a path recorded
// on Windows is read here too.
std::string_view base_name(std::string_view path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// Reads up to SNIFF_BYTES from a regular file; nothing on any failure.
std::optional<std::string> read_head(std::string_view path) {
  std::error_code ec;
  const std::filesystem::path p{std::string(path)};
  if (!std::filesystem::is_regular_file(p, ec) || ec) {
    return std::nullopt;
  }
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  std::string head(SNIFF_BYTES, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  if (in.bad()) {
    return std::nullopt;
  }
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head;
}

}  // namespace

std::optional<std::string> kind_from_bytes(std::string_view head) {
  if (head.empty()) {
    return std::nullopt;
  }
  if (starts_with(head, JWW_MAGIC)) {
    return std::string(KIND_JWW);
  }
  if (starts_with(head, JWC_MAGIC)) {
    return std::string(KIND_JWC);
  }
  if (starts_with(head, DWG_MAGIC_PREFIX)) {
    // The two version digits, as far as the bytes reach; at least one.
    const std::string_view digits = head.substr(4, 2);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), is_ascii_digit)) {
      return std::string(KIND_DWG);
    }
  }
  if (starts_with(head, DXF_BINARY_MAGIC)) {
    return std::string(KIND_DXF);
  }
  if (head.substr(0, SNIFF_BYTES).find("SECTION") != std::string_view::npos) {
    return std::string(KIND_DXF);
  }
  return std::nullopt;
}

std::optional<std::string> kind_from_ext(std::string_view path) {
  const std::string_view name = base_name(path);
  const auto dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  const std::string ext = lower_ascii(name.substr(dot));
  for (const std::string_view kind : {KIND_DXF, KIND_DWG, KIND_JWW, KIND_JWC}) {
    if (ext.size() == kind.size() + 1 && ext.substr(1) == kind) {
      return std::string(kind);
    }
  }
  return std::nullopt;
}

std::string drawing_kind(std::optional<std::string_view> path,
                         std::optional<std::string_view> data) {
  std::optional<std::string> head;
  if (data) {
    head = std::string(data->substr(0, SNIFF_BYTES));
  } else if (path && !path->empty()) {
    head = read_head(*path);
  }
  if (head && !head->empty()) {
    if (auto kind = kind_from_bytes(*head)) {
      return *kind;
    }
  }
  if (path) {
    if (auto kind = kind_from_ext(*path)) {
      return *kind;
    }
  }
  return std::string(KIND_DXF);
}

bool file_begins_with(const std::string& path, std::string_view magic) {
  // Only a regular file is opened: a pipe would block the read.
  try {
    return read_drawing_head(path, magic.size()) == magic;
  } catch (const DrawingFileError&) {
    return false;
  }
}

std::string ext_of(std::string_view kind) {
  for (const std::string_view k : {KIND_DXF, KIND_DWG, KIND_JWW, KIND_JWC}) {
    if (kind == k) {
      return "." + std::string(k);
    }
  }
  return ".dxf";
}

std::string temp_name_for(std::string_view kind, std::optional<std::string_view> original_path,
                          std::string_view default_stem) {
  std::string stem;
  if (original_path) {
    const std::string_view name = base_name(*original_path);
    const auto dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension.
    stem = std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
    if (name == "." || name == "..") {
      stem.clear();
    }
  }
  for (char& c : stem) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  // Trailing dots and blanks are dropped by Windows and would change the name.
  while (!stem.empty() && (stem.back() == '.' || stem.back() == ' ')) {
    stem.pop_back();
  }
  if (stem.empty() || stem == "." || stem == "..") {
    stem = std::string(default_stem);
  }
  return stem + ext_of(kind);
}

}  // namespace korvane
