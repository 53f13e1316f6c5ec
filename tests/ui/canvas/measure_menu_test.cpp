// Hiding, the measure-mode context menu, clearing and the delete mode on an
// offscreen 800 × 600 canvas with a real learning store in a temporary folder
// and a scripted menu.
#include "core/canvas/measure_undo.h"
#include "support/canvas_line_work.h"
#include "support/measure_canvas.h"
#include "support/scoped_env.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::learning_count;
constexpr auto room = testing::composed_box;

struct MeasureMenu : testing::MeasureCanvasTest {
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  void load(EntityList list) { show_measure(std::move(list)); }
};

TEST_F(MeasureMenu, HidingPushesOneRecordForWhatItHid) {
  auto a = room(1, 0, 0, 1000, 1000), b = room(2, 2000, 0, 3000, 1000);
  b->deleted = true;
  load({a, b});
  a->selected = true;
  QSignalSpy edited(&view, &DrawingView::entitiesEdited);
  EXPECT_TRUE(view.measure_tool().hide_entities({b}).empty());
  EXPECT_TRUE(view._measure_undo_stack.empty());
  EXPECT_EQ(edited.count(), 0);
  const auto notes = view.measure_tool().hide_entities({a, b});
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].first, a);
  EXPECT_TRUE(notes[0].second);
  EXPECT_TRUE(a->deleted && !a->selected);
  ASSERT_EQ(view._measure_undo_stack.size(), 1u);
  EXPECT_EQ(view._measure_undo_stack.back()->tag, "hide");
  EXPECT_EQ(edited.count(), 1);
  view.measure_undo();
  EXPECT_FALSE(a->deleted);
  EXPECT_TRUE(a->selected);
  view.measure_redo();
  EXPECT_TRUE(a->deleted);
  EXPECT_FALSE(a->selected);
}

TEST_F(MeasureMenu, MenuEntriesAndTheirFeedback) {
  auto r = room(1, 0, 0, 1000, 1000);
  auto wall = std::make_shared<DrawingEntity>("LINE", 2);
  wall->points = {{0, 500}, {1000, 500}};
  auto other = room(3, 5000, 0, 6000, 1000);
  load({r, wall, other});
  // Entries: title, the two hits, separator, select all, release all, separator, hide,
  // and with a selection hide-all.
  prompts.menu_answers = {-1};
  view.measure_tool().show_context_menu(at(500, 500), QPoint());
  EXPECT_FALSE(r->selected);

  // "select all" over a LINE and a room: an accept for the room only.
  QSignalSpy selection(&view, &DrawingView::selectionChanged);
  prompts.menu_answers = {4};
  view.measure_tool().show_context_menu(at(500, 500), QPoint());
  EXPECT_TRUE(r->selected && wall->selected);
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM feedback WHERE label = 'accept'"), 1);
  EXPECT_EQ(selection.count(), 1);
  EXPECT_TRUE(view._measure_undo_stack.empty());  // the menu's selection takes no undo step

  // With a selection the hide-all entry counts the whole canvas.
  other->selected = true;
  prompts.menu_answers = {8};
  view.measure_tool().show_context_menu(at(500, 500), QPoint());
  EXPECT_TRUE(r->deleted && wall->deleted && other->deleted);
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM feedback WHERE label = 'reject'"), 1);  // the room under the cursor
  ASSERT_EQ(view._measure_undo_stack.size(), 1u);
  EXPECT_EQ(view._measure_undo_stack.back()->hidden.size(), 3u);
  view.measure_undo();
  EXPECT_TRUE(r->selected && other->selected && !r->deleted);

  // Hiding the selected room under the cursor records a reject; undo selects it again.
  load({r});
  r->selected = true;
  prompts.menu_answers = {7};
  view.measure_tool().show_context_menu(at(500, 500), QPoint());
  EXPECT_TRUE(r->deleted);
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM feedback WHERE label = 'reject'"), 2);
  view.measure_undo();
  EXPECT_TRUE(r->selected && !r->deleted);
  view.measure_redo();
  EXPECT_TRUE(r->deleted && !r->selected);

  // Nothing under the cursor: no menu.
  prompts.menu_answers = {1};
  view.measure_tool().show_context_menu(at(3000, 3000), QPoint());
  EXPECT_EQ(prompts.menu_answers.size(), 1u);
}

