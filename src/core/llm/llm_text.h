// Small text helpers shared by the LLM client and its prompts.
#pragma once

#include <string>
#include <vector>

namespace korvane::llm_text {

// ASCII lower case; the names and answers compared are ASCII.
inline std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

inline std::string join(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace korvane::llm_text
