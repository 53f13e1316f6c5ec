// The AI bulk suggestion in an offscreen window with a scripted prompter and
// a seeded temporary learning store: refusals, a run that highlights, and
// apply, cancel and the emergency reset.
#include "window_fixture.h"

#include "core/learning/candidate_features.h"
#include "core/learning/scoring_fixtures.h"
#include "io/learning/learning_db.h"
#include "io/learning/learning_db_writer.h"
#include "io/platform/settings_store.h"
#include "io/platform/user_folders.h"
#include "support/llm_stand_in.h"
#include "support/manual_shapes.h"
#include "support/scoped_env.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/features/room_closer_controller.h"
#include "ui/window/features/ai_suggest_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/drawing_open_controller.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <sqlite3.h>

namespace korvane::testing {
namespace {

using testing_scoring::composed_rect;

// Count of rows the query answers, read with the raw C API.
long long count_rows(const std::filesystem::path& file, const std::string& sql) {
  // The read-only flag keeps a missing file from being created by the check itself. The result
  // stays -1 when the file or the query fails, so a broken query can't pass for a count of 0.
  // Finalize and close both accept a null handle.
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  long long n = -1;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

// Common ground of the suggestion tests: a learning store of their own, reached through the
// environment, a way to fill it, and a drawing with known list positions. The store is not created
// here; a test that needs rows calls seed() first.
class AiSuggestion : public WindowTest {
 protected:
  void SetUp() override {
    // The window's set-up has run before the variable is set, and some tests change the variable
    // again later. This works only as long as the store's place is looked up at use and not
    // remembered from the window's construction.
    WindowTest::SetUp();
    store = std::filesystem::path(files.path().toStdString()) / "store";
    env.set("KORVANE_LEARNING_DB_DIR", store.string());
  }
  // The first rows are accepts and the rest rejects: seed(6, 3) writes accepts for 0 to 5 and
  // rejects for 6 to 8. Calls add up within one store, and the numbering starts again at 0 each
  // time.
  void seed(int accepts, int rejects, std::string purpose = "glass") {
    LearningDB db;
    for (int i = 0; i < accepts + rejects; ++i) {
      CandidateFeatures f;
      f.area_mm2 = 1e6;
      // The centres run left from -5000, so each row of a call has its own position, away from the
      // rectangles of drawing(), which start at x = 0.
      f.cx = -5000.0 - i;
      db.record_feedback(i, i < accepts ? "accept" : "reject", f, "", purpose, "click");
    }
  }
  // `n` composed rectangles in a row and one selected one (the session's measurement).
  EntityList drawing(int n) {
    // Tests index into this order: 0 to n-1 are the rectangles in the row, n is the selected one,
    // and n+1 to n+4 are the frame lines. Adding anything in between shifts the indices they
    // check.
    EntityList out;
    for (int i = 0; i < n; ++i) {
      // A step of 100 with a width of 20 leaves gaps of 80, so no two rectangles touch.
      auto e = composed_rect(900001 + i, i * 100.0, 0, 20, 30);
      e->is_user_added = true;
      out.push_back(e);
    }
    // It has the same 20 × 30 as the row, so the row matches a size already measured in this
    // session.
    auto sel = composed_rect(900100, 0, 500, 20, 30);
    sel->is_user_added = true;
    sel->selected = true;
    out.push_back(sel);
    // The rest of the sheet: a frame of lines far around them.
    const double f[][4] = {{-5000, -5000, 5000, -5000}, {5000, -5000, 5000, 5000}, {5000, 5000, -5000, 5000},
                           {-5000, 5000, -5000, -5000}};
    for (int i = 0; i < 4; ++i) {
      auto l = std::make_shared<DrawingEntity>("LINE", 10 + i);
      l->points = {{f[i][0], f[i][1]}, {f[i][2], f[i][3]}};
      l->centroid = {(f[i][0] + f[i][2]) / 2, (f[i][1] + f[i][3]) / 2};
      out.push_back(l);
    }
    return out;
  }
  // An empty text when no message was shown makes a comparison fail, where back() on an empty list
  // would be undefined behaviour.
  QString last_text() const { return prompts.shown.empty() ? QString() : prompts.shown.back().text; }
  std::filesystem::path db_file() const { return store / "learning.db"; }

  std::filesystem::path store;
  ScopedEnv env;
};

TEST_F(AiSuggestion, RefusalsBeforeAnyWork) {
  DrawingView& v = *window->_view;
  // Without a drawing only the window's own check speaks.
  window->ai_suggest()._ai_suggest_rooms();
  EXPECT_EQ(titles(), QStringList{QStringLiteral("警告")});
  // titles() gathers what was shown so far, and the next check expects exactly one title.
  prompts.shown.clear();
  v.set_entities(drawing(1));
  v._measure_purpose = "unspecified";
  window->ai_suggest()._ai_suggest_rooms();
  EXPECT_EQ(titles(), QStringList{QStringLiteral("AI提案 — Purpose 未指定")});
  v._measure_purpose = "glass";
  // 6 + 3 = 9 rows, one below the ten the suggestion asks for. Rejects count towards the ten as
  // well as accepts, hence one row missing in the text.
  seed(6, 3);
  window->ai_suggest()._ai_suggest_rooms();
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("AI提案 — 学習データ不足"));
  EXPECT_TRUE(last_text().contains(QStringLiteral("現在の ガラス の学習件数: 9 件\n  ・accept: 6 件\n  ・reject: 3 件")));
  EXPECT_TRUE(last_text().contains(QStringLiteral("（あと 1 件）")));
  // A store that cannot be opened counts as nothing learned.
  const QString blocker = write(QStringLiteral("not_a_folder"), "x");
  // A plain file stands where the folder should be, so no database can be opened below it. The
  // refusal must then report zeros and all ten rows as missing.
  env.set("KORVANE_LEARNING_DB_DIR", blocker.toStdString());
  window->ai_suggest()._ai_suggest_rooms();
  EXPECT_TRUE(last_text().contains(QStringLiteral("学習件数: 0 件\n  ・accept: 0 件\n  ・reject: 0 件")));
  EXPECT_TRUE(last_text().contains(QStringLiteral("（あと 10 件）")));
  // Enough rows but nothing measured in this drawing.
  env.set("KORVANE_LEARNING_DB_DIR", store.string());
  // The earlier nine rows are still in this store, so one more makes ten and the run gets past the
  // count check to the next refusal.
  seed(1, 0);
  EntityList plain = drawing(3);
  // With drawing(3) index 3 is the measured rectangle; deselecting it leaves the session without a
  // measurement, however many rows the store has.
  plain[3]->selected = false;
  v.set_entities(plain);
  window->ai_suggest()._ai_suggest_rooms();
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("AI提案 — 学習データなし"));
  EXPECT_TRUE(last_text().contains(QStringLiteral("Ollama: ❌ Ollama未検出（ローカル統計で動作可）")));
  EXPECT_FALSE(window->ai_suggest().widgets().panel->isVisible());
}

TEST_F(AiSuggestion, RunHighlightsAndApplyTeachesEachConfirmedRegion) {
  seed(10, 2);
  DrawingView& v = *window->_view;
  v._measure_purpose = "glass";
  const EntityList all = drawing(6);
  v.set_entities(all);
  v._base_scale = 50.0;
  window->ai_suggest()._ai_suggest_rooms();
  // The last message is printed on failure because a refused run also leaves the list empty, and
  // its text tells why.
  ASSERT_EQ(window->ai_suggest().ai_suggested_indices().size(), 6u) << last_text().toStdString();
  for (int i = 0; i < 6; ++i) EXPECT_TRUE(all[i]->extra()._highlight_color.has_value()) << i;
  EXPECT_FALSE(all[6]->extra()._highlight_color.has_value());  // the measured one
  EXPECT_TRUE(v._ai_highlight_active);
  // isHidden() looks at the panel's own state, while isVisible() would also need its parent
  // windows to be shown.
  EXPECT_FALSE(window->ai_suggest().widgets().panel->isHidden());
  const QString panel = window->ai_suggest().widgets().summary_lbl->text();
  EXPECT_TRUE(panel.contains(QStringLiteral("🤖 AI 提案: 6個")));
  // The 12 are the seeded 10 accepts and 2 rejects; the single session measurement is the selected
  // rectangle of the drawing.
  EXPECT_TRUE(panel.contains(QStringLiteral("ガラス DB学習: 12件 / セッション計測: 1件")));
  EXPECT_TRUE(panel.contains(QStringLiteral("📊 拾い率: 6 / 6 件 (100%)</span>")));
  EXPECT_FALSE(panel.contains(QStringLiteral(" / 昇格: ")));
  // The session's measured region was taught as a template at the start of the run.
  EXPECT_TRUE(panel.contains(QStringLiteral("🔬 診断: 形状cluster 0/templates 1 / ML — / 閾値 0.15</span>")))
      << panel.toStdString();
  EXPECT_EQ(window->ai_suggest().ai_candidates().size(), 6u);
  // One highlight clicked away, then the rest confirmed.
  all[2]->clear_highlight_color();
  QSignalSpy learned(&v, &DrawingView::learningRecorded);
  window->ai_suggest()._ai_apply_all();
  ASSERT_EQ(learned.count(), 1);
  // Argument 1 carries the number of learned regions, 6 - 1 = 5, and argument 2 where they came
  // from.
  EXPECT_EQ(learned.at(0).at(1).toInt(), 5);
  EXPECT_EQ(learned.at(0).at(2).toString(), QStringLiteral("ai_batch"));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(all[i]->selected, i != 2) << i;
  // The seeded rows were recorded as "click", so this filter leaves just the rows of the apply.
  // The queue isn't flushed first: with no competing lock the rows must be in the file once the
  // apply returns.
  EXPECT_EQ(count_rows(db_file(), "SELECT COUNT(*) FROM feedback WHERE source = 'auto'"), 5);
  // 20 × 30 units at 1:50: a 1000 × 1500 mm template of 1.5 m².
  EXPECT_EQ(count_rows(db_file(),
                       "SELECT COUNT(*) FROM shape_templates WHERE source = 'ai_accept' AND weight = 2.0 AND "
                       "width_mm = 1000 AND height_mm = 1500 AND area_mm2 = 1500000"),
            5);
  EXPECT_TRUE(window->ai_suggest().widgets().panel->isHidden());
  EXPECT_FALSE(v._ai_highlight_active);
  EXPECT_TRUE(window->ai_suggest().ai_suggested_indices().empty());
  // One undo step takes the whole apply back.
  v.measure_undo();
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(all[i]->selected) << i;
}

TEST_F(AiSuggestion, ApplyWithoutAStoreStillSelects) {
  DrawingView& v = *window->_view;
  const EntityList all = drawing(2);
  v.set_entities(all);
  // The colour is set by hand because set_pending() alone marks nothing, and an apply that finds
  // no highlighted region ends as a cancel.
  for (int i = 0; i < 2; ++i) all[i]->extra_mut()._highlight_color = Color{0, 255, 100, 100};
  window->ai_suggest().set_pending({all[0], all[1]}, {0, 1}, QStringLiteral("glass"));
  const QString blocker = write(QStringLiteral("not_a_folder"), "x");
  // The store is made unusable only after the suggestion is pending, so the failure falls into the
  // apply itself. Selecting and clearing the highlights must not depend on learning.
  env.set("KORVANE_LEARNING_DB_DIR", blocker.toStdString());
  QSignalSpy learned(&v, &DrawingView::learningRecorded);
  window->ai_suggest()._ai_apply_all();
  EXPECT_TRUE(all[0]->selected && all[1]->selected);
  EXPECT_FALSE(all[0]->extra()._highlight_color.has_value());
  // The signal is sent even when nothing could be stored; its count then says so.
  ASSERT_EQ(learned.count(), 1);
  EXPECT_EQ(learned.at(0).at(1).toInt(), 0);  // no row written
  EXPECT_TRUE(status().contains(QStringLiteral("学習DBを開けないため学習は省略"))) << status().toStdString();
}

// Another writer holds the store's lock: the apply selects at once, its rows
// wait in the learning writer's queue and are stored when the lock is free.
TEST_F(AiSuggestion, ApplyUnderAnotherWritersLockQueuesTheRows) {
  // One row makes sure that the database and its tables exist before the second connection opens
  // the file.
  seed(1, 0);
  DrawingView& v = *window->_view;
  const EntityList all = drawing(3);
  v.set_entities(all);
  for (int i = 0; i < 3; ++i) all[i]->extra_mut()._highlight_color = Color{0, 255, 100, 100};
  window->ai_suggest().set_pending({all[0], all[1], all[2]}, {0, 1, 2}, QStringLiteral("glass"));
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(db_file().c_str(), &other), SQLITE_OK);
  // IMMEDIATE takes the write lock at once. A plain BEGIN would wait for the first write and leave
  // the store free for the apply.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  QSignalSpy learned(&v, &DrawingView::learningRecorded);
  window->ai_suggest()._ai_apply_all();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(all[i]->selected) << i;
  ASSERT_EQ(learned.count(), 1);
  // The count covers rows accepted for learning, even though none of them can be in the file yet.
  EXPECT_EQ(learned.at(0).at(1).toInt(), 3);
  // The queue has one entry for each region, although each later yields two rows, one of feedback
  // and one template.
  EXPECT_EQ(LearningDbWriter::pending(), 3u) << "none is dropped";
  // The lock has to go before the flush, which otherwise could not get the rows written in its
  // time.
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  // The rows are written apart from the apply, so the queue is emptied before they are counted.
  // The assertion ends the test if twenty seconds are not enough.
  ASSERT_TRUE(LearningDbWriter::flush(std::chrono::seconds(20)));
  EXPECT_EQ(count_rows(db_file(), "SELECT COUNT(*) FROM feedback WHERE source = 'auto'"), 3);
  EXPECT_EQ(count_rows(db_file(), "SELECT COUNT(*) FROM shape_templates WHERE source = 'ai_accept'"), 3);
}

