// A figure's selection as a bool that tells when it changes. Every change
// of value is written into a process-wide journal (the figure and a running
// number), so that lists kept beside a figure list (the selected figures)
// can follow the changes without walking the whole list again. Reads cost
// what a bool costs.
#pragma once

#include <cstdint>
#include <vector>

namespace korvane {

struct DrawingEntity;

class SelectionFlag {
 public:
  SelectionFlag() = default;
  SelectionFlag(bool on) : on_(on) {}  // NOLINT: stands in for a bool
  // A copy is a new figure: the lists that keep it see it join their list.
  SelectionFlag(const SelectionFlag& other) : on_(other.on_) {}
  SelectionFlag& operator=(const SelectionFlag& other) { return *this = other.on_; }
  SelectionFlag& operator=(bool on) {
    if (on != on_) {
      on_ = on;
      note_change();
    }
    return *this;
  }
  operator bool() const { return on_; }  // NOLINT: stands in for a bool

 private:
  void note_change() const;
  bool on_ = false;
};

// The journal's running number: how many selection changes there have been.
std::uint64_t selection_changes_so_far();
// Appends the figures whose selection changed from change number `since`
// on to `out` (in order, a figure once per change) and answers true; false
// when the journal no longer holds them all.
bool selection_changes_since(std::uint64_t since, std::vector<const DrawingEntity*>& out);

}  // namespace korvane
