/*
 * Takes the stacks of the process's threads by sending each one a signal whose handler records its
 * own stack. Normal code turns the addresses into function names and source lines; the
 * fatal-signal handler writes them raw, with module offsets. Both go through the single g_request
 * slot, which g_request_busy reserves for one requester, and both need the sampling handler
 * installed first. The crash path relies on fixed buffers, atomics and direct system calls, so
 * module names are gathered beforehand; refresh_crash_dump_modules has to run again for modules
 * loaded later to be named.
 */
#include "core/platform/thread_stacks.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

namespace korvane::platform {

namespace {

// Upper bound of a recorded stack, whatever limit a caller passes; the buffers are fixed arrays
// because a signal handler must not allocate.
constexpr int kMaxPcs = 128;

// The one outstanding stack request. `request` holds the id of the thread
// asked for its stack; the handler of that thread swaps it to kWorking,
// fills `pcs` and sets kDone. A requester that gives up swaps its tid back to
// kIdle, so a late handler finds nothing to answer.
constexpr long kIdle = 0;
// Thread ids are positive, so zero and the negative states cannot be mistaken for a requested
// thread.
constexpr long kWorking = -1;
constexpr long kDone = -2;

// `pcs` and `count` are plain fields. The handler fills them before storing kDone, and the
// requester reads them after seeing kDone; that order on the atomic makes the data visible.
struct StackRequest {
  std::atomic<long> request{kIdle};
  void* pcs[kMaxPcs];
  int count = 0;
};

StackRequest g_request;
std::atomic<bool> g_request_busy{false};  // one requester at a time
// Zero until the handler is installed; request_stack sends nothing while it is zero.
std::atomic<int> g_sample_signal{0};

long raw_gettid() { return static_cast<long>(syscall(SYS_gettid)); }

void sleep_briefly() {
  timespec ts{0, 50 * 1000};  // 50 µs
  nanosleep(&ts, nullptr);
}

std::uintptr_t interrupted_pc(void* uctx) {
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(uctx)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(uctx)->uc_mcontext.pc);
#else
  (void)uctx;
  // Zero tells record_own_stack that the place is unknown, and it then keeps all frames.
  return 0;
#endif
}

// Records the calling thread's stack into `out`, dropping the frames of the
// signal handler itself (everything before the interrupted instruction).
int record_own_stack(void** out, int max, void* uctx) {
  void* raw[kMaxPcs];
  int n = backtrace(raw, kMaxPcs);
  int start = 0;
  const std::uintptr_t pc = uctx ? interrupted_pc(uctx) : 0;
  // If backtrace() lists this function, the handler and the signal frame before the interrupted
  // address at index 3, recording starts at 3. When the address is not in the list, the two
  // innermost frames are dropped instead.
  if (pc != 0) {
    start = n;  // unless found below
    for (int i = 0; i < n; ++i) {
      if (reinterpret_cast<std::uintptr_t>(raw[i]) == pc) {
        start = i;
        break;
      }
    }
    if (start == n) start = n > 2 ? 2 : 0;
  }
  int count = 0;
  for (int i = start; i < n && count < max; ++i) out[count++] = raw[i];
  return count;
}

void sample_handler(int, siginfo_t* info, void* uctx) {
  // The interrupted code may be about to read errno after a failed call, so the handler must leave
  // it unchanged.
  const int saved_errno = errno;
  // Accepts just signals sent by tgkill from this process; the exchange below then claims the
  // request if it still names this thread.
  if (info->si_code == SI_TKILL && info->si_pid == getpid()) {
    long me = raw_gettid();
    if (g_request.request.compare_exchange_strong(me, kWorking)) {
      g_request.count = record_own_stack(g_request.pcs, kMaxPcs, uctx);
      g_request.request.store(kDone);
    }
  }
  errno = saved_errno;
}

// The handler must be in place before the signal is sent, because the default action of a
// real-time signal ends the process. The outcome of the first call is kept, so a failed
// installation is not tried again.
bool ensure_sample_handler() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    // The first backtrace() loads the unwinder; later calls from a signal
    // handler then allocate nothing.
    void* warm[4];
    backtrace(warm, 4);
    const int sig = SIGRTMIN + 5;
    struct sigaction sa {};
    sa.sa_sigaction = sample_handler;
    // SA_RESTART lets restartable system calls of a sampled thread carry on instead of failing
    // with EINTR.
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    ok = sigaction(sig, &sa, nullptr) == 0;
    if (ok) g_sample_signal.store(sig);
  });
  return ok;
}

