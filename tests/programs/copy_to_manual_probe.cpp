// Starts the real program, opens a drawing through the toolbar's open action,
// accepts the scale confirmation window, clicks the largest closed region,
// opens the measure table's row menu on its row, chooses
// "📌 手動計測に写す（同じ位置）" and takes a screenshot of manual mode
// (OUT_DIR/copy_to_manual.png). For the end-to-end check under a virtual display.
//   korvane_copy_to_manual_probe FOLDER OUT_DIR DRAWING
// Prints "[menu] …" per menu entry, "[row] …" of the measure table,
// "[status] …", "[mode] manual|other", "[manual] LABEL AREA_M2" per shape and
// "[shot] copy_to_manual saved|failed".
#include "probe_shots.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QDialog>
#include <QPushButton>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>

namespace {

using probe::say;

// Opens the drawing like FilePrompter and picks a context-menu entry by its text.
class MenuPrompter : public probe::FilePrompter {
 public:
  MenuPrompter(QString file, QString entry) : FilePrompter(std::move(file)), entry_(std::move(entry)) {}
  QAction* exec_menu(QMenu& menu, const QPoint&) override {
    QAction* chosen = nullptr;
    for (QAction* a : menu.actions()) {
      say(QStringLiteral("[menu] ") + (a->isSeparator() ? QStringLiteral("---") : a->text()));
      if (a->text() == entry_) chosen = a;
    }
    return chosen;
  }
  // The first-use guides are closed as a user who has read them would.
  int exec_dialog(QDialog& dialog) override {
    say(QStringLiteral("[dialog] ") + dialog.windowTitle());
    return QDialog::Rejected;
  }

 private:
  QString entry_;
};

korvane::EntityPtr click_largest(korvane::MainWindow* win) {
  korvane::DrawingView* v = win->_view;
  korvane::EntityList regions;
  for (const korvane::EntityPtr& e : v->entities) {
    if (e && !e->deleted && e->area > 0.0 && e->points.size() >= 3) regions.push_back(e);
  }
  if (regions.empty()) return nullptr;
  const auto largest = *std::max_element(regions.begin(), regions.end(),
                                         [](const auto& a, const auto& b) { return a->area < b->area; });
  const korvane::PointF s = v->_to_screen(largest->centroid.x, largest->centroid.y);
  probe::click_at(v, QPointF(s.x, s.y));
  return largest;
}

void copy_row(korvane::MainWindow* win) {
  QTableWidget* t = win->measure_table().widgets()._table;
  for (int r = 0; r < t->rowCount(); ++r) {
    const QTableWidgetItem* head = t->item(r, 0);
    if (!head || !head->data(Qt::UserRole).value<korvane::EntityPtr>()) continue;
    QStringList cells;
    for (int c = 0; c < 5; ++c) cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
    say(QStringLiteral("[row] ") + cells.join(QStringLiteral(" | ")));
    t->scrollToItem(t->item(r, 1));
    win->measure_table()._on_meas_table_context(t->visualItemRect(t->item(r, 1)).center());
    return;
  }
  say(QStringLiteral("[error] no figure row"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  MenuPrompter prompts(QString::fromLocal8Bit(argv[3]), QStringLiteral("📌 手動計測に写す（同じ位置）"));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        if (!click_largest(win)) say(QStringLiteral("[error] no region"));
        QTimer::singleShot(600, win, [win] {
          copy_row(win);
          say(QStringLiteral("[status] ") + win->statusBar()->currentMessage());
          korvane::DrawingView* v = win->_view;
          say(QStringLiteral("[mode] ") +
              (v->app_mode == korvane::AppMode::MANUAL ? QStringLiteral("manual") : QStringLiteral("other")));
          for (const auto& s : v->_manual_shapes) {
            say(QStringLiteral("[manual] %1 %2")
                    .arg(QString::fromStdString(s->label),
                         QString::fromStdString(korvane::format_fixed(v->get_manual_shape_area_m2(*s), 4))));
          }
          QTimer::singleShot(800, win, [win] {
            probe::shot(QStringLiteral("copy_to_manual"));
            win->close();
          });
        });
      });
    });
  });
}
