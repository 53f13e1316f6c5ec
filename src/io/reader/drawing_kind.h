// What kind of drawing a file holds, told by its leading bytes first and its
// extension second, so that every route that opens a drawing agrees.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The four drawing kinds. "jwc" is the old Jw_cad format, recognised only so
// that it can be refused with a clear message.
inline constexpr std::string_view KIND_DXF = "dxf";
inline constexpr std::string_view KIND_DWG = "dwg";
inline constexpr std::string_view KIND_JWW = "jww";
inline constexpr std::string_view KIND_JWC = "jwc";

inline constexpr std::string_view JWW_MAGIC = "JwwData.";
inline constexpr std::string_view JWC_MAGIC = "jw_cad(c)data";
inline constexpr std::string_view DWG_MAGIC_PREFIX = "AC10";
inline constexpr std::string_view DXF_BINARY_MAGIC = "AutoCAD Binary DXF";
// How many leading bytes are examined.
inline constexpr std::size_t SNIFF_BYTES = 4096;

// Kind told by leading bytes; nothing when the bytes are empty or say nothing.
std::optional<std::string> kind_from_bytes(std::string_view head);

// Kind of the path's extension (case-insensitive), or nothing.
std::optional<std::string> kind_from_ext(std::string_view path);

// Always a kind: the content decides, then the extension, then "dxf".
// When `data` is given it stands for the file's leading bytes and the file
// is not read (even when `data` is empty). Never throws.
std::string drawing_kind(std::optional<std::string_view> path,
                         std::optional<std::string_view> data = std::nullopt);

// True when the file's first bytes are `magic`; false for a shorter file
// and for one that cannot be opened.
bool file_begins_with(const std::string& path, std::string_view magic);

// Extension written for a kind (".dxf" for anything unknown).
std::string ext_of(std::string_view kind);

// A bare file name for writing embedded drawing bytes into a temporary
// folder: the stem of `original_path` (taken after the last "/" or "\\",
// without its last extension) plus the extension of `kind`. The recorded path
// is outside input, so a stem that is empty, "." or ".." gives
// `default_stem`, and characters that are invalid in file names become "_".
std::string temp_name_for(std::string_view kind,
                          std::optional<std::string_view> original_path = std::nullopt,
                          std::string_view default_stem = "embedded");

}  // namespace korvane