// Asks thread `tid` for its stack; waits at most `wait_ms`. Async-signal-safe.
// The caller holds g_request_busy.
int request_stack(long tid, void** out, int max, int wait_ms) {
  const int sig = g_sample_signal.load();
  if (sig == 0) return -1;
  g_request.count = 0;
  // Comes after the count is reset and before the signal is sent: a handler that ran earlier would
  // find no request and leave without answering.
  g_request.request.store(tid);
  // Fails, for example, when the thread ended after it was listed; the slot is then put back to
  // idle.
  if (syscall(SYS_tgkill, getpid(), tid, sig) != 0) {
    long expected = tid;
    g_request.request.compare_exchange_strong(expected, kIdle);
    return -1;
  }
  const int rounds = wait_ms * 20;  // 50 µs each
  for (int i = 0;; ++i) {
    const long state = g_request.request.load();
    if (state == kDone) break;
    // The time-out ends just a request nobody has claimed. In state kWorking the handler is
    // writing into the shared buffer, so leaving then would let the next request use it at the
    // same time.
    if (i >= rounds && state == tid) {
      long expected = tid;
      if (g_request.request.compare_exchange_strong(expected, kIdle)) return -1;
      continue;  // the handler started meanwhile: it finishes quickly
    }
    sleep_briefly();
  }
  const int n = g_request.count < max ? g_request.count : max;
  for (int i = 0; i < n; ++i) out[i] = g_request.pcs[i];
  // Freed after the copy, so the buffer stays untouched while it is read.
  g_request.request.store(kIdle);
  return n;
}

// A negative wait has no limit; 200 gives 4000 rounds. `expected` is set anew in each round
// because a failed exchange overwrites it, and the weak form may fail without cause, which costs
// one more round.
bool acquire_request(int wait_ms) {
  const int rounds = wait_ms < 0 ? -1 : wait_ms * 20;
  for (int i = 0;; ++i) {
    bool expected = false;
    if (g_request_busy.compare_exchange_weak(expected, true)) return true;
    if (rounds >= 0 && i >= rounds) return false;
    sleep_briefly();
  }
}

void release_request() { g_request_busy.store(false); }

// Thread ids from /proc/self/task with raw system calls only.
// Calls `fn(tid)` for each; returns false when the folder cannot be read.
template <typename Fn>
bool for_each_task(Fn fn) {
  // The folder is read with getdents64 because opendir() allocates memory, which a crash handler
  // must not do.
  const int dir = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return false;
  alignas(8) char buf[4096];
  for (;;) {
    const long n = syscall(SYS_getdents64, dir, buf, sizeof buf);
    if (n <= 0) break;
    for (long off = 0; off < n;) {
      // Mirrors the kernel's directory record. d_name marks just the start of the name; d_reclen
      // gives the step to the next record.
      struct Dirent64 {
        unsigned long long d_ino;
        long long d_off;
        unsigned short d_reclen;
        unsigned char d_type;
        char d_name[1];
      };
      const auto* d = reinterpret_cast<const Dirent64*>(buf + off);
      long tid = 0;
      // Keeps names made of digits alone, so "." and ".." are passed over and "1234" becomes 1234.
      bool digits = d->d_name[0] != '\0';
      for (const char* c = d->d_name; *c; ++c) {
        if (*c < '0' || *c > '9') {
          digits = false;
          break;
        }
        tid = tid * 10 + (*c - '0');
      }
      if (digits) fn(tid);
      off += d->d_reclen;
    }
  }
  close(dir);
  return true;
}

