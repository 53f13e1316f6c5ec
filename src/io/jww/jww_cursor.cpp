/*
 * Reads little-endian numbers and length-prefixed MFC strings from a byte buffer and turns the
 * strings into UTF-8. Reads go through take(), which checks the bounds and moves the position, so
 * a truncated file ends in a JwwError instead of a read past the end. cstring() gives the raw
 * bytes with a wide flag, decode_mfc() picks the decoder by that flag, and is_plain_mfc() judges
 * the same bytes without decoding them.
 */
#include "io/jww/jww_cursor.h"

#include "io/jww/jww_error.h"

#include "core/text/text_codecs.h"

#include <cstring>

namespace korvane::jww {

const char* Cursor::take(std::size_t k) {
  // Compared with what remains rather than by adding to the position, so a huge length from a
  // damaged file cannot overflow. The position is unchanged when this throws.
  if (k > remaining()) {
    throw JwwError("ファイルが途中で終わっています (offset " + std::to_string(pos_) + ", 要求 " +
                   std::to_string(k) + " byte)");
  }
  const char* p = data_.data() + pos_;
  pos_ += k;
  return p;
}

std::uint8_t Cursor::u8() { return static_cast<std::uint8_t>(*take(1)); }

std::uint16_t Cursor::u16() {
  const auto* p = reinterpret_cast<const unsigned char*>(take(2));
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t Cursor::u32() {
  const auto* p = reinterpret_cast<const unsigned char*>(take(4));
  // Each byte is widened before shifting; as a plain int, a top byte of 0x80 or more would shift
  // into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::int32_t Cursor::i32() { return static_cast<std::int32_t>(u32()); }

double Cursor::f64() {
  const auto* p = reinterpret_cast<const unsigned char*>(take(8));
  std::uint64_t bits = 0;
  // Starts at the last byte, the most significant one, so the result does not depend on the
  // machine's byte order.
  for (int i = 7; i >= 0; --i) {
    bits = (bits << 8) | p[i];
  }
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

void Cursor::skip(std::size_t k) { take(k); }

std::uint16_t Cursor::peek_u16() const {
  // Reads on a copy, so this cursor stays put; too few bytes still throw.
  Cursor probe = *this;
  return probe.u16();
}

MfcString Cursor::cstring() {
  auto read_length = [this]() -> std::uint32_t {
    const std::uint8_t b = u8();
    if (b < 0xFF) {
      return b;
    }
    const std::uint16_t w = u16();
    if (w == 0xFFFF) {
      return u32();
    }
    return w;
  };
  std::size_t len;
  bool wide = false;
  // Short lengths take one byte; 0xFF announces 16 bits, and 0xFFFF after it 32 bits. So FF 2C 01
  // means 300 bytes, and FF FE FF 03 means a wide string of 3 characters, 6 bytes.
  const std::uint8_t b = u8();
  if (b < 0xFF) {
    len = b;
  } else {
    const std::uint16_t w = u16();
    if (w == 0xFFFF) {
      len = u32();
    } else if (w == 0xFFFE) {
      // Unicode marker: the length that follows counts 16-bit characters.
      len = static_cast<std::size_t>(read_length()) * 2;
      wide = true;
    } else {
      len = w;
    }
  }
  return MfcString{std::string_view(take(len), len), wide};
}

std::string Cursor::text() { return decode_mfc(cstring()); }

std::uint32_t Cursor::count() {
  const std::uint16_t n = u16();
  // 65535 is the escape value itself, so counts from there on need the 32-bit form.
  return n == 0xFFFF ? u32() : n;
}

namespace {

bool is_ascii(std::string_view bytes) {
  for (const char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string decode_cp932(std::string_view bytes) {
  // Most texts of a drawing are ASCII: skip the converter for them.
  if (is_ascii(bytes)) {
    return std::string(bytes);
  }
  return codec::u32_to_utf8(codec::decode_cp932_replace(bytes));
}

bool is_valid_cp932(std::string_view bytes) {
  return is_ascii(bytes) || codec::decode_cp932_strict(bytes).has_value();
}

std::string decode_utf16le(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  const std::size_t n = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> std::uint32_t {
    return static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8);
  };
  auto put = [&](char32_t cp) { codec::append_utf8(out, cp); };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t u = unit(i);
    // A valid pair makes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
    // surrogate without its partner becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      put(0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      put(0xFFFD);
    } else {
      put(u);
    }
  }
  // A leftover single byte is shown as one more U+FFFD.
  if (bytes.size() % 2 != 0) {
    put(0xFFFD);
  }
  return out;
}

std::string decode_mfc(const MfcString& s) { return s.wide ? decode_utf16le(s.bytes) : decode_cp932(s.bytes); }

bool is_plain_mfc(const MfcString& s) {
  if (!s.wide) {
    for (const char c : s.bytes) {
      // No second byte of a CP932 character lies below 0x20, so this finds only real control
      // characters.
      if (static_cast<unsigned char>(c) < 0x20) {
        return false;
      }
    }
    return is_valid_cp932(s.bytes);
  }
  const std::size_t n = s.bytes.size() / 2;
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned u = static_cast<unsigned char>(s.bytes[2 * i]) | (static_cast<unsigned char>(s.bytes[2 * i + 1]) << 8);
    if (u < 0x20) {
      return false;
    }
    if (u >= 0xD800 && u <= 0xDBFF) {
      // At the end of the text 0 stands in for the next unit; it lies outside the low-surrogate
      // range, so a cut-off pair is rejected.
      const unsigned next = i + 1 < n ? (static_cast<unsigned char>(s.bytes[2 * i + 2]) |
                                         (static_cast<unsigned char>(s.bytes[2 * i + 3]) << 8))
                                      : 0;
      if (next < 0xDC00 || next > 0xDFFF) {
        return false;
      }
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace korvane::jww
