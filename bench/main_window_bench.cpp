// The window's own timings, with a QApplication (offscreen):
// - BM_OpenLargeDrawingToFirstPaint: the drawing-open road on the 70 MB
//   generated DXF, from the call to the end of the canvas's first paint of
//   the new drawing, beside the load of the same file by the loader alone;
// - BM_GuiLatencyDuringThreadedComposition: a forced composition of 20,000
//   lines on the worker thread while a 5 ms ping timer measures how late the
//   GUI thread serves it (counters in milliseconds);
// - BM_WindowMemoryAfterOpenAndZoomPan: the process's resident memory (MiB)
//   with the window open on the 70 MB drawing, after the open has settled
//   and after each of three rounds of wheel zooms and middle-button pans;
// - BM_WindowFitRepaint: the canvas's full repaint at the fitted view of the
//   70 MB drawing in the window.
#include "dxf_bench_file.h"
#include "proc_memory.h"

#include "io/reader/drawing_loader.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/edit_panel.h"
#include "ui/window/features/compose_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/main_window.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/prompter.h"
#include "ui/window/features/drawing_open_controller.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QDoubleSpinBox>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWheelEvent>

#include <malloc.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Answers every question with a fixed button; file dialogs answer `file`.
class FixedAnswers : public korvane::WidgetPrompter {
 public:
  QMessageBox::StandardButton answer = QMessageBox::No;
  QString file;
  QString save_file_name(QWidget*, const QString&, const QString&, const QString&) override { return file; }
  QMessageBox::StandardButton message(QMessageBox::Icon, QWidget*, const QString&, const QString&,
                                      QMessageBox::StandardButtons, QMessageBox::StandardButton) override {
    return answer;
  }
  // The guides that the window shows on its own are closed at once.
  int exec_dialog(QDialog&) override { return 0; }
};

QTemporaryDir& scratch() {
  static QTemporaryDir dir;
  return dir;
}

QString large_dxf() {
  static const QString path = [] {
    const QString p = QDir(scratch().path()).filePath(QStringLiteral("large.dxf"));
    // Written by a child process, so that the text's memory is never this
    // process's: the memory benchmark sees the window's own.
    const std::string target = p.toStdString();
    const pid_t pid = ::fork();
    if (pid == 0) {
      korvane::bench::write_large_dxf(target);
      ::_exit(0);
    }
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return p;
  }();
  return path;
}

// 5,000 separate squares: 20,000 lines.
QString squares_dxf() {
  static const QString path = [] {
    std::string body;
    auto line = [&](double x1, double y1, double x2, double y2) {
      body += "  0\nLINE\n  8\n0\n 10\n" + std::to_string(x1) + "\n 20\n" + std::to_string(y1) + "\n 11\n" +
              std::to_string(x2) + "\n 21\n" + std::to_string(y2) + "\n";
    };
    for (int i = 0; i < 5000; ++i) {
      const double x = (i % 100) * 200.0, y = (i / 100) * 200.0;
      line(x, y, x + 100, y);
      line(x + 100, y, x + 100, y + 100);
      line(x + 100, y + 100, x, y + 100);
      line(x, y + 100, x, y);
    }
    const std::string text = "  0\nSECTION\n  2\nENTITIES\n" + body + "  0\nENDSEC\n  0\nEOF\n";
    const QString p = QDir(scratch().path()).filePath(QStringLiteral("squares.dxf"));
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(text.data(), static_cast<qint64>(text.size()));
    return p;
  }();
  return path;
}

// Calls `began` as each paint event reaches the object it watches.
class PaintStart : public QObject {
 public:
  explicit PaintStart(std::function<void()> began) : _began(std::move(began)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) _began();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> _began;
};

