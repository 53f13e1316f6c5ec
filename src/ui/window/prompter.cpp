/*
 * Puts the program's modal dialogs on screen: prompter() hands out the installed Prompter or else
 * a shared WidgetPrompter, whose inputs open Qt's own dialogs and turn a cancel into nullopt or an
 * empty path. Shorthands such as warning() end in the virtual message(), so a replacement prompter
 * receives them too. File dialogs pass their start path through existing_start_folder() or
 * existing_start_path() first, and exec_dialog() fits its dialog into the screen before running
 * it. The shared state is g_installed, which ScopedPrompter objects swap and restore, so their
 * lifetimes must nest.
 */
#include "ui/window/prompter.h"

#include "ui/window/dialog_fit.h"

#include <QColorDialog>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace korvane {

namespace {
// Null selects the WidgetPrompter inside prompter(). It is a plain pointer without a lock.
Prompter* g_installed = nullptr;
}  // namespace

// Climbs one parent at a time until a folder exists: with only /home/u present,
// /home/u/Desktop/plans becomes /home/u/Desktop and then /home/u. An empty text and a path that
// exists, even as a file, come back unchanged.
QString existing_start_folder(const QString& folder) {
  if (folder.isEmpty() || QFileInfo::exists(folder)) return folder;
  QString p = QDir::cleanPath(QDir(folder).absolutePath());
  while (!QFileInfo(p).isDir()) {
    const QString up = QFileInfo(p).path();
    // The parent of a root is the root itself, so without this test a missing drive would keep the
    // loop running forever.
    if (up == p || up.isEmpty()) return QDir::homePath();
    p = up;
  }
  return p;
}

// Repairs only the folder part: /home/u/Desktop/plan.pdf becomes /home/u/plan.pdf when Desktop is
// missing. A bare file name counts as lying in the current folder and stays as it is.
QString existing_start_path(const QString& proposed_path) {
  if (proposed_path.isEmpty()) return proposed_path;
  const QFileInfo info(proposed_path);
  if (info.isDir()) return proposed_path;
  if (info.dir().exists()) return proposed_path;
  return QDir(existing_start_folder(info.path())).filePath(info.fileName());
}

