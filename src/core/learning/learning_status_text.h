// Texts that show what the program has learned: the status-bar message of a
// learning event, the counter of the measure and manual panels and the
// learning-status page. Pure text builders over counts the caller read.
#pragma once

#include "core/learning/learning_event.h"
#include "core/learning/learning_records.h"

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// Accept + reject records a purpose needs before the room classifier trains.
inline constexpr long long ROOM_CLASSIFIER_MIN_SAMPLES = 20;
// The name under which the status page reports the machine-learning side.
inline constexpr std::string_view ML_LIBRARY_NAME = "ML分類エンジン";


// "クリック", "手動計測", "一括", "メニュー"; any other source unchanged.
std::string learning_source_name(std::string_view source);

// "🧠 学習: ✓ accept +1 (クリック)", with " | 累計 accept=… reject=…" when
// the totals are known; when they reach the classifier's threshold exactly,
// "  🎉 ML分類器有効化!" with a learned model, else a note that the model is
// still to be learned.
std::string learning_event_message(const LearningEvent& event,
                                   const std::optional<std::pair<long long, long long>>& totals,
                                   bool model_learned = false);

// Accept and reject counts per purpose.
using PurposeBreakdown = std::map<std::string, std::map<std::string, long long>>;

// The counter HTML for the active purpose. "🎉 ML稼働中" only with a learned
// model (`model_learned`); enough records without one say so.
std::string learning_counter_html(std::string_view purpose, const PurposeBreakdown& breakdown,
                                  const std::optional<LearningEvent>& last_event, bool model_learned = false);

// What the learning-status page shows.
struct LearningStatusData {
  std::optional<ClassifierInfo> general;
  std::map<int, ClassifierInfo> by_type;  // by drawing-type number 0 … 4
  long long accepts = 0;
  long long rejects = 0;
  nlohmann::json profile_metadata = nlohmann::json::object();  // the profile file's `_metadata`
  long long bundled_samples = 0;
  bool ml_library_present = false;
  bool classifier_available = false;
};

// The dark page "📊 学習状況ダッシュボード".
std::string learning_status_html(const LearningStatusData& data);

}  // namespace korvane
