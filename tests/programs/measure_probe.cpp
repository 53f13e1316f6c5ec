// Starts the real program, opens a drawing through the toolbar's open action,
// clicks the first `count` closed regions on the canvas with real mouse
// events, then takes a screenshot of the whole screen and ends. Prints the
// measure table's rows and totals. For the end-to-end check under a virtual
// display.
//   korvane_measure_probe FOLDER DRAWING SHOT.png [COUNT]
#include "app/startup.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"
#include "probe_support.h"
#include "ui/window/prompter.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {


void click_at(QWidget* w, QPointF pos) {
  QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
}

void click_regions(korvane::MainWindow* win, int count) {
  korvane::DrawingView* v = win->_view;
  korvane::EntityList regions;
  for (const korvane::EntityPtr& e : v->entities) {
    if (e && !e->deleted && e->area > 0.0 && e->points.size() >= 3) regions.push_back(e);
  }
  // Smallest first: rooms rather than the outline around them.
  std::stable_sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a->area < b->area; });
  int done = 0;
  for (const korvane::EntityPtr& e : regions) {
    if (done == count) break;
    if (e->selected) continue;
    const korvane::PointF s = v->_to_screen(e->centroid.x, e->centroid.y);
    click_at(v, QPointF(s.x, s.y));
    if (e->selected) ++done;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const QString drawing = QString::fromLocal8Bit(argv[2]);
  const QString shot = QString::fromLocal8Bit(argv[3]);
  const int count = argc > 4 ? std::atoi(argv[4]) : 3;
  return korvane::testing::run_probe_program(argv, drawing, [shot, count] {
    auto w = std::make_unique<korvane::MainWindow>();
    korvane::MainWindow* win = w.get();
    QTimer::singleShot(500, win, [win, shot, count] {
      win->_act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win, shot, count] {
        // The scale confirmation window that the load opened is accepted first.
        if (win->_scale_dlg) win->_scale_dlg->accept_button()->click();
        click_regions(win, count);
        QTimer::singleShot(1000, win, [win, shot] {
          QTableWidget* t = win->_table;
          for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < 5; ++c) cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
            std::printf("[row] %s\n", cells.join(QStringLiteral(" | ")).toUtf8().constData());
          }
          std::printf("[total] %s\n[perimeter] %s\n", win->_lbl_total->text().toUtf8().constData(),
                      win->_lbl_perimeter->text().toUtf8().constData());
          const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(shot, "PNG");
          std::printf("[shot] %s\n", saved ? "saved" : "failed");
          std::fflush(stdout);
          win->close();
        });
      });
    });
    return w;
  });
}
