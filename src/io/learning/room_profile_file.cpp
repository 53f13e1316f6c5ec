/*
 * Reads and writes the room profile JSON. Both readers go through read_room_profile, which turns
 * every failure into "no profile", so a caller sees defaults instead of an exception. The export
 * lets errors through, because its caller has to know that nothing was saved.
 */
#include "io/learning/room_profile_file.h"

#include "io/platform/atomic_file.h"
#include "io/platform/program_paths.h"

#include <chrono>
#include <fstream>

namespace korvane {

std::filesystem::path room_profile_path() {
  return std::filesystem::path(data_folder().toStdString()) / "room_profiles.json";
}

std::optional<nlohmann::json> read_room_profile(const std::filesystem::path& path) {
  try {
    std::error_code ec;
    // The error_code overload answers false for a path that cannot be examined instead of
    // throwing.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // With exceptions off, a syntax error gives a discarded value, which is no object and so fails
    // the next test.
    nlohmann::json j = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object()) return std::nullopt;
    return j;
  } catch (...) {
    return std::nullopt;
  }
}

BundledProfileInfo read_bundled_profile(const std::filesystem::path& path) {
  BundledProfileInfo info;
  const std::optional<nlohmann::json> j = read_room_profile(path);
  if (!j) return info;
  if (const auto it = j->find("_metadata"); it != j->end() && it->is_object()) info.metadata = *it;
  if (const auto it = j->find("n_samples"); it != j->end() && it->is_number())
    info.n_samples = static_cast<long long>(it->get<double>());
  return info;
}

std::filesystem::path export_room_profile(const std::vector<RoomTrainingRow>& rows, const std::filesystem::path& path,
                                          const nlohmann::json& metadata) {
  const long long now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const nlohmann::ordered_json doc = RoomPatternMatcher::profile_document(rows, metadata, now);
  // The text is complete before write_bytes starts, so a dump() that throws, as it does on invalid
  // UTF-8, leaves the existing file untouched.
  AtomicFile::write_bytes(path.string(), doc.dump(2) + "\n");
  return path;
}

}  // namespace korvane
