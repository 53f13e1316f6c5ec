/*
 * Serialises an element tree to indented XML by recursing through it and appending to one string
 * in memory. Attribute values and text pass through a shared escaper, which decodes them one code
 * point at a time and so also drops malformed bytes. Element and attribute names are written as
 * they are, so the caller must supply valid ones.
 */
#include "io/permit_xml/xml_tree.h"

#include <cstdint>

namespace korvane::xml {

namespace {

// Calls `emit(code point, bytes)` for every well-formed UTF-8 sequence;
// bytes that do not form one are passed over.
template <typename Emit>
void each_code_point(std::string_view s, Emit emit) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (b0 < 0x80) {
      len = 1;
      cp = b0;
    } else if ((b0 & 0xE0) == 0xC0) {
      len = 2;
      cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
      len = 3;
      cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
      len = 4;
      cp = b0 & 0x07;
    } else {
      ++i;
      continue;
    }
    bool ok = i + len <= s.size();
    // Each following byte adds six bits: E3 81 82 goes from 0x3 to 0xC1 to 0x3042.
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
    // Only one byte is skipped, so a good character right after a broken lead byte survives: E3 41
    // still yields A.
    if (!ok) {
      ++i;
      continue;
    }
    emit(cp, s.substr(i, len));
    i += len;
  }
}

// Surrogates need no test here because the decoder has already rejected them.
bool allowed_in_xml(std::uint32_t cp) {
  if (cp == 0x9 || cp == 0xA || cp == 0xD) return true;
  if (cp < 0x20) return false;
  return cp != 0xFFFE && cp != 0xFFFF;
}

std::string escape(std::string_view s, bool attribute) {
  std::string out;
  out.reserve(s.size());
  // Replacements go straight to the output in a single pass, so their own ampersands are not
  // escaped again.
  each_code_point(s, [&](std::uint32_t cp, std::string_view bytes) {
    if (!allowed_in_xml(cp)) return;
    switch (cp) {
      case '&': out += "&amp;"; return;
      case '<': out += "&lt;"; return;
      case '>': out += "&gt;"; return;
      case '"':
        out += attribute ? "&quot;" : "\"";
        return;
      case '\t':
        out += attribute ? "&#9;" : "\t";
        return;
      case '\n':
        out += attribute ? "&#10;" : "\n";
        return;
      case '\r': out += "&#13;"; return;
      default: out += bytes;
    }
  });
  return out;
}

void write_element(std::string& out, const Element& e, int depth) {
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
  out += '<';
  out += e.name;
  for (const auto& [k, v] : e.attributes) {
    out += ' ';
    out += k;
    out += "=\"";
    out += escape_attribute(v);
    out += '"';
  }
  // Absent and empty text differ: the first gives a self-closing tag, the second an opening and a
  // closing tag.
  if (e.children.empty() && !e.text) {
    out += "/>\n";
    return;
  }
  out += '>';
  if (e.children.empty()) {
    out += escape_text(*e.text);
  } else {
    out += '\n';
    // Beside children, text takes an indented line of its own, so a reader sees the added blanks
    // and line feeds as content.
    if (e.text && !e.text->empty()) {
      out.append(static_cast<std::size_t>(depth + 1) * 2, ' ');
      out += escape_text(*e.text);
      out += '\n';
    }
    for (const Element& c : e.children) write_element(out, c, depth + 1);
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
  }
  out += "</";
  out += e.name;
  out += ">\n";
}

}  // namespace

Element element(std::string name, std::optional<std::string> text) {
  Element e;
  e.name = std::move(name);
  e.text = std::move(text);
  return e;
}

std::string escape_text(std::string_view s) { return escape(s, false); }
std::string escape_attribute(std::string_view s) { return escape(s, true); }

std::string write_document(const Element& root) {
  std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  write_element(out, root, 0);
  return out;
}

}  // namespace korvane::xml
