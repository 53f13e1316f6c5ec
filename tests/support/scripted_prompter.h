// A Prompter for tests: records every box and answers from a script.
#pragma once

#include "ui/window/prompter.h"

#include <QColor>
#include <QDialog>
#include <QMenu>

#include <deque>
#include <functional>
#include <utility>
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
  // Next answers of multi-file open dialogs (taken before file_answers).
  std::deque<QStringList> file_list_answers;
  // The filter each scripted save dialog answers as chosen (empty: none).
  std::deque<QString> filter_answers;
  struct SaveDialog {
    QString caption, dir, filter;
  };
  std::vector<SaveDialog> save_dialogs;  // what the save dialogs showed
  std::vector<SaveDialog> open_dialogs;  // what the multi-file open dialogs showed
  std::deque<int> menu_answers;  // index of the action to choose, -1 for none
  // Modal dialogs: each answer works the dialog (fills it, presses its
  // buttons) and gives its result; without an answer the dialog is rejected.
  std::deque<std::function<int(QDialog&)>> dialog_answers;
  QStringList dialog_titles;  // window titles of the dialogs run so far
  // Next answers of list choices: a position, or none to cancel. Without an
  // answer the preselected item is taken.
  std::deque<std::optional<int>> choice_answers;
  // Next answers of boxes with own buttons: a position, -1 to close the box.
  // Without an answer the default button is pressed.
  std::deque<int> button_answers;

  struct Choice {
    QString title;
    QString label;
    QStringList items;
    int current = 0;
    bool editable = false;
  };
  std::vector<Choice> choices;
  struct ButtonBox {
    QString title;
    QString text;
    std::vector<Button> buttons;
    int default_index = -1;
  };
  std::vector<ButtonBox> button_boxes;
  std::deque<std::optional<double>> double_answers;
  std::deque<std::optional<int>> int_answers;
  std::deque<std::optional<QColor>> color_answers;
  // What the number and colour inputs asked for, in order (the start value,
  // range, decimals and step of number inputs).
  struct Asked {
    QString title;
    QString label;
    double value = 0.0, min = 0.0, max = 0.0;
    int decimals = 0;
    double step = 0.0;
  };
  std::vector<Asked> asked;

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
  std::vector<QString> text_prefills;  // the start text of each text input, in order
  // Run once when the next text input opens (what the user does while it is up).
  std::function<void()> while_next_text_input;
  std::optional<QString> text_input(QWidget*, const QString& title, const QString& label,
                                    const QString& text) override {
    if (while_next_text_input) std::exchange(while_next_text_input, nullptr)();
    shown.push_back({QMessageBox::NoIcon, nullptr, title, label, {}});
    text_prefills.push_back(text);
    if (text_answers.empty()) return std::nullopt;
    auto a = text_answers.front();
    text_answers.pop_front();
    return a;
  }
  std::optional<int> item_choice(QWidget*, const QString& title, const QString& label,
                                 const QStringList& items, int current, bool editable,
                                 QString* typed) override {
    shown.push_back({QMessageBox::NoIcon, nullptr, title, label, {}});
    choices.push_back({title, label, items, current, editable});
    std::optional<int> a = current;
    if (!choice_answers.empty()) {
      a = choice_answers.front();
      choice_answers.pop_front();
    }
    if (a && typed && *a >= 0 && *a < items.size()) *typed = items[*a];
    return a;
  }
  int choice_message(QMessageBox::Icon icon, QWidget* parent, const QString& title, const QString& text,
                     const std::vector<Button>& buttons, int default_index) override {
    shown.push_back({icon, parent, title, text, {}});
    button_boxes.push_back({title, text, buttons, default_index});
    if (button_answers.empty()) return default_index;
    const int a = button_answers.front();
    button_answers.pop_front();
    return a;
  }
  QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override {
    return next_file();
  }
  QStringList open_file_names(QWidget*, const QString& caption, const QString& dir, const QString& filter) override {
    open_dialogs.push_back({caption, dir, filter});
    if (!file_list_answers.empty()) {
      QStringList files = file_list_answers.front();
      file_list_answers.pop_front();
      return files;
    }
    const QString f = next_file();
    return f.isEmpty() ? QStringList{} : QStringList{f};
  }
  QString save_file_name(QWidget*, const QString& caption, const QString& dir, const QString& filter) override {
    save_dialogs.push_back({caption, dir, filter});
    return next_file();
  }
  QString save_file_name_with_filter(QWidget* parent, const QString& caption, const QString& dir,
                                     const QString& filter, QString* selected_filter) override {
    if (selected_filter) *selected_filter = filter_answers.empty() ? QString() : filter_answers.front();
    if (!filter_answers.empty()) filter_answers.pop_front();
    return save_file_name(parent, caption, dir, filter);
  }
  QString existing_directory(QWidget*, const QString&, const QString&) override {
    return next_file();
  }
  QAction* exec_menu(QMenu& menu, const QPoint&) override {
    if (menu_answers.empty()) return nullptr;
    const int i = menu_answers.front();
    menu_answers.pop_front();
    const auto actions = menu.actions();
    QAction* chosen = i >= 0 && i < actions.size() ? actions[i] : nullptr;
    // As QMenu::exec: the chosen entry is triggered before the answer.
    if (chosen && chosen->isEnabled() && !chosen->isSeparator()) chosen->trigger();
    return chosen;
  }
  std::optional<double> double_input(QWidget*, const QString& title, const QString& label, double value, double min,
                                     double max, int decimals, double step) override {
    asked.push_back({title, label, value, min, max, decimals, step});
    return next(double_answers);
  }
  std::optional<int> int_input(QWidget*, const QString& title, const QString& label, int value, int min, int max,
                               int step) override {
    asked.push_back({title, label, double(value), double(min), double(max), 0, double(step)});
    return next(int_answers);
  }
  std::optional<QColor> color_choice(QWidget*, const QColor&, const QString& title) override {
    asked.push_back({title, {}});
    return next(color_answers);
  }
  int exec_dialog(QDialog& dialog) override {
    dialog_titles << dialog.windowTitle();
    if (dialog_answers.empty()) return QDialog::Rejected;
    auto answer = std::move(dialog_answers.front());
    dialog_answers.pop_front();
    return answer(dialog);
  }

 private:
  template <class T>
  static std::optional<T> next(std::deque<std::optional<T>>& q) {
    if (q.empty()) return std::nullopt;
    auto a = q.front();
    q.pop_front();
    return a;
  }
  QString next_file() {
    if (file_answers.empty()) return {};
    QString f = file_answers.front();
    file_answers.pop_front();
    return f;
  }
};

}  // namespace korvane::testing