// The box has a single OK button, so the answer of message() tells nothing and is dropped; the
// same holds for the next two.
void Prompter::information(QWidget* parent, const QString& title, const QString& text) {
  message(QMessageBox::Information, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void Prompter::warning(QWidget* parent, const QString& title, const QString& text) {
  message(QMessageBox::Warning, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

void Prompter::critical(QWidget* parent, const QString& title, const QString& text) {
  message(QMessageBox::Critical, parent, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

QMessageBox::StandardButton Prompter::question(QWidget* parent, const QString& title,
                                               const QString& text,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) {
  return message(QMessageBox::Question, parent, title, text, buttons, default_button);
}

// Shrinks the dialog to the free area, centres it on the parent and then pushes it back inside.
// For 720x640 wanted, no parent, 1366x600 free at (0, 0) and a title bar of 30, the height becomes
// 570, the centred corner (322, 14), and the clamp moves y to 30.
QRect fitted_dialog_rect(QSize wanted, QRect parent_frame, QRect available, int title_bar) {
  if (!available.isValid() || available.isEmpty()) return QRect(parent_frame.center() - QPoint(wanted.width() / 2, wanted.height() / 2), wanted);
  const int w = std::min(wanted.width(), available.width());
  // The wanted size excludes the title bar, so its height is taken off here and added to the top
  // limit of y below.
  const int h = std::min(wanted.height(), std::max(1, available.height() - title_bar));
  const QRect around = parent_frame.isValid() && !parent_frame.isEmpty() ? parent_frame : available;
  int x = around.center().x() - w / 2;
  int y = around.center().y() - h / 2;
  // Uses left + width because QRect::right() lies one pixel short of the true edge. The width was
  // capped above, so the upper limit is never below the lower one.
  x = std::clamp(x, available.left(), available.left() + available.width() - w);
  y = std::clamp(y, available.top() + title_bar, available.top() + available.height() - h);
  return QRect(x, y, w, h);
}

// Works on the screen of the parent's top-level window, or the primary screen without one; with no
// screen at all the dialog is left alone.
void fit_dialog_into_screen(QDialog& dialog) {
  QWidget* parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
  QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  // Polishing comes before sizeHint(), since style sheet and font can change the hint.
  dialog.ensurePolished();
  QSize wanted = dialog.size();
  // A dialog that was given a size explicitly keeps it as its wish; any other is widened to at
  // least its size hint.
  if (!dialog.testAttribute(Qt::WA_Resized)) wanted = wanted.expandedTo(dialog.sizeHint());
  const QRect r = fitted_dialog_rect(wanted, parent ? parent->frameGeometry() : QRect(), screen->availableGeometry());
  // A fixed width or height cannot shrink below itself; it still moves in.
  dialog.resize(std::max(r.width(), dialog.minimumWidth()), std::max(r.height(), dialog.minimumHeight()));
  dialog.move(r.topLeft());
}

int Prompter::exec_dialog(QDialog& dialog) {
  try {
    fit_dialog_into_screen(dialog);
  } catch (...) {
    // The dialog opens where Qt puts it.
  }
  // Stands outside the try block, so only a failed fitting is swallowed and not an exception from
  // the dialog's own run.
  return dialog.exec();
}

std::optional<double> Prompter::double_input(QWidget*, const QString&, const QString&, double, double, double, int,
                                             double) {
  return std::nullopt;
}

std::optional<int> Prompter::int_input(QWidget*, const QString&, const QString&, int, int, int, int) {
  return std::nullopt;
}

std::optional<QColor> Prompter::color_choice(QWidget*, const QColor&, const QString&) { return std::nullopt; }

std::unique_ptr<QMessageBox> make_message_box(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton default_button) {
  // Built with an empty text so that the real one arrives only after the plain text format is set.
  // The caller owns the box although it has a parent, so the box must be destroyed before that
  // parent.
  auto box = std::make_unique<QMessageBox>(icon, title, QString(), buttons, parent);
  // Texts often hold file names and replies from outside: never markup, never links.
  box->setTextFormat(Qt::PlainText);
  // Mouse selection alone lets the user copy the text without making links clickable.
  box->setTextInteractionFlags(Qt::TextSelectableByMouse);
  box->setText(text);
  if (default_button != QMessageBox::NoButton) box->setDefaultButton(default_button);
  return box;
}

QMessageBox::StandardButton WidgetPrompter::message(QMessageBox::Icon icon, QWidget* parent,
                                                    const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons,
                                                    QMessageBox::StandardButton default_button) {
  const std::unique_ptr<QMessageBox> box = make_message_box(icon, parent, title, text, buttons, default_button);
  // The cast holds because the box has standard buttons only, for which exec() returns the
  // button's own value. With Yes and No, Escape answers No.
  return static_cast<QMessageBox::StandardButton>(box->exec());
}

std::optional<QString> WidgetPrompter::text_input(QWidget* parent, const QString& title,
                                                  const QString& label, const QString& text) {
  bool ok = false;
  QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
  // Only `ok` tells a cancel from an accepted empty line, which is a valid answer.
  if (!ok) return std::nullopt;
  return answer;
}

std::optional<int> WidgetPrompter::item_choice(QWidget* parent, const QString& title, const QString& label,
                                              const QStringList& items, int current, bool editable,
                                              QString* typed) {
  bool ok = false;
  const QString answer = QInputDialog::getItem(parent, title, label, items, current, editable, &ok);
  if (!ok) return std::nullopt;
  // Written only after OK, so a cancel leaves the caller's text untouched.
  if (typed) *typed = answer;
  // The position is found by text: of "A3" and "A4", "A4" gives 1 and a typed "B5" gives -1. Equal
  // items all answer the position of the first.
  return static_cast<int>(items.indexOf(answer));
}

int WidgetPrompter::choice_message(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                                   const QString& text, const std::vector<Button>& buttons,
                                   int default_index) {
  QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
  std::vector<QPushButton*> made;
  for (const Button& b : buttons) made.push_back(box.addButton(b.text, b.role));
  // An index outside the list, such as -1, leaves the choice of default button to Qt.
  if (default_index >= 0 && default_index < static_cast<int>(made.size())) box.setDefaultButton(made[default_index]);
  box.exec();
  // The value exec() returns does not identify buttons with custom texts, so the clicked one is
  // looked up by pointer; `made` has the order of `buttons`, which makes its position the answer.
  const auto it = std::find(made.begin(), made.end(), box.clickedButton());
  return it == made.end() ? -1 : static_cast<int>(it - made.begin());
}

QString WidgetPrompter::open_file_name(QWidget* parent, const QString& caption,
                                       const QString& dir, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, caption, existing_start_folder(dir), filter);
}

QStringList WidgetPrompter::open_file_names(QWidget* parent, const QString& caption,
                                            const QString& dir, const QString& filter) {
  return QFileDialog::getOpenFileNames(parent, caption, existing_start_folder(dir), filter);
}

QString WidgetPrompter::save_file_name(QWidget* parent, const QString& caption,
                                       const QString& dir, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, caption, existing_start_path(dir), filter);
}

QString Prompter::save_file_name_with_filter(QWidget* parent, const QString& caption, const QString& dir,
                                             const QString& filter, QString* selected_filter) {
  // Cleared so that the caller never reads an old filter as the user's choice.
  if (selected_filter) selected_filter->clear();
  return save_file_name(parent, caption, dir, filter);
}

QString WidgetPrompter::save_file_name_with_filter(QWidget* parent, const QString& caption, const QString& dir,
                                                   const QString& filter, QString* selected_filter) {
  QString chosen;
  const QString path = QFileDialog::getSaveFileName(parent, caption, existing_start_path(dir), filter, &chosen);
  // Assigned after a cancel as well, so callers must test the returned path first.
  if (selected_filter) *selected_filter = chosen;
  return path;
}

QString WidgetPrompter::existing_directory(QWidget* parent, const QString& caption,
                                           const QString& dir) {
  return QFileDialog::getExistingDirectory(parent, caption, existing_start_folder(dir));
}

// QMenu::exec triggers the chosen action before it answers it: callers of
// exec_menu never trigger it again (every prompter behaves so).
QAction* WidgetPrompter::exec_menu(QMenu& menu, const QPoint& pos) { return menu.exec(pos); }

std::optional<double> WidgetPrompter::double_input(QWidget* parent, const QString& title, const QString& label,
                                                   double value, double min, double max, int decimals,
                                                   double step) {
  bool ok = false;
  const double answer =
      QInputDialog::getDouble(parent, title, label, value, min, max, decimals, &ok, Qt::WindowFlags(), step);
  if (!ok) return std::nullopt;
  return answer;
}

std::optional<int> WidgetPrompter::int_input(QWidget* parent, const QString& title, const QString& label, int value,
                                             int min, int max, int step) {
  bool ok = false;
  const int answer = QInputDialog::getInt(parent, title, label, value, min, max, step, &ok);
  if (!ok) return std::nullopt;
  return answer;
}

std::optional<QColor> WidgetPrompter::color_choice(QWidget* parent, const QColor& initial, const QString& title) {
  const QColor c = QColorDialog::getColor(initial, parent, title);
  // QColorDialog reports a cancel as an invalid colour.
  if (!c.isValid()) return std::nullopt;
  return c;
}


// The fallback is built on the first call and lives until the program ends. A reference kept
// beyond a ScopedPrompter's life still names the prompter that was replaced, so fetch it anew for
// each use.
Prompter& prompter() {
  static WidgetPrompter widgets;
  return g_installed ? *g_installed : widgets;
}

// The old pointer is saved in the initialiser list, before the body overwrites it. A null `p`
// brings the WidgetPrompter back for the scope.
ScopedPrompter::ScopedPrompter(Prompter* p) : previous_(g_installed) { g_installed = p; }

// Scopes must end in reverse order: if an outer one ended first, the inner one would later
// reinstall the outer one's prompter.
ScopedPrompter::~ScopedPrompter() { g_installed = previous_; }

}  // namespace korvane
