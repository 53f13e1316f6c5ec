// The feature controllers built without a main window: each reaches the
// window only through WindowServices and the calls it is given, so a small
// stand-in window is enough to drive it.
#include "core/canvas/canvas_fixtures.h"
#include "support/scripted_prompter.h"
#include "support/temp_settings.h"
#include "ui/canvas/drawing_view.h"
#include "ui/tools/room_finish_dialog.h"
#include "ui/tools/symbol_count_dialog.h"
#include "ui/window/features/autosave_controller.h"
#include "ui/window/features/measure_templates_controller.h"
#include "ui/window/features/tool_windows_controller.h"
#include "ui/window/features/window_services.h"
#include "ui/window/prompter.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

namespace korvane {
namespace {

class StandInWindow : public WindowServices {
 public:
  QWidget* window_widget() override { return &widget; }
  void window_status(const QString& text) override { statuses << text; }
  QString window_default_dir(const QString& filename) const override { return filename; }
  void window_post(std::function<void()> fn) override { fn(); }
  QString window_drawing_path() const override { return drawing; }
  void window_remember_dir(const QString& path) override { remembered << path; }
  DrawingView& window_canvas() override { return view; }
  void window_mark_changed() override { changed = true; }

  QWidget widget;
  DrawingView view;
  QString drawing;
  QStringList statuses;
  QStringList remembered;
  bool changed = false;
};

class ControllersAlone : public ::testing::Test {
 protected:
  testing::TempSettingsHome settings_home;
  StandInWindow window;
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped{&prompts};
};

TEST_F(ControllersAlone, ToolWindowsKeepOnePerKindAndCloseTheDrawingBoundOnes) {
  MeasureTemplatesController templates(window, {});
  std::map<std::string, int> made;
  bool document = false;
  ToolWindowsController::Sources sources;
  sources.make_window = [&](const std::string& key) {
    ++made[key];
    auto* dlg = new QDialog(&window.widget);
    dlg->setWindowTitle(QString::fromStdString(key));
    return dlg;
  };
  sources.has_document = [&] { return document; };
  sources.menu_button = [] { return nullptr; };
  ToolWindowsController tools(window, templates, std::move(sources));

  // Without a document or figures the two drawing tools refuse, with a message.
  EXPECT_EQ(tools._show_symbol_count(), nullptr);
  EXPECT_EQ(tools._show_drawing_compare(), nullptr);
  ASSERT_EQ(prompts.shown.size(), 2u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("記号・個数を数える"));
  EXPECT_EQ(prompts.shown[1].title, QStringLiteral("新旧図面の比較"));
  EXPECT_TRUE(made.empty());

  // A second opening replaces the first window of its kind.
  document = true;
  QPointer<QDialog> first = tools._show_symbol_count();
  QPointer<QDialog> second = tools._show_symbol_count();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(tools.tool_dialog("symbol"), second.data());
  EXPECT_EQ(made["symbol"], 2);

  QPointer<QDialog> kase = tools._show_case_dialog();
  tools._show_room_finish();
  tools._close_drawing_tool_dialogs();
  for (const char* key : {"symbol", "room_finish", "compare"}) EXPECT_FALSE(tools.holds_tool_dialog(key)) << key;
  EXPECT_TRUE(tools.holds_tool_dialog("case"));
  EXPECT_EQ(tools.tool_dialog("case"), kase.data());
  EXPECT_FALSE(second->isVisible());

  // Without a tools button the menu opens at the pointer; it is the window's,
  // with its six entries and two separators.
  EXPECT_EQ(tools._tools_menu_position(), QCursor::pos());
  std::unique_ptr<QMenu> menu(tools._build_tools_menu());
  EXPECT_EQ(menu->actions().size(), 8);
  EXPECT_EQ(menu->parentWidget(), &window.widget);
}

TEST_F(ControllersAlone, AutosaveAsksOnlyWithUnsavedWorkAndWritesBesideTheDrawing) {
  QTemporaryDir dir;
  bool unsaved = false;
  QStringList written;
  AutosaveController::Sources sources;
  sources.has_document = [] { return true; };
  sources.unsaved = [&] { return unsaved; };
  sources.geometry_edits = [] { return 3; };
  sources.sync_panels = [] {};
  sources.write_project = [&](const QString& path) { written << path; };
  sources.open_project = [](const QString&) {};
  sources.last_dir = [] { return QString(); };
  AutosaveController autosave(window, std::move(sources));

  // No drawing: no place to save to, and nothing is written.
  EXPECT_TRUE(autosave._autosave_path().isEmpty());
  unsaved = true;
  autosave._autosave_recovery();
  EXPECT_TRUE(written.isEmpty());

  window.drawing = QDir(dir.path()).filePath(QStringLiteral("plan.dxf"));
  const QString beside = QDir(dir.path()).filePath(QStringLiteral("plan.dxfprj_autosave"));
  EXPECT_EQ(autosave._autosave_path(), beside);
  autosave._autosave_recovery();
  EXPECT_EQ(written, QStringList{beside});
  ASSERT_FALSE(window.statuses.isEmpty());
  EXPECT_TRUE(window.statuses.back().startsWith(QStringLiteral("💾 自動保存しました"))) << window.statuses.back().toStdString();

  // Saved work closes without a question; unsaved edits are listed and a "No" keeps the window.
  unsaved = false;
  EXPECT_TRUE(autosave._confirm_close());
  EXPECT_TRUE(prompts.shown.empty());
  unsaved = true;
  prompts.answers.push_back(QMessageBox::No);
  EXPECT_FALSE(autosave._confirm_close());
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("図面の線の編集（3件）"))) << prompts.shown[0].text.toStdString();

