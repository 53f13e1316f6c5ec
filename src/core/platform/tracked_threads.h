// Background threads that the owner joins: started for short jobs, reaped
// as they finish, all joined by join_all() or the destructor.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace korvane {

class TrackedThreads {
 public:
  TrackedThreads() = default;
  ~TrackedThreads() { join_all(); }
  TrackedThreads(const TrackedThreads&) = delete;
  TrackedThreads& operator=(const TrackedThreads&) = delete;

  // Runs `job` on a new thread; exceptions of the job are swallowed.
  void start(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    reap_locked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    threads_.push_back({std::thread([job = std::move(job), done] {
                          try {
                            job();
                          } catch (...) {
                          }
                          done->store(true);
                        }),
                        done});
  }
  // Waits for every thread.
  void join_all() {
    std::list<Entry> all;
    {
      std::lock_guard lock(mutex_);
      all.swap(threads_);
    }
    for (auto& e : all)
      if (e.thread.joinable()) e.thread.join();
  }
  std::size_t running() {
    std::lock_guard lock(mutex_);
    reap_locked();
    return threads_.size();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reap_locked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mutex_;
  std::list<Entry> threads_;
};

}  // namespace korvane
