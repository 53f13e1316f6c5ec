// Starts the real program and takes screenshots of what a person meets first:
// the window with its toolbar, the toolbar's overflow list, a question box
// and the open dialog, all through the real dialogs. For the end-to-end check
// under a virtual display.
//   korvane_window_look_probe FOLDER OUT_DIR
// Prints one line per finding: "[open_button] x y w h" (screen pixels of the
// "📂 開く" button), "[font] family pixel-size", "[ext_button] visible x y w h",
// "[toolbar] x y w h", "[overflow] text|text|…" (actions shown after the overflow button is
// pressed), "[box_buttons] text|text", "[box] x y w h", "[file_dialog] file-name-field|buttons",
// "[key_dialog] title" (the dialog behind "⌨ キー設定"),
// "[shot] NAME saved|failed" and "[done]".
#include "probe_shots.h"
#include "ui/window/main_window.h"
#include "ui/window/window_toolbar.h"
#include "ui/window/features/settings_controller.h"
#include "ui/window/prompter.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <cstdio>
#include <functional>

namespace {

using probe::rect_text;
using probe::say;
using probe::shot;
using probe::while_modal;

QString button_texts(QWidget* w) {
  QStringList out;
  for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
    if (b->isVisible() && qobject_cast<QDialogButtonBox*>(b->parentWidget())) out << b->text();
  }
  return out.join(QLatin1Char('|'));
}

void look_around(korvane::MainWindow* win) {
  QToolBar* bar = win->toolbar().widgets()._toolbar;
  QWidget* open_button = bar->widgetForAction(win->toolbar().widgets()._act_open_dxf);
  if (open_button) {
    say(QStringLiteral("[open_button] ") +
        rect_text(QRect(open_button->mapToGlobal(QPoint(0, 0)), open_button->size())));
    say(QStringLiteral("[font] %1 %2").arg(open_button->font().family()).arg(QFontInfo(open_button->font()).pixelSize()));
  }
  say(QStringLiteral("[toolbar] ") + rect_text(QRect(bar->mapToGlobal(QPoint(0, 0)), bar->size())));
  QToolButton* ext = bar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"));
  if (ext) {
    say(QStringLiteral("[ext_button] %1 ").arg(ext->isVisible() ? QStringLiteral("visible") : QStringLiteral("hidden")) +
        rect_text(QRect(ext->mapToGlobal(QPoint(0, 0)), ext->size())));
  }
  shot(QStringLiteral("window"));
  if (!ext || !ext->isVisible()) return;
  ext->click();
  QTimer::singleShot(600, win, [win, bar, ext] {
    QStringList shown;
    for (QAction* a : win->toolbar().widgets()._toolbar_actions) {
      QWidget* w = bar->widgetForAction(a);
      if (w && w->isVisible()) shown << a->text();
    }
    say(QStringLiteral("[overflow] ") + shown.join(QLatin1Char('|')));
    shot(QStringLiteral("overflow"));
    ext->click();  // folds the toolbar back
  });
}

}  // namespace

int main(int argc, char** argv) {
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(700, win, [win] { look_around(win); });
    QTimer::singleShot(2500, win, [win] {
      while_modal(
          [win] {
            korvane::prompter().question(win, QStringLiteral("確認"), QStringLiteral("✅ 保存しました。続けますか？"));
          },
          [](QWidget* box) {
            say(QStringLiteral("[box_buttons] ") + button_texts(box));
            say(QStringLiteral("[box] ") + rect_text(QRect(box->mapToGlobal(QPoint(0, 0)), box->size())));
            shot(QStringLiteral("box"));
          });
      while_modal(
          [win] {
            korvane::prompter().open_file_name(win, QStringLiteral("図面を開く"), win->settings()._default_dir(),
                                               QStringLiteral("CAD Files (*.dxf *.dwg *.jww)"));
          },
          [](QWidget* dialog) {
            QString name;
            if (auto* fd = qobject_cast<QFileDialog*>(dialog)) {
              if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) name = edit->text();
            }
            say(QStringLiteral("[file_dialog] ") + name + QStringLiteral("|") + button_texts(dialog));
            shot(QStringLiteral("file_dialog"));
          });
      while_modal([win] { win->toolbar().widgets()._act_keys->trigger(); },
                  [](QWidget* dialog) {
                    say(QStringLiteral("[key_dialog] ") + dialog->windowTitle());
                    shot(QStringLiteral("key_dialog"));
                  });
      say(QStringLiteral("[done]"));
      win->close();
    });
  });
}
