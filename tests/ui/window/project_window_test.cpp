// Saving and opening projects from the window: the round trip of figures,
// groups, shapes, distances, notes, zones and panel values; drawings that
// come back from the embedded copy; the questions on the way; old-format
// files; the rounding record; a failing save.
#include "ui/panels/distance_panel.h"
#include "ui/panels/manual_panel.h"
#include "window_fixture.h"

#include "io/platform/user_folders.h"

#include "core/format/number_format.h"
#include "ui/panels/measure_groups.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/features/autosave_controller.h"
#include "ui/window/features/project_controller.h"

#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "io/project/project_serializer.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/exports_controller.h"
#include "ui/window/features/output_panel_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/panels/measure_table_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

namespace korvane {
namespace {

using testing::WindowTest;
using Json = nlohmann::ordered_json;

// The tests count 20 entities for this drawing. Four of them are the closed rooms returned by
// composed_regions, each 100 × 100 = 10000 in area.
const std::string kSquares = testing::dxf_squares(4);  // four 100 × 100 rooms

// Returns the raw bytes, NULs included, so binary drawings can be compared or encoded from it. A
// file that cannot be opened comes back as an empty string, not as an error.
std::string read_all(const QString& p) {
  QFile f(p);
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}

// Lists the rooms closed from lines, leaving out deleted ones, from left to right by centroid. The
// sort makes an index name the same room whatever the entity order, so [0] is the leftmost. The
// entries point at the view's own figures: setting a flag on one changes the open drawing.
EntityList composed_regions(const DrawingView& v) {
  EntityList out;
  for (const EntityPtr& e : v.entities) {
    if (e->is_composed && !e->deleted) out.push_back(e);
  }
  std::sort(out.begin(), out.end(), [](const EntityPtr& a, const EntityPtr& b) { return a->centroid.x < b->centroid.x; });
  return out;
}

// Fixture for project round trips: measured_drawing fills the window with measurements, save_as
// writes them, and fresh_window swaps in an empty window that _load_project can restore into. It
// also deletes the temporary folders that embedded drawings are unpacked to.
class ProjectWindowTest : public WindowTest {
 protected:
  // Opens the squares, selects the first two rooms in two groups (the
  // second excluded) and adds a manual shape, a distance group, a note and a zone.
  QString measured_drawing() {
    const QString dxf = write(QStringLiteral("plan.dxf"), kSquares);
    // EXPECT is used here because gtest's ASSERT macros return without a value and do not compile
    // in a function that returns a QString. After a failed load the setup therefore goes on.
    EXPECT_TRUE(window->drawing_open()._load_dxf(dxf));
    DrawingView& v = *window->_view;
    // Group 0 is there already, so this one, with id 1, makes two. The state is written straight
    // into the view, past the panels and their signals.
    v._measure_groups.push_back(MeasureGroup{1, "二階", 2});
    v._measure_grp_counter = 2;
    const EntityList rooms = composed_regions(v);
    EXPECT_EQ(rooms.size(), 4u);
    // Room 0 stays in group 0 and is added; room 1 goes to group 1 and is subtracted. The two
    // differ in group and sign so that the restore has to bring back both values per room.
    rooms[0]->selected = true;
    rooms[1]->selected = true;
    rooms[1]->measure_group = 1;
    rooms[1]->subtract = true;
    // Setting the flags by hand emits no signal, so the table's own selection has to be brought
    // level with the canvas here.
    window->measure_table().selection() = window->measure_table().canvas_selection();
    auto shape = std::make_shared<ManualShape>(0);
    // A right triangle with legs 50 and 40, so compute_area gives 50 × 40 / 2 = 1000, the value
    // expected after the restore.
    shape->vertices = {{0, 300}, {50, 300}, {50, 340}};
    shape->closed = true;
    shape->compute_area();
    v._manual_shapes.push_back(shape);
    v._manual_next_id = 1;
    auto g = std::make_shared<DistanceGroup>();
    g->id = 1;
    g->name = "計測1";
    DistanceSegment s{{0, 0}, {300, 0}, 300.0};
    s.label = "計測1-A";
    g->segments = {s};
    g->total_mm = 300.0;
    v._dist_groups.push_back(g);
    v._dist_grp_counter = 1;
    v._dist_current_grp = 0;
    v._annotations.push_back(std::make_shared<TextAnnotation>(1, 10, 10, "北側"));
    // Zone scale 100 and base scale 1 appear in the restore summary as 1/100 and 1/1.
    v._scale_zones = {ScaleZone{{-10, -10, 800, 200}, 100.0, {255, 165, 0}, std::nullopt}};
    v._base_scale = 1.0;
    // The standard is set before the rounding mode because choosing a standard can overwrite and
    // lock the mode: with mlit, for example, "ceil" turns into "round". Index 0 must be a standard
    // that leaves the mode free, or the "ceil" set next would not survive.
    window->output().widgets().sekisan_std_combo->setCurrentIndex(0);
    window->output().widgets().rounding_mode_combo->setCurrentIndex(window->output().widgets().rounding_mode_combo->findData(QStringLiteral("ceil")));
    window->measure().widgets()._lbl_dp_spin->setValue(3);
    window->distance().widgets()._dist_unit_combo->setCurrentIndex(0);
    return dxf;
  }
  // Saves under the given name in the test's folder and returns the full path. The answer to the
  // file question is queued first, since the question is asked while _save_project runs. The boxes
  // shown stay in prompts.shown for the caller to check.
  QString save_as(const QString& name) {
    const QString prj = QDir(files.path()).filePath(name);
    prompts.file_answers.push_back(prj);
    window->project()._save_project();
    return prj;
  }
  // The embedded drawing's temporary folder stays while the drawing is
  // open; the test removes it.
  void remove_embedded_folder() {
    // The folder is found through the path of the open drawing, so this must run while the window
    // still holds that drawing. The name check matters because the removal is recursive: a drawing
    // opened from an ordinary folder must not take that folder with it.
    const QString folder = QFileInfo(window->drawing_open().drawing().path).absolutePath();
    if (QFileInfo(folder).fileName().startsWith(QStringLiteral("Korvane_"))) QDir(folder).removeRecursively();
  }
  // The window is asked for the drawing's path, so the cleanup comes before the base class's
  // teardown. A test may have reset the window, hence the null check.
  void TearDown() override {
    if (window) remove_embedded_folder();
    WindowTest::TearDown();
  }
  // The folder goes first, while the old window can still name it. The new window is built before
  // the assignment destroys the old one, so both exist for a moment. Shown boxes are cleared so
  // that the next check of titles starts from nothing; queued answers are kept.
  void fresh_window() {
    remove_embedded_folder();
    window = std::make_unique<MainWindow>();
    prompts.shown.clear();
  }
};

// The full round trip: everything measured_drawing sets up is saved, opened in a window that never
// saw it, and compared in the view as well as in the panels.
TEST_F(ProjectWindowTest, SaveThenAFreshWindowOpensEverythingAgain) {
  measured_drawing();
  const QString prj = save_as(QStringLiteral("plan.dxfprj"));
  ASSERT_EQ(titles(), QStringList{QStringLiteral("完了")});
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("プロジェクトを保存しました:\n%1\n\n計測選択: 2個 (全20エンティティ中)\n手動図形: 1個 / 距離グループ: 1個\n\n"
                           "「プロジェクト復元」でこのファイルを開くと、図面と一緒に\n計測データ・選択状態・注記が復元されます。")
                .arg(prj));
  EXPECT_EQ(status(), QStringLiteral("プロジェクト保存完了: plan.dxfprj"));
  EXPECT_FALSE(window->project().unsaved());