  // The timer runs every 90 seconds once started, started only once.
  EXPECT_EQ(autosave.timer(), nullptr);
  autosave.start_timer();
  QTimer* timer = autosave.timer();
  ASSERT_TRUE(timer);
  autosave.start_timer();
  EXPECT_EQ(autosave.timer(), timer);
  EXPECT_EQ(timer->interval(), 90000);
  EXPECT_TRUE(timer->isActive());
}

// The take-off tool windows reach the program only through their host: the
// window's services, its canvas, the list rounding and the document.
TEST_F(ControllersAlone, ToolWindowsReachTheProgramThroughTheirHost) {
  std::string rounding = "truncate";
  EntityList figures;
  ToolHost host;
  host.window = &window;
  host.rounding_mode = [&] { return rounding; };
  host.figures = [&]() -> const EntityList& { return figures; };
  host.document = []() -> const dxf::Document* { return nullptr; };

  // One measured room of 1.235 m²: the host's rounding lists it.
  auto room = testing_canvas::make_entity("LWPOLYLINE", 1, {{0, 0}, {1235, 0}, {1235, 1000}, {0, 1000}});
  room->area = 1235.0 * 1000.0;
  room->centroid = {617.5, 500};
  room->selected = true;
  window.view.set_entities({room});
  window.view.figure_all_order();
  {
    RoomFinishDialog truncated(host);
    EXPECT_EQ(truncated.parentWidget(), &window.widget);
    ASSERT_EQ(truncated.rooms().size(), 1u);
    EXPECT_NEAR(truncated.rooms()[0].area_m2, 1.23, 1e-9);
    // An input changed is work changed, kept on the canvas.
    QTableWidgetItem* use = truncated.table()->item(0, RoomFinishDialog::USE);
    ASSERT_TRUE(use);
    EXPECT_FALSE(window.changed);
    use->setCheckState(use->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    EXPECT_TRUE(window.changed);
    EXPECT_TRUE(window.view._room_finish_inputs);
  }
  rounding = "ceil";
  RoomFinishDialog ceiled(host);
  ASSERT_EQ(ceiled.rooms().size(), 1u);
  EXPECT_NEAR(ceiled.rooms()[0].area_m2, 1.24, 1e-9);

  // Without a document the symbol count asks for a drawing first.
  SymbolCountDialog count(host);
  count.run();
  EXPECT_EQ(count.summary_label()->text(), QStringLiteral("図面を開いてから数えてください。"));
}

}  // namespace
}  // namespace korvane
