// The records of a document by handle: one flat table of (handle, record)
// slots with open addressing (linear probing, a power-of-two size, at most
// four fifths full). A drawing's handles are mostly a dense run of numbers,
// which the multiplicative hash spreads evenly; a slot costs 16 bytes, with
// no allocation per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvane::dxf {

class Entity;

class HandleIndex {
 public:
  // The record of handle `h`, nullptr when none has it.
  Entity* find(std::uint64_t h) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t i = slot_of(h);; i = (i + 1) & mask()) {
      const Slot& s = slots_[i];
      if (!s.entity) return nullptr;
      if (s.handle == h) return s.entity;
    }
  }
  bool contains(std::uint64_t h) const { return find(h) != nullptr; }
  // Gives `h` to `e` unless another record has it; true when given.
  bool emplace(std::uint64_t h, Entity* e);
  // Gives `h` to `e`, replacing the record that had it.
  void assign(std::uint64_t h, Entity* e);
  // Room for `n` records without growing.
  void reserve(std::size_t n);
  std::size_t size() const { return size_; }
  // Calls f(handle, record) for every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (const Slot& s : slots_) {
      if (s.entity) f(s.handle, s.entity);
    }
  }

 private:
  struct Slot {
    std::uint64_t handle = 0;
    Entity* entity = nullptr;  // nullptr: a free slot
  };
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t slot_of(std::uint64_t h) const {
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  // The slot of `h`, or the free one where it goes.
  Slot& place(std::uint64_t h);
  void rehash(std::size_t slots);

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
};

}  // namespace korvane::dxf
