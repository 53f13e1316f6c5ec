/*
 * Converts bytes to base64 text and back. The encoder packs three bytes into 24 bits and cuts them
 * into four 6-bit indexes into kB64; the decoder looks up each character's index in that same
 * alphabet, gathers the bits and emits bytes.
 */
#include "core/format/base64.h"

#include <stdexcept>

namespace korvane {

namespace {

constexpr std::string_view kB64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_encode(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                       static_cast<unsigned char>(in[i + 2]);
    for (int k = 3; k >= 0; --k) out.push_back(kB64[(v >> (6 * k)) & 63]);
  }
  // One or two bytes remain here: one gives two characters and "==", two give three characters and
  // "=". "M" becomes "TQ==".
  if (i < in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<unsigned char>(in[i + 1]) << 8;
    out.push_back(kB64[(v >> 18) & 63]);
    out.push_back(kB64[(v >> 12) & 63]);
    out.push_back(i + 1 < in.size() ? kB64[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

std::string base64_decode(std::string_view in) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  std::size_t pad = 0;
  for (char c : in) {
    if (c == '\n' || c == '\r' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    if (pad) throw std::runtime_error("base64: data after padding");
    const std::size_t k = kB64.find(c);
    if (k == std::string_view::npos) throw std::runtime_error("base64: bad character");
    acc = (acc << 6) | static_cast<unsigned>(k);
    bits += 6;
    // At most 6 bits stay behind after a byte, so one character never completes two bytes.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace korvane