  fresh_window();
  window->project()._load_project(prj);
  ASSERT_EQ(titles(), QStringList{QStringLiteral("完了")});
  const QString summary = prompts.shown[0].text;
  // The last three lines report no saved data for selection, deletion and subtraction. That is
  // expected here and loses nothing: the checks further down find both rooms selected and the
  // second one subtracted.
  EXPECT_EQ(summary, QStringLiteral("プロジェクトを復元しました:\n") + prj +
                         QStringLiteral("\n\nエンティティ: 20個 (ID範囲: 0〜900003)\n計測選択: 2個 (うち線から閉じた部屋: 2個)\n"
                                        "手動図形: 1個 / 距離グループ: 1個\n縮尺ゾーン: 1個 (1/100) / 基準: 1/1\n\n"
                                        "選択: 保存データなし\n削除: 保存データなし\n差引: 保存データなし"));
  EXPECT_EQ(status(), QStringLiteral("プロジェクト復元完了: plan.dxfprj (線から閉じた部屋: 2/2 を復元)"));
  EXPECT_FALSE(summary.contains(QStringLiteral("composed")));  // no internal words in the user's box
  EXPECT_FALSE(status().contains(QStringLiteral("composed")));

  DrawingView& v = *window->_view;
  const EntityList sel = window->measure_table().canvas_selection();
  ASSERT_EQ(sel.size(), 2u);
  // The map is keyed by the figure's address, so it has to be looked up with figures of the
  // drawing now open. A figure without a label makes at() throw, which fails the test.
  const FigureLabelMap labels = v.figure_labels();
  EXPECT_EQ(labels.at(sel[0].get()), "1-A");
  EXPECT_EQ(labels.at(sel[1].get()), "✕1-B");
  for (const EntityPtr& e : sel) {
    EXPECT_TRUE(e->is_measured_region);
    EXPECT_NEAR(e->area, 10000.0, 1e-9);
  }
  EXPECT_EQ(sel[0]->measure_group, 0);
  EXPECT_EQ(sel[1]->measure_group, 1);
  EXPECT_TRUE(sel[1]->subtract);
  // Group 0 plus the added "二階"; a restore that appended to the groups instead of replacing them
  // would give more than two.
  ASSERT_EQ(v._measure_groups.size(), 2u);
  EXPECT_EQ(window->measure_groups().widgets()._meas_grp_combo->count(), 2);
  EXPECT_EQ(window->measure_groups().widgets()._meas_grp_combo->itemText(1), QStringLiteral("二階"));
  ASSERT_EQ(v._manual_shapes.size(), 1u);
  EXPECT_DOUBLE_EQ(v._manual_shapes[0]->area, 1000.0);
  ASSERT_EQ(v._dist_groups.size(), 1u);
  EXPECT_DOUBLE_EQ(v._dist_groups[0]->total_mm, 300.0);
  ASSERT_EQ(v._annotations.size(), 1u);
  EXPECT_EQ(v._annotations[0]->text, "北側");
  ASSERT_EQ(v._scale_zones.size(), 1u);
  EXPECT_EQ(v._scale_zones[0].scale, 100.0);
  EXPECT_EQ(window->output().widgets().rounding_mode_combo->currentData().toString(), QStringLiteral("ceil"));
  EXPECT_TRUE(window->output().widgets().rounding_mode_combo->isEnabled());
  EXPECT_EQ(window->measure().widgets()._lbl_dp_spin->value(), 3);
  // The view keeps its own copy of the decimals for drawing the labels, so the box and the canvas
  // are checked separately. The same goes for the distance unit below.
  EXPECT_EQ(v._label_decimals, 3);
  EXPECT_EQ(window->distance().widgets()._dist_unit_combo->currentIndex(), 0);
  EXPECT_EQ(v._dist_unit, "mm");
  // Both diagnostic logs go to the per-user log folder, none beside the project.
  for (const char* name : {"Korvane_restore_diag.txt", "Korvane_v3_restore_diag.txt"}) {
    EXPECT_FALSE(QFile::exists(QDir(files.path()).filePath(QString::fromUtf8(name)))) << name;
    EXPECT_TRUE(QFile::exists(QString::fromStdString(diagnostic_log_path(name)))) << name;
  }
}

TEST_F(ProjectWindowTest, DrawingsComeBackFromTheEmbeddedCopy) {
  // A JWW drawing embedded under a ".dxf" path that no longer exists.
  const std::string jww = read_all(QString::fromUtf8(KORVANE_TEST_DATA_DIR) + QStringLiteral("/jww/Test1.jww"));
  ASSERT_FALSE(jww.empty());
  const QByteArray b64 = QByteArray::fromStdString(jww).toBase64();
  // The empty measured_regions list matters: a project without that key counts as old format and
  // brings up the question to save it again.
  Json d{{"version", 3}, {"dxf_path", "/nonexistent/folder/plan.dxf"}, {"measured_regions", Json::array()},
         {"dxf_data", b64.toStdString()}};
  const QString prj = write(QStringLiteral("jww.dxfprj"), d.dump());
  window->project()._load_project(prj);
  // The bytes decide the type, not the stored name: plan.dxf holding JWW data is unpacked as
  // plan.jww.
  EXPECT_EQ(QFileInfo(window->drawing_open().drawing().path).fileName(), QStringLiteral("plan.jww"));
  EXPECT_TRUE(QFileInfo(window->drawing_open().drawing().path).absolutePath().contains(QStringLiteral("/Korvane_")));
  EXPECT_FALSE(window->_view->entities.empty());
  EXPECT_FALSE(window->project().restoring());

  // A named pipe as the stored path is no drawing: the embedded copy opens.
  const QString fifo = QDir(files.path()).filePath(QStringLiteral("pipe.dxf"));
  // Opening a pipe for reading blocks until someone writes to it. The stored path must therefore
  // be turned down by its file type before it is opened, or the test would hang here.
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  const QString dxf = write(QStringLiteral("room.dxf"), kSquares);
  // The same JSON is used again with a new path and new data; version and measured_regions stay as
  // they were.
  d["dxf_path"] = fifo.toStdString();
  d["dxf_data"] = QByteArray::fromStdString(read_all(dxf)).toBase64().toStdString();
  const QString prj2 = write(QStringLiteral("fifo.dxfprj"), d.dump());
  fresh_window();
  window->project()._load_project(prj2);
  // The copy takes the file name of the stored path, so the name alone cannot tell the two apart.
  // The check that the path differs from the pipe's does that.
  EXPECT_EQ(QFileInfo(window->drawing_open().drawing().path).fileName(), QStringLiteral("pipe.dxf"));
  EXPECT_NE(window->drawing_open().drawing().path, fifo);
  EXPECT_EQ(window->_view->entities.size(), 20u);
}

// Four situations in a row in one window, each starting from the state the one before left.
// Answers are queued just before the call that asks, and the titles show which question came up
// and that no "完了" followed a refusal.
TEST_F(ProjectWindowTest, QuestionsOnTheWayKeepWhatIsOpen) {
  // Gone and not embedded, the file question cancelled: nothing changes.
  const QString other = write(QStringLiteral("other.dxf"), testing::dxf_squares(5));
  ASSERT_TRUE(window->drawing_open()._load_dxf(other));
  // The document is kept along with the path, because loading the same file again would leave the
  // path equal but replace the document.
  const auto doc = window->drawing_open().drawing().document;
  const QString gone = write(QStringLiteral("gone.dxfprj"), R"({"version":3,"dxf_path":"/nonexistent/a.dxf","measured_regions":[]})");
  prompts.shown.clear();
  // An empty path is what a cancelled file dialog returns.
  prompts.file_answers.push_back(QString());
  window->project()._load_project(gone);
  EXPECT_EQ(titles(), QStringList{QStringLiteral("図面ファイル")});
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("元の図面ファイルが見つかりません:\n/nonexistent/a.dxf\n\n図面ファイル（DXF／DWG／JWW）を選んでください。"));
  EXPECT_EQ(window->drawing_open().drawing().document, doc);
  EXPECT_EQ(window->drawing_open().drawing().path, other);

