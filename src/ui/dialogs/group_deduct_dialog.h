// The dialog that sets, group by group, whether a group's subtotal is
// counted (算入) or deducted (差引) from the totals. It states the wanted
// state of every group; the caller writes the states (run it through the
// Prompter's dialog seam). Measure and manual groups share it.
#pragma once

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

}  // namespace korvane
