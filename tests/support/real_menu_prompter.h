// A scripted prompter whose menus run through the real QMenu::exec: once the
// menu is up, the entry whose text contains `pick` is made active and Return
// is pressed on it, as a user would, so the menu triggers it itself.
#pragma once

#include "support/scripted_prompter.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace korvane::testing {

class RealMenuPrompter : public ScriptedPrompter {
 public:
  QString pick;            // part of the entry's text; empty closes the menu with Escape
  int menus_run = 0;       // menus that came up
  int file_dialogs = 0;    // open-file dialogs asked for (each answers from file_answers)

  QAction* exec_menu(QMenu& menu, const QPoint& pos) override {
    ++menus_run;
    QPointer<QMenu> shown(&menu);
    const QString wanted = pick;
    QTimer::singleShot(0, &menu, [shown, wanted] {
      if (!shown) return;
      QAction* target = nullptr;
      for (QAction* a : shown->actions())
        if (!wanted.isEmpty() && !a->isSeparator() && a->text().contains(wanted)) target = a;
      if (!target) {
        QTest::keyClick(shown.data(), Qt::Key_Escape);
        return;
      }
      shown->setActiveAction(target);
      QTest::keyClick(shown.data(), Qt::Key_Return);
    });
    return menu.exec(pos);
  }
  QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) override {
    ++file_dialogs;
    return ScriptedPrompter::open_file_name(parent, caption, dir, filter);
  }
};

}  // namespace korvane::testing
