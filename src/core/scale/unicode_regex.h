// A compiled ICU regular expression over UTF-8 text, for patterns in which
// \d must match any Unicode decimal digit and \s any Unicode blank.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace korvane {

class UnicodeRegex {
 public:
  // Throws std::invalid_argument for a pattern ICU rejects.
  UnicodeRegex(std::string_view pattern, bool ignore_case);
  ~UnicodeRegex();
  UnicodeRegex(const UnicodeRegex&) = delete;
  UnicodeRegex& operator=(const UnicodeRegex&) = delete;

  // Capture group `group` of the first match anywhere in `text` (UTF-8),
  // or nothing when the pattern does not match. Safe on any thread.
  std::optional<std::string> search(std::string_view text, int group = 1) const;

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// The text with every Unicode decimal digit replaced by its ASCII digit.
std::string ascii_digits(std::string_view text);

}  // namespace korvane