TEST_F(AiSuggestion, ApplyWithEveryHighlightRemovedCancels) {
  const EntityList all = drawing(1);
  window->_view->set_entities(all);
  // The region is pending but has no highlight, the same state as after the user has clicked every
  // highlight away. The apply must then select nothing.
  window->ai_suggest().set_pending({all[0]}, {0}, QString());
  window->ai_suggest()._ai_apply_all();
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("AI 提案"));
  EXPECT_EQ(status(), QStringLiteral("AI 提案をキャンセルしました"));
  EXPECT_FALSE(all[0]->selected);
}

TEST_F(AiSuggestion, CancelRemovesDisplayOnlyLooseClosuresAndKeepsSelectedOnes) {
  DrawingView& v = *window->_view;
  const EntityList all = drawing(1);
  v.set_entities(all);
  auto shown = composed_rect(970001, 500, 0, 20, 30);
  auto kept = composed_rect(970002, 600, 0, 20, 30);
  // Both closures get the same flags and colour and go straight into the view's list, as a run
  // would leave them.
  for (const auto& e : {shown, kept}) {
    e->is_loose_closure = true;
    e->extra_mut()._highlight_color = Color{0, 255, 100, 100};
    v.entities.push_back(e);
  }
  // Selection is the only difference between the two. Both are listed below as added for display,
  // yet a selected closure counts as the user's own and has to survive the cancel.
  kept->selected = true;
  window->ai_suggest().set_pending({shown, kept}, {0, 1}, QString());
  window->ai_suggest().set_loose_added_on_highlight({shown, kept});
  // Set by hand, so that the false expected below can only come from the cancel.
  v._ai_highlight_active = true;
  window->ai_suggest()._ai_cancel();
  EXPECT_FALSE(std::count(v.entities.begin(), v.entities.end(), shown));
  EXPECT_TRUE(std::count(v.entities.begin(), v.entities.end(), kept));
  EXPECT_FALSE(kept->extra()._highlight_color.has_value());
  EXPECT_FALSE(v._ai_highlight_active);
  EXPECT_EQ(status(), QStringLiteral("AI 提案をキャンセルしました"));
}

