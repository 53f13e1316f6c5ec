// Items filed under 64-bit keys for the line-work classification: which
// items a key holds, in the order they were added. Filed by a counting sort
// on the key's mixed low bits into one array, so a look-up reads one short
// run of memory (no node per key as a hash map of vectors has).
#pragma once

#include "core/platform/parallel_for.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

namespace korvane {

// A 64-bit finaliser: every bit of the key moves the low bits that pick a slot.
inline std::uint64_t spread_bits(std::uint64_t k) {
  k ^= k >> 30;
  k *= 0xBF58476D1CE4E5B9ULL;
  k ^= k >> 27;
  k *= 0x94D049BB133111EBULL;
  return k ^ (k >> 31);
}

// An allocator leaving new elements uninitialised, for large arrays of
// aggregates that are trivially copied and written right after (on
// several threads: the pages are first touched there).
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) noexcept {}
  template <class U>
  void construct(U*) noexcept {
    static_assert(std::is_aggregate_v<U> || std::is_arithmetic_v<U> || std::is_pointer_v<U>);
    static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
template <class T>
using UninitVector = std::vector<T, UninitAllocator<T>>;

// A stable counting sort by slot: the items of `parts` (read part after
// part, each in its order) filed into one array, put(k, item) storing the
// item at position k, slot s holding positions starts[s] … starts[s + 1] − 1
// (slot_of(item) < slots), each slot's items in the order read. Many items
// are filed on up to `max_threads` threads, to the same array: grouped by
// the slot's range first (each run of items on its own thread), then each
// range of slots on its own thread.
template <class T, class SlotOf, class Put>
void file_by_slot(std::span<const std::span<const T>> parts, std::size_t slots, SlotOf&& slot_of, Put&& put,
                  std::vector<std::uint32_t>& starts, unsigned max_threads) {
  std::size_t n = 0;
  for (const auto& part : parts) n += part.size();
  starts.assign(slots + 1, 0);
  if (max_threads <= 1 || n < 65536 || slots < 2) {
    for (const auto& part : parts)
      for (const T& item : part) ++starts[slot_of(item) + 1];
    for (std::size_t k = 0; k < slots; ++k) starts[k + 1] += starts[k];
    std::vector<std::uint32_t> fill(starts.begin(), starts.end() - 1);
    for (const auto& part : parts)
      for (const T& item : part) put(fill[slot_of(item)]++, item);
    return;
  }
  // Runs of at most n / max_threads items, in the order read.
  std::vector<std::span<const T>> runs;
  const std::size_t run_size = (n + max_threads - 1) / max_threads;
  for (const auto& part : parts)
    for (std::size_t b = 0; b < part.size(); b += run_size) runs.push_back(part.subspan(b, std::min(run_size, part.size() - b)));
  const std::size_t groups_wanted = std::min<std::size_t>(slots, 256);
  const std::size_t group_size = (slots + groups_wanted - 1) / groups_wanted;
  const std::size_t groups = (slots + group_size - 1) / group_size;
  std::vector<std::size_t> run_begin(runs.size() + 1, 0);
  for (std::size_t r = 0; r < runs.size(); ++r) run_begin[r + 1] = run_begin[r] + runs[r].size();
  UninitVector<std::uint32_t> slot(n);
  std::vector<std::size_t> at(runs.size() * groups, 0);
  parallel_for_shared(runs.size(), [&](std::size_t r) {
    std::size_t i = run_begin[r];
    for (const T& item : runs[r]) {
      slot[i] = static_cast<std::uint32_t>(slot_of(item));
      ++at[r * groups + slot[i] / group_size];
      ++i;
    }
  }, 1, max_threads);
  std::vector<std::size_t> group_begin(groups + 1, 0);
  std::size_t acc = 0;
  for (std::size_t g = 0; g < groups; ++g) {
    group_begin[g] = acc;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const std::size_t c = at[r * groups + g];
      at[r * groups + g] = acc;
      acc += c;
    }
  }
  group_begin[groups] = acc;
  UninitVector<const T*> grouped(n);
  UninitVector<std::uint32_t> grouped_slot(n);
  parallel_for_shared(runs.size(), [&](std::size_t r) {
    std::size_t i = run_begin[r];
    for (const T& item : runs[r]) {
      const std::size_t k = at[r * groups + slot[i] / group_size]++;
      grouped[k] = &item;
      grouped_slot[k] = slot[i];
      ++i;
    }
  }, 1, max_threads);
  slot = {};
  parallel_for_shared(groups, [&](std::size_t g) {
    const std::size_t s0 = g * group_size, s1 = std::min(slots, s0 + group_size);
    std::vector<std::uint32_t> count(s1 - s0 + 1, 0);
    for (std::size_t k = group_begin[g]; k < group_begin[g + 1]; ++k) ++count[grouped_slot[k] - s0 + 1];
    count[0] = static_cast<std::uint32_t>(group_begin[g]);
    for (std::size_t s = 0; s + 1 < count.size(); ++s) count[s + 1] += count[s];
    for (std::size_t s = s0; s < s1; ++s) starts[s] = count[s - s0];
    for (std::size_t k = group_begin[g]; k < group_begin[g + 1]; ++k) put(count[grouped_slot[k] - s0]++, *grouped[k]);
  }, 1, max_threads);
  starts[slots] = static_cast<std::uint32_t>(n);
}

