// The learning writer of the program. A write is stored at once when the
// store is free (one opening of the learning database, the row and the
// template in one transaction). When another writer holds the store's lock,
// the write never waits on the calling (window) thread: it joins a queue
// that one worker thread stores, in order, as soon as the lock is free;
// later writes queue behind it. Nothing is dropped while the program runs;
// finish() stores what is left before it ends.
#pragma once

#include "core/learning/learning_writer.h"

#include <chrono>
#include <cstddef>

namespace korvane {

class LearningDB;

class LearningDbWriter : public LearningWriter {
 public:
  // Stores or queues; throws only for a write the store refuses for good
  // (never for a lock held elsewhere).
  void write(const FeedbackWrite& w) override;

  // Writes waiting for the store.
  static std::size_t pending();
  // Waits up to `timeout` for the waiting writes to be stored; true when
  // none is left.
  static bool flush(std::chrono::milliseconds timeout);
  // Stores what waits (for up to `timeout`), then ends the worker; later
  // writes are stored at once or not at all. Answers the writes left unstored.
  static std::size_t finish(std::chrono::milliseconds timeout);
};

// The row and, when there is one, the template of `w` written with `db`.
void store_feedback(LearningDB& db, const FeedbackWrite& w);

}  // namespace korvane
