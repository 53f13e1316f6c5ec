/*
 * Replaces markup characters with entities in a single pass over the input, so the ampersand of an
 * entity already written is not escaped again.
 */
#include "core/format/html_escape.h"

namespace korvane {

std::string escape_html(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace korvane
