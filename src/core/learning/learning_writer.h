// The narrow way the canvas writes what the user taught it: one feedback row
// and, for accepted shapes, one shape template, in one opening of the store.
// Tests install a writer that records; the program's writer opens the
// learning database.
#pragma once

#include "core/learning/candidate_features.h"
#include "core/learning/learning_records.h"

#include <optional>
#include <string>

namespace korvane {

struct FeedbackWrite {
  long long entity_id = 0;
  std::string label;  // "accept" or "reject"
  CandidateFeatures features;
  std::string dxf_hash;
  std::string purpose = "unspecified";
  std::string source = "click";
  std::optional<ShapeTemplate> shape_template;
};

class LearningWriter {
 public:
  virtual ~LearningWriter() = default;
  // Writes the row (and the template); throws on failure.
  virtual void write(const FeedbackWrite& w) = 0;
};

}  // namespace korvane