TEST_F(AiSuggestion, EmergencyResetAndUndo) {
  DrawingView& v = *window->_view;
  const EntityList all = drawing(2);
  v.set_entities(all);
  // This closure is selected but not listed as display only, so the reset deselects it and leaves
  // it in the drawing. The second one is highlighted and listed, so it is removed.
  auto confirmed = composed_rect(970001, 500, 0, 20, 30);
  confirmed->is_loose_closure = true;
  confirmed->selected = true;
  auto display = composed_rect(970002, 600, 0, 20, 30);
  display->is_loose_closure = true;
  display->extra_mut()._highlight_color = Color{0, 255, 100, 100};
  v.entities.push_back(confirmed);
  v.entities.push_back(display);
  window->ai_suggest().set_loose_added_on_highlight({display});
  window->ai_suggest()._ai_force_clear_all();
  EXPECT_FALSE(confirmed->selected);
  EXPECT_TRUE(std::count(v.entities.begin(), v.entities.end(), confirmed));
  EXPECT_FALSE(std::count(v.entities.begin(), v.entities.end(), display));
  // The two selections are the confirmed closure and the measured rectangle that drawing() adds.
  // The display closure is counted twice, once as a highlight and once as a loose closure.
  EXPECT_EQ(status(), QStringLiteral("🆘 緊急解除: 選択 2件 + ハイライト 1件 + loose 1件 を解除 (Ctrl+Z で復元可能)"));
  // One undo must bring back both selections, the closure's and the measured rectangle's.
  v.measure_undo();
  EXPECT_TRUE(confirmed->selected);
  EXPECT_TRUE(all[2]->selected);  // the measured region
}

}  // namespace
}  // namespace korvane::testing

