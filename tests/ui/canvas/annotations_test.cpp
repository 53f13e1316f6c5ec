/*
 * Drives the text notes of a DrawingView through synthetic mouse events and direct calls to its
 * text tool, with scripted answers in place of dialogs. An answer has to be queued before the
 * action that asks for it. The tests then read the view's note list, its undo and redo stacks and
 * the number of annotationsChanged signals. Deleted notes stay in the list with a flag set, so a
 * note can still be checked after it is gone from the drawing.
 */
#include "support/image_pixels.h"
#include "support/scripted_prompter.h"
#include "ui/canvas/drawing_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing::pixels_near;
using testing::ScriptedPrompter;

// sendEvent delivers at once and leaves the event with the caller, so the event may live on the
// stack and results can be checked on the next line.
void mouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QMouseEvent ev(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &ev);
}

class TextNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    // One pixel is 10 units and y points up: pixel (200, 200) is x = (200 - 100) / 0.1 = 1000, y =
    // (500 - 200) / 0.1 = 3000.
    view._scale = 0.1;
    view._offset = {100.0, 500.0};
    view.app_mode = AppMode::TEXT;
  }
  void press(QPointF p, Qt::MouseButton b = Qt::LeftButton) { mouse(view, QEvent::MouseButtonPress, p, b, b); }
  void release(QPointF p) { mouse(view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton); }
  void move(QPointF p, Qt::MouseButtons held = Qt::NoButton) { mouse(view, QEvent::MouseMove, p, Qt::NoButton, held); }
  // Places a note with the first room keyword of the list at `p`.
  std::shared_ptr<TextAnnotation> place(QPointF p) {
    // Entry 0 of the list is the blank one, so 1 is the first real keyword. The release matters
    // too: until then the note follows the mouse.
    prompts.choice_answers.push_back(1);
    press(p);
    release(p);
    return view._annotations.empty() ? nullptr : view._annotations.back();
  }
  // Declared before the view and the scope that points to it, so it is destroyed after both.
  ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
  DrawingView view;
};

TEST_F(TextNotes, CancelOrBlankPlacesNothing) {
  QSignalSpy spy(&view, &DrawingView::annotationsChanged);
  // nullopt stands for a cancelled dialog, unlike the 0 below, which is a confirmed choice of the
  // blank entry.
  prompts.choice_answers.push_back(std::nullopt);
  press({200, 200});
  prompts.choice_answers.push_back(0);  // the empty entry
  press({200, 200});
  EXPECT_TRUE(view._annotations.empty());
  EXPECT_TRUE(view._ann_undo_stack.empty());
  EXPECT_EQ(spy.count(), 0);
  ASSERT_EQ(prompts.choices.size(), 2u);
  EXPECT_EQ(prompts.choices[0].title, QStringLiteral("テキスト注記"));
  EXPECT_TRUE(prompts.choices[0].editable);
  EXPECT_EQ(prompts.choices[0].items.value(0), QString());
}

TEST_F(TextNotes, NewNoteFollowsTheMouseUntilTheRelease) {
  QSignalSpy spy(&view, &DrawingView::annotationsChanged);
  prompts.choice_answers.push_back(1);
  press({200, 200});
  ASSERT_EQ(view._annotations.size(), 1u);
  auto note = view._annotations[0];
  EXPECT_EQ(note->ann_id, 0);
  EXPECT_FALSE(note->text.empty());
  EXPECT_EQ(spy.count(), 1);
  EXPECT_EQ(view._ann_undo_stack.size(), 1u);
  // No button is reported as held, and the note still follows. The expected place is (300 - 100) /
  // 0.1 = 2000 and (500 - 250) / 0.1 = 2500.
  move({300, 250});
  EXPECT_DOUBLE_EQ(note->x, 2000.0);
  EXPECT_DOUBLE_EQ(note->y, 2500.0);
  release({300, 250});
  move({400, 400});
  EXPECT_DOUBLE_EQ(note->x, 2000.0);
  // The follow after placing is a move: reported once more at the release.
  EXPECT_EQ(spy.count(), 2);
}

TEST_F(TextNotes, OverlapPicksTheLastAndADragPushesNoStepButIsReported) {
  auto first = place({200, 200});
  auto second = place({400, 400});
  ASSERT_TRUE(first && second && first != second);
  second->x = first->x + 50;  // 5 px to the right, over the first
  second->y = first->y;
  // The second note now sits at pixel (205, 200), the first at (200, 200).
  EXPECT_EQ(view.tools().text.hit({207, 195}), second);
  const std::size_t steps = view._ann_undo_stack.size();
  QSignalSpy spy(&view, &DrawingView::annotationsChanged);
  press({207, 195});
  move({307, 195}, Qt::LeftButton);
  release({307, 195});
  EXPECT_EQ(view._ann_undo_stack.size(), steps);
  // 100 px are 1000 units, added to the old x. The note keeps its distance to the cursor; jumping
  // to it would give 2070.
  EXPECT_DOUBLE_EQ(second->x, 1050.0 + 1000.0);
  EXPECT_EQ(spy.count(), 1);  // the unsaved flag goes up
  // A press without a move reports nothing.
  press({307, 195});
  release({307, 195});
  EXPECT_EQ(spy.count(), 1);
  // Undo goes back before the last placement: the drag is not a step.
  view.tools().text.undo();
  // Checked through the pointer held since placing: undo sets the flag on the same object.
  EXPECT_TRUE(second->deleted);
}

