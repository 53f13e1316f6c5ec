// Work spread over threads (each item once) and handed back in order.
#include "core/platform/parallel_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace korvane {
namespace {

TEST(ParallelForInOrder, BatchesByWeightAndTakesInOrderAfterTheirWork) {
  struct Case {
    std::vector<double> weights;
    double batch;
    std::size_t stop_after;  // take() answers false at this item
    std::vector<std::size_t> taken;
    std::size_t worked;  // items worked out: the batches up to the stop
  };
  const std::vector<Case> cases = {
      {{1, 1, 1, 1, 1, 1, 1}, 3, 99, {0, 1, 2, 3, 4, 5, 6}, 7},
      {{5, 1, 10, 1}, 4, 99, {0, 1, 2, 3}, 4},  // heavier than a batch: alone
      {{1, 1, 1, 1, 1, 1}, 2, 2, {0, 1, 2}, 4},
      {{}, 2, 99, {}, 0},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.weights.size();
    std::vector<std::atomic<int>> worked(n);
    std::vector<std::size_t> taken;
    parallel_for_in_order(
        n, [&](std::size_t i) { return c.weights[i]; }, c.batch, [&](std::size_t i) { worked[i] = 1; },
        [&](std::size_t i) {
          // Every item of the batch is worked out before the first is taken.
          EXPECT_EQ(worked[i].load(), 1) << i;
          taken.push_back(i);
          return i != c.stop_after;
        });
    EXPECT_EQ(taken, c.taken);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(worked[i].load(), i < c.worked ? 1 : 0) << i;
  }
}

TEST(ParallelForShared, EveryItemOnceOnAnyNumberOfThreadsAndTheFailureComesBack) {
  struct Case {
    std::size_t n, min_chunk;
    unsigned threads;
  };
  // Fewer items than a chunk, chunks that do not divide the items, more
  // threads than chunks, one thread.
  const std::vector<Case> cases = {{0, 32, 8}, {5, 32, 8}, {1000, 1, 8}, {100003, 64, 3}, {100003, 64, 1}, {17, 4, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE("n " + std::to_string(c.n) + ", threads " + std::to_string(c.threads));
    std::vector<std::atomic<int>> calls(c.n);
    parallel_for_shared(c.n, [&](std::size_t i) { ++calls[i]; }, c.min_chunk, c.threads);
    for (std::size_t i = 0; i < c.n; ++i) ASSERT_EQ(calls[i].load(), 1) << i;
  }
  EXPECT_THROW(parallel_for_shared(
                   50000, [](std::size_t i) {
                     if (i == 31337) throw std::runtime_error("item failed");
                   }, 16, 8),
               std::runtime_error);
}


// The threads wait in a pool between calls: calls made at once from
// several threads, and calls made from inside a chunk, each get every item
// once, and a call after a failure is served as before.
TEST(ParallelForShared, CallsAtOnceAndFromInsideAChunkAllFinish) {
  constexpr std::size_t kOuter = 64, kInner = 5000;
  std::vector<std::atomic<int>> calls(kOuter * kInner);
  std::vector<std::thread> callers;
  for (std::size_t t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      // Each caller its third of the outer items, each outer item its own inner call.
      parallel_for_shared(kOuter / 4, [&](std::size_t k) {
        const std::size_t outer = t * (kOuter / 4) + k;
        parallel_for_shared(kInner, [&](std::size_t i) { ++calls[outer * kInner + i]; }, 64, 8);
      }, 1, 8);
    });
  }
  parallel_for_shared((kOuter / 4) * kInner, [&](std::size_t i) { ++calls[3 * (kOuter / 4) * kInner + i]; }, 64, 8);
  for (std::thread& c : callers) c.join();
  std::size_t wrong = 0;
  for (const auto& c : calls) wrong += c.load() != 1;
  EXPECT_EQ(wrong, 0u);

  EXPECT_THROW(parallel_for_shared(
                   50000, [](std::size_t i) {
                     if (i % 7919 == 0) throw std::runtime_error("item failed");
                   }, 16, 8),
               std::runtime_error);
  std::atomic<std::size_t> after{0};
  parallel_for_shared(50000, [&](std::size_t) { ++after; }, 16, 8);
  EXPECT_EQ(after.load(), 50000u);
}

// Many short calls at once: a pool thread woken for a job whose chunks the
// caller has meanwhile taken all of goes back to waiting (it used to find
// no job left and follow a null pointer).
TEST(ParallelForShared, ShortCallsWhoseChunksAreGoneBeforeAHelperComes) {
  constexpr int kCallers = 6, kCalls = 4000;
  std::atomic<std::size_t> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kCallers; ++t) {
    callers.emplace_back([&] {
      for (int k = 0; k < kCalls; ++k) {
        std::atomic<int> items[8] = {};
        parallel_for_shared(8, [&](std::size_t i) { ++items[i]; }, 1, 8);
        for (const auto& it : items) wrong += it.load() != 1;
      }
    });
  }
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(wrong.load(), 0u);
}

}  // namespace
}  // namespace korvane
