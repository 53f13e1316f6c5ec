// Items filed under 64-bit keys for the line-work classification: which
// items a key holds, in the order they were added. Filed by a counting sort
// on the key's mixed low bits into one array, so a look-up reads one short
// run of memory (no node per key as a hash map of vectors has).
#pragma once

#include "core/platform/parallel_for.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    const std::size_t n = pending_.size();
    std::size_t slots = 1;
    int slot_bits = 0;
    while (slots < n) {
      slots <<= 1;
      ++slot_bits;
    }
    mask_ = slots - 1;
    starts_.assign(slots + 1, 0);
    entries_.resize(n);
    if (max_threads <= 1 || n < 65536) {
      for (const Entry& e : pending_) ++starts_[slot_of(e.key) + 1];
      for (std::size_t k = 0; k < slots; ++k) starts_[k + 1] += starts_[k];
      std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
      for (const Entry& e : pending_) entries_[fill[slot_of(e.key)]++] = e;
      pending_ = {};
      return;
    }
    // A stable sort by slot in two steps: by the slot's top bits into
    // groups (each part of the added entries in turn), then each group by
    // its slots, the groups on their own threads.
    const std::size_t parts = max_threads;
    const int group_bits = std::min(slot_bits, 8);
    const std::size_t groups = std::size_t{1} << group_bits;
    const int shift = slot_bits - group_bits;
    std::vector<std::uint32_t> slot(n);
    std::vector<std::size_t> at(parts * groups, 0);
    auto part_range = [&](std::size_t p) { return std::pair{n * p / parts, n * (p + 1) / parts}; };
    parallel_for(parts, [&](std::size_t p) {
      const auto [b, e] = part_range(p);
      for (std::size_t i = b; i < e; ++i) {
        slot[i] = static_cast<std::uint32_t>(slot_of(pending_[i].key));
        ++at[p * groups + (slot[i] >> shift)];
      }
    }, 1, max_threads);
    std::vector<std::size_t> group_begin(groups + 1, 0);
    std::size_t acc = 0;
    for (std::size_t g = 0; g < groups; ++g) {
      group_begin[g] = acc;
      for (std::size_t p = 0; p < parts; ++p) {
        const std::size_t c = at[p * groups + g];
        at[p * groups + g] = acc;
        acc += c;
      }
    }
    group_begin[groups] = acc;
    std::vector<Entry> grouped(n);
    std::vector<std::uint32_t> grouped_slot(n);
    parallel_for(parts, [&](std::size_t p) {
      const auto [b, e] = part_range(p);
      for (std::size_t i = b; i < e; ++i) {
        const std::size_t k = at[p * groups + (slot[i] >> shift)]++;
        grouped[k] = pending_[i];
        grouped_slot[k] = slot[i];
      }
    }, 1, max_threads);
    pending_ = {};
    slot = {};
    parallel_for(groups, [&](std::size_t g) {
      const std::size_t s0 = g << shift, s1 = (g + 1) << shift;
      std::vector<std::uint32_t> count(s1 - s0 + 1, 0);
      for (std::size_t k = group_begin[g]; k < group_begin[g + 1]; ++k) ++count[grouped_slot[k] - s0 + 1];
      count[0] = static_cast<std::uint32_t>(group_begin[g]);
      for (std::size_t s = 0; s + 1 < count.size(); ++s) count[s + 1] += count[s];
      for (std::size_t s = s0; s < s1; ++s) starts_[s] = count[s - s0];
      for (std::size_t k = group_begin[g]; k < group_begin[g + 1]; ++k) entries_[count[grouped_slot[k] - s0]++] = grouped[k];
    }, 1, max_threads);
    starts_[slots] = static_cast<std::uint32_t>(n);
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
  std::vector<Entry> pending_, entries_;
  std::vector<std::uint32_t> starts_;
  std::size_t mask_ = 0;
};

}  // namespace korvane
