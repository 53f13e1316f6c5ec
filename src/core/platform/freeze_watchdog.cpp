/*
 * Measures how long the GUI thread has gone without a beat and, once the time-out is reached,
 * appends a stack dump to the fault log. A background thread wakes at the poll interval and runs
 * check_once, which decides under mutex_ and then dumps without it. beat() moves the last beat
 * forward and re-arms the check, so one freeze gives one dump. Stopping has a mutex and condition
 * variable of its own, so the poll wait does not hold up a beat.
 */
#include "core/platform/freeze_watchdog.h"

#include "core/platform/thread_stacks.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace korvane {

namespace {

double steady_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string local_time_text() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

void write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t n = text.size();
  // write() may take just part of the text, so the loop goes on from where it stopped; a call
  // interrupted by a signal is repeated.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
}

}  // namespace

FreezeWatchdog::FreezeWatchdog(FileSource fp_getter, double timeout, double poll, int max_frames,
                               Clock clock)
    : fp_getter_(std::move(fp_getter)),
      timeout_(timeout),
      poll_(poll),
      max_frames_(max_frames),
      clock_(clock ? std::move(clock) : Clock(steady_seconds)),
      main_tid_(platform::current_thread_id()),
      last_beat_(clock_()) {}

FreezeWatchdog::~FreezeWatchdog() {
  stop();
  if (thread_.joinable()) thread_.join();
}

FreezeWatchdog& FreezeWatchdog::start() {
  // The thread stays joinable after stop() until the destructor joins it, so a stopped watchdog
  // cannot be started again.
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "korvane-freeze");  // Linux keeps 15 characters
  }
  return *this;
}

void FreezeWatchdog::beat() {
  const double now = clock_();
  std::lock_guard<std::mutex> lock(mutex_);
  last_beat_ = now;
  dumped_ = false;
}

void FreezeWatchdog::stop() {
  {
    // Setting the flag under the lock keeps run() from missing the wake-up between testing the
    // flag and going to sleep.
    std::lock_guard<std::mutex> lock(stop_mutex_);
    stop_requested_ = true;
  }
  stop_cv_.notify_all();
}

std::optional<std::string> FreezeWatchdog::last_error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_error_;
}

void FreezeWatchdog::run() {
  const auto wait = std::chrono::duration<double>(poll_);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(stop_mutex_);
      if (stop_cv_.wait_for(lock, wait, [this] { return stop_requested_; })) return;
    }
    try {
      check_once();
    } catch (...) {
      // A failed check must not end the watchdog.
    }
  }
}

bool FreezeWatchdog::check_once(std::optional<double> now) {
  const double t = now ? *now : clock_();
  double silence = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    silence = t - last_beat_;
    // With a time-out of 6 and the last beat at 100, a check at 105.9 does nothing, 106 dumps, and
    // 107 returns false unless a beat came between.
    if (dumped_ || silence < timeout_) return false;
    // Set before dumping, so a failed dump is not tried again within the same freeze, and true is
    // returned even then.
    dumped_ = true;
  }
  dump(silence);
  return true;
}

std::string FreezeWatchdog::build_dump(double silence) const {
  std::string text = "\n[freeze watchdog] GUI が ";
  text += std::to_string(static_cast<long long>(std::nearbyint(silence)));
  text += " 秒応答なし ";
  text += local_time_text();
  text += "\n";
  const std::size_t max_frames = max_frames_ > 0 ? static_cast<std::size_t>(max_frames_) : 0;
  // Inlined calls add frames of their own; read a few more addresses than
  // frames are kept.
  for (const auto& stack : platform::capture_thread_stacks(max_frames + 16)) {
    char label[32];
    if (stack.tid == main_tid_) {
      std::snprintf(label, sizeof label, "main");
    } else {
      std::snprintf(label, sizeof label, "0x%lx", stack.tid);
    }
    text += "Thread ";
    text += label;
    text += " (most recent call last):\n";
    if (!stack.answered) {
      text += "  <stack not available>\n";
      continue;
    }
    text += platform::format_frames(platform::symbolize(stack.pcs), max_frames);
  }
  return text;
}

// Must run without mutex_ held, because the failure paths lock it. A source that throws or gives a
// negative descriptor ends the dump without setting last_error_.
void FreezeWatchdog::dump(double silence) {
  int fd = -1;
  try {
    fd = fp_getter_ ? fp_getter_() : -1;
  } catch (...) {
    return;
  }
  if (fd < 0) return;
  try {
    // The text is built whole before the first write, so a failure while taking stacks leaves no
    // partial entry in the log.
    const std::string text = build_dump(silence);
    write_all(fd, text);
    ::fdatasync(fd);  // a failed flush is ignored
    dump_count_.fetch_add(1);
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_error_ = e.what();
  } catch (...) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_error_ = "unknown error";
  }
}

}  // namespace korvane
