/*
 * Joins the drawing's lines into closed regions on request and merges them into the canvas. A
 * forced run tries the plan's rooms first, then a worker thread over copied inputs, and otherwise
 * computes on the GUI thread; a run that succeeds ends in _finalize_force_compose, which adds the
 * last rectangles and refreshes the window. A non-null _compose_thread marks a worker run in
 * progress, and _compose_cancelled tells the waiting loop and the result handler to drop the
 * outcome. Reloading with recomposition, endpoint snapping and the selection update after a
 * rebuild use the same entity list, which the window copies into _entities after each change.
 */
#include "ui/window/main_window_compose.h"

#include "core/figures/area_math.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/line_work_generation.h"
#include "core/picking/plan_rooms.h"
#include "io/geometry/geometry_engine.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/main_window.h"
#include "ui/window/prompter.h"

#include <QApplication>
#include <QDoubleSpinBox>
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
  in.lines = copy_entities(lines.lines);
  in.arcs = copy_entities(lines.arcs);
  in.tol = lines.tol;
  in.bounds = compute_drawing_bounds(view.entities);
  in.glass_sash = view._measure_purpose == "glass" || view._measure_purpose == "sash";
  in.snapshot = compose_snapshot(view.entities);
  in.engine = engine;
  return in;
}

// The first accepted entity seeds the box and later ones widen it. Starting from an empty optional
// rather than a zero box keeps the origin out: points spanning 100 to 200 and 300 to 400 give 100
// to 400, not 0 to 400. Entities without points are skipped before take is asked.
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

// Runs on the worker thread and reports by signal. Both signals are wired to quit the thread, so
// an error has to end in failed: an exception must not escape into Qt's event loop, and without a
// signal the thread would keep running.
void ComposeWorker::run() {
  try {
    // The result travels in a shared pointer, so copying the QVariant for the queued signal copies
    // the pointer and not the entity lists.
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
  if (!prog) return;
  QObject::disconnect(prog, &QProgressDialog::canceled, nullptr, nullptr);
  // The window made by _force_rebuild_composed deletes itself on close, so the caller must not use
  // the pointer afterwards.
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
    // Deleted entities are skipped before the user flag is read, so a deleted user line does not
    // force the run onto the GUI thread. Three lines, one deleted and one other added by the user,
    // give {2, true}.
    if (e->deleted || e->entity_type != "LINE") continue;
    ++lines;
    user_line = user_line || e->is_user_added;
  }
  return {lines, user_line};
}

}  // namespace

// Tests the same two conditions that choose the worker in _force_rebuild_composed, so that the
// question describes the road the run will take. Change both together.
QString MainWindow::_compose_run_note() const {
  if (!line_count(*_view).second && !_compose_worker_disabled) {
    return QStringLiteral("処理は裏で行うため、その間も画面操作は止まりません（途中で「キャンセル」できます）。");
  }
  return QStringLiteral("追加した線の端点をそろえながら処理するため、終わるまで画面の操作はできません。");
}

