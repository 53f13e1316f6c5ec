// Sizes shipped beside the program for users whose learning store is still
// empty: per purpose ("glass", "sash") a list of accepted real-size areas
// (mm²). The file is "global_size_seed.bin" (base64 of zlib-compressed
// JSON) or "global_size_seed.json"; every packed file is tried before any
// plain one. Looked for once per process.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Seed areas of "glass" or "sash" in file order; empty for any other
// purpose, without a seed, or when an element is not a number.
std::vector<double> get_seed_areas(std::string_view purpose);
bool seed_available();

// Packed bytes of a seed object (compact JSON, zlib level 9, base64), and back.
std::string pack_seed_blob(const nlohmann::json& seed);
// Throws std::runtime_error for bytes that do not decode.
nlohmann::json unpack_seed_blob(std::string_view blob);

// Empties the process cache so that the next request looks again.
void reset_seed_cache();

// Folders searched, in order: the executable's folder, its `_internal` and
// `data` folders, then the source tree's `data` folder and root.
std::vector<std::filesystem::path> default_seed_folders();
// Replaces the searched folders (tests); nullopt restores the default.
void set_seed_folders(std::optional<std::vector<std::filesystem::path>> folders);

}  // namespace korvane
