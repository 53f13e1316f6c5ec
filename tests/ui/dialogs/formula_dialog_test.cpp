// The calculation-basis window offscreen: its panes, the check list's
// highlight, the copy button, and the window operations that open it and
// switch the calculation method.
#include "ui/dialogs/formula_dialog.h"

#include "core/figures/manual_shape.h"
#include "core/formula/calc_method.h"
#include "core/formula/formula_builder.h"
#include "support/area_agreement_fixture.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/window_fixture.h"
#include "ui/window/window_toolbar.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace korvane {
namespace {

using testing::AreaAgreement;
using testing::WindowTest;

// Puts the area-agreement figures on the window's canvas. The tests then either build a
// FormulaDialog directly from input(), or open it through the window and inspect it from a
// scripted dialog answer.
class FormulaWindowTest : public WindowTest {
 protected:
  // Reads the view's current shapes and groups on every call, so changes made to the view before
  // the call are part of the result.
  BasisPaneInput input() {
    BasisPaneInput in;
    in.entities = a.figures();
    in.manual_shapes = window->_view->_manual_shapes;
    in.measure_groups = window->_view->_measure_groups;
    in.manual_groups = window->_view->_manual_groups;
    in.dist_groups = real_size_distance_groups(*window->_view);
    in.canvas = window->_view;
    return in;
  }
  // The base SetUp must run first, because the figures are installed on the view of the window it
  // provides.
  void SetUp() override {
    WindowTest::SetUp();
    a = testing::install_area_agreement(*window->_view);
    for (const EntityPtr& e : a.figures()) {
      // The hatch is given no formula here, which is why later code checks that its formula exists
      // before reading it.
      if (e != a.hatch) e->formula = FormulaBuilder::for_polygon(e->points, e->area);
    }
    // Hands the figures to the table as its selection. Tests that open the dialog through the
    // window depend on it, and those that need an empty start clear it again.
    window->measure_table()._on_selection(a.figures());
  }
  // The output panel's method choice.
  QComboBox* method_combo() { return window->output().widgets().calc_method_combo; }
  AreaAgreement a;
};

const Color kHighlight{255, 255, 0, 180};

TEST_F(FormulaWindowTest, TheWindowHasItsFourTabs) {
  FormulaDialog dlg(input(), window->_view, window.get());
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Korvane — 計算根拠"));
  EXPECT_EQ(dlg.size(), QSize(720, 580));
  ASSERT_EQ(dlg._tabs->count(), 4);
  const QStringList names = {QStringLiteral("面積一覧"), QStringLiteral("計算根拠"), QStringLiteral("距離計測"),
                             QStringLiteral("面積照合")};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dlg._tabs->tabText(i), names[i]);
  // There are four tabs but only three text panes, since the last tab holds the check list
  // instead.
  ASSERT_EQ(dlg._all_tabs_text.size(), 3u);
  EXPECT_TRUE(dlg._all_tabs_text[0]->isReadOnly());
  EXPECT_EQ(dlg._all_tabs_text[0]->font().family(), QStringLiteral("Courier New"));
  EXPECT_TRUE(dlg._all_tabs_text[0]->toPlainText().contains(QStringLiteral("  【計測モード 面積一覧】")));
  EXPECT_TRUE(dlg._all_tabs_text[2]->toPlainText().contains(QStringLiteral("■ 【除外】壁B")));
  // The list pointer has to be tested before use: with no figures to check, that tab shows a label
  // in place of the list.
  ASSERT_TRUE(dlg._verify_list);
  EXPECT_EQ(dlg._verify_list->count(), 9);
  // Row 6 is the separator between the figure rows and the shape rows. Without item flags it can
  // be neither selected nor enabled.
  EXPECT_EQ(dlg._verify_list->item(6)->flags(), Qt::NoItemFlags);
}

