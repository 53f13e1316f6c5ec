/*
 * Works back from a changed flag's address to the figure holding it and logs that figure in a
 * fixed ring, under one mutex. A reader keeps a running count, later asks for the changes since
 * then, and gets false once some were overwritten.
 */
#include "core/figures/selection_flag.h"

#include "core/figures/figure_model.h"

#include <array>
#include <cstddef>
#include <mutex>

namespace korvane {

namespace {

// The last changes, as a ring; older ones are forgotten.
constexpr std::size_t kJournalSize = 4096;

struct Journal {
  std::mutex mutex;
  std::uint64_t count = 0;
  // Not owned: no entry is removed when its figure is destroyed, so match one against live figures
  // before dereferencing it.
  std::array<const DrawingEntity*, kJournalSize> ring{};
};

Journal& journal() {
  static Journal j;
  return j;
}

// Where a figure's flag lies inside it.
std::ptrdiff_t flag_offset(FigureFlag which) {
  // Measured on the first call only; later calls reuse the offset.
  static const std::ptrdiff_t selected = [] {
    const DrawingEntity probe("", 0);
    return reinterpret_cast<const char*>(&probe.selected) - reinterpret_cast<const char*>(&probe);
  }();
  static const std::ptrdiff_t subtract = [] {
    const DrawingEntity probe("", 0);
    return reinterpret_cast<const char*>(&probe.subtract) - reinterpret_cast<const char*>(&probe);
  }();
  return which == FigureFlag::Selected ? selected : subtract;
}

}  // namespace

void note_flag_change(const void* flag, FigureFlag which) {
  // Only a figure's own flags exist; the figure lies just before them.
  const auto* owner =
      reinterpret_cast<const DrawingEntity*>(static_cast<const char*>(flag) - flag_offset(which));
  Journal& j = journal();
  const std::lock_guard lock(j.mutex);
  j.ring[j.count % kJournalSize] = owner;
  ++j.count;
}

std::uint64_t selection_changes_so_far() {
  Journal& j = journal();
  const std::lock_guard lock(j.mutex);
  return j.count;
}

bool selection_changes_since(std::uint64_t since, std::vector<const DrawingEntity*>& out) {
  Journal& j = journal();
  const std::lock_guard lock(j.mutex);
  // With count at 5000, since = 904 still works (4096 changes); 903 is refused, as change 4999
  // reused slot 903. The first test keeps the unsigned subtraction from wrapping.
  if (since > j.count || j.count - since > kJournalSize) return false;
  for (std::uint64_t n = since; n < j.count; ++n) out.push_back(j.ring[n % kJournalSize]);
  return true;
}

}  // namespace korvane