TEST_F(MeasureMenu, DeleteModeAndClearing) {
  auto a = room(1, 0, 0, 1000, 1000), b = room(2, 2000, 0, 3000, 1000), c = room(3, 4000, 0, 5000, 1000);
  auto unmeasured = room(4, 6000, 0, 7000, 1000);
  load({a, b, c, unmeasured});
  for (const EntityPtr& e : {a, b, c}) {
    e->selected = true;
    e->measure_group = 1;
  }
  view.tools().delete_mode.set_active(true);
  view.measure_tool().apply_click_toggle(at(6500, 500), false, false);
  EXPECT_EQ(last(), QStringLiteral("🗑 削除モード: クリック位置に計測中の図形がありません（計測した図形をクリック）"));
  EXPECT_TRUE(view._measure_undo_stack.empty());
  EXPECT_FALSE(unmeasured->selected);
  view.measure_tool().apply_click_toggle(at(4500, 500), false, false);
  EXPECT_FALSE(c->selected);
  EXPECT_EQ(last(), QStringLiteral("🗑 削除モード: 1-C を計測から外しました（戻る/Ctrl+Z で復元）。続けてクリックで削除"));
  EXPECT_EQ(host.messages.back().second, 4000);
  EXPECT_EQ(learning_count("SELECT COUNT(*) FROM feedback"), 0);
  view.measure_undo();
  EXPECT_TRUE(c->selected);
  view.tools().delete_mode.set_active(false);

  // Clearing: pattern copies and still-highlighted loose closures leave, an applied loose closure stays.
  auto copy = room(10, 0, 2000, 100, 2100);
  copy->is_pattern_expanded = copy->is_loose_closure = true;
  copy->extra_mut()._highlight_color = Color{0, 255, 0};
  auto pending = room(11, 200, 2000, 300, 2100);
  pending->is_loose_closure = true;
  pending->extra_mut()._highlight_color = Color{0, 255, 0};
  auto applied = room(12, 400, 2000, 500, 2100);
  applied->is_loose_closure = true;
  applied->selected = true;
  auto strict = room(13, 600, 2000, 700, 2100);
  strict->extra_mut()._highlight_color = Color{0, 255, 0};
  view.entities.insert(view.entities.end(), {copy, pending, applied, strict});
  view._similar_highlights = {b};
  QSignalSpy similar(&view, &DrawingView::similarHighlightsChanged);
  QSignalSpy selection(&view, &DrawingView::selectionChanged);
  const std::size_t undo = view._measure_undo_stack.size();
  view.measure_tool().clear_selection();
  EXPECT_EQ(std::count(view.entities.begin(), view.entities.end(), copy), 0);
  EXPECT_EQ(std::count(view.entities.begin(), view.entities.end(), pending), 0);
  EXPECT_EQ(std::count(view.entities.begin(), view.entities.end(), applied), 1);
  EXPECT_FALSE(applied->selected);
  EXPECT_FALSE(strict->extra()._highlight_color);
  for (const EntityPtr& e : view.entities) EXPECT_FALSE(e->selected);
  EXPECT_TRUE(view._similar_highlights.empty());
  EXPECT_EQ(similar.count(), 0);
  ASSERT_EQ(selection.count(), 1);
  EXPECT_TRUE(selection[0][0].value<EntityList>().empty());
  EXPECT_EQ(view._measure_undo_stack.size(), undo);
}

}  // namespace
}  // namespace korvane
