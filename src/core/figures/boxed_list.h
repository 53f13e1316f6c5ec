// A list kept on the heap only while it has elements: one pointer inside
// the object that holds it, null when empty. Reads like a
// `const std::vector<T>&`; copying a BoxedList copies the elements.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace korvane {

// Wraps a heap vector behind a pointer; iteration, comparison and conversion read through get(),
// which answers with a shared static empty vector when the pointer is null. Changes go through
// mut() or by assigning a whole list, and assigning an empty vector frees the storage. Since mut()
// and reserve can leave an allocated vector without elements, null and that state both count as
// empty and compare equal. Indexing, front and back need at least one element.
template <class T>
class BoxedList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  BoxedList() = default;
  BoxedList(std::initializer_list<T> v) { *this = std::vector<T>(v); }
  BoxedList(const BoxedList& o) : p_(o.p_ ? std::make_unique<std::vector<T>>(*o.p_) : nullptr) {}
  BoxedList(BoxedList&&) noexcept = default;
  BoxedList& operator=(const BoxedList& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<std::vector<T>>(*o.p_) : nullptr;
    return *this;
  }
  BoxedList& operator=(BoxedList&&) noexcept = default;
  BoxedList& operator=(const std::vector<T>& v) {
    p_ = v.empty() ? nullptr : std::make_unique<std::vector<T>>(v);
    return *this;
  }
  BoxedList& operator=(std::vector<T>&& v) {
    p_ = v.empty() ? nullptr : std::make_unique<std::vector<T>>(std::move(v));
    return *this;
  }
  BoxedList& operator=(std::initializer_list<T> v) { return *this = std::vector<T>(v); }

  const std::vector<T>& get() const { return p_ ? *p_ : empty_list(); }
  operator const std::vector<T>&() const { return get(); }
  bool empty() const { return !p_ || p_->empty(); }
  std::size_t size() const { return p_ ? p_->size() : 0; }
  // begin and end both go through get(), so on a null list they come from the same static vector
  // and form a valid empty range.
  const_iterator begin() const { return get().begin(); }
  const_iterator end() const { return get().end(); }
  const T& operator[](std::size_t i) const { return (*p_)[i]; }
  const T& front() const { return p_->front(); }
  const T& back() const { return p_->back(); }

  // The list for changes in place; allocates when empty.
  std::vector<T>& mut() {
    // The reference returned here holds until clear or an assignment replaces the vector.
    if (!p_) p_ = std::make_unique<std::vector<T>>();
    return *p_;
  }
  void push_back(const T& v) { mut().push_back(v); }
  void reserve(std::size_t n) {
    if (n > 0) mut().reserve(n);
  }
  void clear() { p_.reset(); }

  friend bool operator==(const BoxedList& a, const BoxedList& b) { return a.get() == b.get(); }
  friend bool operator==(const BoxedList& a, const std::vector<T>& b) { return a.get() == b; }

 private:
  static const std::vector<T>& empty_list() {
    static const std::vector<T> empty;
    return empty;
  }
  std::unique_ptr<std::vector<T>> p_;
};

}  // namespace korvane
