// Strings that cost one pointer inside a figure.
//
// InternedString: for names a drawing repeats on thousands of figures
// (entity type, layer, line type). Each distinct text is kept once in a
// process-wide pool and never freed; the value is a pointer to it, so equal
// texts have equal pointers. Interning is safe from any thread.
//
// BoxedString: for texts most figures leave empty. Empty is a null pointer;
// the first non-empty write allocates. Copies are deep.
//
// Both read like a `const std::string&` (implicit conversion, the usual const
// members, comparisons with std::string, string_view and C strings, `+`).
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace korvane {

// The one empty string every empty compact string reads as.
inline const std::string& empty_std_string() {
  static const std::string empty;
  return empty;
}

// The read side shared by both compact strings; D provides str().
template <class D>
class StringReads {
 public:
  operator const std::string&() const { return s(); }
  operator std::string_view() const { return s(); }
  std::string_view view() const { return s(); }

  bool empty() const { return s().empty(); }
  std::size_t size() const { return s().size(); }
  std::size_t length() const { return s().size(); }
  const char* c_str() const { return s().c_str(); }
  const char* data() const { return s().data(); }
  std::string::const_iterator begin() const { return s().begin(); }
  std::string::const_iterator end() const { return s().end(); }
  char front() const { return s().front(); }
  char back() const { return s().back(); }
  char operator[](std::size_t i) const { return s()[i]; }
  template <class... A>
  std::size_t find(A&&... a) const {
    return s().find(std::forward<A>(a)...);
  }
  template <class... A>
  std::size_t rfind(A&&... a) const {
    return s().rfind(std::forward<A>(a)...);
  }
  template <class... A>
  std::size_t find_first_of(A&&... a) const {
    return s().find_first_of(std::forward<A>(a)...);
  }
  template <class... A>
  std::size_t find_first_not_of(A&&... a) const {
    return s().find_first_not_of(std::forward<A>(a)...);
  }
  template <class... A>
  std::size_t find_last_of(A&&... a) const {
    return s().find_last_of(std::forward<A>(a)...);
  }
  template <class... A>
  std::size_t find_last_not_of(A&&... a) const {
    return s().find_last_not_of(std::forward<A>(a)...);
  }
  template <class... A>
  int compare(A&&... a) const {
    return s().compare(std::forward<A>(a)...);
  }
  std::string substr(std::size_t pos = 0, std::size_t n = std::string::npos) const { return s().substr(pos, n); }
  bool starts_with(std::string_view p) const { return s().starts_with(p); }
  bool starts_with(char c) const { return s().starts_with(c); }
  bool ends_with(std::string_view p) const { return s().ends_with(p); }
  bool ends_with(char c) const { return s().ends_with(c); }

  friend bool operator==(const D& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const D& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const D& a, const char* b) { return a.str() == b; }
  friend std::strong_ordering operator<=>(const D& a, const std::string& b) { return a.str() <=> b; }
  friend std::strong_ordering operator<=>(const D& a, std::string_view b) { return a.view() <=> b; }
  friend std::strong_ordering operator<=>(const D& a, const char* b) { return a.view() <=> std::string_view(b); }

  friend std::string operator+(const D& a, const std::string& b) { return a.str() + b; }
  friend std::string operator+(const std::string& a, const D& b) { return a + b.str(); }
  friend std::string operator+(std::string&& a, const D& b) { return std::move(a) + b.str(); }
  friend std::string operator+(const D& a, const char* b) { return a.str() + b; }
  friend std::string operator+(const char* a, const D& b) { return a + b.str(); }
  friend std::string operator+(const D& a, char b) { return a.str() + b; }
  friend std::string operator+(char a, const D& b) { return a + b.str(); }

  template <class Traits>
  friend std::basic_ostream<char, Traits>& operator<<(std::basic_ostream<char, Traits>& os, const D& v) {
    return os << v.str();
  }

 private:
  const std::string& s() const { return static_cast<const D&>(*this).str(); }
};

namespace detail {
// The pooled copy of `s`; the same pointer for equal texts, forever valid.
const std::string* intern(std::string_view s);
}  // namespace detail

class InternedString : public StringReads<InternedString> {
 public:
  InternedString() : p_(&empty_std_string()) {}
  explicit InternedString(std::string_view s) : p_(detail::intern(s)) {}
  explicit InternedString(const std::string& s) : p_(detail::intern(s)) {}
  explicit InternedString(const char* s) : p_(detail::intern(s)) {}

  InternedString& operator=(std::string_view s) {
    p_ = detail::intern(s);
    return *this;
  }
  InternedString& operator=(const std::string& s) { return *this = std::string_view(s); }
  InternedString& operator=(const char* s) { return *this = std::string_view(s); }
  void clear() { p_ = &empty_std_string(); }

  const std::string& str() const { return *p_; }
  // The pooled text's address: equal for equal texts.
  const void* id() const { return p_; }

  // Equal texts are pooled once, so the pointers decide.
  friend bool operator==(const InternedString& a, const InternedString& b) { return a.p_ == b.p_; }
  friend std::strong_ordering operator<=>(const InternedString& a, const InternedString& b) {
    return a.p_ == b.p_ ? std::strong_ordering::equal : a.str() <=> b.str();
  }

 private:
  const std::string* p_;
};

class BoxedString : public StringReads<BoxedString> {
 public:
  BoxedString() = default;
  explicit BoxedString(std::string_view s) { *this = s; }
  explicit BoxedString(const std::string& s) { *this = s; }
  explicit BoxedString(std::string&& s) { *this = std::move(s); }
  explicit BoxedString(const char* s) { *this = std::string_view(s); }
  BoxedString(const BoxedString& o) : p_(o.p_ ? std::make_unique<std::string>(*o.p_) : nullptr) {}
  BoxedString(BoxedString&&) noexcept = default;
  BoxedString& operator=(const BoxedString& o) {
    if (this != &o) *this = o.view();
    return *this;
  }
  BoxedString& operator=(BoxedString&&) noexcept = default;

  BoxedString& operator=(std::string_view s) {
    if (s.empty())
      p_.reset();
    else if (p_)
      p_->assign(s);
    else
      p_ = std::make_unique<std::string>(s);
    return *this;
  }
  BoxedString& operator=(const std::string& s) { return *this = std::string_view(s); }
  BoxedString& operator=(const char* s) { return *this = std::string_view(s); }
  BoxedString& operator=(std::string&& s) {
    if (s.empty())
      p_.reset();
    else if (p_)
      *p_ = std::move(s);
    else
      p_ = std::make_unique<std::string>(std::move(s));
    return *this;
  }
  BoxedString& operator+=(std::string_view s) {
    if (!s.empty()) mut().append(s);
    return *this;
  }
  BoxedString& operator+=(char c) {
    mut().push_back(c);
    return *this;
  }
  void clear() { p_.reset(); }
  std::size_t capacity() const { return p_ ? p_->capacity() : 0; }

  const std::string& str() const { return p_ ? *p_ : empty_std_string(); }
  // The text for in-place changes; allocates when empty.
  std::string& mut() {
    if (!p_) p_ = std::make_unique<std::string>();
    return *p_;
  }

  friend bool operator==(const BoxedString& a, const BoxedString& b) { return a.str() == b.str(); }
  friend std::strong_ordering operator<=>(const BoxedString& a, const BoxedString& b) { return a.str() <=> b.str(); }

 private:
  std::unique_ptr<std::string> p_;
};

}  // namespace korvane

template <>
struct std::hash<korvane::InternedString> {
  std::size_t operator()(const korvane::InternedString& s) const noexcept {
    return std::hash<const void*>()(s.id());
  }
};
