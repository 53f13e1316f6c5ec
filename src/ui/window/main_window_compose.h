// The forced line composition of the whole drawing: the worker thread that
// runs the pure computation over copies of the line work, and its merge into
// the canvas on the GUI thread. Both roads give the same regions and ids.
#pragma once

#include "core/canvas/canvas_model.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvane {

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

}  // namespace korvane

Q_DECLARE_METATYPE(std::shared_ptr<korvane::ComposePayload>)
