// The manual-mode history: full snapshots of the traced shapes and light
// per-vertex records of the shape being traced. Snapshots hold plain copies
// of vertex lists and arc records, never the live shapes.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/figures/arc_edges.h"
#include "core/figures/figure_model.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane {

// One confirmed shape as the snapshot keeps it. Missing values read as the
// defaults below when the snapshot is restored.
struct ManualShapeRecord {
  long long id = 0;
  PointList vertices;
  ArcEdgeMap arc_edges;
  bool closed = false;
  std::optional<double> area;
  bool subtract = false;
  int group_id = 0;
  double thickness_mm = 0.0;  // 0 when unset
  double slope_ratio = 0.0;   // 0 when unset
  std::string label;
  // The calculation basis; none makes the restore compute it again for a
  // closed shape.
  std::optional<FormulaRecord> formula;
};

// The shape being traced: no label, area or other values.
struct ManualCurrentRecord {
  long long id = 0;
  PointList vertices;
  ArcEdgeMap arc_edges;
  bool closed = false;
  int group_id = 0;
};

struct ManualGroupsState {
  std::vector<ManualGroup> groups;
  int cur_grp = 0;
  int grp_counter = 1;
};

// A full snapshot; `has_groups_slot` tells a four-element snapshot from a
// three-element one (a fourth element of none counts as no groups).
struct ManualUndoState {
  std::vector<ManualShapeRecord> shapes;
  std::optional<ManualCurrentRecord> current;
  long long next_id = 0;
  bool has_groups_slot = false;
  std::optional<ManualGroupsState> groups;
};

// Light record of the shape being traced, pushed before each vertex change.
struct ManualVertexRecord {
  std::optional<long long> shape_id;
  PointList vertices;
  ArcEdgeMap arc_edges;
};

// The shapes a snapshot describes, as new objects.
struct ManualRestored {
  ManualShapeList shapes;
  std::shared_ptr<ManualShape> current;
  long long next_id = 0;
};

}  // namespace korvane
