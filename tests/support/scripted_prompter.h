// A Prompter for tests: records every box and answers from a script.
#pragma once

#include "ui/window/prompter.h"

#include <QDialog>
#include <QMenu>

#include <deque>
#include <functional>
#include <vector>

namespace korvane::testing {

class ScriptedPrompter : public Prompter {
 public:
  struct Shown {
    QMessageBox::Icon icon;
    QWidget* parent;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
  };

  std::vector<Shown> shown;
  std::deque<QMessageBox::StandardButton> answers;  // next answers of message boxes
  std::deque<std::optional<QString>> text_answers;
  std::deque<QString> file_answers;
  std::deque<int> menu_answers;  // index of the action to choose, -1 for none
  // Modal dialogs: each answer works the dialog (fills it, presses its
  // buttons) and gives its result; without an answer the dialog is rejected.
  std::deque<std::function<int(QDialog&)>> dialog_answers;
  QStringList dialog_titles;  // window titles of the dialogs run so far

  QMessageBox::StandardButton message(QMessageBox::Icon icon, QWidget* parent,
                                      const QString& title, const QString& text,
                                      QMessageBox::StandardButtons buttons,
                                      QMessageBox::StandardButton default_button) override {
    shown.push_back({icon, parent, title, text, buttons});
    if (!answers.empty()) {
      auto a = answers.front();
      answers.pop_front();
      return a;
    }
    return default_button;
  }
  std::optional<QString> text_input(QWidget*, const QString& title, const QString& label,
                                    const QString&) override {
    shown.push_back({QMessageBox::NoIcon, nullptr, title, label, {}});
    if (text_answers.empty()) return std::nullopt;
    auto a = text_answers.front();
    text_answers.pop_front();
    return a;
  }
  QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return next_file();
  }
  QStringList open_file_names(QWidget*, const QString&, const QString&, const QString&) override {
    const QString f = next_file();
    return f.isEmpty() ? QStringList{} : QStringList{f};
  }
  QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return next_file();
  }
  QString existing_directory(QWidget*, const QString&, const QString&) override {
    return next_file();
  }
  QAction* exec_menu(QMenu& menu, const QPoint&) override {
    if (menu_answers.empty()) return nullptr;
    const int i = menu_answers.front();
    menu_answers.pop_front();
    const auto actions = menu.actions();
    return i >= 0 && i < actions.size() ? actions[i] : nullptr;
  }
  int exec_dialog(QDialog& dialog) override {
    dialog_titles << dialog.windowTitle();
    if (dialog_answers.empty()) return QDialog::Rejected;
    auto answer = std::move(dialog_answers.front());
    dialog_answers.pop_front();
    return answer(dialog);
  }

 private:
  QString next_file() {
    if (file_answers.empty()) return {};
    QString f = file_answers.front();
    file_answers.pop_front();
    return f;
  }
};

}  // namespace korvane::testing
