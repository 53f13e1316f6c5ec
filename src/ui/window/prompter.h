// Every modal question, message box, text input, file dialog and context-menu
// exec of the program goes through the current Prompter, so tests can install
// a scripted one and read what the user would have been shown.
#pragma once

#include <QMessageBox>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QAction;
class QColor;
class QDialog;
class QMenu;
class QWidget;

namespace korvane {

class Prompter {
 public:
  virtual ~Prompter() = default;

  // A message box with the given icon and buttons; answers the button pressed
  // (`default_button` or QMessageBox::NoButton when the box could not be shown).
  virtual QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget* parent,
                                              const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button) = 0;

  // A line of text; none when the user cancelled.
  virtual std::optional<QString> text_input(QWidget* parent, const QString& title,
                                            const QString& label, const QString& text) = 0;

  // A choice from a list, `current` preselected; the position of the chosen
  // item, none when the user cancelled. An editable list may answer a text
  // that is no item: its position is then -1 and `typed` holds it.
  virtual std::optional<int> item_choice(QWidget* parent, const QString& title, const QString& label,
                                         const QStringList& items, int current, bool editable,
                                         QString* typed = nullptr) = 0;

  // A message box whose buttons carry the given texts and roles, in order;
  // answers the position of the button pressed, or -1 when the box was
  // closed without one (Escape, the close box, or it could not be shown).
  struct Button {
    QString text;
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
  };
  virtual int choice_message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                             const QString& text, const std::vector<Button>& buttons,
                             int default_index) = 0;

  // File dialogs; an empty answer (or list) means cancelled.
  virtual QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
  virtual QStringList open_file_names(QWidget* parent, const QString& caption,
                                      const QString& dir, const QString& filter) = 0;
  virtual QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
  virtual QString existing_directory(QWidget* parent, const QString& caption,
                                     const QString& dir) = 0;
  // A save dialog that also tells which of the filters the user chose
  // (`selected_filter` left empty when the prompter cannot tell).
  virtual QString save_file_name_with_filter(QWidget* parent, const QString& caption, const QString& dir,
                                             const QString& filter, QString* selected_filter);

  // Runs a context menu at global position `pos`; the chosen action or null.
  virtual QAction* exec_menu(QMenu& menu, const QPoint& pos) = 0;

  // Runs a modal dialog of the program; its result code (QDialog::Accepted
  // or QDialog::Rejected).
  virtual int exec_dialog(QDialog& dialog);

  // Inputs of the later dialogs. Each answers none when the user cancelled;
  // a prompter that does not offer one answers as if cancelled.
  // A number within [min, max] with the given decimals and step.
  virtual std::optional<double> double_input(QWidget* parent, const QString& title, const QString& label,
                                             double value, double min, double max, int decimals = 1,
                                             double step = 1.0);
  virtual std::optional<int> int_input(QWidget* parent, const QString& title, const QString& label, int value,
                                       int min, int max, int step = 1);
  // A colour, starting at `initial`.
  virtual std::optional<QColor> color_choice(QWidget* parent, const QColor& initial, const QString& title);

  // Shorthands.
  void information(QWidget* parent, const QString& title, const QString& text);
  void warning(QWidget* parent, const QString& title, const QString& text);
  void critical(QWidget* parent, const QString& title, const QString& text);
  QMessageBox::StandardButton question(
      QWidget* parent, const QString& title, const QString& text,
      QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
      QMessageBox::StandardButton default_button = QMessageBox::NoButton);
};

// The message box the real prompter shows: its text is plain text (no
// markup, no live links), selectable for copying.
std::unique_ptr<QMessageBox> make_message_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button);

// The real dialogs.
class WidgetPrompter : public Prompter {
 public:
  QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget* parent,
                                      const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton default_button) override;
  std::optional<QString> text_input(QWidget* parent, const QString& title, const QString& label,
                                    const QString& text) override;
  std::optional<int> item_choice(QWidget* parent, const QString& title, const QString& label,
                                 const QStringList& items, int current, bool editable,
                                 QString* typed = nullptr) override;
  int choice_message(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                     const std::vector<Button>& buttons, int default_index) override;
  QString open_file_name(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
  QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) override;
  QString save_file_name(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
  QString existing_directory(QWidget* parent, const QString& caption,
                             const QString& dir) override;
  QString save_file_name_with_filter(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selected_filter) override;
  QAction* exec_menu(QMenu& menu, const QPoint& pos) override;
  std::optional<double> double_input(QWidget* parent, const QString& title, const QString& label, double value,
                                     double min, double max, int decimals, double step) override;
  std::optional<int> int_input(QWidget* parent, const QString& title, const QString& label, int value, int min,
                               int max, int step) override;
  std::optional<QColor> color_choice(QWidget* parent, const QColor& initial, const QString& title) override;
};

// Start paths of the real file dialogs. A folder that does not exist (the
// Desktop of a fresh account) would show up as a file name in the dialog:
// it is replaced by its nearest existing parent folder (the home folder when
// none exists); a proposed file name of a save dialog is kept.
QString existing_start_folder(const QString& folder);
QString existing_start_path(const QString& proposed_path);

// The prompter in use: the one installed last, else a WidgetPrompter.
Prompter& prompter();

// Installs `p` (not owned) for the life of this object; the previous one
// comes back when it ends. GUI thread only.
class ScopedPrompter {
 public:
  explicit ScopedPrompter(Prompter* p);
  ~ScopedPrompter();
  ScopedPrompter(const ScopedPrompter&) = delete;
  ScopedPrompter& operator=(const ScopedPrompter&) = delete;

 private:
  Prompter* previous_;
};

}  // namespace korvane