void MainWindow::_force_rebuild_composed(bool ask) {
  if (_view->entities.empty()) {
    prompter().information(this, QStringLiteral("LINE自動接続"), QStringLiteral("DXFを読み込んでからご利用ください。"));
    return;
  }
  // One worker at a time. The pointer is cleared when the thread has finished, not when the user
  // cancels, so a new request is ignored until the cancelled computation has really ended.
  if (_compose_thread) return;
  const auto [lines, user_line] = line_count(*_view);
  if (ask) {
    const QString q = QStringLiteral("LINE %1本 から閉領域を自動生成します。\n\n").arg(lines) + _compose_run_note() +
                      QStringLiteral("\n\n続行しますか？");
    if (prompter().question(this, QStringLiteral("LINE自動接続を実行"), q, QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::Yes) != QMessageBox::Yes) {
      return;
    }
  }

  auto* prog = new QProgressDialog(QStringLiteral("LINE自動接続を実行中...\n図面が大きいと数十秒かかります。\n途中でやめる場合は「キャンセル」を押してください。"),
                                   QStringLiteral("キャンセル"), 0, 0, this);
  prog->setAttribute(Qt::WA_DeleteOnClose);
  prog->setWindowTitle(QStringLiteral("Korvane — 処理中"));
  prog->setWindowModality(Qt::WindowModal);
  prog->setMinimumWidth(360);
  prog->setMinimumDuration(0);
  // The window stays open until close_progress is called; it must not close or reset itself on
  // reaching a maximum.
  prog->setAutoClose(false);
  prog->setAutoReset(false);
  // Cleared before the signal is connected, or a cancel left from an earlier run would discard
  // this one.
  _compose_cancelled = false;
  connect(prog, &QProgressDialog::canceled, this, [this] { _on_compose_cancel(); });
  prog->show();
  prog->raise();
  // The GUI-thread road blocks the event loop, so the window has to be shown and painted now;
  // otherwise it could stay blank for the whole computation.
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
      _view->_rebuild_composed(false, true);
      // An empty list is not the same as no list: passing it tells _finalize_force_compose that
      // there are no second-pass rectangles, while a null pointer would make it compute them on
      // top of the rooms.
      const EntityList no_rectangles;
      _finalize_force_compose(&no_rectangles);
      close_progress(prog);
      return;
    }
  } catch (const std::exception& e) {
    // A failure here is only logged, and the run goes on with the general composition below.
    qCWarning(lcForceCompose, "plan rooms failed: %s", e.what());
  }

  // Without user lines the whole computation is pure and runs on a worker,
  // with either engine; the user-line pass moves line ends, so it stays here.
  const std::string engine = geometry_engine();
  if (!user_line && !_compose_worker_disabled) {
    try {
      auto* thread = new QThread(this);
      // The worker gets no parent, because Qt refuses to move an object with a parent to another
      // thread.
      auto* worker = new ComposeWorker(take_compose_inputs(*_view, engine));
      worker->moveToThread(thread);
      connect(thread, &QThread::started, worker, &ComposeWorker::run);
      // Queued, so that the handlers run on the GUI thread, where the canvas may be changed.
      connect(worker, &ComposeWorker::done, this, &MainWindow::_on_force_compose_done, Qt::QueuedConnection);
      connect(worker, &ComposeWorker::failed, this, &MainWindow::_on_force_compose_failed, Qt::QueuedConnection);
      // Direct, so that quit is called on the worker thread itself. The QThread object lives on
      // the GUI thread, and a queued quit would never arrive while _stop_compose_worker blocks
      // that thread in wait.
      connect(worker, &ComposeWorker::done, thread, &QThread::quit, Qt::DirectConnection);
      connect(worker, &ComposeWorker::failed, thread, &QThread::quit, Qt::DirectConnection);
      connect(thread, &QThread::finished, worker, &QObject::deleteLater);
      QPointer<QThread> guarded(thread);
      // The guard covers a thread object that is already gone, and the comparison keeps a late
      // finish from clearing the pointers of a newer run.
      connect(thread, &QThread::finished, this, [this, guarded] {
        if (!guarded) return;
        if (_compose_thread == guarded) {
          _compose_thread = nullptr;
          _compose_worker = nullptr;
        }
        guarded->deleteLater();
      });
      // Set before the thread starts, so that the result handlers find the progress window and a
      // second request sees the run.
      _compose_prog = prog;
      _compose_thread = thread;
      _compose_worker = worker;
      thread->start();
      return;
    } catch (...) {
      // If the set-up throws, the pointers are cleared and the run continues on the GUI thread
      // below.
      _compose_thread = nullptr;
      _compose_worker = nullptr;
    }
  }
  try {
    _view->_rebuild_composed(false, true);
    _finalize_force_compose();
  } catch (const std::exception& e) {
    prompter().critical(this, QStringLiteral("エラー"), compose_error(QString::fromStdString(e.what())));
  }
  close_progress(prog);
}

