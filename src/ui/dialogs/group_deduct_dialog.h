// The dialog that sets, group by group, whether a group's subtotal is
// counted (算入) or deducted (差引) from the totals. It states the wanted
// state of every group; the caller writes the states (run it through the
// Prompter's dialog seam). Measure and manual groups share it.
#pragma once

#include "core/measure/group_operations.h"

#include <QDialog>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QRadioButton;

namespace korvane {

struct GroupDeductRow {
  std::string name;
  bool deduct = false;
};

class GroupDeductDialog : public QDialog {
  Q_OBJECT
 public:
  explicit GroupDeductDialog(const std::vector<GroupDeductRow>& groups, QWidget* parent = nullptr);

  // Position → whether "差引(−)" is chosen, for every group.
  std::map<int, bool> states() const;

  // The radio pairs (counted, deducted) by group position.
  std::vector<std::pair<QRadioButton*, QRadioButton*>> radios;
};

// Shows the dialog; the chosen states, or none when it was cancelled.
std::optional<std::map<int, bool>> choose_group_deduct_states(QWidget* parent,
                                                              const std::vector<GroupDeductRow>& groups);

// The dialog for a group list (measure or manual groups, with `name` and
// `deduct`): position → deduct for every group, or none on cancel.
template <class Group>
std::optional<std::map<int, bool>> _choose_group_deduct_states(QWidget* parent, const std::vector<Group>& groups) {
  std::vector<GroupDeductRow> rows;
  rows.reserve(groups.size());
  for (const Group& g : groups) rows.push_back(GroupDeductRow{g.name, g.deduct});
  return choose_group_deduct_states(parent, rows);
}

// Writes the chosen states; the change texts.
template <class Group>
std::vector<std::string> _apply_group_deduct_states(std::vector<Group>& groups, const std::map<int, bool>& states) {
  return apply_group_deduct_states(groups, states);
}

}  // namespace korvane
