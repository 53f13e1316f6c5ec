#include "ui/dialogs/group_deduct_dialog.h"

#include "ui/window/prompter.h"

#include <QButtonGroup>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvane {

std::optional<std::map<int, bool>> choose_group_deduct_states(QWidget* parent,
                                                              const std::vector<std::pair<QString, bool>>& groups) {
  QDialog dialog(parent);
  dialog.setWindowTitle(QStringLiteral("グループの差引(−)/算入(＋)設定"));
  dialog.setMinimumWidth(420);
  auto* lay = new QVBoxLayout(&dialog);
  auto* head = new QLabel(QStringLiteral("各グループの扱いを選択してください（差引−＝総合計から減算）。\n選んだ状態がそのまま反映されます。"));
  head->setStyleSheet(QStringLiteral("color: #bdc3c7; font-size: 12px;"));
  lay->addWidget(head);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* list = new QWidget;
  auto* rows = new QVBoxLayout(list);
  std::vector<QRadioButton*> deduct_buttons;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    auto* row = new QHBoxLayout;
    const QString name = groups[i].first.trimmed().isEmpty() ? QStringLiteral("(無名)") : groups[i].first;
    auto* label = new QLabel(QString::number(i) + QStringLiteral(": ") + name);
    label->setMinimumWidth(140);
    auto* count = new QRadioButton(QStringLiteral("算入(＋)"));
    count->setStyleSheet(QStringLiteral("font-weight: bold; color: #2ecc71;"));
    auto* deduct = new QRadioButton(QStringLiteral("差引(−)"));
    deduct->setStyleSheet(QStringLiteral("font-weight: bold; color: #c39bd3;"));
    auto* pair = new QButtonGroup(list);
    pair->addButton(count);
    pair->addButton(deduct);
    (groups[i].second ? deduct : count)->setChecked(true);
    row->addWidget(label, 1);
    row->addWidget(count);
    row->addWidget(deduct);
    rows->addLayout(row);
    deduct_buttons.push_back(deduct);
  }
  rows->addStretch();
  scroll->setWidget(list);
  lay->addWidget(scroll);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QStringLiteral("OK（選んだ状態を反映）"));
  auto* cancel = new QPushButton(QStringLiteral("キャンセル"));
  QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  lay->addLayout(buttons);
  if (prompter().exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
  std::map<int, bool> states;
  for (std::size_t i = 0; i < deduct_buttons.size(); ++i) states[static_cast<int>(i)] = deduct_buttons[i]->isChecked();
  return states;
}

QString deduct_change_status(const std::vector<std::string>& changes) {
  QStringList parts;
  for (const std::string& c : changes) parts << QString::fromStdString(c);
  return QStringLiteral("✅ ") + parts.join(QStringLiteral("・")) + QStringLiteral(" に設定（差引=総合計から減算）");
}

}  // namespace korvane