// Merges the worker's result on the GUI thread. A cancel does not interrupt the computation; its
// result still arrives here and is dropped.
void MainWindow::_on_force_compose_done(const QVariant& payload) {
  auto close_prog = [this] {
    close_progress(_compose_prog);
    _compose_prog = nullptr;
  };
  if (_compose_cancelled) {
    close_prog();
    return;
  }
  try {
    const auto p = payload.value<std::shared_ptr<ComposePayload>>();
    // A missing payload takes the same road as a failed merge: the error message, then the closing
    // of the progress window.
    if (!p) throw std::runtime_error("no result");
    for (const std::string& w : p->warnings) qCWarning(lcForceCompose, "%s", w.c_str());
    // The first results go into the rebuild, and inferred2 is appended afterwards by
    // _finalize_force_compose. The pointers refer into p, which keeps the payload alive until both
    // calls are done.
    _view->_rebuild_composed(false, true, &p->raw, &p->inferred1);
    _finalize_force_compose(&p->inferred2);
  } catch (const std::exception& e) {
    // A second exception, thrown while the message is shown, must neither leave this slot nor skip
    // close_prog.
    try {
      prompter().critical(this, QStringLiteral("エラー"), compose_error(QString::fromStdString(e.what())));
    } catch (...) {
    }
  }
  close_prog();
}

void MainWindow::_on_force_compose_failed(const QString& text) {
  close_progress(_compose_prog);
  _compose_prog = nullptr;
  prompter().critical(this, QStringLiteral("エラー"), compose_error(text));
}

// Only raises the flag. _plan_rooms_waited reads it on each turn of its loop, and
// _on_force_compose_done reads it before merging.
void MainWindow::_on_compose_cancel() {
  _compose_cancelled = true;
  _update_status(QStringLiteral("LINE自動接続をキャンセルしました（裏の処理は間もなく終了します）"));
}

// Last step of a forced run. A null argument means the second-pass rectangles are computed here
// from the rebuilt entities; a given list, even an empty one, is used as it is.
void MainWindow::_finalize_force_compose(const EntityList* precomputed_inferred2) {
  const EntityList rects = precomputed_inferred2 ? *precomputed_inferred2
                                                : second_pass_rectangles(_view->entities, _view->_connect_tol.value_or(1.0));
  for (const EntityPtr& r : rects) {
    CanvasModel::_ensure_bbox(*r);
    _view->entities.push_back(r);
  }
  // The grid was built without the new rectangles, so it is rebuilt once after all of them are in.
  // When none were added it is left alone.
  if (!rects.empty() && _view->_spatial_grid) _view->_spatial_grid->build(_view->entities);
  note_line_work_changed(*_view);
  _entities = _view->entities;
  _view->_schedule_update();
  _update_status(QStringLiteral("✅ LINE自動接続完了: %1個の閉領域を検出").arg(composed_count(*_view)));
}

void MainWindow::_reload_and_force_rebuild() {
  if (_view->entities.empty()) {
    _reload_dxf();
    return;
  }
  _reload_dxf();
  // When the reload put the composition off, it is carried out here on the GUI thread, behind a
  // progress window without a cancel button. Otherwise the regions are already there and only
  // their number is reported.
  if (_view->_composed_deferred) {
    QProgressDialog prog(QStringLiteral("LINE 自動接続を強制実行中…\n（大規模図面のため数十秒〜数分かかる場合があります）"), QString(), 0,
                         0, this);
    prog.setCancelButton(nullptr);
    prog.setWindowTitle(QStringLiteral("Korvane — 接続再計算中"));
    prog.setWindowModality(Qt::WindowModal);
    prog.setMinimumDuration(0);
    prog.show();
    QApplication::processEvents();
    try {
      _view->_rebuild_composed(false, true);
      const EntityList rects = second_pass_rectangles(_view->entities, _view->_connect_tol.value_or(1.0));
      for (const EntityPtr& r : rects) {
        CanvasModel::_ensure_bbox(*r);
        _view->entities.push_back(r);
      }
      if (!rects.empty() && _view->_spatial_grid) _view->_spatial_grid->build(_view->entities);
      _entities = _view->entities;
      _view->_schedule_update();
      _update_status(QStringLiteral("✅ 再読込 + LINE自動接続完了: %1個の閉領域").arg(composed_count(*_view)));
    } catch (const std::exception& e) {
      prompter().critical(this, QStringLiteral("エラー"), compose_error(QString::fromStdString(e.what())));
    }
    return;
  }
  _update_status(QStringLiteral("✅ 再読込完了: %1個の閉領域").arg(composed_count(*_view)));
}