TEST_F(FormulaWindowTest, OneFigureIsHighlightedAtATimeAndEveryCloseClearsIt) {
  FormulaDialog dlg(input(), window->_view, window.get());
  QListWidget* list = dlg._verify_list;
  ASSERT_TRUE(list);
  // The first entries of _verify_ents match the list rows by index, so row 0 marks the first
  // entity and row 1 the second.
  const EntityPtr first = dlg._verify_ents[0], second = dlg._verify_ents[1];
  dlg._on_verify_clicked(list->item(0));
  // Wrapping the value in an optional makes a missing highlight an ordinary test failure instead
  // of a read of an empty value.
  EXPECT_EQ(std::optional<Color>(first->extra()._highlight_color), kHighlight);
  dlg._on_verify_clicked(list->item(1));
  EXPECT_FALSE(first->extra()._highlight_color);
  EXPECT_EQ(std::optional<Color>(second->extra()._highlight_color), kHighlight);
  // A second click on the marked row works as a toggle and takes the highlight away.
  dlg._on_verify_clicked(list->item(1));
  EXPECT_FALSE(second->extra()._highlight_color);
  // The separator and the shape rows change nothing.
  dlg._on_verify_clicked(list->item(6));
  dlg._on_verify_clicked(list->item(7));
  // Looks through all fixture figures rather than the last one clicked, so that a highlight left
  // on another figure would show up.
  for (const EntityPtr& e : a.figures()) EXPECT_FALSE(e->extra()._highlight_color);

  dlg._on_verify_clicked(list->item(0));
  dlg._tabs->setCurrentIndex(1);
  EXPECT_FALSE(first->extra()._highlight_color);

  dlg._tabs->setCurrentIndex(3);
  dlg._on_verify_clicked(list->item(0));
  auto* box = dlg.findChild<QDialogButtonBox*>();
  ASSERT_TRUE(box);
  // Clicking the real button covers its connection to the dialog as well as the clean-up itself.
  box->button(QDialogButtonBox::Close)->click();
  EXPECT_FALSE(first->extra()._highlight_color);

  // The Close button has hidden the dialog, so it is shown again. Otherwise the visibility check
  // after Escape would hold without the key doing anything.
  dlg.show();
  dlg._on_verify_clicked(list->item(2));
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // sendEvent delivers the key before it returns and does not take ownership, so the event can
  // live on the stack and the result can be checked at once.
  QApplication::sendEvent(&dlg, &esc);
  EXPECT_FALSE(dlg._verify_ents[2]->extra()._highlight_color);
  EXPECT_FALSE(dlg.isVisible());
}

TEST_F(FormulaWindowTest, CopyTakesTheTextTabs) {
  FormulaDialog dlg(input(), window->_view, window.get());
  dlg._copy_all();
  const QString text = QApplication::clipboard()->text();
  EXPECT_TRUE(text.startsWith(QStringLiteral("【面積一覧】\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n【計算根拠】\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\n【距離計測】\n")));
  // The check list has no text pane, so not even its heading may reach the clipboard.
  EXPECT_FALSE(text.contains(QStringLiteral("面積照合")));

  FormulaDialog empty(BasisPaneInput{}, nullptr);
  // Known text is put on the clipboard first, so that an empty result proves the copy replaced it
  // rather than did nothing.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  empty._copy_all();
  EXPECT_EQ(QApplication::clipboard()->text(), QString());
  auto* label = empty._tabs->widget(3)->findChild<QLabel*>();
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), QStringLiteral("※ 面積照合の対象となる図形がありません。"));
}

TEST_F(FormulaWindowTest, ShowFormulaSwitchesTheMethodWithoutChangingAnArea) {
  QComboBox* combo = method_combo();
  combo->setCurrentIndex(combo->findData(QStringLiteral("sansa")));
  std::vector<double> areas;
  // Areas are noted before the method is used and compared exactly afterwards, without a
  // tolerance, because switching must not recompute them even slightly.
  for (const EntityPtr& e : a.figures()) areas.push_back(e->area);
  const double dist_before = window->_view->_dist_groups[0]->segments[0].dist_mm;
  QString title, basis;
  // The callback receives the dialog while the window's call is still running. What the test needs
  // is copied into local strings there, so the dialog is not touched after the call has ended.
  prompts.dialog_answers.push_back([&](QDialog& d) {
    auto& dlg = static_cast<FormulaDialog&>(d);
    title = dlg.windowTitle();
    basis = dlg._all_tabs_text[1]->toPlainText();
    return int(QDialog::Rejected);
  });
  window->toolbar().widgets()._act_formula->trigger();
  EXPECT_EQ(title, QStringLiteral("Korvane — 計算根拠（三斜求積法（三角形分割））"));
  EXPECT_TRUE(basis.contains(QStringLiteral("      計算方法: 三斜求積法（P1 を基点に三角形へ分割し、底辺×高さ÷2 を合計）")));
  EXPECT_EQ(a.f1->formula->triangle_method, "sansa");
  // Two outcomes are accepted for the hatch: no formula, or one whose method is not "sansa".
  EXPECT_FALSE(a.hatch->formula && a.hatch->formula->triangle_method == "sansa");
  for (std::size_t i = 0; i < areas.size(); ++i) EXPECT_EQ(a.figures()[i]->area, areas[i]);
  EXPECT_EQ(window->_view->_dist_groups[0]->segments[0].dist_mm, dist_before);

  combo->setCurrentIndex(combo->findData(QStringLiteral("gauss")));
  window->exports()._show_formula();
  // The coordinate method is stored as an empty triangle_method, so going back to it has to erase
  // the "sansa" left by the first call.
  EXPECT_TRUE(a.f1->formula->triangle_method.empty());
}

