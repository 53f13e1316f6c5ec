// An optional value kept on the heap, with value semantics: copying a Boxed
// copies the value. Used for large, rarely present members so that the
// objects holding them stay small.
#pragma once

#include <memory>
#include <optional>
#include <utility>

namespace korvane {

// Holds a value through a unique pointer, where null means absent, and copies by allocating a new
// object from the source's value. Assigning a value also allocates a new object and frees the
// former one, so references taken earlier no longer hold, even if the values are equal. Access
// through * and -> needs a value to be present, since neither checks; value() checks and throws
// std::bad_optional_access, and value_or falls back to a converted default.
template <class T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(std::nullopt_t) {}
  Boxed(const T& v) : p_(std::make_unique<T>(v)) {}
  Boxed(T&& v) : p_(std::make_unique<T>(std::move(v))) {}
  Boxed(const std::optional<T>& v) {
    if (v) p_ = std::make_unique<T>(*v);
  }
  Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  // Moving takes the pointer, so the source is left empty, unlike a moved-from std::optional,
  // which still has a value.
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(std::nullopt_t) {
    p_.reset();
    return *this;
  }
  Boxed& operator=(const T& v) {
    p_ = std::make_unique<T>(v);
    return *this;
  }
  Boxed& operator=(T&& v) {
    p_ = std::make_unique<T>(std::move(v));
    return *this;
  }
  Boxed& operator=(const std::optional<T>& v) {
    p_ = v ? std::make_unique<T>(*v) : nullptr;
    return *this;
  }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T& value() {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }
  const T& value() const {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }
  void reset() { p_.reset(); }
  template <class... Args>
  T& emplace(Args&&... args) {
    // The new object is built before the old one is freed, so the arguments may refer to the
    // current value.
    p_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *p_;
  }
  template <class U>
  T value_or(U&& fallback) const {
    return p_ ? *p_ : static_cast<T>(std::forward<U>(fallback));
  }
  // The value as a std::optional (a copy).
  std::optional<T> as_optional() const { return p_ ? std::optional<T>(*p_) : std::nullopt; }
  operator std::optional<T>() const { return as_optional(); }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
  }
  // An empty box equals no value, not even a default-constructed T.
  friend bool operator==(const Boxed& a, const T& v) { return a.has_value() && *a == v; }
  friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.has_value(); }
  friend bool operator==(const Boxed& a, const std::optional<T>& v) {
    return a.has_value() == v.has_value() && (!a.has_value() || *a == *v);
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace korvane
