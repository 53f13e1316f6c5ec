// Notices when the GUI thread stops beating and writes the stacks of every
// thread to the fault log, once per freeze.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korvane {

class FreezeWatchdog {
 public:
  // The open fault log's descriptor, or -1 when there is none.
  using FileSource = std::function<int()>;
  // Monotonic time in seconds.
  using Clock = std::function<double()>;

  // Constructed on the GUI thread, whose stack is labelled "main".
  explicit FreezeWatchdog(FileSource fp_getter, double timeout = 6.0, double poll = 1.0,
                          int max_frames = 30, Clock clock = {});
  ~FreezeWatchdog();  // stops and joins the thread
  FreezeWatchdog(const FreezeWatchdog&) = delete;
  FreezeWatchdog& operator=(const FreezeWatchdog&) = delete;

  // Starts the background thread once; later calls do nothing.
  FreezeWatchdog& start();
  // Records "now" as the last beat and re-arms. GUI thread.
  void beat();
  // Asks the thread to end at its next wake-up (at once when it waits).
  void stop();
  // One check at monotonic time `now` (the clock's time when omitted); true
  // when the silence reached the time-out and this freeze had no dump yet.
  bool check_once(std::optional<double> now = std::nullopt);

  int dump_count() const { return dump_count_.load(); }
  std::optional<std::string> last_error() const;
  double timeout() const { return timeout_; }

  // The dump text for a silence of `silence` seconds: the header line and the
  // stacks of every thread but the calling one.
  std::string build_dump(double silence) const;

 private:
  void run();
  void dump(double silence);

  FileSource fp_getter_;
  double timeout_;
  double poll_;
  int max_frames_;
  Clock clock_;
  long main_tid_;

  mutable std::mutex mutex_;  // guards last_beat_, dumped_, last_error_
  double last_beat_;
  bool dumped_ = false;
  std::optional<std::string> last_error_;

  std::mutex stop_mutex_;
  std::condition_variable stop_cv_;
  bool stop_requested_ = false;
  std::thread thread_;
  std::atomic<int> dump_count_{0};
};

}  // namespace korvane
