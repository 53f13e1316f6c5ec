// The close question, the 90-second automatic save beside the drawing, its
// start-up offer, and the recovery file the canvas writes while the user
// traces — with real files in temporary folders.
#include "window_fixture.h"

#include "core/canvas/distance_records.h"
#include "core/figures/manual_shape.h"
#include "io/platform/recovery_save.h"
#include "io/platform/settings_store.h"
#include "io/project/project_serializer.h"
#include "support/scoped_env.h"
#include "support/small_tmpfs.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/autosave_places.h"
#include "ui/window/features/autosave_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/window/features/project_controller.h"
#include "ui/window/features/settings_controller.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStatusBar>

#include <nlohmann/json.hpp>

#include <sys/mount.h>

namespace korvane {
namespace {

using testing::WindowTest;
using Json = nlohmann::ordered_json;

const std::string kSquares = testing::dxf_squares(4);

std::string read_all(const QString& p) {
  QFile f(p);
  f.open(QIODevice::ReadOnly);
  return f.readAll().toStdString();
}

// closeEvent is protected; the test reaches it through a subclass cast.
struct Closable : MainWindow {
  using MainWindow::closeEvent;
};

bool try_close(MainWindow& w) {
  QCloseEvent ev;
  static_cast<Closable&>(w).closeEvent(&ev);
  return ev.isAccepted();
}

// One composed region measured, the work unsaved.
void measure_one(MainWindow& w) {
  for (const EntityPtr& e : w._view->entities) {
    if (e->is_composed) {
      e->selected = true;
      break;
    }
  }
  w.project().set_unsaved(true);
}

TEST_F(WindowTest, CloseAsksOnlyWhenSomethingIsUnsaved) {
  const QString dxf = write(QStringLiteral("plan.dxf"), kSquares);
  ASSERT_TRUE(window->drawing_open()._load_dxf(dxf));
  DrawingView& v = *window->_view;
  window->measure().widgets()._lbl_size_spin->setValue(13);

  // Flag off: closes, settings saved.
  window->project().set_unsaved(false);
  EXPECT_TRUE(try_close(*window));
  EXPECT_EQ(SettingsStore(SettingsScope::Main).value(QStringLiteral("label_font_size")).toInt(), 13);

  // Flag on, only an empty distance group and a deleted note: closes silently.
  window->project().set_unsaved(true);
  v._dist_groups.push_back(std::make_shared<DistanceGroup>());
  auto gone = std::make_shared<TextAnnotation>(1, 0, 0, "消した注記");
  gone->deleted = true;
  v._annotations.push_back(gone);
  EXPECT_TRUE(try_close(*window));
  EXPECT_TRUE(prompts.shown.empty());

  // One figure and one live note: the list, and No keeps the window.
  for (const EntityPtr& e : v.entities) {
    if (e->is_composed) {
      e->selected = true;
      break;
    }
  }
  v._annotations.push_back(std::make_shared<TextAnnotation>(2, 0, 0, "注記"));
  window->measure().widgets()._lbl_size_spin->setValue(17);
  prompts.answers.push_back(QMessageBox::No);
  EXPECT_FALSE(try_close(*window));
  ASSERT_EQ(titles(), QStringList{QStringLiteral("未保存データの確認")});
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("以下のデータが保存されていません:\n\n  計測データ（1件）、テキスト注記（1件）\n\n保存せずに終了しますか？"));
  EXPECT_EQ(SettingsStore(SettingsScope::Main).value(QStringLiteral("label_font_size")).toInt(), 13);
  prompts.answers.push_back(QMessageBox::Yes);
  EXPECT_TRUE(try_close(*window));
  EXPECT_EQ(SettingsStore(SettingsScope::Main).value(QStringLiteral("label_font_size")).toInt(), 17);
}

TEST_F(WindowTest, AutosaveBesideTheDrawingAfterAChange) {
  // Nothing without a drawing.
  window->project().set_unsaved(true);
  window->autosave()._autosave_recovery();
  EXPECT_TRUE(window->autosave()._autosave_path().isEmpty());

  const QString jww = QDir(files.path()).filePath(QStringLiteral("plan.jww"));
  QFile::copy(QString::fromUtf8(KORVANE_TEST_DATA_DIR) + QStringLiteral("/jww/Test1.jww"), jww);
  ASSERT_TRUE(window->drawing_open()._load_drawing_file(jww));
  const QString autosave = QDir(files.path()).filePath(QStringLiteral("plan.dxfprj_autosave"));
  EXPECT_EQ(window->autosave()._autosave_path(), autosave);
  // Before any change nothing is written.
  window->project().set_unsaved(false);
  window->autosave()._autosave_recovery();
  EXPECT_FALSE(QFile::exists(autosave));
  window->project().set_unsaved(true);
  window->autosave()._autosave_recovery();
  ASSERT_TRUE(QFile::exists(autosave));
  const Json data = ProjectSerializer::load(autosave.toStdString());
  EXPECT_EQ(data["dxf_path"], jww.toStdString());
  EXPECT_FALSE(data.contains("dxf_data"));
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^💾 自動保存しました（\\d\\d:\\d\\d）$")).match(status()).hasMatch())
      << status().toStdString();
  EXPECT_TRUE(window->project().unsaved());

  // A failing write is logged and shows nothing.
  QFile::remove(autosave);
  QDir().mkdir(autosave);  // a folder where the file should go
  window->window_status(QStringLiteral("前"));
  prompts.shown.clear();
  window->autosave()._autosave_recovery();
  EXPECT_EQ(status(), QStringLiteral("前"));
  EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(WindowTest, StartUpOfferTakesTheNewestOfTheLastDay) {
  QTemporaryDir home;
  testing::ScopedEnv env;
  env.set("HOME", home.path().toStdString());
  QDir(home.path()).mkpath(QStringLiteral("Desktop"));
  QDir(home.path()).mkpath(QStringLiteral("Documents"));
  const QString dxf = write(QStringLiteral("plan.dxf"), kSquares);
  ASSERT_TRUE(window->drawing_open()._load_dxf(dxf));
  measure_one(*window);
  window->autosave()._autosave_recovery();
  const QString saved = window->autosave()._autosave_path();
  const std::string bytes = read_all(saved);
  ASSERT_FALSE(bytes.empty());
  // The window starts afresh: nothing measured in it.
  for (const EntityPtr& e : window->_view->entities) e->selected = false;
  window->project().set_unsaved(false);
  const auto place = [&](const QString& folder, const QString& name, double minutes_old) {
    const QString p = QDir(folder).filePath(name);
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    f.flush();
    f.setFileTime(QDateTime::currentDateTime().addMSecs(static_cast<qint64>(-minutes_old * 60000.0)),
                  QFileDevice::FileModificationTime);
    return p;
  };
  QFile::remove(saved);
  window->settings().set_last_dir({});

  // 1441 minutes old: not offered.
  place(QDir(home.path()).filePath(QStringLiteral("Desktop")), QStringLiteral("a.dxfprj_autosave"), 1441);
  prompts.shown.clear();
  window->autosave()._check_autosave_on_startup();
  EXPECT_TRUE(prompts.shown.empty());

  // 1439.6 minutes (just inside the day) in Documents: offered as 1440, declined.
  place(QDir(home.path()).filePath(QStringLiteral("Documents")), QStringLiteral("b.dxfprj_autosave"), 1439.6);
  prompts.answers.push_back(QMessageBox::No);
  window->autosave()._check_autosave_on_startup();
  ASSERT_EQ(titles(), QStringList{QStringLiteral("自動保存の復元")});
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("前回の自動保存が見つかりました:\n\n  b.dxfprj_autosave\n  (1440分前)\n\n追加線・選択・計測データを全て復元しますか？"));

  // A newer one in the last folder wins; Yes restores it.
  window->settings().set_last_dir(files.path());
  const QString newest = place(files.path(), QStringLiteral("c.dxfprj_autosave"), 2.3);
  prompts.shown.clear();
  prompts.answers.push_back(QMessageBox::Yes);
  window->autosave()._check_autosave_on_startup();
  ASSERT_GE(prompts.shown.size(), 2u);
  // 2.3 minutes (and the moments the test itself takes) read as 2: an exact tie
  // cannot be placed by the clock.
  EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("  c.dxfprj_autosave\n  (2分前)")));
  EXPECT_EQ(prompts.shown[1].title, QStringLiteral("完了")) << prompts.shown[1].text.toStdString();
  EXPECT_TRUE(status().startsWith(QStringLiteral("プロジェクト復元完了: c.dxfprj_autosave"))) << status().toStdString();
  EXPECT_EQ(QFileInfo(newest).exists(), true);
}

