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
//
// A list can also be made from a recipe (an arc's centre, radius and angles):
// it holds the recipe only and works its points out once, on the first read
// of the whole list. size(), point(i) and visit() answer from the recipe
// without keeping anything, so that boxes, checks and painting through a
// stride need not store the points of every arc of a large drawing.
#pragma once

#include "core/figures/geometry_types.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <thread>
#include <utility>

namespace korvane {

// How to work out a point list from a few numbers: how many points, and the
// i-th one. The list made is exactly at(params, 0) … at(params, count - 1).
struct PointRecipe {
  using Params = std::array<double, 7>;
  std::size_t (*count)(const Params&);
  PointF (*at)(const Params&, std::size_t);
  // True when every point is surely a finite number, so that no walk is
  // needed to tell (may be left out: the points are then walked).
  bool (*surely_finite)(const Params&) = nullptr;
  // Writes the indices of a few points (at most kMaxExtremes, repeats
  // allowed) among which lie the smallest and the largest x and y of the
  // whole list, and returns how many; 0 when it cannot tell. May be left
  // out: every point is then walked.
  std::size_t (*extremes)(const Params&, std::size_t* out) = nullptr;
  static constexpr std::size_t kMaxExtremes = 32;
};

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
  // A list of recipe.count(params) points, worked out on first read.
  static EntityPoints from_recipe(const PointRecipe& recipe, const PointRecipe::Params& params) {
    EntityPoints out;
    const std::size_t n = recipe.count(params);
    if (n > 0) out.block_ = new RecipeBlock(recipe, params, n);
    return out;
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
  const PointList& list() const noexcept { return block_ ? made() : empty_list(); }
  operator const PointList&() const noexcept { return list(); }

  size_type size() const noexcept {
    if (!block_) return 0;
    return block_->from_recipe ? recipe_block()->n : block_->pts.size();
  }
  bool empty() const noexcept { return size() == 0; }
  size_type capacity() const noexcept { return list().capacity(); }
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

  // The i-th point (i < size()); a list not yet made answers from its recipe
  // and stays unmade.
  PointF point(size_type i) const {
    if (unmade()) {
      const RecipeBlock* r = recipe_block();
      return r->recipe->at(r->params, i);
    }
    return list()[i];
  }
  // Calls fn(point) for every point in order, without making an unmade list.
  template <class Fn>
  void visit(Fn&& fn) const {
    if (unmade()) {
      const RecipeBlock* r = recipe_block();
      for (size_type i = 0; i < r->n; ++i) fn(r->recipe->at(r->params, i));
      return;
    }
    for (const PointF& p : list()) fn(p);
  }
  // Calls fn(point) for some of the points in order, among them every one
  // holding the smallest or the largest x or y: an unmade list whose recipe
  // names those points, and vouches that every point is finite, visits
  // those only and stays unmade; any other list visits every point.
  template <class Fn>
  void visit_extremes(Fn&& fn) const {
    if (unmade()) {
      const RecipeBlock* r = recipe_block();
      const PointRecipe& recipe = *r->recipe;
      if (recipe.extremes && recipe.surely_finite && recipe.surely_finite(r->params)) {
        std::size_t picked[PointRecipe::kMaxExtremes];
        const std::size_t m = recipe.extremes(r->params, picked);
        if (m > 0) {
          for (std::size_t k = 0; k < m; ++k) fn(recipe.at(r->params, picked[k]));
          return;
        }
      }
    }
    visit(fn);
  }
  // True when every point is a finite number; an unmade list whose recipe
  // vouches for it is not walked.
  bool all_finite() const {
    if (unmade()) {
      const RecipeBlock* r = recipe_block();
      if (r->recipe->surely_finite && r->recipe->surely_finite(r->params)) return true;
    }
    bool finite = true;
    visit([&](const PointF& p) { finite = finite && std::isfinite(p.x) && std::isfinite(p.y); });
    return finite;
  }
  // True while the points of a recipe list have not been worked out.
  bool unmade() const noexcept {
    return block_ && block_->from_recipe && block_->state.load(std::memory_order_acquire) != kMade;
  }

  // ---- writing (detaches from other copies first) ----
  // The owned list, copied first when another copy shares it.
  PointList& mut() {
    if (!block_) {
      block_ = new Block{};
    } else if (block_->from_recipe || block_->refs.load(std::memory_order_acquire) != 1) {
      Block* own = new Block{};
      own->pts = made();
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
      if (!block_->from_recipe && block_->refs.load(std::memory_order_acquire) == 1) {
        out = std::move(block_->pts);
      } else {
        out = made();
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
  static constexpr std::uint8_t kUnmade = 0, kMaking = 1, kMade = 2;

  struct Block {
    std::atomic<std::int32_t> refs{1};
    // A RecipeBlock's points are in `pts` once `state` is kMade.
    std::atomic<std::uint8_t> state{kMade};
    bool from_recipe = false;
    PointList pts;
  };
  struct RecipeBlock : Block {
    RecipeBlock(const PointRecipe& r, const PointRecipe::Params& p, std::size_t count)
        : recipe(&r), params(p), n(count) {
      from_recipe = true;
      state.store(kUnmade, std::memory_order_relaxed);
    }
    const PointRecipe* recipe;
    PointRecipe::Params params;
    std::size_t n;
  };

  const RecipeBlock* recipe_block() const noexcept { return static_cast<const RecipeBlock*>(block_); }

  // The block's list, worked out first when it is an unmade recipe list: one
  // reader makes it, readers meeting it meanwhile wait for it.
  const PointList& made() const noexcept {
    Block* b = block_;
    if (b->state.load(std::memory_order_acquire) != kMade) {
      std::uint8_t expected = kUnmade;
      if (b->state.compare_exchange_strong(expected, kMaking, std::memory_order_acq_rel)) {
        const RecipeBlock* r = recipe_block();
        b->pts.reserve(r->n);
        for (std::size_t i = 0; i < r->n; ++i) b->pts.push_back(r->recipe->at(r->params, i));
        b->state.store(kMade, std::memory_order_release);
      } else {
        while (b->state.load(std::memory_order_acquire) != kMade) std::this_thread::yield();
      }
    }
    return b->pts;
  }

  static const PointList& empty_list() noexcept {
    static const PointList empty;
    return empty;
  }

  difference_type index_of(const_iterator pos) const { return pos - begin(); }

  void retain() const noexcept {
    if (block_) block_->refs.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (block_ && block_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if (block_->from_recipe) {
        delete static_cast<RecipeBlock*>(block_);
      } else {
        delete block_;
      }
    }
    block_ = nullptr;
  }
  // Holds `pts`, reusing the block when this list owns it alone; an empty
  // list holds no block.
  void assign_list(PointList&& pts) {
    if (pts.empty()) {
      release();
    } else if (block_ && !block_->from_recipe && block_->refs.load(std::memory_order_acquire) == 1) {
      block_->pts = std::move(pts);
    } else {
      Block* own = new Block{};
      own->pts = std::move(pts);
      release();
      block_ = own;
    }
  }

  Block* block_ = nullptr;
};

}  // namespace korvane
