// The tools menu, the registry of tool windows, and measure templates
// saved and loaded from the window with real files.
#include "window_fixture.h"

#include "core/canvas/tool_marks.h"
#include "core/measure/measure_template.h"
#include "io/project/measure_template_file.h"
#include "support/real_menu_prompter.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/window/features/measure_templates_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/status_line.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QFile>
#include <QMenu>
#include <QToolBar>

namespace korvane {
namespace {

using testing::WindowTest;

// Checks the tools menu, the tool windows opened from it, and measure templates that are written
// to and read from real files in the test's own folder. Menu tests look at the entries, the place
// where the menu opens and the effect of picking an entry. Window tests open tools through the
// controller, which holds them under string keys, and then load drawings to see which ones close.
// Template tests build a small file, load it by merge or replace, and compare the view's groups,
// the panel controls and the permanent status text.
class ToolsMenuTest : public WindowTest {
 protected:
  // Builds a path inside the test folder only; the file itself is not created.
  QString path(const QString& name) const { return QDir(files.path()).filePath(name); }
  // Writes a template with a fixed header and no manual groups; callers give the measure groups as
  // a JSON array and, where needed, the settings. Without settings an empty object is written,
  // which stands for a template that asks for no change to the controls.
  void template_file(const QString& p, const TemplateJson& measure, const TemplateJson& settings = TemplateJson::object()) {
    save_template(p.toStdString(), {{"format", "Korvane-template"},
                                    {"version", 1},
                                    {"name", "t"},
                                    {"measure_groups", measure},
                                    {"manual_groups", TemplateJson::array()},
                                    {"settings", settings}});
  }
  // Keeps the order of the view's list, so comparing the result checks positions as well as names.
  std::vector<std::string> group_names() const {
    std::vector<std::string> out;
    for (const auto& g : window->_view->_measure_groups) out.push_back(g.name);
    return out;
  }
};

TEST_F(ToolsMenuTest, MenuHasSixEntriesWithTwoSeparators) {
  // The builder returns a plain pointer that the test takes over and deletes.
  std::unique_ptr<QMenu> menu(window->tool_windows()._build_tools_menu());
  QStringList seen;
  // Separators become "---" in the list, so one comparison covers the texts, their order and the
  // places of both separators: six entries and two separators, eight items.
  for (QAction* a : menu->actions()) seen << (a->isSeparator() ? QStringLiteral("---") : a->text());
  EXPECT_EQ(seen, (QStringList{QStringLiteral("🔣 記号・個数を数える…"), QStringLiteral("🏠 内装の数量（天井・壁・床・巾木）…"),
                               QStringLiteral("🔍 新旧図面の比較…"), QStringLiteral("---"),
                               QStringLiteral("📋 計測テンプレートを保存…"), QStringLiteral("📋 計測テンプレートを読み込む…"),
                               QStringLiteral("---"), QStringLiteral("🗂 案件（複数図面）の集計…")}));
}

TEST_F(ToolsMenuTest, MenuOpensUnderTheButtonOrAtThePointer) {
  // The window is made wide and shown so that the toolbar is laid out with the tools button
  // visible; the position is worked out from that button.
  window->resize(1600, 900);
  window->show();
  QWidget* button = window->toolbar().widgets()._toolbar->widgetForAction(window->toolbar().widgets()._act_tools);
  ASSERT_TRUE(button);
  ASSERT_TRUE(button->isVisible());
  // The menu's top left corner belongs at the button's bottom left corner, in screen coordinates.
  EXPECT_EQ(window->tool_windows()._tools_menu_position(), button->mapToGlobal(QPoint(0, button->height())));
  // Hiding the button imitates a toolbar too narrow for it. There is then no button to open under,
  // and the pointer's position is used.
  button->hide();
  EXPECT_EQ(window->tool_windows()._tools_menu_position(), QCursor::pos()) << "reached from the overflow list";
}

// Through the real menu: the entry the user picks runs once, so its file
// dialog comes up once and its tool window is built once.
TEST_F(ToolsMenuTest, ThePickedEntryRunsOnce) {
  // Declared before the scope object that points to it, so it is destroyed after that object.
  testing::RealMenuPrompter menus;
  ScopedPrompter scoped_menus(&menus);
  window->resize(1600, 900);
  window->show();
  // Only part of the entry's text, without the icon and the trailing dots, but enough to match a
  // single entry.
  menus.pick = QStringLiteral("計測テンプレートを読み込む");
  window->tool_windows()._show_tools_menu();
  EXPECT_EQ(menus.menus_run, 1);
  EXPECT_EQ(menus.file_dialogs, 1);

  menus.pick = QStringLiteral("案件（複数図面）の集計");
  window->tool_windows()._show_tools_menu();
  ASSERT_TRUE(window->tool_windows().holds_tool_dialog("case"));
  const QString title = window->tool_windows().tool_dialog("case")->windowTitle();
  int built = 0;
  // Counts the window's child dialogs by title instead of asking the registry: the registry gives
  // one dialog per key and would not reveal a second one built by the same pick.
  for (QDialog* d : window->findChildren<QDialog*>())
    if (d->windowTitle() == title) ++built;
  EXPECT_EQ(built, 1) << "the case window is built once";
}

TEST_F(ToolsMenuTest, DrawingToolsNeedADrawingAndOneWindowPerKindStays) {
  // Without a drawing these two return null and show a message each, in call order. The room
  // finish and case windows below do open without one.
  EXPECT_FALSE(window->tool_windows()._show_symbol_count());
  EXPECT_FALSE(window->tool_windows()._show_drawing_compare());
  EXPECT_EQ(titles(), (QStringList{QStringLiteral("記号・個数を数える"), QStringLiteral("新旧図面の比較")}));
  // A QPointer becomes null when its dialog is deleted, so the later checks can ask about a window
  // that may already be gone.
  QPointer<QDialog> room = window->tool_windows()._show_room_finish();
  ASSERT_TRUE(room);
  QPointer<QDialog> kase = window->tool_windows()._show_case_dialog();
  ASSERT_TRUE(kase);

  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), testing::dxf_squares(2))));
  EXPECT_TRUE(kase && kase->isVisible()) << "the case window does not depend on the drawing";
  EXPECT_FALSE(window->tool_windows().holds_tool_dialog("room_finish")) << "drawing-bound windows close with the drawing";

  QPointer<QDialog> first = window->tool_windows()._show_symbol_count();
  ASSERT_TRUE(first);
  auto marks = std::make_shared<ToolMarks>();
  marks->points = {{1, 1}};
  // The marks are set while the first symbol window is open. Opening the second closes the first,
  // and that closing must clear them, or marks of the old count would stay on the drawing.
  window->_view->tools().marks.set(marks);
  QPointer<QDialog> second = window->tool_windows()._show_symbol_count();
  ASSERT_TRUE(second);
  QApplication::processEvents();
  // Hidden or already deleted both count as closed, since the moment of deletion is not what is
  // tested.
  EXPECT_TRUE(!first || !first->isVisible());
  EXPECT_EQ(window->tool_windows().tool_dialog("symbol"), second);
  EXPECT_FALSE(window->_view->tools().marks.marks()) << "closing the old window cleared the marks";
  EXPECT_TRUE(window->tool_windows()._show_drawing_compare());
  // All three drawing-bound kinds are checked this time; the symbol and compare windows were open
  // just before the load, while the case window outlives a second drawing too.
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("b.dxf"), testing::dxf_squares(3))));
  for (const char* key : {"symbol", "room_finish", "compare"}) EXPECT_FALSE(window->tool_windows().holds_tool_dialog(key)) << key;
  EXPECT_TRUE(window->tool_windows().holds_tool_dialog("case"));
}

