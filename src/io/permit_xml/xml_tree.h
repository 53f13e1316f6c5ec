// A small XML tree and its writer for report files whose layout is fixed:
// the declaration with lower-case "utf-8", two spaces of indent per level,
// text elements on one line, self-closing empty elements, a line feed after
// every line. Characters that XML 1.0 does not allow are dropped, so the
// file is always well formed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::xml {

struct Element {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;  // in writing order
  std::optional<std::string> text;
  std::vector<Element> children;

  Element& attr(std::string key, std::string value) {
    attributes.emplace_back(std::move(key), std::move(value));
    return *this;
  }
  Element& add(Element child) {
    children.push_back(std::move(child));
    return children.back();
  }
};

Element element(std::string name, std::optional<std::string> text = std::nullopt);

// Text content with & < > escaped; a carriage return as &#13; so that it
// survives line-end normalisation.
std::string escape_text(std::string_view s);
// An attribute value with & < > " escaped, and tab, line feed and carriage
// return as character references (a reader would turn them into blanks).
std::string escape_attribute(std::string_view s);

// The document: the declaration line, then `root`.
std::string write_document(const Element& root);

}  // namespace korvane::xml
