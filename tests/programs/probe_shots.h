// Helpers of the screenshot probes: the real start-up, findings printed one
// per line, screenshots into the output folder, work on the modal dialog
// a call opens, and a prompter that opens a given drawing.
#pragma once

#include "app/startup.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

namespace probe {

// The file dialog answers with the drawing; boxes are printed and answered
// Yes when their title is one of `yes_titles`, else No. The close question
// about unsaved work is always answered Yes: a probe ends the program on purpose.
class FilePrompter : public korvane::WidgetPrompter {
 public:
  explicit FilePrompter(QString file, QStringList yes_titles = {})
      : file_(std::move(file)), yes_titles_(std::move(yes_titles)) {}
  QString open_file_name(QWidget*, const QString&, const QString&, const QString&) override { return file_; }
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString& title, const QString& text,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
    std::printf("[box] %s\n%s\n[end]\n", title.toUtf8().constData(), text.toUtf8().constData());
    std::fflush(stdout);
    return yes_titles_.contains(title) || title == QStringLiteral("未保存データの確認") ? QMessageBox::Yes
                                                                                          : QMessageBox::No;
  }

 private:
  QString file_;
  QStringList yes_titles_;
};

inline QString& out_dir() {
  static QString dir;
  return dir;
}

inline void say(const QString& line) {
  std::printf("%s\n", line.toUtf8().constData());
  std::fflush(stdout);
}

// Saves the whole screen as NAME.png and says "[shot] NAME saved|failed".
inline void shot(const QString& name) {
  QApplication::processEvents();
  const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(
      QDir(out_dir()).filePath(name + QStringLiteral(".png")), "PNG");
  say(QStringLiteral("[shot] %1 %2").arg(name, saved ? QStringLiteral("saved") : QStringLiteral("failed")));
}

// A left click at the widget point: press and release, then pending events.
inline void click_at(QWidget* w, QPointF pos) {
  QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, pos, w->mapToGlobal(pos), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
}

inline QString rect_text(const QRect& r) {
  return QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

inline QString screen_rect(const QWidget* w) { return rect_text(QRect(w->mapToGlobal(QPoint(0, 0)), w->size())); }

// Runs `look` on the modal dialog that `open` shows (900 ms later), then
// closes the dialog.
inline void while_modal(const std::function<void()>& open, const std::function<void(QWidget*)>& look) {
  QTimer::singleShot(900, [look] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
      say(QStringLiteral("[error] no modal dialog"));
      return;
    }
    look(modal);
    modal->close();
  });
  open();
}

// The real start-up with the program folder argv[1], screenshots into
// argv[2] and no network; `plan` sets its timers on the new window.
inline int run_program(int argc, char** argv, std::function<void(korvane::MainWindow*)> plan) {
  if (argc < 3) return 2;
  out_dir() = QString::fromLocal8Bit(argv[2]);
  korvane::StartupOptions options;
  options.program_folder = QString::fromLocal8Bit(argv[1]);
  options.fetch = [](korvane::FetchCancel&) -> korvane::VersionRecord { throw std::runtime_error("no network"); };
  options.make_window = [plan] {
    auto w = std::make_unique<korvane::MainWindow>();
    plan(w.get());
    return w;
  };
  int qt_argc = 1;
  return korvane::_main_entry(qt_argc, argv, std::move(options));
}

// Clicks the `count` smallest closed regions at their centroids, smallest
// first (rooms rather than an outline around them); a click that measures
// nothing does not count.
inline void click_smallest_regions(korvane::MainWindow* win, int count) {
  korvane::DrawingView* v = win->_view;
  korvane::EntityList regions;
  for (const korvane::EntityPtr& e : v->entities) {
    if (e && !e->deleted && e->area > 0.0 && e->points.size() >= 3) regions.push_back(e);
  }
  std::stable_sort(regions.begin(), regions.end(), [](const auto& a, const auto& b) { return a->area < b->area; });
  const auto selected_count = [v] {
    return std::count_if(v->entities.begin(), v->entities.end(),
                         [](const korvane::EntityPtr& x) { return x && x->selected && !x->deleted; });
  };
  int done = 0;
  for (const korvane::EntityPtr& e : regions) {
    if (done == count) break;
    if (e->selected) continue;
    const auto before = selected_count();
    const korvane::PointF s = v->_to_screen(e->centroid.x, e->centroid.y);
    click_at(v, QPointF(s.x, s.y));
    // The click measures the room there: the outline itself or the region composed on it.
    if (selected_count() > before) ++done;
  }
}

}  // namespace probe