TEST_F(ToolsMenuTest, SavingProposesANameAndAddsTheExtension) {
  // The name prompt and the file dialog each take one queued answer. The chosen file has no
  // extension, so plan is saved as plan.kvtpl, and the returned path is the completed one.
  prompts.text_answers.push_back(QString());
  prompts.file_answers.push_back(path(QStringLiteral("plan")));
  const auto saved = window->templates()._save_measure_template();
  ASSERT_TRUE(saved);
  EXPECT_EQ(*saved, path(QStringLiteral("plan.kvtpl")));
  ASSERT_FALSE(prompts.save_dialogs.empty());
  EXPECT_TRUE(prompts.save_dialogs.back().dir.endsWith(QStringLiteral("/計測テンプレート.kvtpl")));
  EXPECT_EQ(window->status_line().permanent_text(),
            QStringLiteral("📋 計測テンプレートを保存しました: ") + path(QStringLiteral("plan.kvtpl")));

  // The extension is recognised whatever its case, so UPPER.KVTPL does not get a second one. The
  // name is passed in here, so only the file dialog needs an answer.
  prompts.file_answers.push_back(path(QStringLiteral("UPPER.KVTPL")));
  EXPECT_EQ(window->templates()._save_measure_template(std::nullopt, QStringLiteral("名前")), path(QStringLiteral("UPPER.KVTPL")));

  // The folder does not exist, so writing fails. The result is then empty and the message names
  // the full path.
  const QString bad = path(QStringLiteral("missing/dir/x.kvtpl"));
  EXPECT_FALSE(window->templates()._save_measure_template(bad, QStringLiteral("x")));
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("保存できません"));
  EXPECT_TRUE(prompts.shown.back().text.startsWith(QStringLiteral("計測テンプレートを保存できませんでした。\n") + bad + "\n"));
}