// ---- async-signal-safe output -------------------------------------------

struct SafeWriter {
  int fd;
  void str(const char* s) { bytes(s, std::strlen(s)); }
  void bytes(const char* s, std::size_t n) {
    while (n > 0) {
      const ssize_t w = write(fd, s, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        // Other errors drop the rest of the text, as a crash dump has nowhere to report them.
        return;
      }
      s += w;
      n -= static_cast<std::size_t>(w);
    }
  }
  // Digits are filled in from the end of the buffer: 0x2f stores 'f', '2', 'x', '0'. The do loop
  // makes zero print as 0x0, and 16 digits with the prefix fill the buffer exactly.
  void hex(std::uintptr_t v) {
    char b[2 + 16];
    int i = sizeof b;
    do {
      b[--i] = "0123456789abcdef"[v & 0xf];
      v >>= 4;
    } while (v != 0);
    b[--i] = 'x';
    b[--i] = '0';
    bytes(b + i, sizeof b - static_cast<std::size_t>(i));
  }
  void dec(long v) {
    char b[24];
    int i = sizeof b;
    const bool neg = v < 0;
    // Negating as unsigned also handles the smallest long, whose positive value does not fit in a
    // long.
    unsigned long u = neg ? 0UL - static_cast<unsigned long>(v) : static_cast<unsigned long>(v);
    do {
      b[--i] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    if (neg) b[--i] = '-';
    bytes(b + i, sizeof b - static_cast<std::size_t>(i));
  }
};

// Loaded modules, resolved ahead of time so a crash dump can print
// "module+offset" without calling the dynamic loader. Two tables: the one in
// use is never written.
constexpr int kMaxModules = 512;
// [start, end) is used to find the module of an address, while `base` is the load address that
// printed offsets are counted from; the two need not begin at the same place.
struct ModuleEntry {
  std::uintptr_t start;
  std::uintptr_t end;
  std::uintptr_t base;
  char name[120];
};
struct ModuleTable {
  int count = 0;
  ModuleEntry entries[kMaxModules];
};
ModuleTable g_modules[2];
// Index of the table in use, -1 before the first refresh.
std::atomic<int> g_module_table{-1};
// Serializes refreshes only. The crash handler reads the index without it, since the interrupted
// thread might hold the lock.
std::mutex g_module_mutex;

int collect_module(dl_phdr_info* info, size_t, void* data) {
  auto* table = static_cast<ModuleTable*>(data);
  // A non-zero return ends the iteration, so modules beyond the table's size are left without a
  // name.
  if (table->count >= kMaxModules) return 1;
  std::uintptr_t lo = UINTPTR_MAX, hi = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const std::uintptr_t s = info->dlpi_addr + ph.p_vaddr;
    lo = s < lo ? s : lo;
    hi = s + ph.p_memsz > hi ? s + ph.p_memsz : hi;
  }
  // No loadable segment was found, so the module takes no entry.
  if (hi == 0) return 0;
  ModuleEntry& e = table->entries[table->count++];
  e.start = lo;
  e.end = hi;
  e.base = info->dlpi_addr;
  const char* name = info->dlpi_name;
  // The main program is reported with an empty name, so its invocation name is used.
  if (!name || !*name) name = program_invocation_name;
  const char* slash = std::strrchr(name, '/');
  std::strncpy(e.name, slash ? slash + 1 : name, sizeof e.name - 1);
  e.name[sizeof e.name - 1] = '\0';
  return 0;
}

void write_frame_line(SafeWriter& w, std::uintptr_t pc) {
  w.str("  ");
  w.hex(pc);
  const int t = g_module_table.load();
  if (t >= 0) {
    const ModuleTable& table = g_modules[t];
    for (int i = 0; i < table.count; ++i) {
      const ModuleEntry& e = table.entries[i];
      if (pc >= e.start && pc < e.end) {
        w.str(" ");
        w.str(e.name);
        w.str("+");
        w.hex(pc - e.base);
        break;
      }
    }
  }
  w.str("\n");
}

