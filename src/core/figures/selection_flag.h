// A figure's selection, and its exclusion from the totals, as bools that
// tell when they change. Every change of value is written into a
// process-wide journal (the figure and a running number), so that lists
// kept beside a figure list (the selected figures) can follow the changes
// without walking the whole list again. Reads cost what a bool costs.
#pragma once

#include <cstdint>
#include <vector>

namespace korvane {

struct DrawingEntity;

// Which of a figure's journaled flags.
enum class FigureFlag { Selected, Subtract };

// Writes a change of the figure's flag `which` (at `flag`) into the journal.
void note_flag_change(const void* flag, FigureFlag which);

template <FigureFlag Which>
class JournaledFlag {
 public:
  JournaledFlag() = default;
  JournaledFlag(bool on) : on_(on) {}  // NOLINT: stands in for a bool
  // A copy is a new figure: the lists that keep it see it join their list.
  JournaledFlag(const JournaledFlag& other) : on_(other.on_) {}
  JournaledFlag& operator=(const JournaledFlag& other) { return *this = other.on_; }
  JournaledFlag& operator=(bool on) {
    if (on != on_) {
      on_ = on;
      note_flag_change(this, Which);
    }
    return *this;
  }
  operator bool() const { return on_; }  // NOLINT: stands in for a bool

 private:
  bool on_ = false;
};

using SelectionFlag = JournaledFlag<FigureFlag::Selected>;
using SubtractFlag = JournaledFlag<FigureFlag::Subtract>;

// The journal's running number: how many flag changes there have been.
std::uint64_t selection_changes_so_far();
// Appends the figures whose flags changed from change number `since`
// on to `out` (in order, a figure once per change) and answers true; false
// when the journal no longer holds them all.
bool selection_changes_since(std::uint64_t since, std::vector<const DrawingEntity*>& out);

}  // namespace korvane