  // The load road's own question declined: the previous drawing stays.
  const QString plan = measured_drawing();
  const QString prj = save_as(QStringLiteral("plan.dxfprj"));
  // The open plan holds measurements, so loading another drawing over it asks first; Yes lets it
  // through.
  prompts.answers.push_back(QMessageBox::Yes);
  ASSERT_TRUE(window->drawing_open()._load_dxf(other));
  ASSERT_FALSE(composed_regions(*window->_view).empty());
  // One selected room gives the open drawing something to lose. Without it the project would load
  // with no question.
  composed_regions(*window->_view)[0]->selected = true;
  prompts.shown.clear();
  prompts.answers.push_back(QMessageBox::No);
  window->project()._load_project(prj);
  EXPECT_EQ(titles(), QStringList{QStringLiteral("計測データの確認")});
  EXPECT_EQ(status(), QStringLiteral("プロジェクトの復元を取りやめました（前の図面のままです）"));
  EXPECT_EQ(window->drawing_open().drawing().path, other);
  EXPECT_FALSE(window->project().restoring());

  // Own drawing open with unsaved changes: the discard question, declined.
  prompts.answers.push_back(QMessageBox::Yes);
  // The Yes is needed because a room is still selected in the other drawing. The plan is opened as
  // a bare drawing, so it starts without the project's measurements.
  ASSERT_TRUE(window->drawing_open()._load_dxf(plan));
  // Room 3 is not among the saved rooms 0 and 1, so finding it still selected afterwards proves
  // that the refused restore touched nothing.
  composed_regions(*window->_view)[3]->selected = true;
  // The room was selected without a signal, so the flag has to be set by hand for the discard
  // question to be asked.
  window->project().set_unsaved(true);
  prompts.shown.clear();
  prompts.answers.push_back(QMessageBox::No);
  window->project()._load_project(prj);
  EXPECT_EQ(titles(), QStringList{QStringLiteral("計測データの確認")});
  EXPECT_EQ(status(), QStringLiteral("プロジェクトの復元を取りやめました（いまの計測データのままです）"));
  EXPECT_TRUE(composed_regions(*window->_view)[3]->selected);

