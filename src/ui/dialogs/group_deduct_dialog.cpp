/*
 * Builds one row of two radio buttons for each group, with the group's present state already
 * chosen, and reads the rows back as a map from position to deduct flag. The constructor fills
 * `radios` in the order of the input vector, and states() relies on it, because the index is the
 * only link between a row and its group. choose_group_deduct_states() joins the two through the
 * prompter; no group is changed here.
 */
#include "ui/dialogs/group_deduct_dialog.h"

#include "ui/window/prompter.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvane {

GroupDeductDialog::GroupDeductDialog(const std::vector<GroupDeductRow>& groups, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("グループの差引(−)/算入(＋)設定"));
  setModal(true);
  setMinimumWidth(420);
  auto* lay = new QVBoxLayout(this);
  auto* head = new QLabel(QStringLiteral("各グループの扱いを選択してください（差引−＝総合計から減算）。\n選んだ状態がそのまま反映されます。"));
  head->setStyleSheet(QStringLiteral("color: #bdc3c7; font-size: 12px;"));
  head->setWordWrap(true);
  lay->addWidget(head);

  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* rows = new QVBoxLayout(body);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    auto* row = new QHBoxLayout;
    // A name made only of spaces counts as empty and shows as "(無名)"; the position in front still
    // tells such rows apart.
    const QString name = QString::fromStdString(groups[i].name).trimmed();
    auto* label = new QLabel(QStringLiteral("%1: %2").arg(i).arg(name.isEmpty() ? QStringLiteral("(無名)") : name));
    label->setMinimumWidth(140);
    row->addWidget(label, 1);
    auto* plus = new QRadioButton(QStringLiteral("算入(＋)"));
    plus->setStyleSheet(QStringLiteral("font-weight: bold; color: #2ecc71;"));
    auto* minus = new QRadioButton(QStringLiteral("差引(−)"));
    minus->setStyleSheet(QStringLiteral("font-weight: bold; color: #c39bd3;"));
    // Each row needs its own group: the buttons end up under one parent, where Qt would otherwise
    // allow a single checked button across all rows.
    auto* pair = new QButtonGroup(this);
    pair->setExclusive(true);
    pair->addButton(plus);
    pair->addButton(minus);
    (groups[i].deduct ? minus : plus)->setChecked(true);
    row->addWidget(plus);
    row->addWidget(minus);
    rows->addLayout(row);
    radios.emplace_back(plus, minus);
  }
  rows->addStretch();
  scroll->setWidget(body);
  lay->addWidget(scroll, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK（選んだ状態を反映）"));
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
}

std::map<int, bool> GroupDeductDialog::states() const {
  std::map<int, bool> out;
  // `second` is the deduct button, so a counted row 0 and a deducted row 1 give {0: false, 1:
  // true}.
  for (std::size_t i = 0; i < radios.size(); ++i) out[static_cast<int>(i)] = radios[i].second->isChecked();
  return out;
}

std::optional<std::map<int, bool>> choose_group_deduct_states(QWidget* parent,
                                                              const std::vector<GroupDeductRow>& groups) {
  GroupDeductDialog dialog(groups, parent);
  // Cancelling gives no map at all, unlike an accepted dialog without groups, which gives an empty
  // one.
  if (prompter().exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
  return dialog.states();
}

}  // namespace korvane
