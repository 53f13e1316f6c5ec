/*
 * Borrows the run's shared store or opens an owned one, turning a failed opening into null.
 */
#include "core/learning/learned_queries.h"

namespace korvane {

StoreLease::StoreLease(LearnedQueries* shared, const LearnedStoreOpener& opener) {
  if (shared) {
    store_ = shared;
    return;
  }
  if (!opener) return;
  try {
    own_ = opener();
  } catch (...) {
    own_.reset();
  }
  store_ = own_.get();
}

}  // namespace korvane
