// The room profile file "room_profiles.json" in the program's data folder:
// what the learning counters and the status page read of it, and the
// profile export of the room pattern matcher.
#pragma once

#include "core/learning/room_pattern_matcher.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// data_folder() / "room_profiles.json".
std::filesystem::path room_profile_path();

// The file's JSON object; none when it is missing, unreadable, or no object.
std::optional<nlohmann::json> read_room_profile(const std::filesystem::path& path);

// What the window shows of the file: its `_metadata` object (empty when
// absent) and its top-level `n_samples` as a whole number (0 when absent).
struct BundledProfileInfo {
  nlohmann::json metadata = nlohmann::json::object();
  long long n_samples = 0;
};
BundledProfileInfo read_bundled_profile(const std::filesystem::path& path);

// Writes the profile learned from `rows` to `path` only (replacing the
// file), indented by 2 with non-ASCII text unescaped, `_metadata` first.
// Answers the path; a write failure throws FileWriteError.
std::filesystem::path export_room_profile(const std::vector<RoomTrainingRow>& rows,
                                          const std::filesystem::path& path,
                                          const nlohmann::json& metadata = nlohmann::json::object());

}  // namespace korvane
