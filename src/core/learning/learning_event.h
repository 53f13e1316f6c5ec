// One learning event of the canvas (a learningRecorded).
#pragma once

#include <string>

namespace korvane {

struct LearningEvent {
  std::string label;  // "accept" or "reject"
  long long count = 0;
  std::string source;  // "click", "manual", "batch", "dialog", "ai_batch", ...
};

}  // namespace korvane
