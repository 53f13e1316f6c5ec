// Pure per-item work spread over a few threads that are joined before the
// call returns (the calling thread takes the first share).
#pragma once

#include <algorithm>
#include <atomic>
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

// As parallel_for, the chunks (about eight per thread) taken in turn by
// the next free thread: a thread held back by a busy machine or by a
// costly part of the items leaves its share to the others.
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
  const std::size_t chunks = (n + chunk - 1) / chunk;
  std::atomic<std::size_t> next{0};
  std::vector<std::exception_ptr> failures(threads);
  auto run = [&](std::size_t t) {
    try {
      for (std::size_t c = next++; c < chunks; c = next++)
        for (std::size_t i = c * chunk, e = std::min(n, (c + 1) * chunk); i < e; ++i) fn(i);
    } catch (...) {
      failures[t] = std::current_exception();
      next = chunks;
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
