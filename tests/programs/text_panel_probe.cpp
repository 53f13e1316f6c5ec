// Starts the real program, opens a drawing, switches to the text mode,
// places three notes (one deleted), makes the selected one larger and bold
// through the panel, and takes a screenshot (OUT_DIR/text_panel.png).
// For the check under a virtual display.
//   korvane_text_panel_probe FOLDER OUT_DIR DRAWING
// Prints "[list] …" per line of the panel's note list and the "[shot]" line.
#include "probe_shots.h"

#include "ui/canvas/drawing_view.h"
#include "ui/panels/text_panel.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/window_toolbar.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  probe::FilePrompter prompts(QString::fromLocal8Bit(argv[3]));
  korvane::ScopedPrompter scoped(&prompts);
  return probe::run_program(argc, argv, [](korvane::MainWindow* win) {
    QTimer::singleShot(500, win, [win] {
      win->toolbar().widgets()._act_open_dxf->trigger();
      QTimer::singleShot(800, win, [win] {
        if (win->scale_zones().confirm_dialog()) win->scale_zones().confirm_dialog()->accept_button()->click();
        QTimer::singleShot(800, win, [] {
          if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        });
        win->toolbar().widgets()._act_text->trigger();
        QTimer::singleShot(1400, win, [win] {
          korvane::DrawingView* v = win->_view;
          const char* texts[] = {"洋室 6帖（収納含む・南側バルコニー面の窓まで）", "廊下", "LDK 18帖"};
          const double at[][2] = {{0.3, 0.35}, {0.5, 0.5}, {0.55, 0.65}};
          v->tools().text.save_state();
          for (int i = 0; i < 3; ++i) {
            const auto p = v->_to_dxf(v->width() * at[i][0], v->height() * at[i][1]);
            auto n = std::make_shared<korvane::TextAnnotation>(v->_ann_next_id++, p.x, p.y, texts[i]);
            n->deleted = i == 1;
            v->_annotations.push_back(n);
          }
          v->_ann_selected = v->_annotations.back();
          emit v->annotationsChanged(v->_annotations);
          win->text().widgets()._ann_size_spin->setValue(20);
          win->text().widgets()._ann_bold_chk->setChecked(true);
          win->text().widgets()._ann_list->setCurrentRow(1);
          for (int r = 0; r < win->text().widgets()._ann_list->count(); ++r) probe::say(QStringLiteral("[list] ") + win->text().widgets()._ann_list->item(r)->text());
          QTimer::singleShot(600, win, [win] {
            probe::shot(QStringLiteral("text_panel"));
            win->close();
          });
        });
      });
    });
  });
}
