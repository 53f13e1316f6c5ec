/*
 * Holds one process-wide atomic flag, on at start, that ml_available reads, set_ml_enabled writes
 * and ScopedMlOff clears and later puts back.
 */
#include "core/learning/ml_availability.h"

#include <atomic>

namespace korvane {

namespace {
std::atomic<bool> g_ml_enabled{true};
}

bool ml_available() { return g_ml_enabled.load(std::memory_order_relaxed); }
void set_ml_enabled(bool on) { g_ml_enabled.store(on, std::memory_order_relaxed); }

ScopedMlOff::ScopedMlOff() : previous_(ml_available()) { set_ml_enabled(false); }
ScopedMlOff::~ScopedMlOff() { set_ml_enabled(previous_); }

}  // namespace korvane