  // Own drawing open, nothing unsaved: no question, no reload.
  window->project().set_unsaved(false);
  const auto plan_doc = window->drawing_open().drawing().document;
  prompts.shown.clear();
  window->project()._load_project(prj);
  EXPECT_EQ(titles(), QStringList{QStringLiteral("完了")});
  EXPECT_EQ(window->drawing_open().drawing().document, plan_doc);
  // The restore replaces the selection instead of adding to it: rooms 0 and 1 make 2, while
  // keeping room 3 would make 3.
  EXPECT_EQ(window->measure_table().canvas_selection().size(), 2u);
}

// A project without measured_regions is opened, the offer to overwrite it is accepted, and the
// rewritten file and its backup are both read back.
TEST_F(ProjectWindowTest, OldFormatIsOfferedAReSaveThatKeepsTheDrawing) {
  const QString dxf = write(QStringLiteral("room.dxf"), kSquares);
  // moved.dxf is never written, so the drawing has to come from the embedded data. The missing
  // measured_regions key is what makes this the old format.
  Json d{{"version", 3},
         {"app_version", "v6.0.0"},
         {"dxf_path", (QDir(files.path()).filePath(QStringLiteral("moved.dxf"))).toStdString()},
         {"dxf_data", QByteArray::fromStdString(read_all(dxf)).toBase64().toStdString()}};
  const QString prj = write(QStringLiteral("old.dxfprj"), d.dump());
  // One answer per box in the order they appear: the restore message, the offer to save again, and
  // the confirmation.
  prompts.answers = {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Ok};
  window->project()._load_project(prj);
  ASSERT_EQ(titles(), (QStringList{QStringLiteral("完了"), QStringLiteral("旧形式プロジェクト — 再保存推奨"), QStringLiteral("完了")}));
  EXPECT_EQ(prompts.shown[1].text,
            QStringLiteral("このプロジェクトファイルは旧形式（計測図形の座標を保存していない形式）です。\n\n"
                           "旧形式では計測データの復元精度が低下する場合があります。\n"
                           "現在の計測状態を維持するため、このまま上書き保存することを\n強く推奨します。\n\n"
                           "【上書き保存】→ 次回以降は座標ベースの高精度復元が可能になります。\n\n今すぐ上書き保存しますか？"));
  EXPECT_EQ(prompts.shown[2].text,
            QStringLiteral("プロジェクトを新形式で再保存しました:\n%1\n\n次回以降は計測図形の座標から高い精度で復元できます。").arg(prj));
  const Json rewritten = Json::parse(read_all(prj));
  EXPECT_TRUE(rewritten.contains("measured_regions"));
  // The drawing came from the embedded copy; the rewritten file still holds it.
  ASSERT_TRUE(rewritten.contains("dxf_data"));
  // The decoded bytes are compared with the source file, so the drawing must be embedded
  // unchanged, not exported anew from its figures.
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(rewritten["dxf_data"].get<std::string>())).toStdString(),
            read_all(dxf));
  // The overwritten file is kept as .bak, still in the old format.
  EXPECT_FALSE(Json::parse(read_all(prj + QStringLiteral(".bak"))).contains("measured_regions"));
}