void write_thread_block(SafeWriter& w, long tid, bool current, void** pcs, int n) {
  // On Linux the main thread's id equals the process id. Other ids are printed in hexadecimal, the
  // form the freeze watchdog uses for its labels.
  w.str(tid == getpid() ? "Thread main " : "Thread ");
  if (tid != getpid()) {
    w.hex(static_cast<std::uintptr_t>(tid));
    w.str(" ");
  }
  w.str(current ? "[crashed] (most recent call first):\n" : "(most recent call first):\n");
  // A negative count means that the thread did not answer, unlike zero, which is an empty stack.
  if (n < 0) {
    w.str("  <no answer>\n");
    return;
  }
  for (int i = 0; i < n; ++i) write_frame_line(w, reinterpret_cast<std::uintptr_t>(pcs[i]));
}

void write_all_stacks(int fd, const char* header, void* uctx) {
  SafeWriter w{fd};
  if (header) w.str(header);
  const long self = raw_gettid();
  void* pcs[kMaxPcs];
  // The calling thread comes first, as it is the crashed one in a fatal dump and needs no signal;
  // `pcs` is then reused for the others.
  int n = record_own_stack(pcs, kMaxPcs, uctx);
  write_thread_block(w, self, uctx != nullptr, pcs, n);
  // Another request may be in flight (the freeze watchdog); wait a little
  // for it, then go ahead regardless: the process is dying.
  const bool own = acquire_request(200);
  for_each_task([&](long tid) {
    if (tid == self) return;
    w.str("\n");
    const int m = request_stack(tid, pcs, kMaxPcs, 100);
    write_thread_block(w, tid, false, pcs, m);
  });
  // Releasing without owning the slot would free it under the requester that still holds it.
  if (own) release_request();
}

int g_crash_fd = -1;
std::atomic<bool> g_crashing{false};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV (segmentation fault)";
    case SIGBUS: return "SIGBUS (bus error)";
    case SIGFPE: return "SIGFPE (floating-point exception)";
    case SIGILL: return "SIGILL (illegal instruction)";
    case SIGABRT: return "SIGABRT (aborted)";
    default: return "fatal signal";
  }
}

void crash_handler(int sig, siginfo_t*, void* uctx) {
  bool expected = false;
  // The first fatal signal writes the dump; a later one finds g_crashing set and goes straight to
  // the default action.
  if (g_crash_fd >= 0 && g_crashing.compare_exchange_strong(expected, true)) {
    SafeWriter w{g_crash_fd};
    w.str("\nFatal error: ");
    w.str(signal_name(sig));
    w.str("\n\n");
    write_all_stacks(g_crash_fd, nullptr, uctx);
    fsync(g_crash_fd);
  }
  // Restoring the default action and raising the signal again ends the process by that same
  // signal, so its parent sees the real cause.
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  raise(sig);
}

// ---- symbolising (normal thread context) --------------------------------

backtrace_state* bt_state() {
  static backtrace_state* state =
      backtrace_create_state(nullptr, /*threaded=*/1, [](void*, const char*, int) {}, nullptr);
  return state;
}

std::string demangle(const char* name) {
  if (!name) return {};
  // Names starting with _Z are mangled C++ names; others, such as C functions, are returned
  // unchanged. __cxa_demangle allocates with malloc, hence the std::free deleter.
  if (name[0] == '_' && name[1] == 'Z') {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                              std::free);
    if (status == 0 && d) return d.get();
  }
  return name;
}

// Handed to the lookup callback, which must store the original address and not the adjusted one
// used for the search.
struct PcInfo {
  std::vector<StackFrame>* out;
  std::uintptr_t pc;
};

}  // namespace

long current_thread_id() { return raw_gettid(); }

std::vector<long> list_thread_ids() {
  std::vector<long> ids;
  ids.reserve(32);
  for_each_task([&](long tid) { ids.push_back(tid); });
  return ids;
}

