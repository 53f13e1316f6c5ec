// An optional value kept on the heap, like Boxed, that can instead hold a
// recipe: a small object that keeps the inputs of the value and makes it on
// first read. The figures of a drawing carry a calculation basis each, yet
// few are ever looked at; a recipe of a few numbers stands in for a record
// of a dozen strings until something reads it.
//
// has_value() answers true for a recipe without making anything. The first
// read makes the value once and keeps it: on several threads at once, one
// makes it and the others wait for it. Writing (the non-const *, -> and
// value(), and emplace) makes the value when needed and from then on this
// holder's value is its own, to change at will.
//
// Every holder keeps its value to itself, as Boxed does. Copying a holder
// whose value is still the recipe's output shares the recipe only (the
// copy makes its own value from it when read); copying one that was written
// to copies the value. A recipe's inputs are never changed once made, so
// holders may share one across threads.
//
// Reading the same holder on several threads at once is safe, through
// const and non-const access alike, as long as nothing is written through
// the references handed out.
#pragma once

#include "core/figures/boxed.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

namespace korvane {

template <class T>
class LazyBoxed {
 public:
  // What makes the value: derive from it, keep the inputs as members and
  // make the value from them in make(), which must depend on nothing else
  // (so that the value made late is the one that would have been made at
  // once) and must leave the inputs as they are.
  class Recipe {
   public:
    Recipe() = default;
    Recipe(const Recipe&) = delete;
    Recipe& operator=(const Recipe&) = delete;
    virtual ~Recipe() { delete value_; }
    virtual T make() const = 0;

   private:
    friend class LazyBoxed;
    static constexpr std::uint8_t kUnmade = 0, kMaking = 1, kMade = 2;

    // The holder of this node keeps its value here; a recipe node is held
    // by the holder it was made for, copies of that holder reach it through
    // nodes of their own (see SharedRecipe) and only ever call make().
    mutable T* value_ = nullptr;
    // The holder and the copies that share this node's recipe.
    mutable std::atomic<std::int32_t> refs_{1};
    mutable std::atomic<std::uint8_t> state_{kUnmade};
    // Set once the holder's value was handed out for writing: it may then
    // differ from the recipe's output and copies must copy it.
    std::atomic<bool> written_{false};

    // The node whose make() gives this node's value.
    virtual const Recipe* source() const { return this; }

    const T& made() const {
      if (state_.load(std::memory_order_acquire) != kMade) make_value();
      return *value_;
    }
    void make_value() const {
      std::uint8_t s = state_.load(std::memory_order_acquire);
      while (s != kMade) {
        if (s == kUnmade) {
          if (!state_.compare_exchange_weak(s, kMaking, std::memory_order_acq_rel, std::memory_order_acquire)) {
            continue;
          }
          try {
            value_ = new T(make());
          } catch (...) {
            state_.store(kUnmade, std::memory_order_release);
            state_.notify_all();
            throw;
          }
          state_.store(kMade, std::memory_order_release);
          state_.notify_all();
          return;
        }
        state_.wait(kMaking, std::memory_order_acquire);
        s = state_.load(std::memory_order_acquire);
      }
    }
    // Gives up the holder's value (the node may live on for the copies
    // sharing its recipe).
    void drop_value() {
      delete value_;
      value_ = nullptr;
      state_.store(kUnmade, std::memory_order_relaxed);
    }
  };

  // A holder of a recipe of type R made from `args`.
  template <class R, class... Args>
  static LazyBoxed from_recipe(Args&&... args) {
    static_assert(std::is_base_of_v<Recipe, R>);
    LazyBoxed out;
    out.n_ = new R(std::forward<Args>(args)...);
    return out;
  }

  LazyBoxed() noexcept = default;
  LazyBoxed(std::nullopt_t) noexcept {}
  LazyBoxed(const T& v) : n_(new Value(std::in_place, v)) {}
  LazyBoxed(T&& v) : n_(new Value(std::in_place, std::move(v))) {}
  LazyBoxed(const std::optional<T>& v) : n_(v ? new Value(std::in_place, *v) : nullptr) {}
  LazyBoxed(const Boxed<T>& v) : n_(v ? new Value(std::in_place, *v) : nullptr) {}
  LazyBoxed(const LazyBoxed& o) : n_(copy_of(o.n_)) {}
  LazyBoxed(LazyBoxed&& o) noexcept : n_(std::exchange(o.n_, nullptr)) {}
  ~LazyBoxed() { release(); }

