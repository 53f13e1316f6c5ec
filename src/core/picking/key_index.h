// Items filed under 64-bit keys for the line-work classification: which
// items a key holds, in the order they were added. Filed by a counting sort
// on the key's mixed low bits into one array, so a look-up reads one short
// run of memory (no node per key as a hash map of vectors has).
#pragma once

#include <cstddef>
#include <cstdint>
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
  // Files what was added; look-ups read only what was added before.
  void seal() {
    std::size_t slots = 1;
    while (slots < pending_.size()) slots <<= 1;
    mask_ = slots - 1;
    starts_.assign(slots + 1, 0);
    for (const Entry& e : pending_) ++starts_[slot_of(e.key) + 1];
    for (std::size_t k = 0; k < slots; ++k) starts_[k + 1] += starts_[k];
    entries_.resize(pending_.size());
    std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (const Entry& e : pending_) entries_[fill[slot_of(e.key)]++] = e;
    pending_ = {};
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