namespace korvane::testing {
namespace {

TEST_F(AiSuggestion, ExperimentalMenuFlipsTheChosenSwitch) {
  EXPECT_FALSE(window->ai_suggest().widgets().experimental_btn->isVisibleTo(window.get()));  // no developer options
  prompts.menu_answers = {6};  // the diagnostic report (separators count as entries)
  window->ai_suggest()._show_ai_experimental_menu();
  // The default passed here is the opposite of the expected value, so only a stored setting can
  // satisfy the check. The size gate below is read with true for the same reason.
  EXPECT_TRUE(SettingsStore(SettingsScope::Program).value(QStringLiteral("ai_diagnostic"), false).toBool());
  EXPECT_EQ(status(), QStringLiteral("AI診断ログ出力: ON に切替えました"));
  prompts.menu_answers = {0};  // the size gate, on by default
  window->ai_suggest()._show_ai_experimental_menu();
  EXPECT_FALSE(SettingsStore(SettingsScope::Program).value(QStringLiteral("ai_size_gate"), true).toBool());
  EXPECT_EQ(status(), QStringLiteral("計測寸法ゲート: OFF に切替えました"));
  // -1 stands for a menu closed without a choice: no switch flips, and the status keeps the text
  // of the step before.
  prompts.menu_answers = {-1};
  window->ai_suggest()._show_ai_experimental_menu();
  EXPECT_EQ(status(), QStringLiteral("計測寸法ゲート: OFF に切替えました"));
}

}  // namespace
}  // namespace korvane::testing