TEST_F(FormulaWindowTest, ManualModeShowsTheSelectionWithoutSwitching) {
  QComboBox* combo = method_combo();
  // Choosing "heron" makes an unwanted switch visible: triangle_method would no longer be empty at
  // the check below.
  combo->setCurrentIndex(combo->findData(QStringLiteral("heron")));
  window->_view->app_mode = AppMode::MANUAL;
  // The selection is deliberately in reverse order, f2 before f1. The text must follow it, with
  // [1-B] ahead of [1-A], rather than the drawing order.
  window->measure_table().selection() = {a.f2, a.f1};
  QString title, list;
  prompts.dialog_answers.push_back([&](QDialog& d) {
    auto& dlg = static_cast<FormulaDialog&>(d);
    title = dlg.windowTitle();
    list = dlg._all_tabs_text[1]->toPlainText();
    return int(QDialog::Rejected);
  });
  window->exports()._show_formula();
  EXPECT_EQ(title, QStringLiteral("Korvane — 計算根拠"));
  EXPECT_LT(list.indexOf(QStringLiteral("[1-B]")), list.indexOf(QStringLiteral("[1-A]")));
  EXPECT_TRUE(a.f1->formula->triangle_method.empty());

  // Nothing closed and nothing selected: a notice, no window.
  window->_view->_manual_shapes.clear();
  window->measure_table().selection().clear();
  window->exports()._show_formula();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().text,
            QStringLiteral("確定済みの手動計測図形がありません。\n図形を閉じて確定してから表示してください。"));
  // The one title comes from the first call, so the second call opened no dialog.
  EXPECT_EQ(prompts.dialog_titles.size(), 1);
}

TEST_F(FormulaWindowTest, NothingToShowOutsideManualMode) {
  // Selection, manual shapes and distance groups are all emptied, because the notice is expected
  // only when none of them has anything to show.
  window->measure_table().selection().clear();
  window->_view->_manual_shapes.clear();
  window->_view->_dist_groups.clear();
  window->exports()._show_formula();
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("計算根拠"));
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("計算対象がありません。\n\n・計測モードで図形を選択する")));
  EXPECT_TRUE(prompts.dialog_titles.isEmpty());
}

TEST_F(FormulaWindowTest, ExcelButtonNamesTheMethod) {
  QComboBox* combo = method_combo();
  QPushButton& button = *window->output().widgets().btn_excel_export;
  const std::pair<const char*, const char*> cases[] = {
      {"gauss", "📊   Excel出力（座標求積表付き）"},
      {"sansa", "📊   Excel出力（三斜求積表付き）"},
      {"heron", "📊   Excel出力（ヘロン求積表付き）"},
  };
  for (const auto& [m, label] : cases) {
    combo->setCurrentIndex(combo->findData(QString::fromUtf8(m)));
    // The label is refreshed by a direct call, so the test does not depend on the combo's change
    // signal being connected.
    window->output()._update_excel_button_label();
    EXPECT_EQ(button.text(), QString::fromUtf8(label));
  }
  // A method the window does not know must fall back to the coordinate-method wording, both on the
  // button and in the sheet note.
  combo->addItem(QStringLiteral("?"), QStringLiteral("simpson"));
  combo->setCurrentIndex(combo->count() - 1);
  window->output()._update_excel_button_label();
  EXPECT_EQ(button.text(), QStringLiteral("📊   Excel出力（座標求積表付き）"));
  EXPECT_EQ(OutputPanelController::_excel_sheet_note(QStringLiteral("simpson")),
            QStringLiteral("「座標求積表」シートに求積表を含みます。"));
}

}  // namespace
}  // namespace korvane