std::vector<std::uintptr_t> current_stack_pcs(std::size_t max_pcs) {
  void* raw[kMaxPcs];
  const int n = backtrace(raw, kMaxPcs);
  std::vector<std::uintptr_t> pcs;
  // Index 0 is this function's own frame, so it is skipped.
  for (int i = 1; i < n && pcs.size() < max_pcs; ++i) {
    pcs.push_back(reinterpret_cast<std::uintptr_t>(raw[i]));
  }
  return pcs;
}

std::vector<ThreadStack> capture_thread_stacks(std::size_t max_pcs) {
  std::vector<ThreadStack> stacks;
  if (!ensure_sample_handler()) return stacks;
  static std::mutex serial;  // one sampler at a time within normal code
  std::lock_guard<std::mutex> lock(serial);
  // The mutex orders normal callers; this flag also keeps out the crash handler, which cannot take
  // a mutex.
  acquire_request(-1);
  const long self = raw_gettid();
  void* pcs[kMaxPcs];
  // The list is a snapshot: a thread that ends before its turn is still returned, with `answered`
  // false, and one started later is missed.
  for (long tid : list_thread_ids()) {
    if (tid == self) continue;
    ThreadStack s;
    s.tid = tid;
    const int n = request_stack(tid, pcs, kMaxPcs, 200);
    s.answered = n >= 0;
    for (int i = 0; i < n && s.pcs.size() < max_pcs; ++i) {
      s.pcs.push_back(reinterpret_cast<std::uintptr_t>(pcs[i]));
    }
    stacks.push_back(std::move(s));
  }
  release_request();
  return stacks;
}

std::vector<StackFrame> symbolize(const std::vector<std::uintptr_t>& pcs) {
  std::vector<StackFrame> frames;
  backtrace_state* state = bt_state();
  for (std::size_t i = 0; i < pcs.size(); ++i) {
    // Return addresses point after the call; look up the call itself. The
    // first address is the interrupted instruction.
    const std::uintptr_t pc = pcs[i];
    // With a five-byte call at 0x401000 the return address is 0x401005, which may belong to the
    // next source line; 0x401004 lies inside the call. The frame itself keeps 0x401005.
    const std::uintptr_t lookup = i == 0 ? pc : pc - 1;
    const std::size_t before = frames.size();
    if (state) {
      PcInfo info{&frames, pc};
      // The callback runs once per function at this address, inlined ones first, so one address
      // can add several frames.
      backtrace_pcinfo(
          state, lookup,
          [](void* data, uintptr_t, const char* file, int line, const char* fn) -> int {
            auto* info = static_cast<PcInfo*>(data);
            if (!file && !fn) return 0;
            StackFrame f;
            f.pc = info->pc;
            if (fn) f.function = demangle(fn);
            if (file) {
              f.file = file;
              f.line = line;
              f.has_source = true;
            }
            info->out->push_back(std::move(f));
            return 0;
          },
          [](void*, const char*, int) {}, &info);
    }
    Dl_info dl{};
    const bool have_dl = dladdr(reinterpret_cast<void*>(lookup), &dl) != 0;
    // Guarantees at least one frame per address, which the access to frames[before] below depends
    // on.
    if (frames.size() == before) {
      StackFrame f;
      f.pc = pc;
      if (have_dl && dl.dli_sname) f.function = demangle(dl.dli_sname);
      frames.push_back(std::move(f));
    }
    if (state && frames[before].function.empty()) {
      // No debug information: the ELF symbol table may still name it.
      std::string name;
      backtrace_syminfo(
          state, lookup,
          [](void* data, uintptr_t, const char* sym, uintptr_t, uintptr_t) {
            if (sym) *static_cast<std::string*>(data) = sym;
          },
          [](void*, const char*, int) {}, &name);
      if (!name.empty()) frames[before].function = demangle(name.c_str());
    }
    for (std::size_t k = before; k < frames.size(); ++k) {
      StackFrame& f = frames[k];
      if (have_dl) {
        f.module_offset = pc - reinterpret_cast<std::uintptr_t>(dl.dli_fbase);
        // The module's path stands in for the source file while has_source stays false, so
        // format_frames prints an offset instead of a line number.
        if (f.file.empty() && dl.dli_fname) f.file = dl.dli_fname;
      }
      if (f.function.empty() && have_dl && dl.dli_sname) f.function = demangle(dl.dli_sname);
    }
  }
  return frames;
}

