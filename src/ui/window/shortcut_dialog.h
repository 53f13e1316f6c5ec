// The dialog in which the user changes, clears or adds key bindings.
#pragma once

#include "core/platform/key_bindings.h"

#include <QDialog>

#include <optional>
#include <vector>

class QKeySequenceEdit;
class QPushButton;
class QTableWidget;

namespace korvane {

class ShortcutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ShortcutDialog(const shortcuts::KeyMap& keymap, QWidget* parent = nullptr);

  // The editors' keys, normalised.
  shortcuts::KeyMap current_keymap() const;
  // The edited map after "保存"; none after "やめる" or before closing.
  const std::optional<shortcuts::KeyMap>& result_keymap() const { return result_keymap_; }

  QTableWidget* table() const { return table_; }
  QKeySequenceEdit* editor(std::size_t row) const { return editors_.at(row); }
  QPushButton* reset_button() const { return reset_button_; }
  QPushButton* save_button() const { return save_button_; }
  QPushButton* cancel_button() const { return cancel_button_; }

 private:
  void reset_to_defaults();
  void save();

  QTableWidget* table_ = nullptr;
  std::vector<QKeySequenceEdit*> editors_;
  QPushButton* reset_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* cancel_button_ = nullptr;
  std::optional<shortcuts::KeyMap> result_keymap_;
};

}  // namespace korvane