TEST_F(ProjectWindowTest, RoundingRecordsAndSettingsIntoThePanels) {
  // rounding is the saved record, null when the project has none. std_key, mode and enabled are
  // what the panel must show afterwards, and restored is the value _restore_rounding returns.
  struct Case {
    const char* name;
    Json rounding;
    QString std_key;
    QString mode;
    bool enabled;
    bool restored;
  };
  // A known standard that fixes its mode wins over the saved one: mlit turns "ceil" into a locked
  // "round". An unknown standard falls back to manual and keeps "ceil". With no record or an
  // unknown mode the call returns false and the panel stays at kenchiku with "truncate".
  const std::vector<Case> cases{
      {"ceil_mlit", Json{{"mode", "ceil"}, {"sekisan_std", "mlit"}}, "mlit", "round", false, true},
      {"ceil_manual", Json{{"mode", "ceil"}, {"sekisan_std", "manual"}}, "manual", "ceil", true, true},
      {"unknown_std", Json{{"mode", "ceil"}, {"sekisan_std", "??"}}, "manual", "ceil", true, true},
      {"no_record", Json(nullptr), "kenchiku", "truncate", false, false},
      {"bad_mode", Json{{"mode", "floor"}}, "kenchiku", "truncate", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from kenchiku, so no result carries over from the case before. For the last
    // two cases the expected values equal this start, which shows that a refused record changes
    // nothing.
    window->output().widgets().sekisan_std_combo->setCurrentIndex(window->output().widgets().sekisan_std_combo->findData(QStringLiteral("kenchiku")));
    EXPECT_EQ(window->project()._restore_rounding(c.rounding), c.restored);
    EXPECT_EQ(window->output().widgets().sekisan_std_combo->currentData().toString(), c.std_key);
    EXPECT_EQ(window->output().widgets().rounding_mode_combo->currentData().toString(), c.mode);
    EXPECT_EQ(window->output().widgets().rounding_mode_combo->isEnabled(), c.enabled);
    EXPECT_EQ(window->_view->_rounding_mode, c.mode.toStdString());
    EXPECT_EQ(window->_view->_rounding_std, c.std_key.toStdString());
  }
  // manual_dp 8 shows 6; the label size changes no distance size.
  window->_view->_manual_dp = 8;
  // 9 differs from the label size 12 passed below, so a label size that leaked into the distance
  // texts would show up.
  window->_view->_dist_font_size = 9;
  window->project()._sync_view_to_ui(Json{{"manual_dp", 8}, {"label_font_size", 12}, {"dist_font_size", 9}, {"color_dim", 55}});
  // The box keeps to its range; the manual panel then refreshes its table and
  // sets the canvas's decimals to the list decimals, as it always does.
  EXPECT_LE(window->manual().widgets()._manual_dp_spin->value(), 6);
  EXPECT_EQ(window->_view->_manual_dp, AREA_LIST_DP);
  EXPECT_EQ(window->measure().widgets()._lbl_size_spin->value(), 12);
  EXPECT_EQ(window->_view->_dist_font_size, 9);
  EXPECT_EQ(window->measure().widgets()._dim_slider->value(), 55);
  // The check of the commands that need a drawing.
  prompts.shown.clear();
  // No drawing is loaded in this test, so the check must return false and show its warning.
  EXPECT_FALSE(window->exports()._check_loaded());
  EXPECT_EQ(titles(), QStringList{QStringLiteral("警告")});
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("DXFを先に読み込んでください。"));
}

