/*
 * Checks the capture of thread stacks, first on request in a living process and then from a fatal
 * signal. The first test parks a helper thread so that it can be found and made to answer. The
 * second one crashes a child process that has two threads and reads the file it leaves behind. The
 * dump has to be installed on an open descriptor before the signal is raised.
 */
#include "core/platform/thread_stacks.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace korvane::platform {
namespace {

std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ThreadStacks, ListsThreadsOfTheProcess) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  long tid = 0;
  std::thread t([&] {
    std::unique_lock<std::mutex> lock(m);
    // The helper holds the mutex from here until the wait releases it, so once the test sees the
    // id, the helper has reached the wait and stays alive during the capture.
    tid = current_thread_id();
    cv.notify_all();
    cv.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return tid != 0; });
  }
  const auto ids = list_thread_ids();
  // On Linux the id of the main thread equals the process id.
  EXPECT_NE(std::find(ids.begin(), ids.end(), static_cast<long>(getpid())), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), tid), ids.end());

  const auto stacks = capture_thread_stacks(64);
  bool found = false;
  for (const auto& s : stacks) {
    EXPECT_NE(s.tid, current_thread_id());  // never the caller
    if (s.tid == tid) found = s.answered && !s.pcs.empty();
  }
  EXPECT_TRUE(found);
  {
    std::lock_guard<std::mutex> lock(m);
    done = true;
  }
  cv.notify_all();
  // The helper uses locals of this test, so it has to end before they are destroyed. The checks
  // above use EXPECT because an early return would destroy a joinable thread, which terminates the
  // process.
  t.join();
}

void crash_with_a_second_thread(const char* path) {
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // A normal exit is not a death by SIGSEGV, so a failed installation also fails the test.
  if (!install_crash_dump(fd)) std::_Exit(3);
  std::thread([] {
    // pause returns after each handled signal, so the loop keeps the thread alive when it is
    // interrupted.
    for (;;) pause();
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // raise signals the calling thread, which makes this one the crashed thread of the dump.
  raise(SIGSEGV);
}

TEST(CrashDump, FatalSignalWritesEveryThread) {
  // mkdtemp writes the final name into this array, so it cannot be a string literal.
  char dir[] = "/tmp/korvane_crash_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/fault.log";
  // The crash happens in a child process; the parent survives and reads the dump from the file.
  EXPECT_EXIT(crash_with_a_second_thread(path.c_str()), ::testing::KilledBySignal(SIGSEGV), "");
  const std::string text = read_all(path);
  EXPECT_NE(text.find("Fatal error: SIGSEGV"), std::string::npos) << text;
  EXPECT_NE(text.find("[crashed] (most recent call first):"), std::string::npos) << text;
  // The crashing thread and at least one more.
  std::size_t threads = 0;
  for (auto p = text.find("Thread "); p != std::string::npos; p = text.find("Thread ", p + 1)) ++threads;
  EXPECT_GE(threads, 2u) << text;
  // Addresses are printed against their module.
  EXPECT_NE(text.find("core_tests+0x"), std::string::npos) << text;
  // The folder must be empty before rmdir can remove it.
  std::remove(path.c_str());
  rmdir(dir);
}

}  // namespace
}  // namespace korvane::platform
