// The learning writer of the program: each write opens the learning
// database, stores the row and the template, and closes it again.
#pragma once

#include "core/learning/learning_writer.h"

namespace korvane {

class LearningDbWriter : public LearningWriter {
 public:
  void write(const FeedbackWrite& w) override;
};

}  // namespace korvane