// The offer finds the autosave of every drawing that got one, wherever it
// sits; not after "保存せずに終了", not for one with nothing in it.
TEST_F(WindowTest, StartUpOfferFindsTheAutosaveOfAnyDrawing) {
  QTemporaryDir home;
  testing::ScopedEnv env;
  env.set("HOME", home.path().toStdString());
  QDir(files.path()).mkpath(QStringLiteral("projects/site"));
  const QString dxf = write(QStringLiteral("projects/site/plan.dxf"), kSquares);
  ASSERT_TRUE(window->drawing_open()._load_dxf(dxf));
  measure_one(*window);
  window->autosave()._autosave_recovery();
  const QString saved = QDir(files.path()).filePath(QStringLiteral("projects/site/plan.dxfprj_autosave"));
  ASSERT_TRUE(QFile::exists(saved));

  // The next start knows neither the folder nor the last one used.
  window.reset();
  window = std::make_unique<MainWindow>();
  window->settings().set_last_dir({});
  prompts.shown.clear();
  prompts.answers.push_back(QMessageBox::No);
  window->autosave()._check_autosave_on_startup();
  ASSERT_EQ(titles(), QStringList{QStringLiteral("自動保存の復元")});
  EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("  plan.dxfprj_autosave\n"))) << prompts.shown[0].text.toStdString();

  // A file with nothing in it is no offer.
  const std::string bytes = read_all(saved);
  QFile::resize(saved, 0);
  prompts.shown.clear();
  window->autosave()._check_autosave_on_startup();
  EXPECT_TRUE(prompts.shown.empty());
  {
    QFile f(saved);
    f.open(QIODevice::WriteOnly);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }

  // "保存せずに終了" leaves the work: its autosave goes and is not offered.
  ASSERT_TRUE(window->drawing_open()._load_dxf(dxf));
  measure_one(*window);
  prompts.answers.push_back(QMessageBox::Yes);
  EXPECT_TRUE(try_close(*window));
  EXPECT_FALSE(QFile::exists(saved));
  prompts.shown.clear();
  window->autosave()._check_autosave_on_startup();
  EXPECT_TRUE(prompts.shown.empty());
}

