/*
 * Drives undo and redo of measuring steps on the canvas. A step is stored before the figures
 * change: measure_save_snapshot records their selection, exclusion and group, or the test builds a
 * tagged record by hand and gives it to _push_measure_record. measure_undo normally takes the
 * newest record, puts its state back and leaves the opposite record on the redo stack, which
 * measure_redo uses in the same way. Between these calls the tests change the figures directly,
 * then read the figures, the stacks and the signals.
 */
#include "core/canvas/measure_undo.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace korvane {
namespace {

using testing_canvas::make_line;
using testing_canvas::make_square;

// A canvas that writes down the signals it would emit.
class RecordingCanvas : public CanvasModel {
 public:
  std::vector<std::string> signals;

 protected:
  void _emit_selection_changed() override { signals.push_back("selectionChanged"); }
  void _emit_measure_groups_restored() override { signals.push_back("measureGroupsRestored"); }
  void _emit_entities_edited() override { signals.push_back("entitiesEdited"); }
};

class MeasureUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    a = make_square(1, 0, 0, 10);
    b = make_square(2, 20, 0, 10);
    c.entities = {a, b};
  }
  // A click that selects `e` into the current group.
  void click(const EntityPtr& e) {
    // Must come before the toggle: the record is the state undo returns to, so taken afterwards it
    // would bring back the click itself.
    c.measure_save_snapshot();
    e->selected = !e->selected;
    e->measure_group = c._measure_cur_grp;
  }
  RecordingCanvas c;
  EntityPtr a, b;
};

TEST_F(MeasureUndo, ClickUndoRedoAndNewClickEmptiesRedo) {
  click(a);
  ASSERT_TRUE(c.measure_undo());
  EXPECT_FALSE(a->selected);
  EXPECT_EQ(c._measure_redo_stack.size(), 1u);
  ASSERT_TRUE(c.measure_redo());
  EXPECT_TRUE(a->selected);
  // The redo above used up its record, so another undo is needed to give click(b) something to
  // empty.
  ASSERT_TRUE(c.measure_undo());
  click(b);
  EXPECT_TRUE(c._measure_redo_stack.empty());
  EXPECT_FALSE(c.measure_redo());
}

TEST_F(MeasureUndo, SelectionRecordKeepsExclusionsAndGroups) {
  a->selected = true;
  a->measure_group = 2;
  b->subtract = true;  // excluded while not selected
  // b is not selected, so a record made of the selected figures alone would lose its exclusion.
  c.measure_save_snapshot();
  a->selected = false;
  a->measure_group = 0;
  b->subtract = false;
  c.signals.clear();
  c.measure_undo();
  EXPECT_TRUE(a->selected);
  EXPECT_EQ(a->measure_group, 2);
  EXPECT_TRUE(b->subtract);
  EXPECT_EQ(c.signals, (std::vector<std::string>{"selectionChanged"}));
}

TEST_F(MeasureUndo, CapKeepsNewestFiveHundred) {
  // Record k holds the state before click k. With the first record dropped, the last undo goes
  // back to the state before click 2, in which a is selected.
  for (int i = 0; i < 501; ++i) click(a);
  EXPECT_EQ(c._measure_undo_stack.size(), 500u);
  int steps = 0;
  while (c.measure_undo()) ++steps;
  EXPECT_EQ(steps, 500);
  // The oldest record (nothing selected) is gone: 501 toggles back by 500
  // leave the state after the first toggle.
  EXPECT_TRUE(a->selected);
  // Undo and redo never trim.
  EXPECT_EQ(c._measure_redo_stack.size(), 500u);
  while (c.measure_redo()) {
  }
  EXPECT_EQ(c._measure_undo_stack.size(), 500u);
}

TEST_F(MeasureUndo, GroupDeleteComesBackWithGroupsBeforeSelection) {
  c._measure_groups.push_back(MeasureGroup{7, "2F", 2});
  c._measure_cur_grp = 1;
  c._measure_grp_counter = 2;
  a->selected = true;
  a->measure_group = 1;
  // deleting group 1: its figures leave the selection
  c.measure_save_snapshot(true);
  c._measure_groups.pop_back();
  c._measure_cur_grp = 0;
  a->selected = false;
  a->measure_group = 0;
  c.signals.clear();

  ASSERT_TRUE(c.measure_undo());
  ASSERT_EQ(c._measure_groups.size(), 2u);
  EXPECT_EQ(c._measure_groups[1].name, "2F");
  EXPECT_EQ(c._measure_cur_grp, 1);
  EXPECT_EQ(c._measure_grp_counter, 2);
  EXPECT_TRUE(a->selected);
  EXPECT_EQ(a->measure_group, 1);
  // The groups are announced first, so whoever handles the selection signal finds group 1 back in
  // the list.
  EXPECT_EQ(c.signals, (std::vector<std::string>{"measureGroupsRestored", "selectionChanged"}));
  // The redo record carries the groups too.
  ASSERT_TRUE(c._measure_redo_stack.back()->groups_state.has_value());
  c.measure_redo();
  EXPECT_EQ(c._measure_groups.size(), 1u);
}

