// Small text codecs for the text repair: UTF-8 to code points and back,
// cp1252 and Latin-1 by table, cp932 through ICU's "windows-31j".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::codec {

// Invalid UTF-8 sequences become U+FFFD.
std::u32string utf8_to_u32(std::string_view s);
std::string u32_to_utf8(std::u32string_view s);
void append_utf8(std::string& out, char32_t c);

// One cp1252 byte for c, or -1 when cp1252 cannot encode it (U+0080-U+009F
// and the five undefined bytes included).
int cp1252_byte(char32_t c);
char32_t cp1252_char(unsigned char b);  // undefined bytes map to U+FFFD
std::optional<std::string> encode_cp1252(std::u32string_view s);
std::optional<std::string> encode_latin1(std::u32string_view s);

// Strict: nothing when any byte sequence is invalid or unmapped.
std::optional<std::u32string> decode_cp932_strict(std::string_view bytes);
// Invalid or unmapped sequences become U+FFFD.
std::u32string decode_cp932_replace(std::string_view bytes);

}  // namespace korvane::codec
