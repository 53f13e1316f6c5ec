// The forced line composition of the whole drawing: the pure computation,
// which runs on a worker thread over a value snapshot, and its merge into the
// canvas on the GUI thread. Both roads give the same regions and ids.
#pragma once

#include "core/canvas/canvas_model.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvane {

// What the computation reads: copies of the live line and arc entities, so
// that the GUI thread may change the drawing while it runs.
struct ComposeInputs {
  EntityList lines;
  EntityList arcs;
  double tol = 1.0;
  double bounds_area = 0.0;
  bool glass_sash = false;
};

// (composed regions after the area filter, first inferred rectangles, second
// inferred rectangles), new entities only.
struct ComposePayload {
  EntityList composed;
  EntityList inferred1;
  EntityList inferred2;
};

// The live LINE and ARC entities that take part (noise lines left out) and
// the canvas's tolerance; `copy` makes value snapshots of them.
ComposeInputs compose_line_inputs(const CanvasModel& view, bool copy);
// The box around the points of the entities that `take` accepts; nothing
// when they have no points.
std::optional<BBox> entities_points_box(const EntityList& entities,
                                        const std::function<bool(const DrawingEntity&)>& take);
// Width × height of the box of all points of the live entities (0 without any).
double compute_bounds_area(const CanvasModel& view);
// The computation; changes nothing it is given.
ComposePayload compute_compose_payload(const ComposeInputs& in);
// Replaces the composed regions that are neither measured nor user-added by
// `composed` (plus `inferred1`), giving each new region whose source ids
// equal an old one's that region's selection, exclusion and group; rebuilds
// the grid and clears the deferral.
void merge_composed(CanvasModel& view, const EntityList& composed, const EntityList& inferred1);
// "topology" when KORVANE_GEOMETRY_ENGINE says so, else "legacy".
std::string geometry_engine_name();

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
