// Starts the real program, opens the help dialog from the toolbar's "❓ ヘルプ"
// and takes screenshots of its guide tab (OUT_DIR/help_guide.png) and of its
// measure tab (OUT_DIR/help_measure.png). For the end-to-end check under a
// virtual display.
//   korvane_help_probe FOLDER OUT_DIR
// Prints "[help] title|x y w h", "[tabs] t1|t2|…", "[figures] painted/all" of
// the guide tab, "[shot] NAME saved|failed" and "[done]".
#include "probe_shots.h"

#include "ui/window/help_dialog.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QPixmap>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>
#include <QTimer>

namespace {

using probe::say;
using probe::screen_rect;
using probe::shot;

// "painted/all" of the images of a page.
QString figure_count(QTextBrowser* page) {
  int all = 0, painted = 0;
  QTextDocument* doc = page->document();
  for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (!f.isImageFormat()) continue;
      ++all;
      const QVariant r = doc->resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()));
      if (r.isValid() && !r.value<QPixmap>().isNull()) ++painted;
    }
  }
  return QStringLiteral("%1/%2").arg(painted).arg(all);
}

}  // namespace

int main(int argc, char** argv) {
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(800, win, [win] {
      probe::while_modal([win] { win->toolbar().widgets()._act_help->trigger(); },
                         [](QWidget* modal) {
                           auto* help = qobject_cast<korvane::HelpDialog*>(modal);
                           if (!help) {
                             say(QStringLiteral("[error] not the help dialog"));
                             return;
                           }
                           say(QStringLiteral("[help] ") + help->windowTitle() + QStringLiteral("|") +
                               screen_rect(help));
                           QStringList tabs;
                           for (int i = 0; i < help->tabs()->count(); ++i) tabs << help->tabs()->tabText(i);
                           say(QStringLiteral("[tabs] ") + tabs.join(QLatin1Char('|')));
                           QTextBrowser* guide = help->page(QStringLiteral("💡 使い方ガイド"));
                           say(QStringLiteral("[figures] ") + figure_count(guide));
                           // Scrolled to the first section with its figures.
                           shot(QStringLiteral("help_guide"));
                           help->tabs()->setCurrentIndex(1);
                           QApplication::processEvents();
                           shot(QStringLiteral("help_measure"));
                         });
      say(QStringLiteral("[done]"));
      win->close();
    });
  });
}
