// Group-list rules shared by the measure and manual groups: default names
// renumbered after a delete, and the deduct states chosen in the deduct
// dialog written back with their change texts.
#pragma once

#include "core/text/unicode_text.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr std::string_view DEFAULT_GROUP_NAME = "グループ";

// True for "グループ" followed by one or more decimal digits (full-width
// digits count): a name the program gave, which follows the position.
inline bool is_default_group_name(std::string_view name) {
  return name.size() > DEFAULT_GROUP_NAME.size() && name.substr(0, DEFAULT_GROUP_NAME.size()) == DEFAULT_GROUP_NAME &&
         text::is_decimal_digits(name.substr(DEFAULT_GROUP_NAME.size()));
}

// Gives every default-named group the name "グループ" + its 1-based position.
template <class Group>
void renumber_default_group_names(std::vector<Group>& groups) {
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (is_default_group_name(groups[i].name)) groups[i].name = std::string(DEFAULT_GROUP_NAME) + std::to_string(i + 1);
  }
}

// Writes each chosen state that differs from the group's `deduct`; returns
// "「name」→差引(−)" / "「name」→算入(＋)" per change, in list order.
// Positions outside the list are skipped.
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
