// Text encodings of DXF files: strict and replacing decoding into UTF-8,
// encoding back with \U+XXXX escapes for characters outside the code page,
// and the code-page rules of the DXF header.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace korvane::dxf {

// Canonical name of an encoding ("utf-8", "cp932", "shift_jis", "cp936",
// "cp1251", "cp1252", "latin-1"), accepting the usual aliases ("utf8",
// "sjis", "windows-31j", "iso-8859-1", ...); nullopt for an unknown name.
std::optional<std::string> canonical_encoding(std::string_view name);

// The encoding a $DWGCODEPAGE value names (ANSI_932, SJIS, SHIFT_JIS and
// DOS932 are cp932; ANSI_936, ANSI_1251, ANSI_1252), nullopt otherwise.
std::optional<std::string> encoding_for_codepage(std::string_view codepage);
// The $DWGCODEPAGE value for an encoding ("ANSI_932" for cp932 and
// shift_jis, ...); nullopt for utf-8 and latin-1.
std::optional<std::string> codepage_for_encoding(std::string_view encoding);
// The library's own choice: utf-8 from AC1021 on, else the declared code
// page, else cp1252.
std::string default_encoding(std::string_view acadver, std::string_view codepage);

// The encoding a drawing's texts are written in: UTF-8 from AC1021 on, else
// the declared code page, else cp932 — whatever encoding the file was read
// with, since every reader decodes an older file by its $DWGCODEPAGE.
std::string output_encoding(std::string_view acadver, std::string_view codepage);

// Decodes byte strings of one encoding into UTF-8. Strict: any byte
// sequence the encoding does not define makes decode() return false.
// Replacing: such bytes become U+FFFD. Not thread-safe; one per thread.
class TextDecoder {
 public:
  // Throws std::invalid_argument for an unknown encoding name.
  TextDecoder(std::string_view encoding, bool strict);
  ~TextDecoder();
  TextDecoder(const TextDecoder&) = delete;
  TextDecoder& operator=(const TextDecoder&) = delete;

  // Appends the decoded text to `out`; false on a strict failure (then
  // `out` holds a partial result).
  bool decode(std::string_view bytes, std::string& out);
  const std::string& encoding() const { return encoding_; }

 private:
  struct Impl;
  std::string encoding_;
  bool strict_ = true;
  std::unique_ptr<Impl> impl_;
};

// Encodes UTF-8 text into an encoding; characters of the Basic Multilingual
// Plane outside it are written as \U+XXXX escapes. A character beyond that
// plane (an emoji, a rare kanji of the supplementary planes) has no such
// escape: UTF-8 holds it as it is, any other encoding that cannot gets "?"
// and the character is noted in unwritable(). Not thread-safe; one per thread.
class TextEncoder {
 public:
  explicit TextEncoder(std::string_view encoding);
  ~TextEncoder();
  TextEncoder(const TextEncoder&) = delete;
  TextEncoder& operator=(const TextEncoder&) = delete;
  void encode(std::string_view utf8, std::string& out);
  // The characters written as "?" so far, each once, in the order met (UTF-8).
  const std::string& unwritable() const;

 private:
  struct Impl;
  std::string encoding_;
  std::unique_ptr<Impl> impl_;
};

// True when `bytes` is well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Replaces the DXF escapes \U+XXXX (a Unicode code point) and \M+NXXXX (a
// double-byte character of code page N: 1 cp932, 2 big5, 3 cp949, 4 johab,
// 5 cp936) in UTF-8 text. Malformed escapes stay as they are.
std::string decode_dxf_escapes(std::string_view utf8);
bool has_dxf_escapes(std::string_view text);

}  // namespace korvane::dxf