namespace korvane::testing {
namespace {

// The sync writes the value out before returning, so that the run, which reads through a settings
// object of its own, finds it.
void set_switch(const char* key, bool on) {
  SettingsStore s(SettingsScope::Program);
  s.set_value(QString::fromLatin1(key), on);
  s.sync();
}

QString report_path() { return QString::fromStdString(diagnostic_log_path("Korvane_ai_diag.txt")); }

// A missing report gives an empty list, which the tests read as "none written". An existing but
// empty file would give one empty line instead.
QStringList report_lines() {
  QFile f(report_path());
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
}

class AiSuggestionRun : public AiSuggestion {
 protected:
  void SetUp() override {
    AiSuggestion::SetUp();
    ASSERT_TRUE(tmp.isValid());
    QFile::remove(report_path());  // the log folder is the run's, shared by its tests
    // The temporary folder is redirected into this test's own, where a stray report would be
    // found. The member tmp was made earlier and so lies in the usual place.
    env.set("TMPDIR", tmp.path().toStdString());
  }
  QTemporaryDir tmp;
};

// The report goes to the per-user log folder, never beside the drawing nor
// into the temporary folder, and a link planted under its name is replaced,
// never written through.
TEST_F(AiSuggestionRun, TheDiagnosticReportGoesToTheUserLogFolderNeverThroughALink) {
  seed(10, 2);
  set_switch("ai_diagnostic", true);
  DrawingView& v = *window->_view;
  v._measure_purpose = "glass";
  v.set_entities(drawing(6));
  v._base_scale = 50.0;
  const QString victim = QDir(tmp.path()).filePath(QStringLiteral("victim.txt"));
  {
    // The block closes the file, so its content is on disk before the run starts.
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
  }
  // An empty path would make the link and the checks on it meaningless.
  ASSERT_FALSE(report_path().isEmpty());
  // Creating a link fails when the name is taken, so this relies on SetUp having removed an
  // earlier report.
  ASSERT_TRUE(QFile::link(victim, report_path()));
  window->ai_suggest()._ai_suggest_rooms();
  ASSERT_EQ(window->ai_suggest().ai_suggested_indices().size(), 6u);
  EXPECT_FALSE(QFileInfo(report_path()).isSymLink());
  {
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
  }
  EXPECT_FALSE(QFile::exists(QDir(tmp.path()).filePath(QStringLiteral("Korvane_ai_diag.txt"))));
  QStringList lines = report_lines();
  // The checks by index below need at least nine lines.
  ASSERT_GT(lines.size(), 20);
  EXPECT_EQ(lines[0], QStringLiteral("=== Korvane AI 提案診断 (alpha40) ==="));
  // The first four characters are a label; the rest has to parse as a complete date and time.
  EXPECT_TRUE(QDateTime::fromString(lines[1].mid(4), QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid()) << lines[1].toStdString();
  // No drawing path has been set yet, so nothing follows the label.
  EXPECT_EQ(lines[2], QStringLiteral("DXF: "));
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("Purpose: glass / drawing_type: ")));
  EXPECT_EQ(lines[4], QStringLiteral("学習: accept=10 reject=2"));
  EXPECT_EQ(lines[5], QStringLiteral("基準縮尺(分母): 1/50  ※紙面mm×50=実寸mm で JIS規格と突合(alpha45)"));
  EXPECT_EQ(lines[6], QStringLiteral("手動計測図形数(_manual_shapes): 0"));
  // The selected rectangle counts as a session measurement but is not in the list of manual
  // shapes, hence 0 and an empty template list.
  EXPECT_EQ(lines[7], QStringLiteral("手動計測テンプレート(短辺,長辺): []"));
  EXPECT_EQ(lines[8], QStringLiteral("use_pattern_expander: False"));
  // contains() compares whole lines, so the spaces inside the labels matter. From here on the
  // position of a line is left open, unlike the first nine.
  EXPECT_TRUE(lines.contains(QStringLiteral("strict composed : 6")));
  EXPECT_TRUE(lines.contains(QStringLiteral("loose closure   : 0")));
  EXPECT_TRUE(lines.contains(QStringLiteral("最終候補数      : 6")));
  EXPECT_TRUE(lines.contains(QStringLiteral("スコア通過: 6 / 採点 6")));
  EXPECT_TRUE(lines.contains(QStringLiteral("サイズゲート: ON（計測寸法外 0 件除外）")));
  EXPECT_TRUE(lines.contains(QStringLiteral("最終選択(ゲート後): 6")));
  EXPECT_TRUE(lines.last().isEmpty());  // the text ends with a line break
  // The first suggestion is cleared, so the second run starts without leftover highlights.
  window->ai_suggest()._ai_cancel();