// Each iteration first loads the file the way korvane_bench_load does, then
// opens it in a new window; the counters give the medians of both and their
// ratio.
void BM_OpenLargeDrawingToFirstPaint(benchmark::State& state) {
  const QString path = large_dxf();
  FixedAnswers answers;
  korvane::ScopedPrompter scoped(&answers);
  std::vector<double> loads, opens, paints;
  for (auto _ : state) {
    korvane::MainWindow w;
    w.show();
    QApplication::processEvents();
    {
      QElapsedTimer t;
      t.start();
      const korvane::DxfLoadResult r = korvane::load_drawing(path.toStdString(), w.edit().widgets()._tol_spin->value());
      loads.push_back(t.nsecsElapsed() / 1e6);
      benchmark::DoNotOptimize(r.entities.size());
    }
    QElapsedTimer t;
    double first_paint_ms = -1.0, paint_began_ms = 0.0;
    const double empty_scale = w._view->_scale;
    // When each paint of the canvas begins, for the first paint's own time.
    PaintStart paint_start([&] { paint_began_ms = t.nsecsElapsed() / 1e6; });
    w._view->installEventFilter(&paint_start);
    w._view->layer_painter().set_after_layer_paint([&] {
      // The first paint at the new drawing's fitted view.
      if (first_paint_ms < 0.0 && !w._view->entities.empty() && w._view->_scale != empty_scale)
        first_paint_ms = t.nsecsElapsed() / 1e6;
    });
    t.start();
    if (!w.drawing_open()._load_dxf(path)) state.SkipWithError("load failed");
    // A window that has not painted the new drawing yet paints it now.
    if (first_paint_ms < 0.0) w._view->repaint();
    w._view->layer_painter().set_after_layer_paint(nullptr);
    w._view->removeEventFilter(&paint_start);
    opens.push_back(first_paint_ms);
    paints.push_back(first_paint_ms - paint_began_ms);
    state.SetIterationTime(opens.back() / 1000.0);
    state.counters["entities"] = static_cast<double>(w._view->entities.size());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["load_ms"] = median(loads);
  state.counters["open_to_paint_ms"] = median(opens);
  state.counters["first_paint_ms"] = median(paints);
  state.counters["ratio_to_load"] = median(loads) > 0.0 ? median(opens) / median(loads) : 0.0;
}
BENCHMARK(BM_OpenLargeDrawingToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Runs the window's events until `done` or `ms` have passed.
template <typename Done>
void run_events(int ms, Done done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

double rss_mib() { return static_cast<double>(bench_support::status_kb("VmRSS:")) / 1024.0; }

void BM_WindowMemoryAfterOpenAndZoomPan(benchmark::State& state) {
  const QString path = large_dxf();
  FixedAnswers answers;
  korvane::ScopedPrompter scoped(&answers);
  for (auto _ : state) {
    korvane::MainWindow w;
    w.resize(1600, 1000);
    w.show();
    QApplication::processEvents();
    state.counters["empty_window_mib"] = rss_mib();
    if (!w.drawing_open()._load_dxf(path)) state.SkipWithError("load failed");
    korvane::DrawingView& v = *w._view;
    v.repaint();
    // The work that follows an open (scale detection, the line roles on a
    // worker) runs on its own; some seconds of events let it finish.
    run_events(8000, [] { return false; });
    state.counters["after_open_mib"] = rss_mib();
    if (qEnvironmentVariableIsSet("KORVANE_BENCH_STOP_AFTER_OPEN")) ::_exit(0);  // for a heap profiler's snapshot
    const QPointF spots[] = {{400, 300}, {1200, 700}, {800, 500}};
    for (int round = 0; round < 3; ++round) {
      for (const QPointF& at : spots) {
        // Four steps in, a pan of 300 pixels, four steps out.
        for (int step = 0; step < 8; ++step) {
          if (step == 4) {
            QMouseEvent press(QEvent::MouseButtonPress, at, v.mapToGlobal(at), Qt::MiddleButton, Qt::MiddleButton,
                              Qt::NoModifier);
            QApplication::sendEvent(&v, &press);
            for (int k = 1; k <= 10; ++k) {
              const QPointF to = at + QPointF(30.0 * k, 20.0 * k);
              QMouseEvent move(QEvent::MouseMove, to, v.mapToGlobal(to), Qt::NoButton, Qt::MiddleButton,
                               Qt::NoModifier);
              QApplication::sendEvent(&v, &move);
              v.repaint();
            }
            const QPointF end = at + QPointF(300, 200);
            QMouseEvent release(QEvent::MouseButtonRelease, end, v.mapToGlobal(end), Qt::MiddleButton,
                                Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(&v, &release);
            run_events(2000, [&] { return !v._interacting; });
            v.repaint();
          }
          QWheelEvent wheel(at, v.mapToGlobal(at), QPoint(), QPoint(0, step < 4 ? 120 : -120), Qt::NoButton,
                            Qt::NoModifier, Qt::NoScrollPhase, false);
          QApplication::sendEvent(&v, &wheel);
          v.repaint();
          run_events(2000, [&] { return !v._interacting; });
          v.repaint();
        }
      }
      // At rest: the window gives freed memory back a few seconds after its last paint.
      run_events(4000, [] { return false; });
      state.counters["after_round" + std::to_string(round + 1) + "_mib"] = rss_mib();
    }
    state.counters["entities"] = static_cast<double>(v.entities.size());
    // The resident memory at rest split into the heap and mapped files (the
    // program's libraries among them).
    state.counters["at_rest_anon_mib"] = static_cast<double>(bench_support::status_kb("RssAnon:")) / 1024.0;
    state.counters["at_rest_file_mib"] = static_cast<double>(bench_support::status_kb("RssFile:")) / 1024.0;
    // What the heap holds in use and what it keeps free (over all arenas;
    // the blocks the figures are made in are mapped apart and count in neither).
    const struct mallinfo2 mi = mallinfo2();
    state.counters["at_rest_heap_used_mib"] = static_cast<double>(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
    state.counters["at_rest_heap_free_mib"] = static_cast<double>(mi.fordblks) / (1024.0 * 1024.0);
    if (qEnvironmentVariableIsSet("KORVANE_BENCH_STOP_AT_REST")) ::_exit(0);  // the heap profiler's second snapshot
  }
}
BENCHMARK(BM_WindowMemoryAfterOpenAndZoomPan)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_GuiLatencyDuringThreadedComposition(benchmark::State& state) {
  FixedAnswers answers;
  korvane::ScopedPrompter scoped(&answers);
  korvane::MainWindow w;
  w.show();
  if (!w.drawing_open()._load_dxf(squares_dxf())) state.SkipWithError("load failed");
  double worst = 0.0, total_late = 0.0;
  long long pings = 0;
  for (auto _ : state) {
    answers.answer = QMessageBox::Yes;
    QElapsedTimer t;
    t.start();
    w.compose()._force_rebuild_composed();
    QElapsedTimer since;
    since.start();
    QTimer ping;
    ping.setInterval(5);
    QObject::connect(&ping, &QTimer::timeout, [&] {
      const double late = std::max(0.0, since.nsecsElapsed() / 1e6 - 5.0);
      worst = std::max(worst, late);
      total_late += late;
      ++pings;
      since.restart();
    });
    ping.start();
    while (w.compose().compose_thread()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    ping.stop();
    state.SetIterationTime(t.elapsed() / 1000.0);
    answers.answer = QMessageBox::No;
  }
  state.counters["worst_ping_late_ms"] = worst;
  state.counters["mean_ping_late_ms"] = pings ? total_late / pings : 0.0;
  state.counters["pings"] = static_cast<double>(pings);
  int composed = 0;
  for (const auto& e : w._view->entities) composed += e->is_composed ? 1 : 0;
  state.counters["regions"] = composed;
}
BENCHMARK(BM_GuiLatencyDuringThreadedComposition)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The project commands on the 300,000-entity drawing with 2,000 measured
// figures: the save command's stall of the GUI thread (drawing embedded), and
// the open command to the first paint, split into the drawing load (timed on
// its own in a separate window), the rest (restore, put-back, panels).
void BM_ProjectSaveAndOpenCommands(benchmark::State& state) {
  const QString path = large_dxf();
  const QString project = QDir(scratch().path()).filePath(QStringLiteral("large.dxfprj"));
  FixedAnswers answers;  // No: the large drawing's composition stays deferred
  answers.file = project;
  korvane::ScopedPrompter scoped(&answers);
  double save_ms = 0, open_ms = 0, load_ms = 0;
  for (auto _ : state) {
    {
      korvane::MainWindow w;
      w.show();
      if (!w.drawing_open()._load_dxf(path)) state.SkipWithError("load failed");
      int measured = 0;
      for (const auto& e : w._view->entities) {
        if (e->entity_type == "LWPOLYLINE" && e->area > 0.0 && measured < 2000) {
          e->selected = true;
          ++measured;
        }
      }
      w.measure_table().selection() = w.measure_table().canvas_selection();
      QElapsedTimer t;
      t.start();
      w.project()._save_project();
      save_ms = t.nsecsElapsed() / 1e6;
    }
    {
      korvane::MainWindow w;
      w.show();
      QApplication::processEvents();
      QElapsedTimer t;
      t.start();
      w.drawing_open()._load_drawing_file(path);
      load_ms = t.nsecsElapsed() / 1e6;
    }
    korvane::MainWindow w;
    w.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    w.project()._load_project(project);
    w._view->repaint();
    open_ms = t.nsecsElapsed() / 1e6;
    state.SetIterationTime(open_ms / 1000.0);
    state.counters["selected"] = static_cast<double>(w.measure_table().canvas_selection().size());
  }
  state.counters["save_stall_ms"] = save_ms;
  state.counters["drawing_load_ms"] = load_ms;
  state.counters["restore_putback_panels_ms"] = open_ms - load_ms;
}
BENCHMARK(BM_ProjectSaveAndOpenCommands)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The full repaint of the window's canvas at the fitted view of the 70 MB
// drawing once the open has settled, as the window paints it when the view
// comes to rest there: with the figures as the last paint left them (0),
// and with one room's selection toggled before each repaint (1), which
// makes the paint plan the layer afresh.
void BM_WindowFitRepaint(benchmark::State& state) {
  const QString path = large_dxf();
  FixedAnswers answers;
  korvane::ScopedPrompter scoped(&answers);
  korvane::MainWindow w;
  w.resize(1600, 1000);
  w.show();
  QApplication::processEvents();
  if (!w.drawing_open()._load_dxf(path)) {
    state.SkipWithError("load failed");
    return;
  }
  korvane::DrawingView& v = *w._view;
  // The work that follows an open runs on its own; a few seconds of events
  // let it finish.
  run_events(5000, [] { return false; });
  v._fit_view();
  v.repaint();
  const bool toggle = state.range(0) != 0;
  korvane::DrawingEntity* room = nullptr;
  for (const auto& e : v.entities) {
    if (e->entity_type == "LWPOLYLINE" && e->area > 0.0 && !e->selected) {
      room = e.get();
      break;
    }
  }
  if (toggle && !room) {
    state.SkipWithError("no room to select");
    return;
  }
  long long kept = 0;
  for (auto _ : state) {
    if (toggle) room->selected = !room->selected;
    QElapsedTimer t;
    t.start();
    v.repaint();
    state.SetIterationTime(t.nsecsElapsed() / 1e9);
    kept += v.layer_painter().last_plan_kept() ? 1 : 0;
  }
  if (toggle) room->selected = false;
  state.counters["figures"] = static_cast<double>(v.entities.size());
  state.counters["canvas_w"] = v.width();
  state.counters["canvas_h"] = v.height();
  state.counters["kept_plan_paints"] = static_cast<double>(kept);
  state.SetLabel(toggle ? "a selection toggled before each" : "nothing changed between");
}
BENCHMARK(BM_WindowFitRepaint)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Settings of these runs go to a scratch folder, never the user's.
  qputenv("XDG_CONFIG_HOME", QDir(scratch().path()).filePath(QStringLiteral("config")).toLocal8Bit());
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
