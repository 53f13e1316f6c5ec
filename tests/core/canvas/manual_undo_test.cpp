// The manual-mode history on the canvas model: vertex steps, full
// snapshots, caps, groups and a failing copy.
#include "core/canvas/manual_undo.h"
#include "core/figures/manual_shape.h"

#include <gtest/gtest.h>

#include <numbers>

#include <stdexcept>

namespace korvane {
namespace {

// Counts the signals and can make the snapshot copy fail.
struct ManualCanvas : CanvasModel {
  int shapes_changed = 0;
  int groups_restored = 0;
  int failures_left = 0;
  std::vector<std::string> warnings;

  ManualUndoState _manual_serialize(bool with_groups = false) const override {
    if (failures_left > 0) {
      --const_cast<ManualCanvas*>(this)->failures_left;
      throw std::runtime_error("out of memory");
    }
    return CanvasModel::_manual_serialize(with_groups);
  }
  void _emit_manual_shapes_changed() override { ++shapes_changed; }
  void _emit_manual_groups_restored() override { ++groups_restored; }
  void _log_warning(const std::string& text) const override {
    const_cast<ManualCanvas*>(this)->warnings.push_back(text);
  }

  // What a click does to the shape being traced.
  void add_vertex(PointF p) {
    if (!_manual_current) _manual_current = std::make_shared<ManualShape>(_manual_next_id++);
    _manual_save_vertex_state();
    _manual_current->vertices.push_back(p);
  }
  // What closing does, without the dialogs.
  void close_current() {
    _manual_save_state();
    _manual_current->closed = true;
    _manual_current->compute_area();
    _manual_shapes.push_back(_manual_current);
    _manual_current.reset();
  }
  void trace_rect(double x, double y, double w, double h) {
    add_vertex({x, y});
    add_vertex({x + w, y});
    add_vertex({x + w, y + h});
    add_vertex({x, y + h});
    close_current();
  }
};

TEST(ManualUndo, VertexStepsEndTracingBeforeFullSnapshots) {
  ManualCanvas c;
  c.trace_rect(0, 0, 4000, 3000);
  ASSERT_EQ(c._manual_shapes.size(), 1u);
  EXPECT_EQ(c._manual_shapes[0]->area, 12e6);
  c.add_vertex({0, 0});
  c.add_vertex({10, 0});
  c.add_vertex({10, 10});
  EXPECT_TRUE(c.manual_undo());
  EXPECT_EQ(c._manual_current->vertices.size(), 2u);
  EXPECT_TRUE(c.manual_undo());
  EXPECT_TRUE(c.manual_undo());
  EXPECT_FALSE(c._manual_current);  // tracing ended
  EXPECT_EQ(c._manual_shapes.size(), 1u);
  EXPECT_TRUE(c._manual_redo_stack.empty());  // vertex steps do not go to redo
  // The fourth undo reaches the snapshot taken before the rectangle closed.
  EXPECT_TRUE(c.manual_undo());
  EXPECT_TRUE(c._manual_shapes.empty());
  ASSERT_TRUE(c._manual_current);
  EXPECT_EQ(c._manual_current->vertices.size(), 4u);
  EXPECT_FALSE(c._manual_current->closed);
  EXPECT_EQ(c._manual_current->label, "A");
  EXPECT_EQ(c.shapes_changed, 4);
  // Back again: the rectangle is confirmed with its exact area.
  EXPECT_TRUE(c.manual_redo());
  ASSERT_EQ(c._manual_shapes.size(), 1u);
  EXPECT_EQ(c._manual_shapes[0]->area, 12e6);
  EXPECT_NEAR(c.get_manual_shape_area_m2(*c._manual_shapes[0]), 12.0, 1e-12);
  EXPECT_FALSE(c._manual_current);
  EXPECT_FALSE(c.manual_redo());
}

TEST(ManualUndo, NothingToUndoChangesNothing) {
  ManualCanvas c;
  EXPECT_FALSE(c.manual_undo());
  EXPECT_FALSE(c.manual_redo());
  EXPECT_EQ(c.shapes_changed, 0);
  // A vertex record of a shape no longer traced is inert.
  c.add_vertex({1, 1});
  c._manual_current.reset();
  EXPECT_FALSE(c.manual_undo());
}

TEST(ManualUndo, CapsKeepTheNewest2000) {
  ManualCanvas c;
  for (int i = 0; i < 2001; ++i) {
    c._manual_next_id = i;
    c._manual_save_state();
  }
  EXPECT_EQ(c.manual_undo_count(), 2000);
  EXPECT_EQ(c._manual_undo_stack.front()->next_id, 1);  // the oldest went
  for (int i = 0; i < 2001; ++i) c.add_vertex({static_cast<double>(i), 0});
  EXPECT_EQ(c._manual_vertex_undo.size(), 2000u);
}

TEST(ManualUndo, VertexAddKeepsRedoAndFullChangeClearsIt) {
  ManualCanvas c;
  c.trace_rect(0, 0, 1000, 1000);
  ASSERT_TRUE(c.manual_undo());  // back to tracing
  ASSERT_EQ(c._manual_redo_stack.size(), 1u);
  c.add_vertex({500, 500});
  EXPECT_EQ(c._manual_redo_stack.size(), 1u);
  c._manual_save_state();
  EXPECT_TRUE(c._manual_redo_stack.empty());
}

TEST(ManualUndo, SnapshotCopiesAndKeepsEverySetting) {
  ManualCanvas c;
  c.trace_rect(0, 0, 1000, 1000);
  ManualShape& s = *c._manual_shapes[0];
  s.arc_edges.set({0, 1}, ArcEdge{500, 489.9, 700, 224.4, 315.6});
  s.compute_area();
  s.thickness_mm = 150;
  s.slope_ratio = 0.25;
  s.subtract = true;
  s.group_id = 2;
  const double area = s.area;
  const ManualUndoState snap = c._manual_serialize();
  // The snapshot shares nothing with the live shape.
  s.vertices[0] = {-1, -1};
  s.arc_edges.clear();
  EXPECT_EQ(snap.shapes[0].vertices[0], (PointF{0, 0}));
  EXPECT_EQ(snap.shapes[0].arc_edges.size(), 1u);
  // Any number of round trips keeps arcs, thickness and slope.
  c._manual_apply_snapshot(snap);
  for (int i = 0; i < 5; ++i) {
    c._manual_save_state();
    c._manual_shapes[0]->thickness_mm = 0;
    ASSERT_TRUE(c.manual_undo());
    ASSERT_TRUE(c.manual_redo());
    ASSERT_TRUE(c.manual_undo());
  }
  const ManualShape& r = *c._manual_shapes[0];
  EXPECT_EQ(r.arc_edges.size(), 1u);
  EXPECT_EQ(r.thickness_mm, 150);
  EXPECT_EQ(r.slope_ratio, 0.25);
  EXPECT_TRUE(r.subtract);
  EXPECT_EQ(r.group_id, 2);
  EXPECT_DOUBLE_EQ(r.area, area);
}

TEST(ManualUndo, RecordsWithoutFormulaRecomputeTheArea) {
  ManualUndoState snap;
  ManualShapeRecord rec;
  rec.id = 4;
  rec.vertices = {{0, 0}, {2000, 0}, {2000, 500}, {0, 500}};
  rec.closed = true;
  rec.area = 1.0;  // stale
  snap.shapes.push_back(rec);
  ManualShapeRecord open = rec;
  open.id = 5;
  open.closed = false;
  open.area.reset();
  snap.shapes.push_back(open);
  const ManualRestored out = CanvasModel::_manual_deserialize(snap);
  ASSERT_EQ(out.shapes.size(), 2u);
  EXPECT_EQ(out.shapes[0]->area, 1e6);
  ASSERT_TRUE(out.shapes[0]->formula);
  EXPECT_EQ(out.shapes[1]->area, 0.0);
  EXPECT_FALSE(out.shapes[1]->formula);
}

TEST(ManualUndo, GroupsSnapshotRestoresListCurrentGroupAndCounter) {
  ManualCanvas c;
  c._manual_groups.push_back(ManualGroup{2, "2階"});
  c._manual_cur_grp = 1;
  c._manual_grp_counter = 2;
  c._manual_save_state(true);
  // The group is deleted.
  c._manual_groups.pop_back();
  c._manual_cur_grp = 0;
  c._manual_grp_counter = 7;
  ASSERT_TRUE(c.manual_undo());
  ASSERT_EQ(c._manual_groups.size(), 2u);
  EXPECT_EQ(c._manual_groups[1].name, "2階");
  EXPECT_EQ(c._manual_cur_grp, 1);
  EXPECT_EQ(c._manual_grp_counter, 2);
  EXPECT_EQ(c.groups_restored, 1);
  // The redo snapshot carries the groups as well.
  ASSERT_EQ(c._manual_redo_stack.size(), 1u);
  EXPECT_TRUE(c._manual_redo_stack.back()->groups);
  ASSERT_TRUE(c.manual_redo());
  EXPECT_EQ(c._manual_groups.size(), 1u);
  EXPECT_EQ(c._manual_grp_counter, 7);
  EXPECT_EQ(c.groups_restored, 2);
  // A snapshot without groups leaves them alone.
  c._manual_save_state();
  c._manual_groups.push_back(ManualGroup{9, "x"});
  ASSERT_TRUE(c.manual_undo());
  EXPECT_EQ(c._manual_groups.size(), 2u);
  EXPECT_EQ(c.groups_restored, 2);
}

TEST(ManualUndo, FailedCopyHalvesThenEmpties) {
  ManualCanvas c;
  for (int i = 0; i < 10; ++i) c._manual_save_state();
  c._manual_redo_stack.push_back(std::make_shared<ManualUndoState>());
  // One failure: the older half goes, the retry succeeds.
  c.failures_left = 1;
  c._manual_save_state();
  EXPECT_EQ(c.manual_undo_count(), 6);
  ASSERT_EQ(c.warnings.size(), 1u);
  EXPECT_EQ(c.warnings[0], "_manual_save_state serialize failed: out of memory, shrinking stack");
  // Two failures: both stacks are emptied and the change goes ahead.
  c._manual_redo_stack.push_back(std::make_shared<ManualUndoState>());
  c.failures_left = 2;
  c._manual_save_state();
  EXPECT_EQ(c.manual_undo_count(), 0);
  EXPECT_TRUE(c._manual_redo_stack.empty());
  EXPECT_FALSE(c.manual_undo());
  // A failed copy of the present during undo: the step still happens, without redo.
  c._manual_next_id = 5;
  c._manual_save_state();
  c._manual_next_id = 6;
  c.failures_left = 1;
  EXPECT_TRUE(c.manual_undo());
  EXPECT_EQ(c._manual_next_id, 5);
  EXPECT_TRUE(c._manual_redo_stack.empty());
}

TEST(ManualAreas, RealSizeRelabellingAndTotals) {
  ManualCanvas c;
  c._base_scale = 50;
  ScaleZone z;
  z.rect = {10000, 0, 5000, 5000};
  z.scale = 100;  // factor 2 inside
  c._scale_zones.push_back(z);
  c.trace_rect(0, 0, 1000, 1000);       // A: 1 m²
  c.trace_rect(11000, 0, 1000, 1000);   // B: in the zone, 4 m²
  c.trace_rect(0, 5000, 4000, 3000);    // C: excluded below
  c.trace_rect(9000, 0, 4000, 1000);    // D: straddles; its vertex mean (11000, 500) is inside
  c._manual_shapes[2]->subtract = true;
  EXPECT_NEAR(c.get_manual_shape_area_m2(*c._manual_shapes[0]), 1.0, 1e-12);
  EXPECT_NEAR(c.get_manual_shape_area_m2(*c._manual_shapes[1]), 4.0, 1e-12);
  EXPECT_NEAR(c.get_manual_shape_area_m2(*c._manual_shapes[2]), 12.0, 1e-12);
  EXPECT_NEAR(c.get_manual_shape_area_m2(*c._manual_shapes[3]), 16.0, 1e-12);
  // The canvas's texts read the same values.
  EXPECT_EQ(c._manual_area_text(*c._manual_shapes[0]), "+1.0000m²");
  EXPECT_EQ(c._manual_area_text(*c._manual_shapes[1]), "+4.0000m²");
  EXPECT_EQ(c._manual_area_text(*c._manual_shapes[2]), "✕12.0000m²");
  c._manual_dp = 2;
  EXPECT_EQ(c._manual_area_text(*c._manual_shapes[3]), "+16.00m²");
  EXPECT_EQ(c._manual_edge_text({0, 0}, {4000, 0}), "4.0000m");
  EXPECT_EQ(c._manual_edge_text({11000, 500}, {12000, 500}), "2.0000m");  // doubled in the zone
  // An arc edge is labelled along the arc: a half circle over a 4 m chord.
  EXPECT_EQ(c._manual_edge_text({0, 0}, {4000, 0}, 2000.0 * std::numbers::pi), "6.2832m");
  // Drawing units, excluded and open shapes left out.
  c._manual_current = std::make_shared<ManualShape>(99);
  c._manual_current->vertices = {{0, 0}, {1, 0}, {1, 1}};
  EXPECT_EQ(c.manual_total_area(), 1e6 + 1e6 + 4e6);
  // Deleting A: labels follow list positions, ids stay.
  c._manual_shapes.erase(c._manual_shapes.begin());
  c.renumber_manual_shapes();
  ASSERT_EQ(c._manual_shapes.size(), 3u);
  EXPECT_EQ(c._manual_shapes[0]->label, "A");
  EXPECT_EQ(c._manual_shapes[0]->shape_id, 1);
  EXPECT_EQ(c._manual_shapes[2]->label, "C");
  EXPECT_EQ(c._manual_shapes[2]->shape_id, 3);
}

TEST(ManualAreas, SymbolMetrics) {
  CanvasModel c;
  EXPECT_EQ(c._manual_symbol_metrics(), (std::pair<int, double>{9, 7.0}));
  c._label_font_size = 12;
  c._vertex_marker_scale = 1.5;
  EXPECT_EQ(c._manual_symbol_metrics(), (std::pair<int, double>{18, 14.0}));
  c._label_font_size = 0;
  c._vertex_marker_scale = 0.5;  // 4.5 → 4 (halves to even), then at least 6
  EXPECT_EQ(c._manual_symbol_metrics(), (std::pair<int, double>{6, 3.5}));
}

}  // namespace
}  // namespace korvane
