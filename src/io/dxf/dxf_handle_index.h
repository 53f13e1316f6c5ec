// The records of a document by handle. While a file is read, one flat
// table of (handle, record) slots with open addressing (linear probing, a
// power-of-two size, at most four fifths full; a slot costs 16 bytes, with
// no allocation per record). A drawing's handles are mostly a dense run of
// numbers, which the multiplicative hash spreads evenly; once read
// (seal()), such a run moves into a table with one record pointer per
// handle number from the smallest to the largest, when that is smaller.
// Records added later whose handles lie outside the run go to the flat
// table again.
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
    if (h - base_ < dense_.size()) return dense_[h - base_];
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
  // Room for `n` records in the flat table without growing.
  void reserve(std::size_t n);
  // Moves the records into the table by handle number when it takes less
  // memory than the flat table (see above); once only.
  void seal();
  std::size_t size() const { return dense_size_ + size_; }
  // Calls f(handle, record) for every entry, in no particular order.
  template <class F>
  void for_each(F&& f) const {
    for (std::size_t i = 0; i < dense_.size(); ++i) {
      if (dense_[i]) f(base_ + i, dense_[i]);
    }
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
  std::size_t size_ = 0;  // records in slots_
  unsigned shift_ = 64;
  // The sealed run: the record of handle base_ + i at i (nullptr: none).
  std::vector<Entity*> dense_;
  std::uint64_t base_ = 0;
  std::size_t dense_size_ = 0;  // records in dense_
  bool sealed_ = false;
};

}  // namespace korvane::dxf
