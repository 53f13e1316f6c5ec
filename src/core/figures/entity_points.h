// The point list of a figure, shared copy-on-write: copying one is O(1)
// and the copies share a single buffer until one of them is written. The
// canvas keeps the points each figure had at load this way, so that baseline
// costs nothing until a figure is edited.
//
// Reading never copies: every element access is const, even through a
// non-const figure. Writing goes through the named mutators below or through
// mut(), which first takes a private copy when the buffer is shared. A
// reference obtained from mut() is valid until the next copy of this list is
// made; keep such uses local.
//
// The reference count is atomic, so copies may be read and released on
// several threads at once; writes to one list happen on one thread at a time.
#pragma once

#include "core/figures/geometry_types.h"

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace korvane {

class EntityPoints {
 public:
  using value_type = PointF;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using const_reference = const PointF&;
  using reference = const PointF&;
  using const_iterator = PointList::const_iterator;
  using iterator = const_iterator;
  using const_reverse_iterator = PointList::const_reverse_iterator;
  using reverse_iterator = const_reverse_iterator;

  EntityPoints() noexcept = default;
  EntityPoints(const PointList& pts) { assign_list(PointList(pts)); }
  EntityPoints(PointList&& pts) { assign_list(std::move(pts)); }
  EntityPoints(std::initializer_list<PointF> pts) { assign_list(PointList(pts)); }
  template <class It>
  EntityPoints(It first, It last) {
    assign_list(PointList(first, last));
  }
  EntityPoints(const EntityPoints& o) noexcept : block_(o.block_) { retain(); }
  EntityPoints(EntityPoints&& o) noexcept : block_(std::exchange(o.block_, nullptr)) {}
  ~EntityPoints() { release(); }

  EntityPoints& operator=(const EntityPoints& o) noexcept {
    if (block_ != o.block_) {
      o.retain();
      release();
      block_ = o.block_;
    }
    return *this;
  }
  EntityPoints& operator=(EntityPoints&& o) noexcept {
    if (this != &o) {
      release();
      block_ = std::exchange(o.block_, nullptr);
    }
    return *this;
  }
  EntityPoints& operator=(const PointList& pts) {
    if (block_ && &pts == &block_->pts) return *this;
    assign_list(PointList(pts));
    return *this;
  }
  EntityPoints& operator=(PointList&& pts) {
    if (block_ && &pts == &block_->pts) return *this;
    assign_list(std::move(pts));
    return *this;
  }
  EntityPoints& operator=(std::initializer_list<PointF> pts) {
    assign_list(PointList(pts));
    return *this;
  }

  // ---- reading (never copies) ----
  const PointList& list() const noexcept { return block_ ? block_->pts : empty_list(); }
  operator const PointList&() const noexcept { return list(); }

  size_type size() const noexcept { return block_ ? block_->pts.size() : 0; }
  bool empty() const noexcept { return size() == 0; }
  size_type capacity() const noexcept { return block_ ? block_->pts.capacity() : 0; }
  const PointF& operator[](size_type i) const { return list()[i]; }
  const PointF& at(size_type i) const { return list().at(i); }
  const PointF& front() const { return list().front(); }
  const PointF& back() const { return list().back(); }
  const PointF* data() const noexcept { return list().data(); }
  const_iterator begin() const noexcept { return list().begin(); }
  const_iterator end() const noexcept { return list().end(); }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  const_reverse_iterator rbegin() const noexcept { return list().rbegin(); }
  const_reverse_iterator rend() const noexcept { return list().rend(); }

  // ---- writing (detaches from other copies first) ----
  // The owned list, copied first when another copy shares it.
  PointList& mut() {
    if (!block_) {
      block_ = new Block{};
    } else if (block_->refs.load(std::memory_order_acquire) != 1) {
      Block* own = new Block{1, block_->pts};
      release();
      block_ = own;
    }
    return block_->pts;
  }

  void push_back(const PointF& p) { mut().push_back(p); }
  template <class... Args>
  PointF& emplace_back(Args&&... args) {
    return mut().emplace_back(std::forward<Args>(args)...);
  }
  void pop_back() { mut().pop_back(); }
  void clear() noexcept { release(); }
  void reserve(size_type n) {
    if (n > capacity()) mut().reserve(n);
  }
  void resize(size_type n) { mut().resize(n); }
  void resize(size_type n, const PointF& p) { mut().resize(n, p); }
  void assign(size_type n, const PointF& p) { assign_list(PointList(n, p)); }
  template <class It>
  void assign(It first, It last) {
    assign_list(PointList(first, last));
  }
  void assign(std::initializer_list<PointF> pts) { assign_list(PointList(pts)); }
  const_iterator insert(const_iterator pos, const PointF& p) {
    const auto at = index_of(pos);
    PointList& own = mut();
    return own.insert(own.cbegin() + at, p);
  }
  template <class It>
  const_iterator insert(const_iterator pos, It first, It last) {
    const auto at = index_of(pos);
    PointList incoming(first, last);  // the source may be this very list
    PointList& own = mut();
    return own.insert(own.cbegin() + at, incoming.begin(), incoming.end());
  }
  const_iterator insert(const_iterator pos, std::initializer_list<PointF> pts) {
    return insert(pos, pts.begin(), pts.end());
  }
  const_iterator erase(const_iterator pos) {
    const auto at = index_of(pos);
    PointList& own = mut();
    return own.erase(own.cbegin() + at);
  }
  const_iterator erase(const_iterator first, const_iterator last) {
    const auto from = index_of(first);
    const auto to = index_of(last);
    PointList& own = mut();
    return own.erase(own.cbegin() + from, own.cbegin() + to);
  }
  void swap(EntityPoints& o) noexcept { std::swap(block_, o.block_); }
  void swap(PointList& other) {
    PointList mine = take();
    assign_list(std::move(other));
    other = std::move(mine);
  }
  friend void swap(EntityPoints& a, EntityPoints& b) noexcept { a.swap(b); }

  // Moves the points out (copying them when shared) and leaves this empty.
  PointList take() {
    PointList out;
    if (block_) {
      if (block_->refs.load(std::memory_order_acquire) == 1) {
        out = std::move(block_->pts);
      } else {
        out = block_->pts;
      }
      release();
    }
    return out;
  }

  // ---- sharing ----
  bool shares_with(const EntityPoints& o) const noexcept { return block_ != nullptr && block_ == o.block_; }
  long use_count() const noexcept { return block_ ? block_->refs.load(std::memory_order_relaxed) : 0; }

  friend bool operator==(const EntityPoints& a, const EntityPoints& b) {
    return a.block_ == b.block_ || a.list() == b.list();
  }
  friend bool operator==(const EntityPoints& a, const PointList& b) { return a.list() == b; }

 private:
  struct Block {
    std::atomic<long> refs{1};
    PointList pts;
  };

  static const PointList& empty_list() noexcept {
    static const PointList empty;
    return empty;
  }

  difference_type index_of(const_iterator pos) const { return pos - begin(); }

  void retain() const noexcept {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block_;
    block_ = nullptr;
  }
  // Holds `pts`, reusing the block when this list owns it alone; an empty
  // list holds no block.
  void assign_list(PointList&& pts) {
    if (pts.empty()) {
      release();
    } else if (block_ && block_->refs.load(std::memory_order_acquire) == 1) {
      block_->pts = std::move(pts);
    } else {
      Block* own = new Block{1, std::move(pts)};
      release();
      block_ = own;
    }
  }

  Block* block_ = nullptr;
};

}  // namespace korvane
