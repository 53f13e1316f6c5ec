/*
 * Builds a table with one row per entry of key_actions(), each holding a key editor, and turns the
 * editors back into a key map on request. Row, action and entry of editors_ share one index, so
 * key_actions() must keep its order and size while the dialog lives. Saving reads the map through
 * current_keymap(), checks it with conflicts() and either warns and stays open or stores it in
 * result_keymap_ and accepts. The caller's map is only read, so applying the result is left to the
 * caller.
 */
#include "ui/window/shortcut_dialog.h"

#include "ui/window/key_map.h"
#include "ui/window/prompter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace korvane {

namespace {

// A string_view need not end in a null character, so the length is passed along.
QString qstr(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Reads the same portable text form that current_keymap() writes, which does not depend on the
// user's language. An empty text gives an empty sequence, which shows as a cleared editor.
QKeySequence sequence_of(const std::string& key_text) {
  if (key_text.empty()) return {};
  return QKeySequence::fromString(QString::fromStdString(key_text), QKeySequence::PortableText);
}

}  // namespace

ShortcutDialog::ShortcutDialog(const shortcuts::KeyMap& keymap, QWidget* parent)
    : QDialog(parent) {
  using namespace shortcuts;
  setWindowTitle(QStringLiteral("キー操作（ショートカット）の設定"));
  setModal(true);
  resize(720, 640);

  auto* layout = new QVBoxLayout(this);
  auto* intro = new QLabel(QStringLiteral(
      "操作のキーを変えられます。欄をクリックして、割り当てたいキーを押してください。\n"
      "✕ で割り当てを外します。空いている操作（モードの切替など）にもキーを付けられます。\n"
      "Esc（取消し）とマウス操作は変えられません。"));
  intro->setWordWrap(true);
  layout->addWidget(intro);

  const auto& actions = key_actions();
  table_ = new QTableWidget(static_cast<int>(actions.size()), 3, this);
  table_->setHorizontalHeaderLabels(
      {QStringLiteral("操作"), QStringLiteral("キー"), QStringLiteral("既定")});
  table_->verticalHeader()->setVisible(false);
  table_->setSelectionMode(QAbstractItemView::NoSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const KeyAction& a = actions[i];
    const int row = static_cast<int>(i);
    auto* label = new QTableWidgetItem(qstr(a.label));
    label->setToolTip(a.scope == KeyScope::View ? QStringLiteral("図面の上で押したときに効きます")
                                                 : QStringLiteral("どの画面でも効きます"));
    table_->setItem(row, 0, label);

    auto* edit = new QKeySequenceEdit(table_);
    edit->setClearButtonEnabled(true);
    edit->setKeySequence(sequence_of(key_or_default(keymap, a.id)));
    // One key combination per action: keep the first of a longer sequence.
    connect(edit, &QKeySequenceEdit::keySequenceChanged, edit, [edit](const QKeySequence& seq) {
      // Setting the sequence fires this signal again; the second call sees a count of 1 and stops.
      // "Ctrl+K, Ctrl+C" thus ends as "Ctrl+K".
      if (seq.count() > 1) edit->setKeySequence(QKeySequence(seq[0]));
    });
    // The table takes ownership of the editor; editors_ keeps plain pointers that are valid as
    // long as the table is.
    table_->setCellWidget(row, 1, edit);
    editors_.push_back(edit);

    auto* def = new QTableWidgetItem(display(a.default_key));
    def->setForeground(QColor(Qt::gray));
    table_->setItem(row, 2, def);
  }
  auto* header = table_->horizontalHeader();
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  table_->setColumnWidth(1, 180);
  layout->addWidget(table_);

  QStringList fixed;
  for (const auto& f : fixed_keys()) fixed << qstr(f.key) + QStringLiteral("＝") + qstr(f.text);
  auto* fixed_label =
      new QLabel(QStringLiteral("変えられないキー: ") + fixed.join(QChar(0x3000)), this);
  fixed_label->setWordWrap(true);
  fixed_label->setStyleSheet(QStringLiteral("color: gray;"));
  layout->addWidget(fixed_label);

  auto* buttons = new QHBoxLayout;
  reset_button_ = new QPushButton(QStringLiteral("すべて既定に戻す"), this);
  save_button_ = new QPushButton(QStringLiteral("保存"), this);
  cancel_button_ = new QPushButton(QStringLiteral("やめる"), this);
  save_button_->setDefault(true);
  buttons->addWidget(reset_button_);
  buttons->addStretch(1);
  buttons->addWidget(save_button_);
  buttons->addWidget(cancel_button_);
  layout->addLayout(buttons);

  connect(reset_button_, &QPushButton::clicked, this, [this] { reset_to_defaults(); });
  connect(save_button_, &QPushButton::clicked, this, [this] { save(); });
  connect(cancel_button_, &QPushButton::clicked, this, [this] {
    // Drops a map left by an earlier save of the same dialog object, so result_keymap() is none
    // after this button.
    result_keymap_.reset();
    reject();
  });
}

// Gives an entry to every action, also to one whose editor is empty, so a removed key is recorded
// and not just absent. It can be called at any time and changes nothing in the dialog.
shortcuts::KeyMap ShortcutDialog::current_keymap() const {
  shortcuts::KeyMap map;
  const auto& actions = shortcuts::key_actions();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const QString text = editors_[i]->keySequence().toString(QKeySequence::PortableText);
    map[std::string(actions[i].id)] = shortcuts::normalize(text.toStdString());
  }
  return map;
}

// Changes the editors only; result_keymap_ stays as it was until the user saves.
void ShortcutDialog::reset_to_defaults() {
  const auto& actions = shortcuts::key_actions();
  for (std::size_t i = 0; i < actions.size(); ++i) {
    editors_[i]->setKeySequence(sequence_of(shortcuts::normalize(actions[i].default_key)));
  }
}

// Refuses to close while conflicts() reports anything. If two actions both hold Ctrl+S, the
// warning shows one line with that key and both labels, and the edits remain for correction.
void ShortcutDialog::save() {
  using namespace shortcuts;
  const KeyMap map = current_keymap();
  const auto clashes = conflicts(map);
  if (!clashes.empty()) {
    QString text = QStringLiteral("同じキーが 2 つ以上の操作に割り当てられています。\n");
    for (const auto& c : clashes) {
      text += QStringLiteral("\n");
      if (c.key == "Esc") {
        // Esc clashes even with a single action because it is reserved, so the line names the
        // first action instead of a list. The lookup result is used without a null test, which
        // relies on the ids in the map coming from key_actions().
        text += QStringLiteral("・Esc は取消し専用です（") + qstr(find_key_action(c.ids.front())->label) +
                QStringLiteral("）");
      } else {
        QStringList labels;
        for (const auto& id : c.ids) labels << qstr(find_key_action(id)->label);
        text += QStringLiteral("・") + display(c.key) + QStringLiteral(": ") +
                labels.join(QStringLiteral("／"));
      }
    }
    prompter().warning(this, QStringLiteral("キーが重なっています"), text);
    return;
  }
  // Stored before accept(), so that whoever reacts to the closing already finds the map.
  result_keymap_ = map;
  accept();
}

}  // namespace korvane
