/*
 * Turns each version text into a key of numbers and a marker, then compares two keys. The numbers
 * decide first, after the shorter list is padded with zeros. The marker only breaks ties, so a
 * release outranks a pre-release of the same numbers. Whatever follows the recognised label and
 * its number is ignored.
 */
#include "core/platform/version_compare.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace korvane {

namespace {

struct VersionKey {
  std::vector<std::uint64_t> numbers;
  // (1) for a release, (0, kind rank, number) for a pre-release.
  std::vector<std::uint64_t> marker;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_latin_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Reads a run of digits at `pos`; saturates instead of overflowing.
std::uint64_t read_number(std::string_view s, std::size_t& pos) {
  std::uint64_t v = 0;
  while (pos < s.size() && is_digit(s[pos])) {
    const std::uint64_t d = static_cast<std::uint64_t>(s[pos] - '0');
    // Tests for overflow before multiplying. Once v reaches UINT64_MAX it stays there, while pos
    // still moves past the remaining digits.
    v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
    ++pos;
  }
  return v;
}

std::uint64_t kind_rank(const std::string& label) {
  if (label == "alpha" || label == "a") return 0;
  if (label == "beta" || label == "b") return 1;
  if (label == "rc" || label == "pre" || label == "preview") return 2;
  return 3;
}

VersionKey version_key(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && is_blank(text[b])) ++b;
  while (e > b && is_blank(text[e - 1])) --e;
  text = text.substr(b, e - b);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);

  VersionKey key;
  if (text.empty() || !is_digit(text.front())) {
    key.numbers = {0};
    key.marker = {1};
    return key;
  }
  std::size_t pos = 0;
  key.numbers.push_back(read_number(text, pos));
  // Further numbers: a single dot followed by digits.
  while (pos + 1 < text.size() && text[pos] == '.' && is_digit(text[pos + 1])) {
    ++pos;
    key.numbers.push_back(read_number(text, pos));
  }
  // Optional label: separator, Latin letters, optional dot, optional number.
  std::size_t p = pos;
  // "6.3.0-beta1" arrives here with numbers {6, 3, 0}; the label becomes "beta" and the marker {0,
  // 1, 1}.
  if (p < text.size() && (text[p] == '-' || text[p] == '_' || text[p] == '.')) ++p;
  std::string label;
  while (p < text.size() && is_latin_letter(text[p])) {
    label += static_cast<char>(std::tolower(static_cast<unsigned char>(text[p])));
    ++p;
  }
  if (label.empty()) {
    key.marker = {1};
    return key;
  }
  if (p < text.size() && text[p] == '.') ++p;
  // A label without a number counts as number 0, so "rc" and "rc0" rank equal.
  std::uint64_t number = 0;
  if (p < text.size() && is_digit(text[p])) number = read_number(text, p);
  key.marker = {0, kind_rank(label), number};
  return key;
}

}  // namespace

bool version_is_newer(std::string_view latest, std::string_view current) {
  VersionKey a = version_key(latest);
  VersionKey b = version_key(current);
  const std::size_t n = std::max(a.numbers.size(), b.numbers.size());
  // Padding makes "6.2" equal to "6.2.0"; without it the longer vector would compare as greater.
  a.numbers.resize(n, 0);
  b.numbers.resize(n, 0);
  if (a.numbers != b.numbers) return a.numbers > b.numbers;
  return a.marker > b.marker;
}

}  // namespace korvane