  LazyBoxed& operator=(const LazyBoxed& o) {
    if (this != &o) hold(copy_of(o.n_));
    return *this;
  }
  LazyBoxed& operator=(LazyBoxed&& o) noexcept {
    if (this != &o) {
      release();
      n_ = std::exchange(o.n_, nullptr);
    }
    return *this;
  }
  LazyBoxed& operator=(std::nullopt_t) noexcept {
    release();
    return *this;
  }
  LazyBoxed& operator=(const T& v) {
    hold(new Value(std::in_place, v));
    return *this;
  }
  LazyBoxed& operator=(T&& v) {
    hold(new Value(std::in_place, std::move(v)));
    return *this;
  }
  LazyBoxed& operator=(const std::optional<T>& v) {
    hold(v ? new Value(std::in_place, *v) : nullptr);
    return *this;
  }
  LazyBoxed& operator=(const Boxed<T>& v) {
    hold(v ? new Value(std::in_place, *v) : nullptr);
    return *this;
  }

  bool has_value() const noexcept { return n_ != nullptr; }
  explicit operator bool() const noexcept { return has_value(); }
  // True while a recipe's value has not been made.
  bool unmade() const noexcept { return n_ && n_->state_.load(std::memory_order_acquire) != Recipe::kMade; }
  // True when both hold the same recipe, made or not, and neither was written.
  bool shares_recipe_with(const LazyBoxed& o) const noexcept {
    return n_ && o.n_ && !n_->written_.load(std::memory_order_acquire) &&
           !o.n_->written_.load(std::memory_order_acquire) && n_->source() == o.n_->source();
  }

  const T& operator*() const { return n_->made(); }
  const T* operator->() const { return &n_->made(); }
  T& operator*() { return own(); }
  T* operator->() { return &own(); }
  const T& value() const {
    if (!n_) throw std::bad_optional_access();
    return n_->made();
  }
  T& value() {
    if (!n_) throw std::bad_optional_access();
    return own();
  }
  void reset() noexcept { release(); }
  template <class... Args>
  T& emplace(Args&&... args) {
    hold(new Value(std::in_place, std::forward<Args>(args)...));
    return own();
  }
  template <class U>
  T value_or(U&& fallback) const {
    return n_ ? n_->made() : static_cast<T>(std::forward<U>(fallback));
  }
  // The value as a std::optional (a copy).
  std::optional<T> as_optional() const { return n_ ? std::optional<T>(n_->made()) : std::nullopt; }
  operator std::optional<T>() const { return as_optional(); }

  friend bool operator==(const LazyBoxed& a, const LazyBoxed& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  friend bool operator==(const LazyBoxed& a, const T& v) { return a.has_value() && *a == v; }
  friend bool operator==(const LazyBoxed& a, std::nullopt_t) { return !a.has_value(); }
  friend bool operator==(const LazyBoxed& a, const std::optional<T>& v) {
    return a.has_value() == v.has_value() && (!a.has_value() || *a == *v);
  }

 private:
  // A value set outright; it is its holder's own from the start.
  struct Value final : Recipe {
    template <class... Args>
    explicit Value(std::in_place_t, Args&&... args) {
      this->value_ = new T(std::forward<Args>(args)...);
      this->state_.store(Recipe::kMade, std::memory_order_relaxed);
      this->written_.store(true, std::memory_order_relaxed);
    }
    T make() const override { return *this->value_; }  // never called: the value is there
  };
  // A copy's own node for a recipe held by another node.
  struct SharedRecipe final : Recipe {
    explicit SharedRecipe(const Recipe* s) : src(s) { src->refs_.fetch_add(1, std::memory_order_relaxed); }
    ~SharedRecipe() override { LazyBoxed::unref(src); }
    T make() const override { return src->make(); }
    const Recipe* source() const override { return src; }
    const Recipe* src;
  };

  static Recipe* copy_of(const Recipe* n) {
    if (!n) return nullptr;
    if (n->written_.load(std::memory_order_acquire)) return new Value(std::in_place, n->made());
    return new SharedRecipe(n->source());
  }
  static void unref(const Recipe* n) noexcept {
    if (n->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete n;
  }

  T& own() {
    T& v = const_cast<T&>(n_->made());
    n_->written_.store(true, std::memory_order_release);
    return v;
  }
  void hold(Recipe* n) noexcept {
    release();
    n_ = n;
  }
  void release() noexcept {
    if (!n_) return;
    // Copies may still share this node's recipe: the value goes now, the
    // node with the last of them.
    Recipe* n = std::exchange(n_, nullptr);
    n->drop_value();
    unref(n);
  }

  Recipe* n_ = nullptr;
};

}  // namespace korvane
