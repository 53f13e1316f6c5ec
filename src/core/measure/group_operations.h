// Group-list rules shared by the measure and manual groups: writing the
// chosen deduct states, and telling a default group name ("グループ" and a
// number) from one the user gave.
#pragma once

#include "core/text/unicode_text.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::string_view DEFAULT_GROUP_PREFIX = "グループ";

// True for "グループ" followed by one or more decimal digits of any script
// (full-width digits included): the names a delete renumbers.
inline bool is_default_group_name(std::string_view name) {
  if (name.size() <= DEFAULT_GROUP_PREFIX.size() || !name.starts_with(DEFAULT_GROUP_PREFIX)) return false;
  return text::is_decimal_digits(name.substr(DEFAULT_GROUP_PREFIX.size()));
}

// Writes `deduct` where the chosen state (position → deduct) differs from
// the group's; positions outside the list are skipped. The change texts, in
// map order.
template <class Group>
std::vector<std::string> apply_group_deduct_states(std::vector<Group>& groups, const std::map<int, bool>& states) {
  std::vector<std::string> changes;
  for (const auto& [pos, deduct] : states) {
    if (pos < 0 || static_cast<std::size_t>(pos) >= groups.size()) continue;
    Group& g = groups[static_cast<std::size_t>(pos)];
    if (g.deduct == deduct) continue;
    g.deduct = deduct;
    changes.push_back("「" + g.name + "」→" + (deduct ? "差引(−)" : "算入(＋)"));
  }
  return changes;
}

}  // namespace korvane
