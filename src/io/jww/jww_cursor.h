// Little-endian reading of a JWW file held in memory, and the code page 932
// decoding of its texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvane::jww {

// An MFC string as stored: ANSI bytes (code page 932) or, after the Unicode
// marker, UTF-16LE code units (as Jw_cad writes from its internal version 700).
struct MfcString {
  std::string_view bytes;
  bool wide = false;
  // Characters: bytes for ANSI, 16-bit units for wide strings.
  std::size_t length() const { return wide ? bytes.size() / 2 : bytes.size(); }
};

// A forward read position over the whole file's bytes. Every read checks that
// enough bytes remain and throws JwwError with the offset otherwise.
class Cursor {
 public:
  explicit Cursor(std::string_view data) : data_(data) {}
  // The cursor reads the bytes where they are: a string about to go is refused.
  explicit Cursor(std::string&&) = delete;

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  std::int32_t i32();
  double f64();
  void skip(std::size_t k);
  // The next k bytes as they are.
  std::string_view bytes(std::size_t k) { return {take(k), k}; }
  std::uint16_t peek_u16() const;
  // An MFC string (length forms: u8, 0xFF+u16, 0xFFFF+u32, and the Unicode
  // marker 0xFFFE, whose length counts 16-bit characters).
  MfcString cstring();
  // An MFC string decoded to UTF-8.
  std::string text();
  // An MFC list count: u16, or 0xFFFF followed by a u32.
  std::uint32_t count();
  bool eof() const { return pos_ >= data_.size(); }

  std::size_t pos() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return pos_ >= data_.size() ? 0 : data_.size() - pos_; }

 private:
  const char* take(std::size_t k);

  std::string_view data_;
  std::size_t pos_ = 0;
};

// Text in code page 932 (Windows Japanese Shift-JIS) as UTF-8; invalid
// sequences become U+FFFD.
std::string decode_cp932(std::string_view bytes);

// True when the bytes decode as code page 932 without any invalid sequence.
bool is_valid_cp932(std::string_view bytes);

// UTF-16LE as UTF-8; unpaired surrogates become U+FFFD.
std::string decode_utf16le(std::string_view bytes);

// The string as UTF-8, by its stored form.
std::string decode_mfc(const MfcString& s);

// True when the string decodes without any invalid sequence and holds no
// control character (below U+0020).
bool is_plain_mfc(const MfcString& s);

}  // namespace korvane::jww