// Polls until the plan's rooms are in any state but waiting. It gives up with a default result
// when the line roles failed or, if serve_input is true, when the user cancelled; the caller has
// to test the cancel flag itself to tell the two apart.
PlanRoomsNow MainWindow::_plan_rooms_waited(bool serve_input) {
  DrawingView& v = *_view;
  for (;;) {
    PlanRoomsNow plan = canvas_plan_rooms(v, v.click_drawing_type(), false);
    if (plan.state != PlanRoomsState::waiting) return plan;
    if (line_roles_failed(v._line_work) || (serve_input && _compose_cancelled)) return PlanRoomsNow{};
    start_canvas_line_roles(v);
    // Without serve_input, clicks and keys are held back so that they cannot change the drawing
    // during the wait, while other events still run. The short sleep below keeps the loop from
    // using a whole core.
    QApplication::processEvents(serve_input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Builds the selection anew from the entities' own flags, because a rebuild may have replaced
// entities the old list still holds. If the list comes out the same, the table and the total are
// not refreshed.
void MainWindow::_on_regions_rebuilt() {
  _entities = _view->entities;
  EntityList selected;
  for (const EntityPtr& e : _view->entities) {
    if (e && e->selected && !e->deleted) selected.push_back(e);
  }
  if (selected == _selected) return;
  _selected = std::move(selected);
  _update_table(_selected);
  _update_combined_total();
}

void MainWindow::_stop_compose_worker() {
  if (!_compose_thread) return;
  // The result of a worker that outlives the window is never merged.
  // The worker may already be gone (it is deleted on its own thread when
  // that ends), so only the thread is touched; a result still queued for
  // the window is dropped as cancelled.
  _compose_cancelled = true;
  // Cuts the finished handler off first, so that it cannot run for a thread that is deleted below.
  disconnect(_compose_thread, nullptr, this, nullptr);
  QThread* t = _compose_thread;
  _compose_thread = nullptr;
  _compose_worker = nullptr;
  t->quit();
  // quit ends the event loop but does not interrupt a running computation, so this blocks until it
  // is done. Deleting a QThread that is still running would abort the program.
  t->wait();
  delete t;
}

}  // namespace korvane

namespace korvane {

void MainWindow::_auto_snap() {
  if (_view->entities.empty()) {
    prompter().warning(this, QStringLiteral("警告"), QStringLiteral("DXFを先に読み込んでください。"));
    return;
  }
  const double tol = _snap_tol_spin ? _snap_tol_spin->value() : 20.0;
  const int moved = _view->auto_snap_endpoints(tol);
  // The window's copy is refreshed right after the snap, before the message opens, so that nothing
  // works on the old list meanwhile.
  _entities = _view->entities;
  prompter().information(this, QStringLiteral("完了"),
                         QStringLiteral("端点を %1 箇所スナップ接続しました。\nLINE自動接続ポリゴン: %2 個が認識されました。\n\n"
                                        "計測モードに切り替えて面積を確認してください。")
                             .arg(moved)
                             .arg(composed_count(*_view)));
}

}  // namespace korvane
