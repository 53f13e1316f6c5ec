// Pure per-item work spread over a few threads that are joined before the
// call returns (the calling thread takes the first share).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

// Calls fn(i) for every i in [0, n), in contiguous chunks of at least
// `min_chunk` items on at most `max_threads` threads. `fn` must not touch
// shared state without its own locking. Returns when every call is done
// and rethrows the first failure of a chunk.
template <class Fn>
void parallel_for(std::size_t n, Fn&& fn, std::size_t min_chunk = 32, unsigned max_threads = 8) {
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t by_size = (n + std::max<std::size_t>(min_chunk, 1) - 1) / std::max<std::size_t>(min_chunk, 1);
  const std::size_t threads = std::min<std::size_t>({static_cast<std::size_t>(hw), max_threads, by_size});
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::vector<std::exception_ptr> failures(threads);
  auto run = [&](std::size_t t) {
    const std::size_t begin = n * t / threads, end = n * (t + 1) / threads;
    try {
      for (std::size_t i = begin; i < end; ++i) fn(i);
    } catch (...) {
      failures[t] = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (std::size_t t = 1; t < threads; ++t) workers.emplace_back(run, t);
  run(0);
  for (std::thread& w : workers) w.join();
  for (const std::exception_ptr& f : failures) {
    if (f) std::rethrow_exception(f);
  }
}

namespace detail {

// Threads kept waiting for the chunks of parallel_for_shared (starting
// threads for every call costs more than many short steps take). A call
// puts its job up, takes chunks itself, and waits only for the threads
// that took one; a thread busy elsewhere leaves the job to the others, so
// calls from several threads, or from inside a chunk, never wait on each
// other.
class ChunkPool {
 public:
  struct Job {
    void (*run)(void*, std::size_t) = nullptr;  // one chunk
    void* context = nullptr;
    std::size_t chunks = 0;
    std::size_t helpers_wanted = 0;  // pool threads beside the caller
    std::atomic<std::size_t> next{0};
    std::size_t helpers = 0, working = 0;  // under the pool's lock
    std::exception_ptr failure;            // the first, under the lock
  };
  // The pool lives as long as the process (its threads wait on it).
  static ChunkPool& get() {
    static ChunkPool* pool = new ChunkPool();
    return *pool;
  }
  void run(Job& job) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      while (threads_ < job.helpers_wanted) {
        std::thread([this] { serve(); }).detach();
        ++threads_;
      }
      jobs_.push_back(&job);
    }
    wake_.notify_all();
    work(job);
    std::unique_lock<std::mutex> lock(mutex_);
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    done_.wait(lock, [&] { return job.working == 0; });
    if (job.failure) std::rethrow_exception(job.failure);
  }

 private:
  void work(Job& job) {
    try {
      for (std::size_t c = job.next++; c < job.chunks; c = job.next++) job.run(job.context, c);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!job.failure) job.failure = std::current_exception();
      job.next = job.chunks;
    }
  }
  Job* open_job() const {
    for (Job* j : jobs_)
      if (j->helpers < j->helpers_wanted && j->next.load() < j->chunks) return j;
    return nullptr;
  }
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // The job is taken as the wait found it: the callers move `next` on
      // without the lock, so a second look may find its chunks all gone.
      Job* open = nullptr;
      wake_.wait(lock, [&] { return (open = open_job()) != nullptr; });
      Job& job = *open;
      ++job.helpers;
      ++job.working;
      lock.unlock();
      work(job);
      lock.lock();
      if (--job.working == 0) done_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::vector<Job*> jobs_;
  std::size_t threads_ = 0;
};

}  // namespace detail

// As parallel_for, the chunks (about eight per thread) taken in turn by
// the next free thread: a thread held back by a busy machine or by a
// costly part of the items leaves its share to the others. The threads
// beside the calling one wait in a pool between calls.
template <class Fn>
void parallel_for_shared(std::size_t n, Fn&& fn, std::size_t min_chunk = 32, unsigned max_threads = 8) {
  const unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t least = std::max<std::size_t>(min_chunk, 1);
  const std::size_t by_size = (n + least - 1) / least;
  const std::size_t threads = std::min<std::size_t>({static_cast<std::size_t>(hw), max_threads, by_size});
  if (threads <= 1) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  const std::size_t chunk = std::max(least, n / (8 * threads));
  auto body = [&](std::size_t c) {
    for (std::size_t i = c * chunk, e = std::min(n, (c + 1) * chunk); i < e; ++i) fn(i);
  };
  detail::ChunkPool::Job job;
  job.run = [](void* context, std::size_t c) { (*static_cast<decltype(body)*>(context))(c); };
  job.context = &body;
  job.chunks = (n + chunk - 1) / chunk;
  job.helpers_wanted = threads - 1;
  detail::ChunkPool::get().run(job);
}

// Items [0, n) in batches of consecutive items whose weights add up to
// about `batch_weight` (at least one item): work(i) for a batch runs on a
// few threads as parallel_for does, then take(i) on the calling thread for
// each of its items in order, before the next batch begins; so at most one
// batch of results is held at a time. take(i) returning false ends the run.
template <class Weight, class Work, class Take>
void parallel_for_in_order(std::size_t n, Weight&& weight, double batch_weight, Work&& work, Take&& take) {
  std::size_t begin = 0;
  while (begin < n) {
    std::size_t end = begin;
    double sum = 0.0;
    while (end < n && (end == begin || sum + weight(end) <= batch_weight)) sum += weight(end++);
    parallel_for(end - begin, [&](std::size_t j) { work(begin + j); }, 1);
    for (std::size_t i = begin; i < end; ++i)
      if (!take(i)) return;
    begin = end;
  }
}

}  // namespace korvane
