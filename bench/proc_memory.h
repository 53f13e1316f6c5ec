// The process's memory from /proc/self/status, for benchmarks that report
// the extra peak memory of one step.
#pragma once

#include <fstream>
#include <string>

namespace bench_support {

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"); 0 when absent.
inline long status_kb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == field) {
      long kb = 0;
      status >> kb;
      return kb;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// Starts a new resident peak (VmHWM) from the present size.
inline void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench_support