  // With a drawing: its path in the report, nothing beside it.
  QDir(files.path()).mkdir(QStringLiteral("plans"));
  // The folder was created above, so a report beside the drawing would be possible and its absence
  // means something. The DXF itself is not written; only its path is used.
  const QString drawing_path = QDir(files.path()).filePath(QStringLiteral("plans/windows.dxf"));
  window->drawing_open().set_drawing_path(drawing_path);
  window->ai_suggest()._ai_suggest_rooms();
  lines = report_lines();
  ASSERT_GT(lines.size(), 3);
  EXPECT_EQ(lines[2], QStringLiteral("DXF: ") + drawing_path);
  EXPECT_FALSE(QFile::exists(QDir(files.path()).filePath(QStringLiteral("plans/Korvane_ai_diag.txt"))));
}

TEST_F(AiSuggestionRun, PatternCopiesForceTheReportEvenWithoutManualShapes) {
  seed(10, 2);
  set_switch("use_pattern_expander", true);  // the report switch stays off
  DrawingView& v = *window->_view;
  v._measure_purpose = "glass";
  v.set_entities(drawing(6));
  window->ai_suggest()._ai_suggest_rooms();
  const QStringList lines = report_lines();
  ASSERT_GT(lines.size(), 10);
  // Index 8 is the same fixed place as in the report test above, now with the switch on.
  EXPECT_EQ(lines[8], QStringLiteral("use_pattern_expander: True"));
  EXPECT_TRUE(lines.contains(QStringLiteral("同一窓(幾何マッチ): 0")));
  // Without the switch no report is written.
  QFile::remove(report_path());
  // The suggestion is cancelled and the old report removed before the next run, so an empty list
  // afterwards shows that this run wrote nothing.
  window->ai_suggest()._ai_cancel();
  set_switch("use_pattern_expander", false);
  window->ai_suggest()._ai_suggest_rooms();
  EXPECT_TRUE(report_lines().isEmpty());
}

TEST_F(AiSuggestionRun, CancelBeforeScoringLeavesThePendingStateAlone) {
  seed(10, 2);
  set_switch("ai_diagnostic", true);
  DrawingView& v = *window->_view;
  v._measure_purpose = "glass";
  const EntityList all = drawing(6);
  v.set_entities(all);
  // An earlier pending suggestion on the first region.
  all[0]->extra_mut()._highlight_color = Color{0, 255, 100, 100};
  // This is the state that must come through the cancelled run unchanged: one index, one candidate
  // and its highlight.
  window->ai_suggest().set_pending({all[0]}, {0}, QStringLiteral("glass"));
  // キャンセル is pressed as soon as the progress window is up, long before scoring.
  bool pressed = false;
  // The timer is queued first because the call below returns only when the run is over. It fires
  // once the run processes events, and it finds the progress window as a child of the main window.
  QTimer::singleShot(0, window.get(), [&] {
    for (QProgressDialog* d : window->findChildren<QProgressDialog*>()) {
      d->cancel();
      pressed = true;
    }
  });
  window->ai_suggest()._ai_suggest_rooms();
  // Had the timer fired before the progress window existed, nothing would have been cancelled and
  // the checks below would test an ordinary run.
  ASSERT_TRUE(pressed);
  EXPECT_EQ(status(), QStringLiteral("AI提案をキャンセルしました"));
  EXPECT_TRUE(prompts.shown.empty());
  // Index 0 is left out, since it still carries the highlight of the earlier suggestion.
  for (int i = 1; i < 6; ++i) EXPECT_FALSE(all[i]->extra()._highlight_color.has_value()) << i;
  EXPECT_EQ(window->ai_suggest().ai_suggested_indices(), std::vector<int>{0});
  EXPECT_EQ(window->ai_suggest().ai_candidates(), EntityList{all[0]});
  EXPECT_TRUE(all[0]->extra()._highlight_color.has_value());
  // The report switch is on, yet a run cancelled this early leaves no report.
  EXPECT_TRUE(report_lines().isEmpty());
}

TEST_F(AiSuggestionRun, TheTemplateMigrationIsOfferedFromFiftyAccepts) {
  struct Case {
    int accepts;
    bool offered;
  };
  // 49 and 50 are the two sides of the limit.
  for (const Case c : {Case{49, false}, Case{50, true}}) {
    SCOPED_TRACE(c.accepts);
    // Each case has its own store. In a shared one the second case would find 49 + 50 = 99
    // accepts.
    env.set("KORVANE_LEARNING_DB_DIR", (store / std::to_string(c.accepts)).string());
    prompts.shown.clear();
    seed(c.accepts, 0);
    DrawingView& v = *window->_view;
    v._measure_purpose = "glass";
    const EntityList all = drawing(6);
    v.set_entities(all);
    // The first six entries are the row; the measured rectangle and the frame lines stay out.
    const EntityList candidates(all.begin(), all.begin() + 6);
    nlohmann::ordered_json training = nlohmann::ordered_json::array();
    // 600 is 20 × 30, the area of each candidate.
    training.push_back({{"source", "composed"}, {"area_mm2", 600.0}});
    QProgressDialog dlg(window.get());
    // Scoring is called directly, past the checks and the candidate search of a full run. The
    // accept and reject counts are therefore passed by hand and have to agree with the seeded
    // rows.
    window->ai_suggest()._ai_score_and_show(dlg, QStringLiteral("glass"), candidates, training, c.accepts, 0, false, false);
    EXPECT_EQ(titles().contains(QStringLiteral("形状学習データの再構築")), c.offered);
    const long long migrated =
        count_rows(store / std::to_string(c.accepts) / "learning.db", "SELECT COUNT(*) FROM shape_templates WHERE source = 'migrated'");
    if (c.offered) {
      EXPECT_TRUE(prompts.shown[0].text.contains(QStringLiteral("過去の accept 履歴 50 件から")));
      // The exact number is left open, but the panel must repeat the count found in the store.
      EXPECT_GT(migrated, 0);
      EXPECT_TRUE(window->ai_suggest().widgets().summary_lbl->text().contains(
          QStringLiteral(" / feedback→template 再構築 %1</span>").arg(migrated)))
          << window->ai_suggest().widgets().summary_lbl->text().toStdString();
    } else {
      EXPECT_EQ(migrated, 0);
    }
    // Clears the highlights and the pending list before the next case.
    window->ai_suggest()._ai_cancel();
  }
}

TEST_F(AiSuggestionRun, TheLocalLlmChoiceIsMergedAfterTheSuggestion) {
  LlmStandIn server;
  std::string asked;
  server.on([&](const std::string& path, const nlohmann::json& body) -> StandInAnswer {
    if (path == "/api/tags") return {200, LlmStandIn::tags({{"qwen3:8b", 5e9}})};
    if (path == "/api/generate") {
      asked = body.value("prompt", std::string());
      // The answer names 1, which the local scoring also chooses, and 6 twice, which it leaves
      // out. This covers both the overlap and the removal of duplicates.
      return {200, LlmStandIn::reply("6, 1, 6")};
    }
    return {404, "{}"};
  });
  seed(10, 2);
  DrawingView& v = *window->_view;
  v._measure_purpose = "glass";
  // Six windows of the measured size and one larger region the size gate keeps out.
  EntityList all = drawing(6);
  auto large = composed_rect(900050, 2000, 0, 50, 70);
  large->is_user_added = true;
  // Inserted before the measured rectangle, the large region becomes candidate 6 and the six
  // windows keep 0 to 5.
  all.insert(all.begin() + 6, large);
  v.set_entities(all);
  v._manual_shapes.push_back(closed_rect_shape(1, 0, 1000, 20, 30));
  // The first run has the LLM switch off; its list is the base from which the merged order is
  // built.
  window->ai_suggest()._ai_suggest_rooms();
  const std::vector<int> local = window->ai_suggest().ai_suggested_indices();
  ASSERT_EQ(window->ai_suggest().ai_candidates().size(), 7u);
  ASSERT_EQ(window->ai_suggest().ai_candidates()[6], large);
  ASSERT_EQ(local.size(), 6u);
  // At 50 × 70 the large region doesn't fit the measured 20 × 30, so it is a candidate but not
  // suggested.
  EXPECT_EQ(std::count(local.begin(), local.end(), 6), 0);
  EXPECT_FALSE(window->ai_suggest().widgets().summary_lbl->text().contains(QStringLiteral("Ollama AI")));
  window->ai_suggest()._ai_cancel();

  set_switch("use_ollama_in_ai_suggest", true);
  window->ai_suggest()._ai_suggest_rooms();
  ASSERT_FALSE(asked.empty());
  // What both chose (1) first, then the rest of the local list, then the LLM's own choice once.
  ASSERT_EQ(std::count(local.begin(), local.end(), 1), 1);
  // For a local list of 0, 1, 2, 3, 4, 5 this gives 1, 0, 2, 3, 4, 5, 6. The local order is taken
  // from the first run and not assumed.
  std::vector<int> expected = {1};
  for (int i : local)
    if (i != 1) expected.push_back(i);
  expected.push_back(6);
  EXPECT_EQ(window->ai_suggest().ai_suggested_indices(), expected);
  // A choice of the LLM is shown even though the size gate had kept that region out.
  EXPECT_TRUE(large->extra()._highlight_color.has_value());
  EXPECT_TRUE(window->ai_suggest().widgets().summary_lbl->text().contains(QStringLiteral("(UnifiedScorer (8シグナル+JIS表記) + Ollama AI)")))
      << window->ai_suggest().widgets().summary_lbl->text().toStdString();
}

}  // namespace
}  // namespace korvane::testing