// The save is made to fail, and the message, the log entry and the unsaved flag are checked. The
// flag must survive, or the window could be closed later without a question about the work.
TEST_F(ProjectWindowTest, AFailingSaveIsLoggedAndKeepsTheFlag) {
  measured_drawing();
  window->project().set_unsaved(true);
  const QString log = ProjectController::_save_error_log_path();
  // The log may hold entries from earlier runs, so its size is noted first, with 0 for a missing
  // file. Whatever lies beyond that size belongs to this failure.
  const qint64 before = QFileInfo(log).exists() ? QFileInfo(log).size() : 0;
  prompts.shown.clear();
  // The path exists but is a folder, so the project cannot be written to it as a file.
  prompts.file_answers.push_back(files.path());  // a folder
  window->project()._save_project();
  ASSERT_EQ(titles(), QStringList{QStringLiteral("プロジェクト保存エラー")});
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("保存に失敗しました:\nkorvane::FileWriteError: ")))
      << prompts.shown[0].text.toStdString();
  EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("\n\n詳細ログ: ") + log + QStringLiteral("\n\n--- スタックトレース ---\n")));
  EXPECT_TRUE(window->project().unsaved());
  EXPECT_GT(QFileInfo(log).size(), before);
  const std::string tail = read_all(log).substr(static_cast<std::size_t>(before));
  // rfind with position 0 tries just the start of the string, so 0 means the new entry begins with
  // a line break and a rule of 60 equals signs.
  EXPECT_EQ(tail.rfind("\n" + std::string(60, '=') + "\n", 0), 0u);
}

// An empty project file must lead to its .bak being opened, with the message naming the reason and
// the status bar naming the backup.
TEST_F(ProjectWindowTest, ABrokenProjectOpensItsBackupAndSaysSo) {
  measured_drawing();
  // Saving twice with nothing changed in between gives a file and a backup with the same
  // measurements, so the two selected rooms are expected from the backup too.
  const QString prj = save_as(QStringLiteral("plan.dxfprj"));
  save_as(QStringLiteral("plan.dxfprj"));  // the first save becomes the .bak
  write(QStringLiteral("plan.dxfprj"), "");  // a save cut off
  fresh_window();
  window->project()._load_project(prj);
  ASSERT_EQ(titles(), QStringList{QStringLiteral("完了")});
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("プロジェクトをバックアップ(.bak)から復元しました（")))
      << prompts.shown[0].text.toStdString();
  EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("元のファイルは使えませんでした: ファイルが空です（書き込み中断の可能性）")));
  EXPECT_TRUE(status().startsWith(QStringLiteral("プロジェクト復元完了（バックアップ .bak "))) << status().toStdString();
  EXPECT_EQ(window->measure_table().canvas_selection().size(), 2u);
}

// A project is checked before anything open is touched. Each case damages one member and expects a
// single error box, with the open drawing and its one selected room as before.
TEST_F(ProjectWindowTest, ADamagedProjectLeavesTheOpenDrawingAndItsMeasurements) {
  const QString a = write(QStringLiteral("a.dxf"), kSquares);
  ASSERT_TRUE(window->drawing_open()._load_dxf(a));
  composed_regions(*window->_view)[0]->selected = true;
  window->measure_table().selection() = window->measure_table().canvas_selection();
  const QString b = write(QStringLiteral("b.dxf"), testing::dxf_squares(5));
  // Each pair holds the field name the message must give and the damaged JSON member. The
  // coordinate 1e308 still fits a double, whose limit is about 1.8e308, so the JSON parser accepts
  // it and the content check has to refuse it.
  const std::vector<std::pair<QString, std::string>> cases{
      {QStringLiteral("measure_groups"), R"("measure_groups":"abc")"},
      {QStringLiteral("measure_groups.id"), R"("measure_groups":[{"id":"x"}])"},
      {QStringLiteral("scale_zones.scale"), R"("scale_zones":[{"rect":[0,0,10,10],"scale":0}])"},
      {QStringLiteral("base_scale"), R"("base_scale":0)"},
      {QStringLiteral("measured_regions.points"), R"("measured_regions":[{"points":[[0,0],[1e308,0],[0,1]],"area":1}])"},
  };
  for (const auto& [field, member] : cases) {
    SCOPED_TRACE(member);
    // The project names b.dxf, which exists and is not the open drawing. The error can thus not
    // come from a missing file, and a load that started too early would change the open path. The
    // member is joined in as text, so it reaches the parser exactly as written.
    const QString prj = write(QStringLiteral("b.dxfprj"),
                              R"({"version":3,"dxf_path":")" + b.toStdString() + R"(",)" + member + "}");
    prompts.shown.clear();
    window->project()._load_project(prj);
    // No question about the open measurements: nothing is replaced.
    ASSERT_EQ(titles(), QStringList{QStringLiteral("エラー")});
    EXPECT_EQ(prompts.shown[0].text, QStringLiteral("プロジェクト復元に失敗:\nプロジェクトファイルの内容が壊れています（%1）。\n"
                                                    "図面と計測データは変更していません。")
                                         .arg(field))
        << prompts.shown[0].text.toStdString();
    EXPECT_EQ(window->drawing_open().drawing().path, a);
    EXPECT_EQ(window->measure_table().canvas_selection().size(), 1u);
  }
  // A number beyond a double is a broken file, said in Japanese, no stack.
  const QString huge = write(QStringLiteral("huge.dxfprj"), R"({"version":3,"base_scale":1e999})");
  prompts.shown.clear();
  window->project()._load_project(huge);
  ASSERT_EQ(titles(), QStringList{QStringLiteral("エラー")});
  EXPECT_TRUE(prompts.shown[0].text.endsWith(QStringLiteral("詳細: 扱えない大きさの数値があります（範囲外の数値）")))
      << prompts.shown[0].text.toStdString();
  EXPECT_FALSE(prompts.shown[0].text.contains(QStringLiteral("json.exception")));
  EXPECT_EQ(window->drawing_open().drawing().path, a);
}

