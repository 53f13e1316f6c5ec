// Pure per-item work spread over a few threads that are joined before the
// call returns (the calling thread takes the first share).
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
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

}  // namespace korvane
