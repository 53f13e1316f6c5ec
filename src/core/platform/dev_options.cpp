/*
 * Answers whether a feature shows a notice in place of its function: the table holds the notices,
 * and the environment switch, read afresh at each lookup, suppresses them all when on.
 */
#include "core/platform/dev_options.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace korvane {

const std::map<std::string, std::string, std::less<>>& coming_soon_features() {
  static const std::map<std::string, std::string, std::less<>> features = {
      {"qrxj_export", "Fennomar（工事写真管理）の公開に合わせて有効化します"},
  };
  return features;
}

bool dev_options_enabled() {
  const char* raw = std::getenv("KORVANE_DEV_OPTIONS");
  if (!raw) return false;
  std::string v(raw);
  auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  v.erase(v.begin(), std::find_if_not(v.begin(), v.end(), blank));
  // The reverse search's base() lies just past the last non-blank character, so " On " is "On"
  // here; a text of blanks is already empty and matches no accepted word.
  v.erase(std::find_if_not(v.rbegin(), v.rend(), blank).base(), v.end());
  std::transform(v.begin(), v.end(), v.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return v == "1" || v == "true" || v == "on" || v == "yes";
}

std::optional<std::string> feature_coming_soon(std::string_view key) {
  if (dev_options_enabled()) return std::nullopt;
  const auto& features = coming_soon_features();
  auto it = features.find(key);
  if (it == features.end()) return std::nullopt;
  return it->second;
}

}  // namespace korvane
