/*
 * Builds closed regions from the drawing's lines on demand and merges them into the canvas. A
 * forced run first waits for the rooms of a plan; if none are ready, it hands copied inputs to a
 * worker thread, or computes on the GUI thread when a user-added line or the disabled worker rules
 * that out. Worker results return through queued signals, so the canvas is changed only on the GUI
 * thread, and the successful routes of a forced run end in _finalize_force_compose. A set
 * _compose_thread marks a run in progress, and _compose_cancelled makes a late result be dropped.
 */
#include "ui/window/features/compose_controller.h"

#include "core/figures/area_math.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/line_work_generation.h"
#include "core/picking/plan_rooms.h"
#include "io/geometry/geometry_engine.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QProgressDialog>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcForceCompose, "Korvane")

namespace korvane {

// ---- the computation --------------------------------------------------------------

ComposeInputs take_compose_inputs(const CanvasModel& view, const std::string& engine) {
  ComposeInputs in;
  const ComposeLineInputs lines = view._compose_line_inputs();
  // Lines and arcs are copied so that the worker reads its own figures while the user goes on
  // editing those of the canvas. This must therefore run on the GUI thread, before the worker
  // starts.
  in.lines = copy_entities(lines.lines);
  in.arcs = copy_entities(lines.arcs);
  in.tol = lines.tol;
  in.bounds = compute_drawing_bounds(view.entities);
  in.glass_sash = view._measure_purpose == "glass" || view._measure_purpose == "sash";
  in.snapshot = compose_snapshot(view.entities);
  in.engine = engine;
  return in;
}

// Returns the joint box of the accepted figures, or nothing when none qualifies. The predicate is
// asked only about figures that have points, so it may rely on at least one.
std::optional<BBox> entities_points_box(const EntityList& entities,
                                        const std::function<bool(const DrawingEntity&)>& take) {
  std::optional<BBox> box;
  for (const EntityPtr& e : entities) {
    if (e->points.empty() || !take(*e)) continue;
    const BBox b = bbox_of(e->points);
    if (box) {
      widen_bbox(*box, b);
    } else {
      box = b;
    }
  }
  return box;
}

// Emits either done or failed, and both end the thread. An exception must not leave this slot,
// since Qt does not carry it across the thread's event loop. The payload travels as a shared
// pointer, so the queued signal does not copy the figures.
void ComposeWorker::run() {
  try {
    auto payload = std::make_shared<ComposePayload>(CanvasModel::_compute_async_compose_payload(
        in_.lines, in_.arcs, in_.tol, in_.bounds, in_.glass_sash, in_.snapshot, in_.engine));
    emit done(QVariant::fromValue(payload));
  } catch (const std::exception& e) {
    emit failed(QString::fromStdString(e.what()));
  } catch (...) {
    emit failed(QStringLiteral("unknown error"));
  }
}

// ---- the window's side ------------------------------------------------------------

namespace {

QString compose_error(const QString& what) { return QStringLiteral("LINE自動接続中にエラー:\n") + what; }

// Closing a progress window reports a cancel; a closed window's cancel means nothing.
void close_progress(QProgressDialog* prog) {
  // A null window is accepted. The one made by _force_rebuild_composed deletes itself on close, so
  // callers must not use the pointer afterwards.
  if (!prog) return;
  QObject::disconnect(prog, &QProgressDialog::canceled, nullptr, nullptr);
  prog->close();
}

int composed_count(const CanvasModel& v) {
  return static_cast<int>(std::count_if(v.entities.begin(), v.entities.end(), [](const EntityPtr& e) { return e->is_composed; }));
}

}  // namespace

namespace {

// Lines of the drawing, and whether the user added one (a forced run then
// moves line ends and stays on the GUI thread).
std::pair<long long, bool> line_count(const CanvasModel& v) {
  long long lines = 0;
  bool user_line = false;
  for (const EntityPtr& e : v.entities) {
    // Deleted figures and other kinds are ignored. With three lines, one of them deleted and one
    // of the others user-added, the result is 2 and true.
    if (e->deleted || e->entity_type != "LINE") continue;
    ++lines;
    user_line = user_line || e->is_user_added;
  }
  return {lines, user_line};
}

}  // namespace

ComposeController::ComposeController(WindowServices& window, Sources sources)
    : _window(window), _sources(std::move(sources)) {}

// The thread must be finished before the members its callbacks use are gone.
ComposeController::~ComposeController() { _stop_compose_worker(); }

QString ComposeController::_compose_run_note() const {
  // This condition has to match the one that chooses the worker in _force_rebuild_composed,
  // otherwise the question promises the wrong behaviour.
  if (!line_count(_window.window_canvas()).second && !_compose_worker_disabled) {
    return QStringLiteral("処理は裏で行うため、その間も画面操作は止まりません（途中で「キャンセル」できます）。");
  }
  return QStringLiteral("追加した線の端点をそろえながら処理するため、終わるまで画面の操作はできません。");
}

void ComposeController::_force_rebuild_composed(bool ask) {
  DrawingView& v = _window.window_canvas();
  QWidget* parent = _window.window_widget();
  if (v.entities.empty()) {
    prompter().information(parent, QStringLiteral("LINE自動接続"), QStringLiteral("DXFを読み込んでからご利用ください。"));
    return;
  }
  // A run is still going, perhaps a cancelled one that has not ended yet. A second one would
  // overwrite the pointers to its thread and progress window.
  if (_compose_thread) return;
  const auto [lines, user_line] = line_count(v);
  if (ask) {
    const QString q = QStringLiteral("LINE %1本 から閉領域を自動生成します。\n\n").arg(lines) + _compose_run_note() +
                      QStringLiteral("\n\n続行しますか？");
    if (prompter().question(parent, QStringLiteral("LINE自動接続を実行"), q, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::Yes) != QMessageBox::Yes) {
      return;
    }
  }

  // Minimum and maximum of 0 give a busy bar without a percentage, as the amount of work is
  // unknown beforehand.
  auto* prog = new QProgressDialog(QStringLiteral("LINE自動接続を実行中...\n図面が大きいと数十秒かかります。\n途中でやめる場合は「キャンセル」を押してください。"),
                                   QStringLiteral("キャンセル"), 0, 0, parent);
  prog->setAttribute(Qt::WA_DeleteOnClose);
  prog->setWindowTitle(QStringLiteral("Korvane — 処理中"));
  prog->setWindowModality(Qt::WindowModal);
  prog->setMinimumWidth(360);
  prog->setMinimumDuration(0);
  // Automatic closing and resetting are off, so the end of the run decides when the window goes
  // away.
  prog->setAutoClose(false);
  prog->setAutoReset(false);
  // Cleared before the cancel signal is connected; a flag left from an earlier run would discard
  // this result.
  _compose_cancelled = false;
  QObject::connect(prog, &QProgressDialog::canceled, parent, [this] { _on_compose_cancel(); });
  prog->show();
  prog->raise();
  // Events are processed several times so that the window is drawn before work that may block the
  // GUI thread.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  prog->repaint();
  QApplication::processEvents();

  // On a plan with walls the regions are its rooms, made by the workers of
  // the line work while the progress shows.
  try {
    // The progress window's cancel is served meanwhile.
    const PlanRoomsNow plan = _plan_rooms_waited(true);
    if (_compose_cancelled) {
      close_progress(prog);
      return;
    }
    if (plan.state == PlanRoomsState::ready) {
      v._rebuild_composed(false, true);
      // An empty list, not a null pointer, tells _finalize_force_compose that there are no
      // rectangles to add. With null it would search for them and put them on top of the rooms.
      const EntityList no_rectangles;
      _finalize_force_compose(&no_rectangles);
      close_progress(prog);
      return;
    }
  } catch (const std::exception& e) {
    // A failure here is only logged, and the run continues with the ordinary composition.
    qCWarning(lcForceCompose, "plan rooms failed: %s", e.what());
  }

  // Without user lines the whole computation is pure and runs on a worker,
  // with either engine; the user-line pass moves line ends, so it stays here.
  const std::string engine = geometry_engine();
  if (!user_line && !_compose_worker_disabled) {
    try {
      auto* thread = new QThread(parent);
      // The worker gets no parent, because Qt refuses to move an object with a parent to another
      // thread.
      auto* worker = new ComposeWorker(take_compose_inputs(v, engine));
      worker->moveToThread(thread);
      QObject::connect(thread, &QThread::started, worker, &ComposeWorker::run);
      QObject::connect(worker, &ComposeWorker::done, parent,
                       [this](const QVariant& payload) { _on_force_compose_done(payload); }, Qt::QueuedConnection);
      QObject::connect(worker, &ComposeWorker::failed, parent,
                       [this](const QString& text) { _on_force_compose_failed(text); }, Qt::QueuedConnection);
      // Direct connections call quit from the worker's thread, which is allowed, so the thread can
      // end without waiting for the GUI event loop.
      QObject::connect(worker, &ComposeWorker::done, thread, &QThread::quit, Qt::DirectConnection);
      QObject::connect(worker, &ComposeWorker::failed, thread, &QThread::quit, Qt::DirectConnection);
      // The worker lives on that thread, and Qt carries out its deferred deletion as the thread
      // finishes.
      QObject::connect(thread, &QThread::finished, worker, &QObject::deleteLater);
      QPointer<QThread> guarded(thread);
      QObject::connect(thread, &QThread::finished, parent, [this, guarded] {
        if (!guarded) return;
        // The members are cleared only while they still point at this thread. From then on a new
        // run is accepted.
        if (_compose_thread == guarded) {
          _compose_thread = nullptr;
          _compose_worker = nullptr;
        }
        guarded->deleteLater();
      });
      // The members are set before the thread starts, so the result handler finds the progress
      // window. It stays open after this function returns and is closed by the done or failed
      // handler.
      _compose_prog = prog;
      _compose_thread = thread;
      _compose_worker = worker;
      thread->start();
      return;
    } catch (...) {
      // With the members reset, control falls through to the computation on the GUI thread below,
      // so a thread that could not be set up does not end the run.
      _compose_thread = nullptr;
      _compose_worker = nullptr;
    }
  }
  try {
    v._rebuild_composed(false, true);
    _finalize_force_compose();
  } catch (const std::exception& e) {
    prompter().critical(parent, QStringLiteral("エラー"), compose_error(QString::fromStdString(e.what())));
  }
  close_progress(prog);
}

void ComposeController::_on_force_compose_done(const QVariant& payload) {
  auto close_prog = [this] {
    close_progress(_compose_prog);
    // Closing deletes the window, so the pointer is cleared with it.
    _compose_prog = nullptr;
  };
  // The computation was not interrupted by the cancel; its result is dropped here, before the
  // canvas is touched.
  if (_compose_cancelled) {
    close_prog();
    return;
  }
  try {
    const auto p = payload.value<std::shared_ptr<ComposePayload>>();
    // A payload that is empty or of another type gives a null pointer, which is turned into the
    // ordinary error message.
    if (!p) throw std::runtime_error("no result");
    for (const std::string& w : p->warnings) qCWarning(lcForceCompose, "%s", w.c_str());
    // The raw regions and the first inferred ones are merged before the second inferred set is
    // appended, the same order as on the GUI thread.
    _window.window_canvas()._rebuild_composed(false, true, &p->raw, &p->inferred1);
    _finalize_force_compose(&p->inferred2);
  } catch (const std::exception& e) {
    // A failing error dialog must not escape the slot or keep the progress window from closing
    // below.
    try {
      prompter().critical(_window.window_widget(), QStringLiteral("エラー"), compose_error(QString::fromStdString(e.what())));
    } catch (...) {
    }
  }
  close_prog();
}

void ComposeController::_on_force_compose_failed(const QString& text) {
  // The progress window is modal to the main window, so it is closed before the error dialog
  // opens.
  close_progress(_compose_prog);
  _compose_prog = nullptr;
  prompter().critical(_window.window_widget(), QStringLiteral("エラー"), compose_error(text));
}

void ComposeController::_on_compose_cancel() {
  // Only sets the flag. The worker computes to its end, and until its thread has finished, new
  // forced runs are refused.
  _compose_cancelled = true;
  _window.window_status(QStringLiteral("LINE自動接続をキャンセルしました（裏の処理は間もなく終了します）"));
}

void ComposeController::_finalize_force_compose(const EntityList* precomputed_inferred2) {
  DrawingView& view = _window.window_canvas();
  // A null argument means the rectangles are still to be found. They are then searched in the
  // entities as they stand after the first merge, with a tolerance of 1.0 when the canvas has none
  // set.
  const EntityList rects = precomputed_inferred2 ? *precomputed_inferred2
                                                : second_pass_rectangles(view.entities, view._connect_tol.value_or(1.0));
  for (const EntityPtr& r : rects) {
    CanvasModel::_ensure_bbox(*r);
    view.entities.push_back(r);
  }
  // The rectangles were appended to the entity list only, so the grid is rebuilt to include them.
  // With none added it is left as it is.
  if (!rects.empty() && view._spatial_grid) view._spatial_grid->build(view.entities);
  note_line_work_changed(view);
  view._schedule_update();
  _window.window_status(QStringLiteral("✅ LINE自動接続完了: %1個の閉領域を検出").arg(composed_count(view)));
}

void ComposeController::_reload_and_force_rebuild() {
  DrawingView& view = _window.window_canvas();
  if (view.entities.empty()) {
    _sources.reload_drawing();
    return;
  }
  _sources.reload_drawing();
  // Set when the reload has put off the composition, which is then made up for here. Otherwise the
  // regions are already there and only their count is reported.
  if (view._composed_deferred) {
    QProgressDialog prog(QStringLiteral("LINE 自動接続を強制実行中…\n（大規模図面のため数十秒〜数分かかる場合があります）"), QString(), 0,
                         0, _window.window_widget());
    // This run blocks the GUI thread and cannot be interrupted, so no cancel button is offered.
    prog.setCancelButton(nullptr);
    prog.setWindowTitle(QStringLiteral("Korvane — 接続再計算中"));
    prog.setWindowModality(Qt::WindowModal);
    prog.setMinimumDuration(0);
    prog.show();
    QApplication::processEvents();
    try {
      view._rebuild_composed(false, true);
      const EntityList rects = second_pass_rectangles(view.entities, view._connect_tol.value_or(1.0));
      for (const EntityPtr& r : rects) {
        CanvasModel::_ensure_bbox(*r);
        view.entities.push_back(r);
      }
      if (!rects.empty() && view._spatial_grid) view._spatial_grid->build(view.entities);
      view._schedule_update();
      _window.window_status(QStringLiteral("✅ 再読込 + LINE自動接続完了: %1個の閉領域").arg(composed_count(view)));
    } catch (const std::exception& e) {
      prompter().critical(_window.window_widget(), QStringLiteral("エラー"), compose_error(QString::fromStdString(e.what())));
    }
    return;
  }
  _window.window_status(QStringLiteral("✅ 再読込完了: %1個の閉領域").arg(composed_count(view)));
}

// Polls until the plan's rooms are no longer waiting. With serve_input the user's clicks are
// handled meanwhile, which lets the cancel button work; without it, user input is held back. Since
// other events run during the wait, callers must expect the canvas or the cancel flag to have
// changed.
PlanRoomsNow ComposeController::_plan_rooms_waited(bool serve_input) {
  DrawingView& v = _window.window_canvas();
  for (;;) {
    PlanRoomsNow plan = canvas_plan_rooms(v, v.click_composer().click_drawing_type(), false);
    if (plan.state != PlanRoomsState::waiting) return plan;
    // A failed line analysis would keep the state waiting forever, so the loop ends with a default
    // result, as it does on a cancel. The forced run therefore checks the cancel flag before it
    // looks at the state.
    if (line_roles_failed(v._line_work) || (serve_input && _compose_cancelled)) return PlanRoomsNow{};
    start_canvas_line_roles(v);
    QApplication::processEvents(serve_input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 20);
    // Event processing returns early when nothing is pending, so the short sleep keeps the loop
    // from using a whole core.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ComposeController::_on_regions_rebuilt() {
  DrawingView& v = _window.window_canvas();
  EntityList selected;
  for (const EntityPtr& e : v.entities) {
    if (e && e->selected && !e->deleted) selected.push_back(e);
  }
  EntityList& window_selection = _sources.window_selection();
  // A rebuild that leaves the selection as it was must not refresh the tables. Otherwise the
  // shared list is replaced first, so the refresh runs with the new selection in place.
  if (selected == window_selection) return;
  window_selection = std::move(selected);
  _sources.refresh_tables();
}

void ComposeController::_stop_compose_worker() {
  if (!_compose_thread) return;
  // The result of a worker that outlives the window is never merged.
  // The worker may already be gone (it is deleted on its own thread when
  // that ends), so only the thread is touched; a result still queued for
  // the window is dropped as cancelled.
  _compose_cancelled = true;
  QObject::disconnect(_compose_thread, nullptr, _window.window_widget(), nullptr);
  QThread* t = _compose_thread;
  _compose_thread = nullptr;
  _compose_worker = nullptr;
  // Quit takes effect only once the running computation returns to the event loop, so the wait can
  // last as long as the rest of it.
  t->quit();
  t->wait();
  // The disconnect above also removed the handler that would have deleted the thread, so it is
  // deleted here, after it has stopped.
  delete t;
}

}  // namespace korvane

namespace korvane {

void ComposeController::_auto_snap() {
  DrawingView& view = _window.window_canvas();
  if (view.entities.empty()) {
    prompter().warning(_window.window_widget(), QStringLiteral("警告"), QStringLiteral("DXFを先に読み込んでください。"));
    return;
  }
  // The tolerance is read at the moment of the call, so a changed setting applies to the next
  // snap.
  const double tol = _sources.snap_tolerance();
  const int moved = view.edit_history().auto_snap_endpoints(tol);
  prompter().information(_window.window_widget(), QStringLiteral("完了"),
                         QStringLiteral("端点を %1 箇所スナップ接続しました。\nLINE自動接続ポリゴン: %2 個が認識されました。\n\n"
                                        "計測モードに切り替えて面積を確認してください。")
                             .arg(moved)
                             .arg(composed_count(view)));
}

}  // namespace korvane
