/*
 * Checks a watchdog that writes one dump of the thread stacks when the beats stop for too long.
 * Most tests call check_once with explicit times and a fake clock, so they need no waiting; the
 * last one runs the real background thread. A dump goes to the descriptor supplied by a callback,
 * or is built as text and searched for the frames of a thread parked deep in a recursion. Clock,
 * log and watchdog are declared in that order, because the watchdog refers to the other two.
 */
#include "core/platform/freeze_watchdog.h"
#include "core/platform/thread_stacks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace korvane {
namespace {

// A file in a fresh temporary folder, removed at the end.
class TempFile {
 public:
  TempFile() {
    char dir[] = "/tmp/korvane_wd_XXXXXX";
    dir_ = mkdtemp(dir);
    path_ = dir_ + "/fault.log";
    // Append mode places each dump after the previous one, so the text can be counted over several
    // freezes.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  }
  // The file goes before the folder, since rmdir only removes an empty one.
  ~TempFile() {
    ::close(fd_);
    std::remove(path_.c_str());
    ::rmdir(dir_.c_str());
  }
  int fd() const { return fd_; }
  std::string text() const {
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string dir_, path_;
  int fd_ = -1;
};

struct FakeClock {
  double now = 0;
  FreezeWatchdog::Clock fn() {
    // The function keeps a pointer to this object, so the clock must outlive the watchdog and must
    // not be moved.
    return [this] { return now; };
  }
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(FreezeWatchdog, OneDumpPerFreeze) {
  TempFile log;
  FakeClock clock;
  FreezeWatchdog dog([&] { return log.fd(); }, 6.0, 1.0, 30, clock.fn());
  dog.beat();
  EXPECT_FALSE(dog.check_once(5.9));
  // The limit itself counts as a freeze: 6.0 seconds after the beat is enough, 5.9 is not.
  EXPECT_TRUE(dog.check_once(6.0));
  EXPECT_EQ(dog.dump_count(), 1);
  EXPECT_FALSE(dog.check_once(20.0));  // the same freeze
  clock.now = 30.0;
  // A new beat ends the first freeze and allows another dump, due at 30 + 6 = 36.
  dog.beat();
  EXPECT_FALSE(dog.check_once(35.9));
  EXPECT_TRUE(dog.check_once(36.0));
  EXPECT_EQ(dog.dump_count(), 2);
  const std::string text = log.text();
  EXPECT_EQ(count_of(text, "[freeze watchdog] GUI が 6 秒応答なし "), 2u);
  EXPECT_FALSE(dog.last_error().has_value());
}

TEST(FreezeWatchdog, SilenceIsRoundedToWholeSeconds) {
  TempFile log;
  FakeClock clock;
  FreezeWatchdog dog([&] { return log.fd(); }, 6.0, 1.0, 30, clock.fn());
  // No beat was sent, so the silence runs from the clock's value at construction, 0, and 12.6 is
  // printed as 13.
  EXPECT_TRUE(dog.check_once(12.6));
  EXPECT_NE(log.text().find("GUI が 13 秒応答なし "), std::string::npos);
}

TEST(FreezeWatchdog, NoFileMeansNoDumpAndNoRetry) {
  FakeClock clock;
  int asked = 0;
  FreezeWatchdog dog([&] { ++asked; return -1; }, 6.0, 1.0, 30, clock.fn());
  // The return value reports that a freeze was found, not that a dump was written. The freeze
  // counts as handled, so the next check does not ask for the descriptor again.
  EXPECT_TRUE(dog.check_once(7.0));
  EXPECT_EQ(dog.dump_count(), 0);
  EXPECT_FALSE(dog.check_once(8.0));
  EXPECT_EQ(asked, 1);
}

TEST(FreezeWatchdog, WriteFailureIsRecorded) {
  FakeClock clock;
  FreezeWatchdog dog([] { return 987654; }, 6.0, 1.0, 30, clock.fn());  // not an open descriptor
  EXPECT_TRUE(dog.check_once(7.0));
  EXPECT_EQ(dog.dump_count(), 0);
  EXPECT_TRUE(dog.last_error().has_value());
}

// A thread that sits DEPTH calls deep until released.
struct DeepThread {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<bool> parked{false};
  std::atomic<long> tid{0};
  std::thread thread;

  DeepThread() {
    // Started in the constructor body, when all the members it uses exist. The id is stored before
    // parked is set, so it is valid once the constructor returns.
    thread = std::thread([this] {
      tid = platform::current_thread_id();
      korvane_deep_frame(50);
    });
    while (!parked) std::this_thread::yield();
  }
  ~DeepThread() {
    {
      // The parked thread holds the mutex until it waits, so the release cannot slip in between
      // its test and its sleep.
      std::lock_guard<std::mutex> lock(m);
      release = true;
    }
    cv.notify_all();
    thread.join();
  }
  // Kept out of line so that each level has a frame of its own; depth 50 gives 51 of them.
  __attribute__((noinline)) int korvane_deep_frame(int depth) {
    if (depth == 0) {
      std::unique_lock<std::mutex> lock(m);
      parked = true;
      cv.wait(lock, [this] { return release; });
      return 0;
    }
    const int r = korvane_deep_frame(depth - 1);
    asm volatile("" ::: "memory");  // no tail call
    return r + 1;
  }
};

// The lines of the block of thread `label` in a dump.
std::vector<std::string> block_of(const std::string& dump, const std::string& label) {
  std::vector<std::string> lines;
  std::istringstream in(dump);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("Thread ", 0) == 0) {
      // Each header line starts a new block, so this both opens the wanted one and closes it at
      // the next thread.
      inside = line == "Thread " + label + " (most recent call last):";
      continue;
    }
    if (inside && line.rfind("  File ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

TEST(FreezeWatchdog, DumpListsOtherThreadsNotItsOwn) {
  DeepThread deep;
  FakeClock clock;
  std::string dump;
  long checker_tid = 0;
  // No descriptor is needed because build_dump returns the text directly.
  FreezeWatchdog dog([] { return -1; }, 6.0, 1.0, 30, clock.fn());
  // Run the check from another thread, as the watchdog's own thread does.
  std::thread checker([&] {
    checker_tid = platform::current_thread_id();
    dump = dog.build_dump(7.0);
  });
  checker.join();

  char own[32], deep_label[32];
  std::snprintf(own, sizeof own, "0x%lx", checker_tid);
  std::snprintf(deep_label, sizeof deep_label, "0x%lx", deep.tid.load());
  // The blank after the id prevents a match with a longer id that begins with the same digits.
  EXPECT_EQ(dump.find(std::string("Thread ") + own + " "), std::string::npos) << dump;
  EXPECT_NE(dump.find("Thread main (most recent call last):"), std::string::npos) << dump;

  // The deep thread: only the 30 most recent frames, oldest first.
  const auto frames = block_of(dump, deep_label);
  ASSERT_EQ(frames.size(), 30u) << dump;
  // Of more than 51 frames the outermost are cut, so the oldest one kept is still inside the
  // recursion. The newest belongs to the wait at the bottom of it.
  EXPECT_NE(frames.front().find("korvane_deep_frame"), std::string::npos) << frames.front();
  EXPECT_EQ(frames.back().find("korvane_deep_frame"), std::string::npos) << frames.back();
  // The test file's own frames carry file and line.
  EXPECT_NE(frames.front().find("freeze_watchdog_test.cpp\", line "), std::string::npos)
      << frames.front();
}

TEST(FreezeWatchdog, BackgroundThreadDumpsOnceAndStops) {
  TempFile log;
  std::atomic<double> now{0};
  // The clock value is atomic because the watchdog's thread reads it while the test changes it. It
  // polls every 5 ms.
  FreezeWatchdog dog([&] { return log.fd(); }, 6.0, 0.005, 30, [&] { return now.load(); });
  dog.start();
  dog.start();  // a second start does nothing
  now = 100.0;
  // Waits for at most 2000 steps of at least 1 ms, so a missing dump fails the check below and
  // does not hang the test.
  for (int i = 0; i < 2000 && dog.dump_count() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Leaves time for several more polls, in which a second dump of the same freeze would show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(dog.dump_count(), 1);
  dog.stop();
}

}  // namespace
}  // namespace korvane