// Neither opening a project nor changing display settings may set the unsaved flag, while changing
// the selection must.
TEST_F(ProjectWindowTest, NothingIsUnsavedAfterAnOpenOrADisplayChange) {
  measured_drawing();
  const QString prj = save_as(QStringLiteral("plan.dxfprj"));
  fresh_window();
  window->project()._load_project(prj);
  ASSERT_EQ(titles(), QStringList{QStringLiteral("完了")});
  EXPECT_FALSE(window->project().unsaved());
  // Display options change how things look, not what was measured.
  window->measure().widgets()._dim_slider->setValue(55);
  window->measure().widgets()._lbl_size_spin->setValue(14);
  // The project restored 3 decimals and unit index 0, so 2 here and index 2 below are real
  // changes. Qt widgets send no change signal when the value stays the same, and the check would
  // then prove nothing.
  window->measure().widgets()._lbl_dp_spin->setValue(2);
  window->distance().widgets()._dist_unit_combo->setCurrentIndex(2);
  window->distance().widgets()._dist_fs_spin->setValue(12);
  EXPECT_FALSE(window->project().unsaved());
  prompts.shown.clear();
  // No answer is queued: closing has to be allowed without any box.
  EXPECT_TRUE(window->autosave()._confirm_close());
  EXPECT_TRUE(prompts.shown.empty());
  // A real change is unsaved.
  composed_regions(*window->_view)[2]->selected = true;
  // Setting the flag alone tells no one. The signal is sent by hand, as a click on the canvas
  // would cause it, and that marks the project unsaved.
  emit window->_view->selectionChanged(window->measure_table().canvas_selection());
  EXPECT_TRUE(window->project().unsaved());
}

// Follows the temporary folder of an embedded drawing through its life: made on opening, left out
// of a new save, and removed when another drawing replaces it or the window closes.
TEST_F(ProjectWindowTest, TheEmbeddedDrawingsFolderGoesWithTheDrawing) {
  const QString dxf = write(QStringLiteral("room.dxf"), kSquares);
  const Json d{{"version", 3},
               {"dxf_path", "/nonexistent/folder/plan.dxf"},
               {"measured_regions", Json::array()},
               {"dxf_data", QByteArray::fromStdString(read_all(dxf)).toBase64().toStdString()}};
  const QString prj = write(QStringLiteral("emb.dxfprj"), d.dump());
  window->project()._load_project(prj);
  const QString folder = QFileInfo(window->drawing_open().drawing().path).absolutePath();
  ASSERT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("Korvane_")));
  EXPECT_TRUE(QFileInfo::exists(window->drawing_open().drawing().path));
  EXPECT_FALSE(window->project().unsaved());

  // Saved again, the project names its drawing, not the temporary copy.
  const QString again = save_as(QStringLiteral("again.dxfprj"));
  const Json saved = Json::parse(read_all(again));
  // Storing the temporary path would leave the project pointing at a file that is deleted with the
  // drawing.
  EXPECT_EQ(saved["dxf_path"], "/nonexistent/folder/plan.dxf");
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(saved["dxf_data"].get<std::string>())).toStdString(), read_all(dxf));

  // Another drawing opened: the copy is gone.
  ASSERT_TRUE(window->drawing_open()._load_dxf(dxf));
  // The removal happens as part of opening the other drawing, without waiting for the window to
  // close.
  EXPECT_FALSE(QFileInfo::exists(folder));

  // Closing the window removes it too.
  window->project()._load_project(prj);
  const QString folder2 = QFileInfo(window->drawing_open().drawing().path).absolutePath();
  ASSERT_TRUE(QFileInfo::exists(folder2));
  // Destroying the window is what must remove the folder here; remove_embedded_folder has not been
  // called in this test.
  window.reset();
  EXPECT_FALSE(QFileInfo::exists(folder2));
  // The fixture gets a window back, so the test ends with one like the others.
  window = std::make_unique<MainWindow>();
}

