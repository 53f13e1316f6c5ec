// libFuzzer target for the learning import: a project file read as the
// window reads it (JSON without exceptions), its samples brought to real
// size by the project's own scales, and imported into a real learning store
// in the run's own folder. Any input must end in samples stored, skipped or
// a reported error, without a crash or a sanitizer report.
#include "io/learning/learning_db.h"
#include "io/learning/learning_samples.h"
#include "io/learning/sqlite_connection.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace korvane;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/korvane_learning_fuzz_store";
  ::setenv(std::string(LearningDB::DB_DIR_ENV).c_str(), folder.c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* begin = reinterpret_cast<const char*>(data);
  const nlohmann::json doc = nlohmann::json::parse(begin, begin + size, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return 0;
  try {
    const std::vector<LearningSample> samples = learning_samples_from_project(doc);
    if (samples.empty()) return 0;
    LearningDB db;
    db.import_dxfprj_training(samples, "glass", "dxfprj:fuzz.dxfprj", 1.0);
  } catch (const LearningDbError&) {
  } catch (const SqliteError&) {
  }
  return 0;
}