std::string format_frames(const std::vector<StackFrame>& frames, std::size_t max_frames) {
  const std::size_t n = frames.size() < max_frames ? frames.size() : max_frames;
  std::string out;
  std::map<std::string, std::vector<std::string>> sources;
  // Frames arrive innermost first. The limit keeps the innermost ones and the loop prints them
  // backwards: of five frames with a limit of 3, it prints 2, 1, 0, the most recent call last.
  for (std::size_t k = n; k-- > 0;) {
    const StackFrame& f = frames[k];
    char hex[32];
    out += "  File \"";
    out += f.file.empty() ? "???" : f.file;
    out += "\", ";
    if (f.has_source) {
      out += "line " + std::to_string(f.line);
    } else {
      std::snprintf(hex, sizeof hex, "offset 0x%zx", static_cast<std::size_t>(f.module_offset));
      out += hex;
    }
    out += ", in ";
    out += f.function.empty() ? "???" : f.function;
    out += "\n";
    if (f.has_source && f.line > 0) {
      auto it = sources.find(f.file);
      // A source file is read once per call, however many frames it has. One that cannot be opened
      // is remembered as an empty list, and its frames get no quoted line.
      if (it == sources.end()) {
        std::vector<std::string> lines;
        std::ifstream in(f.file);
        for (std::string l; lines.size() < 200000 && std::getline(in, l);) lines.push_back(l);
        it = sources.emplace(f.file, std::move(lines)).first;
      }
      if (static_cast<std::size_t>(f.line) <= it->second.size()) {
        std::string l = it->second[static_cast<std::size_t>(f.line) - 1];
        const auto b = l.find_first_not_of(" \t");
        if (b != std::string::npos) out += "    " + l.substr(b) + "\n";
      }
    }
  }
  return out;
}

void refresh_crash_dump_modules() {
  std::lock_guard<std::mutex> lock(g_module_mutex);
  // The index goes from -1 to 0, then alternates between 1 and 0, so the table being filled is not
  // the published one.
  const int next = g_module_table.load() == 0 ? 1 : 0;
  g_modules[next].count = 0;
  dl_iterate_phdr(collect_module, &g_modules[next]);
  // Published after filling, so a crash during the refresh still reads the previous table.
  g_module_table.store(next);
}

bool install_crash_dump(int fd) {
  if (fd < 0 || !ensure_sample_handler()) return false;
  // The module table and the descriptor are set before the fatal handlers are installed, so a
  // crash right afterwards finds both ready.
  refresh_crash_dump_modules();
  g_crash_fd = fd;
  // An alternate stack lets the handler run after a stack overflow of the
  // installing thread.
  static std::unique_ptr<char[]> alt(new char[1 << 16]);
  stack_t ss{};
  ss.ss_sp = alt.get();
  ss.ss_size = 1 << 16;
  sigaltstack(&ss, nullptr);
  bool ok = true;
  for (int sig : kFatalSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = crash_handler;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    // sigaction stands before `&& ok`, so the remaining signals are still tried after one has
    // failed.
    ok = sigaction(sig, &sa, nullptr) == 0 && ok;
  }
  return ok;
}

void write_all_thread_stacks(int fd, const char* header) {
  if (!ensure_sample_handler()) return;
  // Without a signal context no thread is marked as crashed and the caller's own frames are not
  // trimmed.
  write_all_stacks(fd, header, nullptr);
}

}  // namespace korvane::platform
