/*
 * Holds the program-wide count of live highlights and the by-name access to parameter lists, which
 * scans in display order.
 */
#include "core/figures/figure_model.h"

#include <atomic>

namespace korvane {

namespace {
std::atomic<long long> g_highlights{0};
}  // namespace

long long HighlightColor::alive() { return g_highlights.load(std::memory_order_relaxed); }

// Relaxed order is enough for a bare tally; it publishes no other data between threads.
void HighlightColor::count(int change) {
  if (change != 0) g_highlights.fetch_add(change, std::memory_order_relaxed);
}

const std::string* param_find(const ParamList& params, const std::string& name) {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

void param_set(ParamList& params, const std::string& name, std::string value) {
  for (auto& [key, v] : params) {
    if (key == name) {
      v = std::move(value);
      return;
    }
  }
  // Appending may reallocate, so pointers from param_find do not outlive it.
  params.emplace_back(name, std::move(value));
}

}  // namespace korvane