// Groups are matched by name: the saved file holds the window's one group, which is already there
// with the same values, so the counts are 0 added and 0 overwritten.
TEST_F(ToolsMenuTest, SaveThenMergeIntoTheSameWindowChangesNothing) {
  const QString p = path(QStringLiteral("same.kvtpl"));
  ASSERT_TRUE(window->templates()._save_measure_template(p, QStringLiteral("same")));
  ASSERT_TRUE(window->templates()._load_measure_template(p, "merge"));
  EXPECT_EQ(group_names(), std::vector<std::string>{"グループ1"});
  EXPECT_EQ(window->status_line().permanent_text(),
            QStringLiteral("📋 計測テンプレートを反映しました（グループ 追加 0・設定の上書き 0）: same.kvtpl"));
}

TEST_F(ToolsMenuTest, MergeKeepsPositionsAndReplaceAsksFirst) {
  DrawingView& v = *window->_view;
  // Two groups with ids 0 and 1, and a counter that holds the highest id in use. The merge has to
  // continue from that counter.
  v._measure_groups = {MeasureGroup{0, "グループ1", 1}, MeasureGroup{1, "屋根", 1}};
  v._measure_grp_counter = 1;
  v._measure_cur_grp = 1;
  const QString p = path(QStringLiteral("roof.kvtpl"));
  // 屋根 exists, so it keeps its place and only its repeat goes from 1 to 2. 外構 is new, so it goes
  // to the end with id 2 and the counter moves to 2. The status text counts this as 1 added and 1
  // overwritten.
  template_file(p, TemplateJson::array({{{"name", "屋根"}, {"repeat", 2}}, {{"name", "外構"}}}));
  ASSERT_TRUE(window->templates()._load_measure_template(p, "merge"));
  EXPECT_EQ(group_names(), (std::vector<std::string>{"グループ1", "屋根", "外構"}));
  EXPECT_EQ(v._measure_groups[1].repeat, 2);
  EXPECT_EQ(v._measure_groups[2].id, 2);
  EXPECT_EQ(v._measure_grp_counter, 2);
  EXPECT_TRUE(window->project().unsaved());
  EXPECT_TRUE(window->status_line().permanent_text().contains(QStringLiteral("追加 1・設定の上書き 1")));

  const QString other = path(QStringLiteral("other.kvtpl"));
  template_file(other, TemplateJson::array({{{"name", "外壁"}}}));
  // Replace would drop the present groups, so it asks first; after No the call returns false and
  // groups and counter are as before.
  prompts.answers.push_back(QMessageBox::No);
  EXPECT_FALSE(window->templates()._load_measure_template(other, "replace"));
  EXPECT_EQ(group_names(), (std::vector<std::string>{"グループ1", "屋根", "外構"})) << "No changes nothing";
  EXPECT_EQ(v._measure_grp_counter, 2);
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_TRUE(prompts.shown.back().text.endsWith(QStringLiteral("\n\nこのまま反映しますか？")));

  // Points at the third group on purpose: the replaced list has only one, so the index 2 would lie
  // outside it and has to become 0.
  v._measure_cur_grp = 2;
  prompts.answers.push_back(QMessageBox::Yes);
  ASSERT_TRUE(window->templates()._load_measure_template(other, "replace"));
  EXPECT_EQ(group_names(), std::vector<std::string>{"外壁"});
  EXPECT_EQ(v._measure_cur_grp, 0) << "the current group moves into the new list";
}

