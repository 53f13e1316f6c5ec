/*
 * Builds a modal list of check boxes and turns the ticks into positions in the list passed in. The
 * boxes are created in the order of the entries, so a box's index is the entry's index.
 */
#include "ui/dialogs/check_list_dialog.h"

#include "ui/window/prompter.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace korvane {

std::optional<std::vector<int>> choose_checked_items(QWidget* parent, const QString& title, const QString& label,
                                                     const QStringList& items) {
  QDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setMinimumWidth(400);
  auto* lay = new QVBoxLayout(&dialog);
  lay->addWidget(new QLabel(label));
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  std::vector<QCheckBox*> boxes;
  for (const QString& text : items) {
    auto* box = new QCheckBox(text);
    column->addWidget(box);
    boxes.push_back(box);
  }
  // Takes up the spare height, so a short list stays together at the top.
  column->addStretch();
  scroll->setWidget(body);
  lay->addWidget(scroll, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  lay->addWidget(buttons);
  // Cancelling gives no value, while OK without a tick gives an empty vector; callers can tell the
  // two apart.
  if (prompter().exec_dialog(dialog) != QDialog::Accepted) return std::nullopt;
  std::vector<int> ticked;
  // The boxes belong to the dialog, so they must be read before it goes out of scope.
  for (std::size_t k = 0; k < boxes.size(); ++k) {
    if (boxes[k]->isChecked()) ticked.push_back(static_cast<int>(k));
  }
  return ticked;
}

}  // namespace korvane