TEST_F(TextNotes, UndoKeepsIdsAndIdsAreNeverGivenTwice) {
  auto a = place({200, 200});
  view.tools().text.delete_note(a);
  EXPECT_TRUE(a->deleted);
  view.tools().text.undo();
  EXPECT_FALSE(a->deleted);
  EXPECT_EQ(a->ann_id, 0);
  view.tools().text.redo();
  EXPECT_TRUE(a->deleted);
  view.tools().text.undo();
  view.tools().text.undo();  // the placement undone
  EXPECT_TRUE(a->deleted);
  auto b = place({400, 400});
  // The undone note still holds id 0, so the next one gets 1.
  EXPECT_EQ(b->ann_id, 1);
}

TEST_F(TextNotes, StyleStepsAndTheCap) {
  auto a = place({200, 200});
  QSignalSpy spy(&view, &DrawingView::annotationsChanged);
  const std::size_t steps = view._ann_undo_stack.size();
  prompts.int_answers.push_back(12);  // the same size
  view.tools().text.font_size(a);
  // A step is pushed even though the size did not change.
  EXPECT_EQ(view._ann_undo_stack.size(), steps + 1);
  prompts.color_answers.push_back(QColor(10, 20, 30));
  view.tools().text.color(a);
  EXPECT_EQ(a->color, (Color{10, 20, 30}));
  view.tools().text.toggle_bold(a);
  EXPECT_TRUE(a->bold);
  EXPECT_EQ(spy.count(), 3);  // every style change is reported
  prompts.int_answers.push_back(std::nullopt);
  view.tools().text.font_size(a);
  // The cancelled size dialog adds none; the three are size, colour and bold.
  EXPECT_EQ(view._ann_undo_stack.size(), steps + 3);

  // 1 placement, 3 style steps and 600 toggles make 604 steps, of which 500 are kept.
  for (int i = 0; i < 600; ++i) view.tools().text.toggle_bold(a);
  EXPECT_EQ(view._ann_undo_stack.size(), 500u);
  view.tools().text.undo();
  EXPECT_EQ(view._ann_redo_stack.size(), 1u);
  // A new step after an undo drops what could have been redone.
  view.tools().text.toggle_bold(a);
  EXPECT_TRUE(view._ann_redo_stack.empty());
}

TEST_F(TextNotes, ClearAllAsksFirst) {
  place({200, 200});
  place({400, 300});
  prompts.answers.push_back(QMessageBox::No);
  view.tools().text.clear_all();
  EXPECT_FALSE(view._annotations[0]->deleted);
  prompts.answers.push_back(QMessageBox::Yes);
  view.tools().text.clear_all();
  EXPECT_TRUE(view._annotations[0]->deleted && view._annotations[1]->deleted);
  // The count in the question is still 2, as the answer No deleted nothing.
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("テキスト注記（2件）を全て削除しますか？"));
}

TEST_F(TextNotes, OutputKeepsTheBoxWithoutOutlineAndHandle) {
  auto a = place({200, 300});
  view._ann_selected = a;
  const QColor outline(100, 200, 255), handle(200, 200, 100), box(60, 60, 120);
  const QImage screen = view.grab().toImage();
  EXPECT_GT(pixels_near(screen, outline, 10), 20);
  // The handle's lower left quarter lies outside the note's box.
  const PointF s = view._to_screen(a->x, a->y);
  // With the note at pixel (200, 300) this is the 4 × 5 px patch from (194, 301), left of and
  // below the note's corner. The same patch is read in the output image.
  const QRect handle_corner(static_cast<int>(s.x) - 6, static_cast<int>(s.y) + 1, 4, 5);
  EXPECT_GT(pixels_near(screen.copy(handle_corner), handle, 30), 3);
  const QImage out = view.images().render_to_image();
  EXPECT_EQ(pixels_near(out, outline, 10), 0);
  EXPECT_EQ(pixels_near(out.copy(handle_corner), handle, 30), 0);
  // The selected note's box, (60, 60, 120) at alpha 200 over the background.
  EXPECT_GT(pixels_near(out, QColor(54, 54, 101), 6), 50);
  (void)box;
}

}  // namespace
}  // namespace korvane