// A drawing just opened holds no work: a change made to the drawing before
// it gives it no autosave.
TEST_F(WindowTest, AnUntouchedDrawingGetsNoAutosave) {
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("a.dxf"), kSquares)));
  measure_one(*window);
  ASSERT_TRUE(window->drawing_open()._load_dxf(write(QStringLiteral("b.dxf"), kSquares), /*confirmed=*/true));
  EXPECT_FALSE(window->project().unsaved());
  window->autosave()._autosave_recovery();
  EXPECT_FALSE(QFile::exists(QDir(files.path()).filePath(QStringLiteral("b.dxfprj_autosave"))));
}

// A drawing on a read-only share: the autosave goes to the per-user folder,
// said once in the status line, and the offer finds it there.
TEST_F(WindowTest, AnUnwritableDrawingFolderSendsTheAutosaveToTheUserFolder) {
  testing::SmallTmpfs share("4m");
  if (!share.mounted()) GTEST_SKIP() << "mounting a read-only share needs root";
  const QString dxf = QString::fromStdString(share.path("plan.dxf"));
  {
    QFile f(dxf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kSquares.data(), static_cast<qint64>(kSquares.size()));
  }
  ASSERT_EQ(::mount(nullptr, share.root().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  ASSERT_TRUE(window->drawing_open()._load_dxf(dxf));
  measure_one(*window);
  window->autosave()._autosave_recovery();
  const QString user = autosave_in_user_folder(dxf);
  ASSERT_FALSE(user.isEmpty());
  EXPECT_TRUE(QFile::exists(user));
  EXPECT_FALSE(QFile::exists(autosave_beside(dxf)));
  EXPECT_EQ(status(), QStringLiteral("💾 図面のフォルダに書き込めないため、自動保存はユーザーフォルダに保存しています（%1）")
                          .arg(QDir::toNativeSeparators(user)));
  window->autosave()._autosave_recovery();
  EXPECT_TRUE(status().startsWith(QStringLiteral("💾 自動保存しました（"))) << "said once";
  prompts.shown.clear();
  prompts.answers.push_back(QMessageBox::No);
  window->settings().set_last_dir({});
  window->autosave()._check_autosave_on_startup();
  ASSERT_EQ(titles(), QStringList{QStringLiteral("自動保存の復元")});
  EXPECT_TRUE(prompts.shown[0].text.contains(QFileInfo(user).fileName()));
  QFile::remove(user);
}

// ---- recovery file ------------------------------------------------------------------------

class RecoveryCanvas : public CanvasModel {
 public:
  std::string drawing;
  int writes = 0;
  void _auto_recovery_save() override {
    ++writes;
    save_recovery_file(*this, drawing);
  }
};

TEST(RecoveryFile, EveryTwentiethChangeOfDistancesOrShapes) {
  QTemporaryDir dir;
  RecoveryCanvas c;
  c.drawing = QDir(dir.path()).filePath(QStringLiteral("floor1.jww")).toStdString();
  const QString target = QDir(dir.path()).filePath(QStringLiteral("floor1.dxfprj_recovery"));
  for (int i = 0; i < 19; ++i) c._dist_append_segment({0, double(i)}, {1000, double(i)});
  EXPECT_FALSE(QFile::exists(target));
  c._dist_append_segment({0, 19}, {1000, 19});
  ASSERT_TRUE(QFile::exists(target));
  const std::string first = read_all(target);
  EXPECT_EQ(first.find('\n'), std::string::npos);
  Json doc = Json::parse(first);
  EXPECT_EQ(doc["dist_groups"][0]["segments"].size(), 19u);  // the state before the 20th change
  // Manual snapshots count in the same counter: 20 more changes replace it.
  auto shape = std::make_shared<ManualShape>(0);
  shape->vertices = {{0, 0}, {10, 0}, {10, 10}};
  shape->closed = true;
  c._manual_shapes.push_back(shape);
  c._manual_shapes.push_back(std::make_shared<ManualShape>(1));  // no vertices: left out
  for (int i = 0; i < 20; ++i) c._manual_save_state();
  EXPECT_EQ(c.writes, 2);
  doc = Json::parse(read_all(target));
  ASSERT_EQ(doc["manual_shapes"].size(), 1u);
  EXPECT_EQ(doc["dist_groups"][0]["segments"].size(), 20u);
  // Members in order, spaced separators, non-ASCII as is.
  const std::string text = read_all(target);
  EXPECT_EQ(text.rfind("{\"_recovery_version\": 1, \"_recovery_time\": \"", 0), 0u) << text;
  EXPECT_NE(text.find("\"manual_shapes\": [{\"vertices\": [[0.0, 0.0], [10.0, 0.0], [10.0, 10.0]], \"closed\": true, "
                      "\"subtract\": false, \"group_id\": 0}], \"dist_groups\": [{\"id\": 1, \"name\": \"計測1\", "
                      "\"segments\": [{\"p1\": [0.0, 0.0], \"p2\": [1000.0, 0.0], \"dist_mm\": 1000.0, \"label\": \"計測1-A\", "
                      "\"subtract\": false}, "),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"subtract\": false}], \"selected_count\": 0}"), std::string::npos) << text;
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(RecoveryFile, PlaceWithoutADrawingAndFailedWrites) {
  QTemporaryDir data;
  testing::ScopedEnv env;
  env.set("XDG_DATA_HOME", data.path().toStdString());
  const QString path = QString::fromStdString(recovery_file_path(""));
  EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("Korvane_recovery.json"));
  EXPECT_TRUE(path.startsWith(data.path())) << path.toStdString();
  EXPECT_FALSE(path.startsWith(QDir::tempPath() + QStringLiteral("/Korvane_recovery")));
  const QFileInfo folder(QFileInfo(path).absolutePath());
  EXPECT_EQ(folder.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
  CanvasModel c;
  EXPECT_TRUE(save_recovery_file(c, ""));
  EXPECT_TRUE(QFile::exists(path));

  QTemporaryDir dir;
  const QString file_parent = QDir(dir.path()).filePath(QStringLiteral("a_file"));
  QFile f(file_parent);
  f.open(QIODevice::WriteOnly);
  f.close();
  for (const QString& drawing : {QDir(dir.path()).filePath(QStringLiteral("missing/plan.dxf")),
                                 QDir(file_parent).filePath(QStringLiteral("plan.dxf"))}) {
    SCOPED_TRACE(drawing.toStdString());
    EXPECT_FALSE(save_recovery_file(c, drawing.toStdString()));
  }
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("a_file")});
}

}  // namespace
}  // namespace korvane
