// Starts the real program, switches to manual mode, traces two rectangles
// with mouse clicks (4000 × 3000 and 2000 × 2000), then clicks the "算入"
// button of the second shape's table row so that it is excluded; takes a
// screenshot. For the end-to-end check of the manual panel.
//   korvane_manual_panel_probe FOLDER OUT_DIR
// Prints "[table] x y w h" (the manual table on screen), "[row] r|cell 0|
// cell 2|cell 3" per row, "[total] text", "[edges] text"; then in distance
// mode with three segments in two groups (the second excluded)
// "[dist_row] label|length|state" per row and "[dist_total] text"; "[shot]
// NAME saved|failed" for both screenshots; then back in manual mode with a
// second group and ×3 and a thickness of 150 mm on the first
// "[addon_head] text" (the first header row), "[addon_total] text", a third
// screenshot and "[done]".
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/group_addons.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/row_button_delegate.h"
#include "ui/window/features/mode_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTableWidget>
#include <QTimer>

namespace {

using probe::say;

void send(QWidget* w, QEvent::Type type, QPointF pos, Qt::MouseButtons held) {
  QMouseEvent ev(type, pos, w->mapToGlobal(pos), Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

void click(QWidget* w, QPointF pos) {
  send(w, QEvent::MouseMove, pos, Qt::NoButton);
  send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton);
  send(w, QEvent::MouseButtonRelease, pos, Qt::NoButton);
  QApplication::processEvents();
}

void trace(QWidget* view, const std::vector<std::pair<double, double>>& corners) {
  auto at = [](double x, double y) { return QPointF(120.0 + 0.08 * x, 480.0 - 0.08 * y); };
  for (const auto& [x, y] : corners) click(view, at(x, y));
  click(view, at(corners[0].first, corners[0].second) + QPointF(3, 2));  // near the first corner: closes
}

// The group lists answer with the preselected entry, the repetition with 3
// and the thickness with 150 mm.
class AddonAnswers : public korvane::WidgetPrompter {
 public:
  // The probe ends the program on purpose: the close question about unsaved
  // work is answered Yes, every other box as its default.
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString& title, const QString&,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton d) override {
    return title == QStringLiteral("未保存データの確認") ? QMessageBox::Yes : d;
  }
  std::optional<int> item_choice(QWidget*, const QString&, const QString&, const QStringList&, int current, bool,
                                 QString*) override {
    return current;
  }
  std::optional<int> int_input(QWidget*, const QString&, const QString&, int, int, int, int) override { return 3; }
  std::optional<double> double_input(QWidget*, const QString&, const QString&, double, double, double, int,
                                     double) override {
    return 150.0;
  }
};

QString cell(const QTableWidget* t, int r, int c) { return t->item(r, c) ? t->item(r, c)->text() : QString(); }

}  // namespace

int main(int argc, char** argv) {
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(1200, win, [win] {
      win->toolbar().widgets()._act_manual->trigger();
      korvane::DrawingView* view = win->_view;
      view->_scale = 0.08;
      view->_offset = {120.0, 480.0};
      trace(view, {{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}});
      trace(view, {{5000, 0}, {7000, 0}, {7000, 2000}, {5000, 2000}});
      win->manual().widgets()._manual_unit_combo->setCurrentIndex(1);  // m2
      QTableWidget* table = win->manual().widgets()._manual_table;
      // Bring the table into the column's view, then click the second row's state button.
      if (auto* scroll = qobject_cast<QScrollArea*>(win->modes().panels()._panel_manual->parentWidget()->parentWidget()->parentWidget())) {
        scroll->ensureWidgetVisible(table);
      }
      QApplication::processEvents();
      const QRect cell_rect = table->visualRect(table->model()->index(1, 3));
      QWidget* port = table->viewport();
      const QPointF centre = cell_rect.center();
      send(port, QEvent::MouseMove, centre, Qt::NoButton);
      send(port, QEvent::MouseButtonPress, centre, Qt::LeftButton);
      send(port, QEvent::MouseButtonRelease, centre, Qt::NoButton);
      QTimer::singleShot(300, win, [win, table] {
        say(QStringLiteral("[table] ") + probe::screen_rect(table));
        for (int r = 0; r < table->rowCount(); ++r) {
          say(QStringLiteral("[row] %1|%2|%3|%4").arg(r).arg(cell(table, r, 0), cell(table, r, 2), cell(table, r, 3)));
        }
        say(QStringLiteral("[total] ") + win->manual().widgets()._lbl_manual_total->text());
        say(QStringLiteral("[edges] ") + win->manual().widgets()._lbl_manual_perimeter->text());
        QTimer::singleShot(300, win, [win] {
          probe::shot(QStringLiteral("manual_panel"));
          // The distance panel: two segments in 計測1, one in an excluded 計測2.
          win->toolbar().widgets()._act_distance->trigger();
          korvane::DrawingView* v = win->_view;
          v->_dist_append_segment({0, -500}, {4000, -500});
          v->_dist_append_segment({4000, -500}, {4000, 3000});
          win->distance()._dist_new_grp_btn();
          v->_dist_append_segment({5000, -500}, {7000, -500});
          win->distance()._dist_grp_deselect();
          QTableWidget* dt = win->distance().widgets()._dist_table;
          for (int r = 0; r < dt->rowCount(); ++r) {
            say(QStringLiteral("[dist_row] %1|%2|%3").arg(cell(dt, r, 0), cell(dt, r, 1), cell(dt, r, 2)));
          }
          say(QStringLiteral("[dist_total] ") + win->distance().widgets()._lbl_dist_total->text());
          QTimer::singleShot(300, win, [win] {
            probe::shot(QStringLiteral("distance_panel"));
            // Back in manual mode: a second group, then ×3 and 150 mm on the first.
            win->toolbar().widgets()._act_manual->trigger();
            win->manual()._manual_new_grp();
            win->manual().widgets()._manual_grp_combo->setCurrentIndex(0);
            static AddonAnswers answers;
            static korvane::ScopedPrompter scoped(&answers);
            win->addons()._manual_set_grp_repeat();
            win->addons()._manual_set_grp_thickness();
            QTableWidget* mt = win->manual().widgets()._manual_table;
            say(QStringLiteral("[addon_head] ") + cell(mt, 0, 0));
            say(QStringLiteral("[addon_total] ") + win->manual().widgets()._lbl_manual_total->text());
            QTimer::singleShot(300, win, [win] {
              probe::shot(QStringLiteral("manual_addons"));
              say(QStringLiteral("[done]"));
              win->close();
            });
          });
        });
      });
    });
  });
}
