// The text panel in the real window: adding, listing and deleting the
// canvas's notes through its undo history, the style of the note selected
// on the canvas, and the buttons that reach other windows.
#include "core/figures/manual_shape.h"
#include "ui/canvas/drawing_view.h"
#include "ui/dialogs/print_frame_dialog.h"
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "ui/panels/text_panel.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/window_fixture.h"

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace korvane {
namespace {

using testing::WindowTest;

std::shared_ptr<TextAnnotation> add_note(DrawingView& v, const std::string& text, bool deleted = false) {
  auto n = std::make_shared<TextAnnotation>(v._ann_next_id++, 100.0, 200.0, text);
  n->deleted = deleted;
  v._annotations.push_back(n);
  return n;
}

QStringList list_lines(const QListWidget& list) {
  QStringList out;
  for (int i = 0; i < list.count(); ++i) out << list.item(i)->text();
  return out;
}

TEST_F(WindowTest, TextPanelAddsAStrippedNoteAtTheCentreOfTheView) {
  DrawingView& v = *window->_view;
  // Blanks only: nothing is added, no snapshot.
  prompts.text_answers = {QStringLiteral("  \u3000 ")};
  window->text().widgets()._btn_ann_add->click();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("注記を追加"));
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("テキストを入力:"));
  EXPECT_TRUE(v._annotations.empty());
  EXPECT_TRUE(v._ann_undo_stack.empty());
  // Cancel: nothing either.
  window->text()._add_annotation_dialog();
  EXPECT_TRUE(v._annotations.empty());

  prompts.text_answers = {QStringLiteral("  洋室 6帖 ")};
  window->text().widgets()._btn_ann_add->click();
  ASSERT_EQ(v._annotations.size(), 1u);
  const auto& note = v._annotations[0];
  EXPECT_EQ(note->text, "洋室 6帖");
  EXPECT_EQ(note->ann_id, 0);
  EXPECT_EQ(v._ann_next_id, 1);
  EXPECT_EQ(v._ann_selected, note);
  const PointF centre = v._to_dxf(v.width() / 2.0, v.height() / 2.0);
  EXPECT_DOUBLE_EQ(note->x, centre.x);
  EXPECT_DOUBLE_EQ(note->y, centre.y);
  EXPECT_EQ(v._ann_undo_stack.size(), 1u);
  EXPECT_EQ(list_lines(*window->text().widgets()._ann_list), QStringList{QStringLiteral("[0] 洋室 6帖")});
}

TEST_F(WindowTest, TextPanelListsLiveNotesAndDeletesByListRow) {
  DrawingView& v = *window->_view;
  const std::string forty = "寝室" + std::string("0123456789012345678901234567890123456789").substr(0, 38);
  add_note(v, forty);
  add_note(v, "廊下", true);
  auto third = add_note(v, "玄関");
  emit v.annotationsChanged(v._annotations);
  const QStringList lines = list_lines(*window->text().widgets()._ann_list);
  ASSERT_EQ(lines.size(), 2);
  // 30 characters: the two kanji and 28 digits.
  EXPECT_EQ(lines[0], QStringLiteral("[0] 寝室") + QString::fromStdString(forty.substr(6, 28)));
  EXPECT_EQ(lines[1], QStringLiteral("[2] 玄関"));

  // No row chosen: nothing.
  window->text().widgets()._ann_list->setCurrentRow(-1);
  window->text().widgets()._btn_ann_delete->click();
  EXPECT_FALSE(third->deleted);
  EXPECT_TRUE(v._ann_undo_stack.empty());

  // The second row is note 2, whichever note the canvas has selected.
  v._ann_selected = v._annotations[0];
  window->text().widgets()._ann_list->setCurrentRow(1);
  window->text().widgets()._btn_ann_delete->click();
  EXPECT_TRUE(third->deleted);
  EXPECT_FALSE(v._annotations[0]->deleted);
  EXPECT_EQ(list_lines(*window->text().widgets()._ann_list), QStringList{lines[0]});
  EXPECT_EQ(v._ann_undo_stack.size(), 1u);

  // Undo on the canvas brings it back, and the list follows.
  v.tools().text.undo();
  bool back = false;
  for (const auto& n : v._annotations) back = back || (n->ann_id == 2 && !n->deleted);
  EXPECT_TRUE(back);
  EXPECT_EQ(list_lines(*window->text().widgets()._ann_list), lines);
}