// `Item` is an index, or an index with what the look-ups read of it kept
// beside it in the run.
template <class Item = std::uint32_t>
class KeyIndex {
 public:
  void reserve(std::size_t n) { pending_.reserve(n); }
  void add(std::uint64_t key, const Item& item) { pending_.push_back({key, item}); }
  // Files what was added; look-ups read only what was added before. Large
  // indexes are filed on up to `max_threads` threads, to the same order.
  void seal(unsigned max_threads = 1) {
    std::size_t slots = 1;
    while (slots < pending_.size()) slots <<= 1;
    mask_ = slots - 1;
    entries_.resize(pending_.size());
    const std::span<const Entry> all(pending_);
    file_by_slot<Entry>(
        std::span<const std::span<const Entry>>(&all, 1), slots, [&](const Entry& e) { return slot_of(e.key); },
        [&](std::size_t k, const Entry& e) { entries_[k] = e; }, starts_, max_threads);
    pending_ = {};
  }
  // Files the (key, item) pairs of `parts`, part after part, as if added
  // in that order (with nothing added before).
  void seal_parts(const std::vector<std::vector<std::pair<std::uint64_t, Item>>>& parts, unsigned max_threads = 1) {
    std::size_t n = 0;
    for (const auto& part : parts) n += part.size();
    std::size_t slots = 1;
    while (slots < n) slots <<= 1;
    mask_ = slots - 1;
    entries_.resize(n);
    using Pair = std::pair<std::uint64_t, Item>;
    const std::vector<std::span<const Pair>> runs(parts.begin(), parts.end());
    file_by_slot<Pair>(
        runs, slots, [&](const Pair& e) { return slot_of(e.first); },
        [&](std::size_t k, const Pair& e) { entries_[k] = {e.first, e.second}; }, starts_, max_threads);
  }
  // f(item) for each item of `key`, in the order they were added.
  template <class F>
  void at(std::uint64_t key, F&& f) const {
    if (starts_.empty()) return;
    const std::size_t slot = slot_of(key);
    for (std::uint32_t k = starts_[slot], e = starts_[slot + 1]; k < e; ++k)
      if (entries_[k].key == key) f(entries_[k].item);
  }

 private:
  struct Entry {
    std::uint64_t key;
    Item item;
  };
  std::size_t slot_of(std::uint64_t key) const { return static_cast<std::size_t>(spread_bits(key)) & mask_; }
  std::vector<Entry> pending_;
  UninitVector<Entry> entries_;
  std::vector<std::uint32_t> starts_;
  std::size_t mask_ = 0;
};

}  // namespace korvane
