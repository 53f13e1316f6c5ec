// A statistical room profile (area spread, fill, vertex count, aspect) and a
// score of candidate regions against it, with no classifier and no LLM.
// The profile is learned from measured figures or laid over from the
// "room_profiles.json" file (see io/learning/room_profile_file.h).
#pragma once

#include "core/figures/figure_model.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace korvane {

// A room profile. The mean and spread are present only in a learned profile.
struct RoomProfile {
  double area_min_mm2 = 500000.0;
  double area_max_mm2 = 200000000.0;
  std::optional<double> area_mean_mm2;
  std::optional<double> area_std_mm2;
  double fill_ratio_min = 0.55;
  int vertex_max = 30;
  double aspect_max = 5.0;
  bool self_intersect_reject = true;  // carried along, never tested
  std::optional<long long> n_samples;
};

// The numbers of a candidate that the score reads. `area_mm2` is the
// entity's stored area as it stands (drawing units²).
struct RoomFeatures {
  double area_mm2 = 0.0;
  int n_vertices = 0;
  double fill_ratio = 0.0;
  double aspect_ratio = 0.0;
  std::optional<double> convexity;
  double bb_w = 0.0;
  double bb_h = 0.0;
};

// A training row: an area and optionally the vertex count (4 when missing)
// and fill ratio (0.8 when missing).
struct RoomTrainingRow {
  double area_mm2 = 0.0;
  std::optional<int> n_vertices;
  std::optional<double> fill_ratio;
};

class RoomPatternMatcher {
 public:
  static RoomProfile default_profile() { return {}; }

  // None for fewer than 3 points, an area not above 0, or a bounding-box side below 1.
  static std::optional<RoomFeatures> _compute_features(const DrawingEntity& ent);
  static RoomProfile learn_profile(const std::vector<RoomTrainingRow>& rows);
  // 0.0 … 1.0; no features give 0.0.
  static double score_candidate(const std::optional<RoomFeatures>& features, const RoomProfile& profile);
  // Indices of the candidates scoring at least `threshold`, highest first,
  // equal scores in list order. `file_profile` is the profile file's object
  // when one could be read: it replaces the learned profile key by key when
  // its `n_samples` is above the learned one's.
  static std::vector<std::size_t> suggest(const std::vector<RoomTrainingRow>& rows, const EntityList& candidates,
                                          double threshold = 0.45,
                                          const std::optional<nlohmann::json>& file_profile = std::nullopt);

  // The profile file's content: `_metadata` first (the defaults below with
  // `metadata` laid over them key by key), then the profile keys.
  // `now_utc_seconds` is the writing time (seconds since the epoch).
  static nlohmann::ordered_json profile_document(const std::vector<RoomTrainingRow>& rows,
                                                 const nlohmann::json& metadata, long long now_utc_seconds);

  // The profile with the keys of `overlay` (a JSON object) that it knows laid over it.
  static RoomProfile overlay_profile(RoomProfile profile, const nlohmann::json& overlay);
};

// "YYYY-MM-DDTHH:MM:SS+09:00": the instant in Japan time.
std::string japan_time_text(long long utc_seconds);

}  // namespace korvane
