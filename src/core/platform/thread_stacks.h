// Reading the call stacks of the threads of this process (Linux).
//
// Another thread's stack is read by sending it a real-time signal whose
// handler records its own return addresses; the requesting thread waits for
// the answer. The crash dump uses the same mechanism from inside a fatal-signal
// handler, with output that only uses async-signal-safe calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane::platform {

// Kernel thread id of the calling thread.
long current_thread_id();

// Kernel thread ids of every thread of this process, from /proc/self/task.
std::vector<long> list_thread_ids();

struct ThreadStack {
  long tid = 0;
  bool answered = false;                // false: the thread did not answer in time
  std::vector<std::uintptr_t> pcs;      // most recent call first
};

// Stacks of every thread of the process except the calling one, each cut to
// at most `max_pcs` return addresses. Safe while the other threads run.
std::vector<ThreadStack> capture_thread_stacks(std::size_t max_pcs);

// Return addresses of the calling thread, most recent first, without this
// function's own frame.
std::vector<std::uintptr_t> current_stack_pcs(std::size_t max_pcs);

struct StackFrame {
  std::string function;  // demangled where known, else empty
  std::string file;      // source file where known, else the module's path
  int line = 0;          // 0 when unknown
  std::uintptr_t pc = 0;
  std::uintptr_t module_offset = 0;
  bool has_source = false;  // file and line come from debug information
};

// Resolves return addresses (most recent first) into frames (most recent
// first); an address inside inlined code gives one frame per inlined call.
std::vector<StackFrame> symbolize(const std::vector<std::uintptr_t>& pcs);

// Stack-trace text of one thread: the frames oldest first, "  File ..., line
// ..., in ..." with the source line below where it can be read.
std::string format_frames(const std::vector<StackFrame>& frames_most_recent_first,
                          std::size_t max_frames);

// Points the crash dump at an open file: on SIGSEGV, SIGBUS, SIGFPE, SIGILL
// and SIGABRT the stacks of all threads are written to `fd`, then the signal
// takes its default course. Returns false when the handlers could not be set.
bool install_crash_dump(int fd);

// Refreshes the table of loaded modules that crash dumps print addresses
// against (modules loaded after install_crash_dump, such as plugins).
void refresh_crash_dump_modules();

// Writes the stacks of all threads to `fd` with async-signal-safe calls only;
// what the crash handler does before the process dies.
void write_all_thread_stacks(int fd, const char* header);

}  // namespace korvane::platform
