// The dialog in which the user states, for every group of a list, whether it
// counts (算入(＋)) or is subtracted from the totals (差引(−)). Shared by the
// measure and the manual groups.
#pragma once

#include <QString>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QWidget;

namespace korvane {

// `groups` holds (name, deduct) in list order. Runs the modal dialog
// through the prompter; returns position → deduct for every group, or
// nothing when cancelled.
std::optional<std::map<int, bool>> choose_group_deduct_states(QWidget* parent,
                                                              const std::vector<std::pair<QString, bool>>& groups);

// The change texts joined for the status line.
QString deduct_change_status(const std::vector<std::string>& changes);

}  // namespace korvane