namespace korvane::testing {
namespace {

TEST_F(AiSuggestion, TheExperimentalButtonNeedsDeveloperOptions) {
  struct Case {
    const char* value;
    bool shown;
  };
  // Surrounding spaces and letter case are ignored, so " Yes " and "ON" turn the options on; "0"
  // and an empty value leave them off.
  for (const Case c : {Case{" Yes ", true}, Case{"ON", true}, Case{"1", true}, Case{"0", false}, Case{"", false}}) {
    SCOPED_TRACE(c.value);
    env.set("KORVANE_DEV_OPTIONS", c.value);
    // A new window is built after each change of the variable, since the fixture's window was made
    // before it was set. It is never shown, so isVisibleTo() asks whether the button would appear
    // if it were.
    MainWindow w;
    EXPECT_EQ(w.ai_suggest().widgets().experimental_btn->isVisibleTo(&w), c.shown);
    EXPECT_EQ(w.ai_suggest().widgets().experimental_btn->text(), QStringLiteral("🧪 AI実験設定"));
  }
}

TEST_F(AiSuggestion, TheRoomCloserSwitchFromTheMenuArmsTheButton) {
  // Without a purpose the button starts out disabled, so that enabling it can be put down to the
  // room closer switch.
  window->purpose()._set_measure_purpose(QStringLiteral("unspecified"), QString());
  EXPECT_FALSE(window->ai_suggest().widgets().suggest_btn->isEnabled());
  prompts.menu_answers = {4};  // the room closer (separators count as entries)
  window->ai_suggest()._show_ai_experimental_menu();
  EXPECT_TRUE(window->room_closer()._room_closer_enabled());
  EXPECT_TRUE(window->ai_suggest().widgets().suggest_btn->isEnabled());
  EXPECT_EQ(window->ai_suggest().widgets().suggest_btn->text(), QStringLiteral("🏠 部屋を一括検出（実験）"));
  EXPECT_EQ(status(), QStringLiteral("平面の部屋クロージャ: ON に切替えました（計測目的=未指定で『🏠 部屋を一括検出』が押せます）"));
  // The entry works as a toggle: choosing it again turns the room closer off, and the button is
  // disabled as at the start.
  prompts.menu_answers = {4};
  window->ai_suggest()._show_ai_experimental_menu();
  EXPECT_FALSE(window->ai_suggest().widgets().suggest_btn->isEnabled());
}

}  // namespace
}  // namespace korvane::testing