TEST_F(MeasureUndo, HideUndoRedo) {
  a->selected = true;
  MeasureUndoRecord rec;
  rec.tag = "hide";
  // Each pair is a figure and whether it was selected before the hide. Undo needs the flag because
  // hiding clears the selection, and it keeps b from coming back selected.
  rec.hidden = {{a, true}, {b, false}};
  c._push_measure_record(rec);
  a->deleted = b->deleted = true;
  a->selected = false;
  c.signals.clear();

  ASSERT_TRUE(c.measure_undo());
  EXPECT_FALSE(a->deleted);
  EXPECT_FALSE(b->deleted);
  EXPECT_TRUE(a->selected);
  EXPECT_FALSE(b->selected);
  EXPECT_EQ(c.signals, (std::vector<std::string>{"entitiesEdited", "selectionChanged"}));
  // The tag follows the direction: undo leaves a hide_redo record and redo turns it back into
  // hide, so the step can be repeated.
  EXPECT_EQ(c._measure_redo_stack.back()->tag, "hide_redo");

  ASSERT_TRUE(c.measure_redo());
  EXPECT_TRUE(a->deleted);
  EXPECT_TRUE(b->deleted);
  EXPECT_FALSE(a->selected);
  EXPECT_EQ(c._measure_undo_stack.back()->tag, "hide");
}

TEST_F(MeasureUndo, CornerAddAndTrimPutTheSameObjectsBack) {
  auto bridge = make_line(50, 10, 5, 20, 5);
  auto trimmed = make_line(51, 0, 0, 100, 0);
  c.entities.push_back(bridge);
  MeasureUndoRecord add;
  add.tag = "corner_add";
  add.added = {bridge};
  c._push_measure_record(add);
  MeasureUndoRecord trim;
  trim.tag = "corner_trim";
  // An edit holds the line, its ends before the trim and its ends after it; undo writes the first
  // pair (x up to 100), redo the second (x up to 50).
  trim.edits = {{trimmed, {{0, 0}, {100, 0}}, {{0, 0}, {50, 0}}}};
  c.entities.push_back(trimmed);
  CanvasModel::_set_line_points(*trimmed, {0, 0}, {50, 0});
  c._push_measure_record(trim);
  c.signals.clear();

  ASSERT_TRUE(c.measure_undo());  // trim
  EXPECT_EQ(trimmed->points[1].x, 100.0);
  // The box has to follow the ends: one left over from the trim would stop at 50 and miss the
  // restored half of the line.
  ASSERT_TRUE(trimmed->_bbox.has_value());
  EXPECT_EQ(trimmed->_bbox->max_x, 100.0);
  EXPECT_EQ(c.signals, (std::vector<std::string>{"entitiesEdited"})) << "no selection signal for line tools";
  ASSERT_TRUE(c.measure_undo());  // bridge
  ASSERT_EQ(c.entities.size(), 3u);
  EXPECT_EQ(c.entities[2], trimmed) << "the rest keep their order";
  // Redo runs the steps in their first order, so the bridge returns before the trim. It is
  // appended, and so now stands behind trimmed, which it preceded at first.
  ASSERT_TRUE(c.measure_redo());
  EXPECT_EQ(c.entities.back(), bridge) << "the same object comes back";
  ASSERT_TRUE(c.measure_redo());
  EXPECT_EQ(trimmed->points[1].x, 50.0);
}

TEST_F(MeasureUndo, ExplodeAndDimSnap) {
  auto poly = make_square(60, 0, 0, 10);
  auto piece = make_line(61, 0, 0, 10, 0);
  c.entities.push_back(poly);
  c.entities.push_back(piece);
  poly->deleted = true;
  MeasureUndoRecord ex;
  ex.tag = "corner_explode";
  ex.added = {piece};
  // Undo takes the piece out of the entity list, but the polygon stays in it and only has its
  // deleted flag cleared; a, b and poly make the 3 counted below.
  ex.polys = {poly};
  c._push_measure_record(ex);
  c.measure_undo();
  EXPECT_FALSE(poly->deleted);
  EXPECT_EQ(c.entities.size(), 3u);
  c.measure_redo();
  EXPECT_TRUE(poly->deleted);
  EXPECT_EQ(c.entities.back(), piece);

  auto snapped = make_square(70, 0, 0, 10);
  c.entities.push_back(snapped);
  snapped->selected = true;
  MeasureUndoRecord ds;
  ds.tag = "dim_snap";
  // The test never selects a itself, so its selection after undo must come from the step. Redo
  // moves the selection back to snapped.
  ds.replaced = {{snapped, a, true}};
  c._push_measure_record(ds);
  c.measure_undo();
  EXPECT_TRUE(a->selected);
  EXPECT_EQ(std::count(c.entities.begin(), c.entities.end(), snapped), 0);
  c.measure_redo();
  EXPECT_FALSE(a->selected);
  EXPECT_TRUE(snapped->selected);
  EXPECT_EQ(c.entities.back(), snapped);
}