TEST_F(ToolsMenuTest, SettingsGoToTheirControlsAndStandardsLockTheRounding) {
  const QString p = path(QStringLiteral("mlit.kvtpl"));
  // The file asks for truncate and for the mlit standard at once. The standard wins: rounding
  // becomes round and its control is locked.
  template_file(p, TemplateJson::array(),
                {{"rounding_mode", "truncate"}, {"sekisan_std", "mlit"}, {"unit", "tsubo"}});
  ASSERT_TRUE(window->templates()._load_measure_template(p, "merge"));
  EXPECT_EQ(window->output().widgets().rounding_mode_combo->currentData().toString(), QStringLiteral("round"));
  EXPECT_FALSE(window->output().widgets().rounding_mode_combo->isEnabled());
  EXPECT_EQ(window->measure_table().widgets()._unit_combo->currentIndex(), 3);

  window->output().widgets().sekisan_std_combo->setCurrentIndex(window->output().widgets().sekisan_std_combo->findData(QStringLiteral("manual")));
  // Both values are noted after the standard is switched, so whatever that switch changes is not
  // blamed on the template loaded next.
  const int unit_before = window->measure_table().widgets()._unit_combo->currentIndex();
  const QString rounding_before = window->output().widgets().rounding_mode_combo->currentData().toString();
  const QString bare = path(QStringLiteral("bare.kvtpl"));
  // With no settings in the file, unit and rounding must stay as they are and not fall back to
  // defaults.
  template_file(bare, TemplateJson::array());
  ASSERT_TRUE(window->templates()._load_measure_template(bare, "merge"));
  EXPECT_EQ(window->measure_table().widgets()._unit_combo->currentIndex(), unit_before);
  EXPECT_EQ(window->output().widgets().rounding_mode_combo->currentData().toString(), rounding_before);
}

TEST_F(ToolsMenuTest, ABrokenFileSaysWhichAndChangesNothing) {
  // The text starts an object and never closes it, so parsing fails before anything can be
  // applied; the group list is still the starting one.
  const QString p = write(QStringLiteral("broken.kvtpl"), "{ not json");
  EXPECT_FALSE(window->templates()._load_measure_template(p, "merge"));
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("読み込めません"));
  EXPECT_TRUE(prompts.shown.back().text.startsWith(QStringLiteral("計測テンプレートを読み込めませんでした。\n") + p + "\n"));
  EXPECT_EQ(group_names(), std::vector<std::string>{"グループ1"});
}

}  // namespace
}  // namespace korvane