TEST_F(WindowTest, TextPanelStyleAppliesToTheSelectedNoteOnly) {
  DrawingView& v = *window->_view;
  auto note = add_note(v, "和室");
  // Nothing selected: the spin box changes nothing.
  window->text().widgets()._ann_size_spin->setValue(20);
  EXPECT_EQ(note->font_size, 12);
  EXPECT_TRUE(v._ann_undo_stack.empty());

  v._ann_selected = note;
  window->text().widgets()._ann_size_spin->setValue(24);
  EXPECT_EQ(note->font_size, 24);
  EXPECT_FALSE(note->bold);
  EXPECT_EQ(v._ann_undo_stack.size(), 1u);
  // The same values again push no snapshot.
  window->text()._apply_ann_style();
  EXPECT_EQ(v._ann_undo_stack.size(), 1u);
  // Only the weight changed: the size shown is applied with it.
  note->font_size = 10;
  window->text().widgets()._ann_bold_chk->setChecked(true);
  EXPECT_TRUE(note->bold);
  EXPECT_EQ(note->font_size, 24);
  EXPECT_EQ(v._ann_undo_stack.size(), 2u);
  // A deleted selected note is left alone.
  note->deleted = true;
  window->text().widgets()._ann_size_spin->setValue(30);
  EXPECT_EQ(note->font_size, 24);
  EXPECT_EQ(v._ann_undo_stack.size(), 2u);
}

TEST_F(WindowTest, TextPanelColourGoesToTheButtonAndTheSelectedNote) {
  DrawingView& v = *window->_view;
  auto note = add_note(v, "浴室");
  // Without a selected note only the button shows the colour.
  prompts.color_answers = {QColor(10, 20, 30)};
  window->text().widgets()._ann_color_btn->click();
  ASSERT_FALSE(prompts.asked.empty());
  EXPECT_EQ(prompts.asked.back().title, QStringLiteral("注記の色"));
  EXPECT_TRUE(window->text().widgets()._ann_color_btn->styleSheet().contains(QStringLiteral("#0a141e")));
  EXPECT_EQ(note->color, (Color{255, 255, 100}));
  EXPECT_TRUE(v._ann_undo_stack.empty());
  // Cancelled: nothing.
  v._ann_selected = note;
  window->text()._pick_ann_color();
  EXPECT_EQ(note->color, (Color{255, 255, 100}));
  EXPECT_TRUE(v._ann_undo_stack.empty());
  prompts.color_answers = {QColor(200, 0, 0)};
  window->text()._pick_ann_color();
  EXPECT_EQ(note->color, (Color{200, 0, 0}));
  EXPECT_EQ(v._ann_undo_stack.size(), 1u);
  EXPECT_TRUE(window->text().widgets()._ann_color_btn->styleSheet().contains(QStringLiteral("#c80000")));
}

TEST_F(WindowTest, PanelButtonsReachTheDxfOutputTheBasisWindowAndThePrintFrame) {
  // The distance panel's save button runs the DXF output.
  window->distance().widgets()._btn_dist_export_dxf->click();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().text, QStringLiteral("DXFを先に読み込んでください。"));
  // The manual panel's basis button opens the calculation-basis window,
  // which first says that nothing is closed yet.
  window->_view->app_mode = AppMode::MANUAL;
  window->manual().widgets()._btn_manual_formula->click();
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("計算根拠"));
  EXPECT_TRUE(prompts.shown.back().text.startsWith(QStringLiteral("確定済みの手動計測図形がありません。")));
  auto shape = std::make_shared<ManualShape>(0);
  shape->vertices = {{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}};
  shape->closed = true;
  shape->compute_area();
  window->_view->_manual_shapes.push_back(shape);
  window->manual().widgets()._btn_manual_formula->click();
  EXPECT_EQ(prompts.dialog_titles.size(), 1);
  // The text panel's image buttons open the print-frame window in their format.
  for (const auto& [button, fmt] : {std::pair{window->text().widgets()._btn_ann_pdf, "pdf"}, std::pair{window->text().widgets()._btn_ann_png, "png"}}) {
    SCOPED_TRACE(fmt);
    button->click();
    ASSERT_TRUE(window->exports().print_frame_dialog());
    EXPECT_EQ(window->exports().print_frame_dialog()->format(), QLatin1String(fmt));
    window->exports().print_frame_dialog()->close();
    delete window->exports().print_frame_dialog();
  }
}

}  // namespace
}  // namespace korvane