TEST_F(MeasureUndo, AiSuggestionComesBackFirst) {
  click(a);
  c._ai_highlight_active = true;
  b->clear_highlight_color();
  // While suggestions are active, a removed highlight is taken back before a click record. The
  // colour was cleared above, so it can only come from this pair.
  c._ai_removed_highlights.push_back({b, Color{0, 255, 100, 100}});
  ASSERT_TRUE(c.measure_undo());
  EXPECT_EQ(std::optional<Color>(b->extra()._highlight_color), (Color{0, 255, 100, 100}));
  EXPECT_TRUE(a->selected) << "the stacks are untouched by this step";
  EXPECT_EQ(c._measure_undo_stack.size(), 1u);
  ASSERT_TRUE(c.measure_undo());
  EXPECT_FALSE(a->selected);
}

TEST_F(MeasureUndo, EmptyStacksDoNothingAndClearAllEmptiesThem) {
  EXPECT_FALSE(c.measure_undo());
  EXPECT_FALSE(c.measure_redo());
  EXPECT_TRUE(c.signals.empty());
  click(a);
  c.measure_undo();
  click(b);
  c._edit_undo_stack.push_back(nullptr);
  c._dist_redo_stack.push_back(nullptr);
  c.clear_all_undo_stacks();
  EXPECT_TRUE(c._measure_undo_stack.empty());
  EXPECT_TRUE(c._measure_redo_stack.empty());
  EXPECT_TRUE(c._edit_undo_stack.empty());
  EXPECT_TRUE(c._dist_redo_stack.empty());
}

// Composed regions are numbered afresh by every composition, so one id can
// stand for different regions; undo must find each by what it was made from.
TEST(MeasureUndoIdentity, ComposedRegionsAreFoundByIdAndSources) {
  struct Fig {
    long long id;
    bool composed;
    std::vector<long long> sources;
    bool selected = false;
    bool subtract = false;
    int group = 0;
  };
  struct Case {
    const char* name;
    std::vector<Fig> before;  // the state the record is taken of
    std::vector<Fig> after;   // the figures after a rebuild, nothing selected
    std::vector<Fig> expect;  // `after` as undo must leave it
  };
  // In the second case the record selects the region 900000 made from 1 and 2. After the rebuild
  // the first entry has that id but sources 3 and 4, so it is passed over, and the third matches
  // although its sources read 2, 1. The fourth case keeps a plain figure and a region with one id
  // apart.
  const std::vector<Case> cases{
      {"same id, other sources",
       {{900000, true, {1, 2}, true, false, 3}, {900000, true, {3, 4}}},
       {{900000, true, {1, 2}}, {900000, true, {3, 4}}},
       {{900000, true, {1, 2}, true, false, 3}, {900000, true, {3, 4}}}},
      {"rebuilt, sources in another order and list reordered",
       {{900000, true, {1, 2}, true}, {900001, true, {3, 4}}},
       {{900000, true, {3, 4}}, {900001, true, {5, 6}}, {900000, true, {2, 1}}},
       {{900000, true, {3, 4}}, {900001, true, {5, 6}}, {900000, true, {2, 1}, true}}},
      {"excluded region of a repeated id",
       {{970000, true, {5, 6}}, {970000, true, {7, 8}, false, true}},
       {{970000, true, {5, 6}}, {970000, true, {7, 8}}},
       {{970000, true, {5, 6}}, {970000, true, {7, 8}, false, true}}},
      {"plain figure and a region with its id",
       {{900000, false, {}, true, false, 2}, {900000, true, {1, 2}}},
       {{900000, false, {}}, {900000, true, {1, 2}}},
       {{900000, false, {}, true, false, 2}, {900000, true, {1, 2}}}},
      {"plain figure rebuilt under its id",
       {{7, false, {}, true, true, 1}},
       {{7, false, {}}},
       {{7, false, {}, true, true, 1}}},
  };
  // Makes new objects on every call, with all squares in the same place, so undo can match them
  // neither by pointer nor by shape.
  auto build = [](const std::vector<Fig>& figs) {
    EntityList list;
    for (const Fig& f : figs) {
      EntityPtr e = testing_canvas::make_square(f.id, 0, 0, 10, f.selected);
      e->is_composed = f.composed;
      e->source_ids = f.sources;
      e->subtract = f.subtract;
      e->measure_group = f.group;
      list.push_back(e);
    }
    return list;
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    RecordingCanvas c;
    c.entities = build(tc.before);
    c.measure_save_snapshot();
    c.entities = build(tc.after);
    ASSERT_TRUE(c.measure_undo());
    ASSERT_EQ(c.entities.size(), tc.expect.size());
    // Compared by position, since undo may set flags but must leave the rebuilt list in its order.
    for (std::size_t i = 0; i < tc.expect.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(c.entities[i]->selected, tc.expect[i].selected);
      EXPECT_EQ(c.entities[i]->subtract, tc.expect[i].subtract);
      EXPECT_EQ(c.entities[i]->measure_group, tc.expect[i].group);
    }
  }
}

}  // namespace
}  // namespace korvane