// Folder names carry the process id of the run that made them, as in Korvane_<pid>_<suffix>. A
// folder is removed when that process no longer runs.
TEST_F(ProjectWindowTest, StaleEmbeddedFoldersOfEndedRunsAreRemoved) {
  QTemporaryDir own_tmp;
  testing::ScopedEnv env;
  // Qt takes its temporary folder from TMPDIR on Unix. Pointing it at an empty folder keeps real
  // leftovers on the machine out of the count and out of reach. env is declared after own_tmp and
  // so is destroyed before it.
  env.set("TMPDIR", own_tmp.path().toStdString());
  const QDir tmp(own_tmp.path());
  // A run that has ended (no such process), this run, and others' folders.
  const QString ended = QStringLiteral("Korvane_2147483646_a1B2c3");
  // This process is running, so a folder with its id is in use and must stay.
  const QString mine = QStringLiteral("Korvane_%1_d4E5f6").arg(QCoreApplication::applicationPid());
  // The last two names have no process id in the middle, so nothing tells whether their owner has
  // ended, and they are kept.
  for (const QString& n : {ended, mine, QStringLiteral("Korvane_replace_g7H8i9"), QStringLiteral("Korvane_j1K2l3")}) {
    ASSERT_TRUE(tmp.mkdir(n));
    // A file inside makes the folder non-empty, so removing it has to include its contents.
    QFile f(tmp.filePath(n + QStringLiteral("/plan.dxf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  // A link named like an ended run's folder is not followed.
  const QString outside = QDir(files.path()).filePath(QStringLiteral("victim"));
  ASSERT_TRUE(QDir().mkpath(outside));
  // The id differs from the ended run's but is just as unused, so by name alone the link would
  // qualify for removal.
  ASSERT_TRUE(QFile::link(outside, tmp.filePath(QStringLiteral("Korvane_2147483645_m4N5o6"))));
  // Five entries match the prefix, and one goes: the ended run's real folder.
  EXPECT_EQ(ProjectController::_remove_stale_embedded_drawings(), 1);
  EXPECT_FALSE(tmp.exists(ended));
  EXPECT_TRUE(tmp.exists(mine));
  EXPECT_TRUE(tmp.exists(QStringLiteral("Korvane_replace_g7H8i9")));
  EXPECT_TRUE(tmp.exists(QStringLiteral("Korvane_j1K2l3")));
  EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST_F(ProjectWindowTest, AChangedDrawingAndRelativeDrawingPaths) {
  const QString dxf = measured_drawing();
  const QString prj = save_as(QStringLiteral("plan.dxfprj"));
  // The drawing is changed after the save (a line more).
  write(QStringLiteral("plan.dxf"), testing::dxf_squares(5));
  fresh_window();
  window->project()._load_project(prj);
  ASSERT_EQ(titles(), QStringList{QStringLiteral("完了")});
  // The warning is added to a restore that still completes; a changed drawing does not block it.
  EXPECT_TRUE(prompts.shown[0].text.contains(
      QStringLiteral("⚠ 図面ファイルが保存時と違います（保存の後に変更されたか、別の図面に置き換わっています）:\n") + dxf))
      << prompts.shown[0].text.toStdString();
  EXPECT_TRUE(status().endsWith(QStringLiteral("⚠ 図面が保存時と違います"))) << status().toStdString();

  // A drawing named relative to the project's folder opens from there,
  // whatever the working folder is.
  ASSERT_TRUE(QDir(files.path()).mkpath(QStringLiteral("sub")));
  write(QStringLiteral("sub/rel.dxf"), kSquares);
  const QString rel = write(QStringLiteral("sub/rel.dxfprj"), R"({"version":3,"dxf_path":"rel.dxf","measured_regions":[]})");
  // The working folder belongs to the whole process, so it is saved here and put back below.
  const QString cwd = QDir::currentPath();
  // From the root folder, "rel.dxf" does not lead to the file, so the load succeeds if the path is
  // resolved against the project's folder.
  QDir::setCurrent(QDir::rootPath());
  fresh_window();
  window->project()._load_project(rel);
  EXPECT_EQ(titles(), QStringList{QStringLiteral("完了")});
  EXPECT_EQ(window->drawing_open().drawing().path, QDir(files.path()).filePath(QStringLiteral("sub/rel.dxf")));
  // This project holds nothing about the drawing but its path, so there is no earlier state to
  // differ from and no warning.
  EXPECT_FALSE(prompts.shown[0].text.contains(QStringLiteral("⚠")));
  // A missing one is named as the file tried.
  const QString gone = write(QStringLiteral("sub/gone.dxfprj"), R"({"version":3,"dxf_path":"nothere.dxf","measured_regions":[]})");
  prompts.shown.clear();
  prompts.file_answers.push_back(QString());
  window->project()._load_project(gone);
  // Put back before the ASSERT below, which would leave the function on failure and pass the
  // changed folder on to later tests.
  QDir::setCurrent(cwd);
  ASSERT_EQ(titles(), QStringList{QStringLiteral("図面ファイル")});
  // The full path that was tried comes first and the path as recorded second, so the user can see
  // where the relative name led.
  EXPECT_EQ(prompts.shown[0].text, QStringLiteral("元の図面ファイルが見つかりません:\n%1\n（プロジェクトに記録されたパス: nothere.dxf）\n\n"
                                                  "図面ファイル（DXF／DWG／JWW）を選んでください。")
                                       .arg(QDir(files.path()).filePath(QStringLiteral("sub/nothere.dxf"))));
}

}  // namespace
}  // namespace korvane
