// The forced line composition of the whole drawing: the worker thread that
// runs the pure computation over copies of the line work, and its merge into
// the canvas on the GUI thread (both roads give the same regions and ids);
// the reload that forces it, the endpoint snapping of the edit panel, and the
// plan's rooms waited for from the line work's workers.
#pragma once

#include "core/canvas/canvas_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QProgressDialog;
class QThread;

namespace korvane {

class WindowServices;
struct PlanRoomsNow;

// What the worker reads: copies taken on the GUI thread, so that nothing it
// reads can change while it runs, even after a cancel.
struct ComposeInputs {
  EntityList lines;
  EntityList arcs;
  double tol = 1.0;
  DrawingBounds bounds;
  bool glass_sash = false;
  EntityList snapshot;
  std::string engine;
};

// The inputs of a forced run of `view`, copied.
ComposeInputs take_compose_inputs(const CanvasModel& view, const std::string& engine);

// The box around the points of the entities that `take` accepts; nothing
// when they have no points.
std::optional<BBox> entities_points_box(const EntityList& entities,
                                        const std::function<bool(const DrawingEntity&)>& take);

class ComposeWorker : public QObject {
  Q_OBJECT
 public:
  explicit ComposeWorker(ComposeInputs in) : in_(std::move(in)) {}
  void run();

 signals:
  void done(const QVariant& payload);
  void failed(const QString& text);

 private:
  ComposeInputs in_;
};

class ComposeController {
 public:
  struct Sources {
    // The window's copy of the measure selection.
    std::function<EntityList&()> window_selection;
    // The measure table and the combined total from the window's selection.
    std::function<void()> refresh_tables;
    // Reads the open drawing again.
    std::function<void()> reload_drawing;
    // The edit panel's "許容距離:" of the endpoint snapping.
    std::function<double()> snap_tolerance;
  };

  ComposeController(WindowServices& window, Sources sources);
  ~ComposeController();

  // `ask`: the user has not yet been asked whether to run it now.
  void _force_rebuild_composed(bool ask = true);
  // How a forced composition of the drawing would run, for the question
  // before it: on a worker (the window stays usable, a cancel is possible)
  // or here (with lines the user added, which it moves).
  QString _compose_run_note() const;
  void _on_force_compose_done(const QVariant& payload);
  void _on_force_compose_failed(const QString& text);
  void _on_compose_cancel();
  void _finalize_force_compose(const EntityList* precomputed_inferred2 = nullptr);
  // The edit panel's "⚡ 端点を自動スナップ接続".
  void _auto_snap();
  void _reload_and_force_rebuild();
  // The plan's rooms of the present line work, their roles and outlines
  // waited for from the workers while the window keeps painting; not_plan
  // on drawings without walls (or when the classification failed).
  // `serve_input`: a progress window's cancel is served (and ends the wait).
  PlanRoomsNow _plan_rooms_waited(bool serve_input = false);
  // The canvas rebuilt its regions from the workers' results: the window's
  // list, selection and table follow.
  void _on_regions_rebuilt();
  // Joins a running worker; its result is never merged.
  void _stop_compose_worker();

  // The worker's thread while a forced run is on it; null otherwise.
  QThread* compose_thread() const { return _compose_thread; }
  // The progress window of the run on the worker.
  const QPointer<QProgressDialog>& compose_progress() const { return _compose_prog; }
  bool compose_cancelled() const { return _compose_cancelled; }
  // Runs forced compositions on the GUI thread, as when no worker can be
  // started (tests compare the two roads).
  void set_worker_disabled(bool disabled) { _compose_worker_disabled = disabled; }

 private:
  WindowServices& _window;
  Sources _sources;
  QThread* _compose_thread = nullptr;
  ComposeWorker* _compose_worker = nullptr;
  QPointer<QProgressDialog> _compose_prog;
  bool _compose_cancelled = false;
  bool _compose_worker_disabled = false;
};

}  // namespace korvane

Q_DECLARE_METATYPE(std::shared_ptr<korvane::ComposePayload>)
