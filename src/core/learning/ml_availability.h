// Whether the machine-learning side of learning may be used: the classifier
// cache and the shape clusters. A process-wide switch turns it off so that
// the paths without it can be exercised.
#pragma once

namespace korvane {

// True unless switched off. Cheap; any thread.
bool ml_available();
// Turns the process-wide switch on or off (all threads).
void set_ml_enabled(bool on);

// Switches machine learning off for its lifetime and restores the previous state.
class ScopedMlOff {
 public:
  ScopedMlOff();
  ~ScopedMlOff();
  ScopedMlOff(const ScopedMlOff&) = delete;
  ScopedMlOff& operator=(const ScopedMlOff&) = delete;

 private:
  bool previous_;
};

}  // namespace korvane
