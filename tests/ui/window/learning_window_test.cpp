// Learning on the window: importing samples of earlier project files, the
// template migration offer, reselecting earlier accepts of a drawing opened
// again, and the counters. The learning store is a real SQLite file in the
// test's own folder.
#include "ui/panels/manual_panel.h"
#include "window_fixture.h"

#include "io/learning/learning_db.h"
#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/panels/measure_panel.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/features/purpose_controller.h"
#include "ui/window/features/scale_zones_controller.h"
#include "ui/window/features/drawing_open_controller.h"
#include "ui/panels/measure_table_panel.h"
#include "ui/dialogs/scale_confirm_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QTextBrowser>

#include <sqlite3.h>

namespace korvane::testing {
namespace {

// Rows of a query on the store's file through the SQLite C API.
std::vector<std::string> query(const std::string& sql) {
  // Uses a connection of its own, so the tests see what really reached the file and not what a
  // LearningDB object holds. Each row becomes one string with its columns joined by a bar. A file
  // that can't be opened gives a marker row, so that the failure is not mistaken for an empty
  // table.
  std::vector<std::string> out;
  sqlite3* db = nullptr;
  const std::string path = LearningDB::db_path().string();
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return {"<cannot open>"};
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        // SQLite returns a null pointer for an SQL NULL, which must not go into a std::string; it
        // is written out as the word NULL.
        const auto* t = sqlite3_column_text(st, i);
        row += (i ? "|" : "") + std::string(t ? reinterpret_cast<const char*>(t) : "NULL");
      }
      out.push_back(row);
    }
  }
  // Also runs when the prepare failed, as finalizing a null statement does nothing. The statement
  // goes before its connection.
  sqlite3_finalize(st);
  sqlite3_close_v2(db);
  return out;
}

// Synced at once, because the code under test and the checks read the value through other store
// objects.
void set_setting(const QString& key, const QVariant& value) {
  SettingsStore s(SettingsScope::Program);
  s.set_value(key, value);
  s.sync();
}

// Writes one record straight to the store, past the view, so no learning signal is sent and the
// counters on the window don't move by themselves. The shape is that of a full rectangle with four
// corners; only area, centre, purpose and drawing hash vary.
void add_feedback(const std::string& label, double area_mm2, const std::string& purpose, double cx = 0, double cy = 0,
                  const std::string& hash = "") {
  LearningDB db;
  CandidateFeatures f;
  f.area_mm2 = area_mm2;
  f.n_vertices = 4;
  f.fill_ratio = 1.0;
  f.aspect_ratio = 1.0;
  f.cx = cx;
  f.cy = cy;
  db.record_feedback(0, label, f, hash, purpose, "click");
}

// A project file's samples: the first is 20 × 30 drawing units.
std::string project_with_samples(int count) {
  // Each sample is one unit wider than the last and starts 100 units further right. Sample 1 runs
  // from x = 100 to 121 and has an area of 21 × 30 = 630, still in drawing units despite the key's
  // name.
  std::string items;
  for (int i = 0; i < count; ++i) {
    const double x = i * 100.0, w = 20.0 + i, h = 30.0;
    items += std::string(i ? "," : "") + "{\"source\": \"composed\", \"vertices\": [[" + std::to_string(x) + ", 0], [" +
             std::to_string(x + w) + ", 0], [" + std::to_string(x + w) + ", " + std::to_string(h) + "], [" +
             std::to_string(x) + ", " + std::to_string(h) + "]], \"area_mm2\": " + std::to_string(w * h) +
             ", \"n_vertices\": 4}";
  }
  return "{\"version\": 3, \"base_scale\": 50, \"scale_zones\": [], \"training_data\": [" + items + "]}";
}

TEST_F(WindowTest, ImportCountsFilesAndBringsSamplesToRealSize) {
  MainWindow& w = *window;
  // One file is not JSON and the next has no training_data. Both are only counted as skipped, and
  // the good file after them is still imported.
  const QString broken = write(QStringLiteral("broken.dxfprj"), "{not json");
  const QString bare = write(QStringLiteral("bare.dxfprj"), "{\"base_scale\": 50}");
  const QString good = write(QStringLiteral("house.dxfprj"), project_with_samples(5));
  prompts.file_list_answers.push_back({broken, bare, good});
  w.learning()._import_dxfprj_for_learning();

  // No choice was scripted, so the dialog's current entry, index 0, decides the purpose: glass.
  ASSERT_EQ(prompts.choices.size(), 1u);
  EXPECT_EQ(prompts.choices[0].title, QStringLiteral("学習データ取込 — Purpose を選択"));
  EXPECT_EQ(prompts.choices[0].label, QStringLiteral("取込むデータを以下の Purpose として記録します:"));
  EXPECT_EQ(prompts.choices[0].items, (QStringList{"ガラス", "サッシ", "構造物", "未指定"}));
  EXPECT_EQ(prompts.choices[0].current, 0);
  EXPECT_FALSE(prompts.choices[0].editable);
  ASSERT_EQ(prompts.open_dialogs.size(), 1u);
  EXPECT_EQ(prompts.open_dialogs[0].caption, QStringLiteral("学習データを取込む .dxfprj を選択（複数可）"));
  EXPECT_EQ(prompts.open_dialogs[0].filter, QStringLiteral("Korvane プロジェクト (*.dxfprj);;すべて (*.*)"));
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("学習データ取込 — 完了"));
  EXPECT_EQ(prompts.shown.back().text,
            QStringLiteral("Purpose「ガラス」として取込みました。\n\n  • 成功ファイル: 1 件\n"
                           "  • スキップ（training_data 無し / 読込失敗）: 2 件\n  • 取込み件数: 5 件\n\n"
                           "次回の AI 提案から反映されます。"));
  EXPECT_EQ(status(), QStringLiteral("📥 ガラスに 5 件の学習データを取込みました"));
  // Ordered by id, so that row 0 is the first sample. Lengths grow by the base scale of 50 and
  // areas by its square: 600 × 2500 = 1,500,000 mm².
  const auto rows = query("SELECT purpose, source, width_mm, height_mm, area_mm2 FROM shape_templates ORDER BY id");
  ASSERT_EQ(rows.size(), 5u);
  // 20 × 30 units of a 1:50 project are 1000 × 1500 mm.
  EXPECT_EQ(rows[0], "glass|dxfprj:house.dxfprj|1000.0|1500.0|1500000.0");
  EXPECT_EQ(query("SELECT COUNT(*) FROM feedback WHERE label = 'accept' AND purpose = 'glass'"),
            (std::vector<std::string>{"5"}));
  // The label may word the total in either of two ways; both must show 5.
  EXPECT_TRUE(w.measure().widgets()._meas_learn_label->text().contains(QStringLiteral("accept <b>5</b>")) ||
              w.measure().widgets()._meas_learn_label->text().contains(QStringLiteral("累計計測 <b>5</b>")));
}

TEST_F(WindowTest, ImportUnderStructureRebuildsItsClusters) {
  MainWindow& w = *window;
  // Twelve structure templates without clusters yet.
  {
    LearningDB db;
    db.conn().exec("DELETE FROM shape_clusters");
    // Areas cycle through 100,000, 200,000, 300,000 and 400,000 mm², three templates each, which
    // gives the clustering something to separate.
    for (int i = 0; i < 12; ++i) {
      db.conn().exec("INSERT INTO shape_templates (purpose, area_mm2, aspect_ratio, n_vertices, width_mm, height_mm,"
                     " fill_ratio, weight, source) VALUES ('structure', " + std::to_string(1e5 * (1 + i % 4)) +
                     ", 1.0, 4, 300, 300, 1.0, 1.0, 'click')");
    }
    // Cleared again after the inserts, so the test starts without clusters whatever happened
    // before.
    db.conn().exec("DELETE FROM shape_clusters");
  }
  ASSERT_EQ(query("SELECT COUNT(*) FROM shape_clusters"), (std::vector<std::string>{"0"}));
  // The answer is an index into the list of purposes.
  prompts.choice_answers.push_back(2);  // 構造物
  // The file holds no samples, so clusters found afterwards can only come from the twelve
  // templates already there: the rebuild runs even when 0 samples came in.
  prompts.file_list_answers.push_back({write(QStringLiteral("bare.dxfprj"), "{\"training_data\": []}")});
  w.learning()._import_dxfprj_for_learning();
  EXPECT_EQ(status(), QStringLiteral("📥 構造物に 0 件の学習データを取込みました"));
  EXPECT_NE(query("SELECT COUNT(*) FROM shape_clusters WHERE purpose = 'structure'"), (std::vector<std::string>{"0"}));
}

TEST_F(WindowTest, ImportStopsOnAProjectThatIsNoObjectAndOnCancel) {
  MainWindow& w = *window;
  // No value stands for a cancelled purpose choice; the file dialog must not open after it.
  prompts.choice_answers.push_back(std::nullopt);
  w.learning()._import_dxfprj_for_learning();
  EXPECT_TRUE(prompts.open_dialogs.empty());
  // An empty list stands for a cancelled file dialog.
  prompts.file_list_answers.push_back({});
  w.learning()._import_dxfprj_for_learning();
  EXPECT_TRUE(prompts.shown.empty() || prompts.shown.back().title != QStringLiteral("学習データ取込 — 完了"));

  const QString good = write(QStringLiteral("a.dxfprj"), project_with_samples(2));
  // Valid JSON, but an array where an object is needed. Unlike a file that can't be parsed, this
  // stops the import with a warning. It comes second, so the first file has already been stored by
  // then.
  const QString list = write(QStringLiteral("b.dxfprj"), "[1, 2]");
  prompts.file_list_answers.push_back({good, list});
  // Kept to show that the stopped import leaves the status line as it was.
  const QString before = status();
  w.learning()._import_dxfprj_for_learning();
  ASSERT_FALSE(prompts.shown.empty());
  EXPECT_EQ(prompts.shown.back().title, QStringLiteral("学習データ取込"));
  EXPECT_EQ(prompts.shown.back().icon, QMessageBox::Warning);
  EXPECT_TRUE(prompts.shown.back().text.startsWith(QStringLiteral("取込中にエラーが発生しました:\n")));
  EXPECT_EQ(status(), before);  // no completion message
  // What the earlier file imported stays.
  EXPECT_EQ(query("SELECT COUNT(*) FROM shape_templates WHERE source = 'dxfprj:a.dxfprj'"),
            (std::vector<std::string>{"2"}));
}

TEST_F(WindowTest, TemplateMigrationOfferModes) {
  MainWindow& w = *window;
  for (int i = 0; i < 6; ++i) add_feedback("accept", 1e6 * (i + 1), "glass");
  // Written in capitals to show that the mode is read without regard to case.
  set_setting(QStringLiteral("template_migration_mode"), QStringLiteral("AUTO"));
  {
    LearningDB db;
    // Returns the number of templates rebuilt, one for each of the six accepts.
    EXPECT_EQ(w.learning()._offer_template_migration(db, QStringLiteral("glass"), 6), 6);
  }
  EXPECT_TRUE(prompts.shown.empty());
  // Rebuilt templates all carry the weight 0.5, as the query after this shows.
  EXPECT_EQ(status(), QStringLiteral("✅ ガラスの形状学習データを 6 件再構築しました"));
  EXPECT_EQ(query("SELECT COUNT(*), MIN(weight), MAX(weight) FROM shape_templates WHERE purpose = 'glass'"),
            (std::vector<std::string>{"6|0.5|0.5"}));

  // Asked: No writes "declined" and the next offer asks nothing.
  for (int i = 0; i < 3; ++i) add_feedback("accept", 2e6 * (i + 1), "sash");
  // Three accepts for sash wait in the store without templates, so the offer has something to ask
  // about.
  set_setting(QStringLiteral("template_migration_mode"), QStringLiteral("ask"));
  prompts.answers.push_back(QMessageBox::No);
  {
    LearningDB db;
    EXPECT_EQ(w.learning()._offer_template_migration(db, QStringLiteral("sash"), 3), 0);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].title, QStringLiteral("形状学習データの再構築"));
    EXPECT_TRUE(prompts.shown[0].text.startsWith(
        QStringLiteral("サッシの形状学習データ (shape_templates) が 0 件です。\n過去の accept 履歴 3 件から、")));
    EXPECT_EQ(status(), QStringLiteral("形状学習データ再構築をスキップしました"));
    EXPECT_EQ(SettingsStore(SettingsScope::Program).value(QStringLiteral("template_migration_mode")).toString(),
              QStringLiteral("declined"));
    // No answer is scripted for this second offer, and the count of prompts must stay at one: the
    // stored "declined" ends it before the question.
    EXPECT_EQ(w.learning()._offer_template_migration(db, QStringLiteral("sash"), 3), 0);
    EXPECT_EQ(prompts.shown.size(), 1u);
  }
  EXPECT_EQ(query("SELECT COUNT(*) FROM shape_templates WHERE purpose = 'sash'"), (std::vector<std::string>{"0"}));
  // A Yes migrates and leaves the setting alone.
  set_setting(QStringLiteral("template_migration_mode"), QString());
  // The setting was emptied just before, which lifts the refusal, so the question comes again.
  prompts.answers.push_back(QMessageBox::Yes);
  LearningDB db;
  EXPECT_EQ(w.learning()._offer_template_migration(db, QStringLiteral("sash"), 3), 3);
  EXPECT_EQ(SettingsStore(SettingsScope::Program).value(QStringLiteral("template_migration_mode")).toString(), QString());
}

// Records of accepts on the four squares of dxf_squares (100 × 100 units,
// centres (50, 50), (250, 50), …) at `scale` real millimetres per unit.
void accept_squares(const QString& hash, double scale, const std::vector<std::string>& purposes) {
  // Areas are stored in real mm², so the scale counts squared: at 100 a square gives 10,000 × 100²
  // = 100,000,000. Centres stay in drawing units and are put 3 units off, at 53, 253 and so on, so
  // a match has to allow for a small shift.
  for (std::size_t i = 0; i < purposes.size(); ++i)
    add_feedback("accept", 10000.0 * scale * scale, purposes[i], 50.0 + 200.0 * i + 3.0, 50.0, hash.toStdString());
}

// Only composed regions count; other selected entities of the drawing are left out.
std::vector<EntityPtr> selected_squares(DrawingView& v) {
  std::vector<EntityPtr> out;
  for (const EntityPtr& e : v.entities) {
    if (e->selected && e->is_composed) out.push_back(e);
  }
  return out;
}

// Answers the scale confirmation of the drawing just opened, with 1/`denom`
// or else its own proposal; the project-learning restore runs then.
void confirm_scale(MainWindow& w, int denom = 0) {
  // Without an open confirmation there is nothing to answer, and the helper returns quietly. Its
  // ASSERT lines leave only this function, so the calling test goes on after such a failure.
  if (!w.scale_zones().confirm_dialog()) return;
  if (denom > 0) {
    QComboBox* choice = w.scale_zones().confirm_dialog()->scale_combo();
    ASSERT_GE(choice->findData(denom), 0);
    choice->setCurrentIndex(choice->findData(denom));
  }
  // Accepting is what puts the scale in place, so the choice must be set before it.
  w.scale_zones().confirm_dialog()->accept();
}

TEST_F(WindowTest, RestoreReselectsEarlierAcceptsAtTheDrawingsOwnScale) {
  MainWindow& w = *window;
  // In this mode the restore selects without a question, which is why no prompt may be recorded
  // further down.
  set_setting(QStringLiteral("project_learning_restore"), QStringLiteral("auto"));
  // A 1:100 drawing (the scale comes from its name): records at 1:100 match,
  // which they could not at the default 1:50 that holds before the scale step.
  const QString path = write(QStringLiteral("plan_1-100_A.dxf"), dxf_squares(4));
  accept_squares(sha16_of_file(path), 100.0, {"glass", "unspecified", "sash"});
  // The records are written before the load, as the restore looks them up under the hash of the
  // file being opened.
  ASSERT_TRUE(w.drawing_open()._load_dxf(path, true));
  confirm_scale(w);
  ASSERT_DOUBLE_EQ(w._view->_learn_scale(), 1.0);  // base 1 with a 1:100 zone over the drawing
  const std::vector<EntityPtr> sel = selected_squares(*w._view);
  // The fourth square has no record and stays unselected.
  ASSERT_EQ(sel.size(), 3u);
  EXPECT_TRUE(prompts.shown.empty());
  std::set<std::string> purposes;
  for (const EntityPtr& e : sel) {
    purposes.insert(e->extra().measure_purpose);
    // Restored squares join the current measure group, as if they had just been picked.
    EXPECT_EQ(e->measure_group, w._view->_measure_cur_grp);
  }
  EXPECT_EQ(purposes, (std::set<std::string>{"", "glass", "sash"}));  // an "unspecified" record sets none
  EXPECT_EQ(w.measure_table().selection().size(), 3u);  // the measure table followed
  // One undo takes the whole restore back.
  w._view->measure_undo();
  EXPECT_TRUE(selected_squares(*w._view).empty());
  // The load's own message follows the restore's; called alone it reports.
  w.learning()._offer_project_learning_restore();
  EXPECT_EQ(status(), QStringLiteral("✅ プロジェクト学習で 3 件を自動復元しました（Ctrl+Z で取り消し可能）"));

  // A 1:50 drawing matches its records too.
  const QString path50 = write(QStringLiteral("plan_1-50_B.dxf"), dxf_squares(4));
  // At 1:50 a square is 10,000 × 50² = 25,000,000 mm², a quarter of the area recorded at 1:100. A
  // restore with the wrong scale would therefore miss this record.
  accept_squares(sha16_of_file(path50), 50.0, {"structure"});
  ASSERT_TRUE(w.drawing_open()._load_dxf(path50, true));
  confirm_scale(w);
  ASSERT_EQ(selected_squares(*w._view).size(), 1u);
  EXPECT_EQ(selected_squares(*w._view)[0]->extra().measure_purpose, "structure");
}

// A drawing whose scale is chosen in the confirmation window: its earlier
// accepts are matched once the chosen scale is in place, not at the default
// scale that holds while the window waits.
TEST_F(WindowTest, RestoreWaitsForTheConfirmedScale) {
  MainWindow& w = *window;
  set_setting(QStringLiteral("project_learning_restore"), QStringLiteral("auto"));
  const QString path = write(QStringLiteral("plan_no_scale.dxf"), dxf_squares(4));
  // Recorded at scale 100, while the drawing's name gives no scale to start from.
  accept_squares(sha16_of_file(path), 100.0, {"glass", "sash"});
  ASSERT_TRUE(w.drawing_open()._load_dxf(path, true));
  ASSERT_TRUE(w.scale_zones().confirm_dialog());
  // Even in automatic mode nothing is selected while the confirmation is still open.
  EXPECT_TRUE(selected_squares(*w._view).empty());
  QComboBox* choice = w.scale_zones().confirm_dialog()->scale_combo();
  // The list is searched by its data, the denominator, and not by the shown text.
  const int i = choice->findData(100);
  ASSERT_GE(i, 0);
  choice->setCurrentIndex(i);
  w.scale_zones().confirm_dialog()->accept();
  EXPECT_EQ(selected_squares(*w._view).size(), 2u);
  EXPECT_EQ(status(), QStringLiteral("✅ プロジェクト学習で 2 件を自動復元しました（Ctrl+Z で取り消し可能）"));

  // A window closed unanswered (the next drawing) runs nothing for it.
  ASSERT_TRUE(w.drawing_open()._load_dxf(path, true));
  ASSERT_TRUE(w.scale_zones().confirm_dialog());
  // Closed by the program and not by the user, which counts as neither accept nor reject, so the
  // waiting restore is dropped with it.
  w.scale_zones()._close_scale_confirm_dialog();
  // There are no records for this drawing, so a selected square could only come from the restore
  // left over from the one before.
  const QString other = write(QStringLiteral("other_no_scale.dxf"), dxf_squares(2));
  ASSERT_TRUE(w.drawing_open()._load_dxf(other, true));
  // The confirmation is rejected only if one is open.
  if (w.scale_zones().confirm_dialog()) w.scale_zones().confirm_dialog()->reject();
  EXPECT_TRUE(selected_squares(*w._view).empty());
}

TEST_F(WindowTest, RestoreAsksAndOffOpensNoStore) {
  MainWindow& w = *window;
  const QString path = write(QStringLiteral("squares.dxf"), dxf_squares(3));
  accept_squares(sha16_of_file(path), 50.0, {"glass", "glass"});
  // The restore setting is not set in this test, and the outcome is a question.
  prompts.answers.push_back(QMessageBox::No);
  ASSERT_TRUE(w.drawing_open()._load_dxf(path, true));
  // Chosen explicitly, so the areas match the records made at 50.
  confirm_scale(w, 50);
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("プロジェクト学習の復元"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("この DXF ファイルでは過去に 2 件の計測履歴があります。\nそのうち 2 件の composed が現在の図面でも一致しました。\n\n"
                           "これらを自動的に選択しますか？\n（「キャンセル」を選んでも履歴は保持されます。\n"
                           " 自動復元の有効/無効はステータスバー右クリックメニューで変更できます）"));
  EXPECT_TRUE(selected_squares(*w._view).empty());
  // A refused restore must not leave an empty step on the undo stack.
  EXPECT_EQ(w._view->_measure_undo_stack.size(), 0u);
  // The No kept the history, so opening the same file again brings the same question.
  prompts.answers.push_back(QMessageBox::Yes);
  ASSERT_TRUE(w.drawing_open()._load_dxf(path, true));
  confirm_scale(w, 50);
  EXPECT_EQ(selected_squares(*w._view).size(), 2u);

  // "off": the store is not even opened.
  set_setting(QStringLiteral("project_learning_restore"), QStringLiteral("OFF"));
  // The folder is removed so that an opened store would betray itself by a new file; the last
  // check looks for exactly that.
  std::filesystem::remove_all(LearningDB::db_folder());
  ASSERT_TRUE(w.drawing_open()._load_dxf(path, true));
  ASSERT_TRUE(w.scale_zones().confirm_dialog());
  w.scale_zones().confirm_dialog()->reject();  // the provisional scale kept: the restore's turn
  EXPECT_TRUE(selected_squares(*w._view).empty());
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(settings_home.learning_dir().toStdString()) / "learning.db"));
}

TEST_F(WindowTest, CountersFollowLearningEvents) {
  MainWindow& w = *window;
  // Nothing has been recorded yet, so the label shows its empty text.
  EXPECT_TRUE(w.measure().widgets()._meas_learn_label->text().contains(QStringLiteral("(まだ蓄積なし)")));
  EXPECT_TRUE(w.manual().widgets()._manual_learn_label->text().contains(QStringLiteral("<b>🧠 学習データ蓄積</b>")));
  // 11 accepts and 8 rejects make 19, one short of the 20 at which learning becomes possible.
  for (int i = 0; i < 19; ++i) add_feedback(i < 11 ? "accept" : "reject", 1e6, "glass");
  // The records went past the view, so setting the purpose is used to make the label read the
  // store again.
  w.purpose()._set_measure_purpose(QStringLiteral("glass"), QString());
  EXPECT_TRUE(w.measure().widgets()._meas_learn_label->text().contains(QStringLiteral("残 <b>1</b> 件でML有効化")));
  auto browser = std::make_unique<QTextBrowser>();
  w.learning().set_learning_status_view(browser.get());

  add_feedback("accept", 1e6, "glass");
  // The signal is sent by hand in place of a real click. It carries only the new count of 1; the
  // totals in the message, 12 and 8, match the records in the store.
  emit w._view->learningRecorded(QStringLiteral("accept"), 1, QStringLiteral("click"));
  // Twenty records, but no model has been learned: nothing claims one works.
  EXPECT_EQ(status(),
            QStringLiteral("🧠 学習: ✓ accept +1 (クリック) | 累計 accept=12 reject=8  学習できる件数になりました（モデルは未学習）"));
  EXPECT_FALSE(w.measure().widgets()._meas_learn_label->text().contains(QStringLiteral("ML稼働中")));
  EXPECT_TRUE(
      w.measure().widgets()._meas_learn_label->text().contains(QStringLiteral("学習できる件数です（モデルは未学習）")));
  EXPECT_TRUE(w.manual().widgets()._manual_learn_label->text().contains(QStringLiteral("🧠 ✓ accept +1 (クリック)")));
  for (int i = 0; i < 7; ++i) add_feedback("accept", 1e6, "glass");
  // Seven more accepts give 19. With 27 records in all, the message no longer mentions that
  // learning has become possible.
  emit w._view->learningRecorded(QStringLiteral("accept"), 7, QStringLiteral("batch"));
  EXPECT_EQ(status(), QStringLiteral("🧠 学習: ✓ accept +7 (一括) | 累計 accept=19 reject=8"));
  // The status view is refreshed once, 500 ms after the last event.
  EXPECT_TRUE(browser->toPlainText().isEmpty());
  // Waits longer than the 500 ms delay, so the refresh has run by the next check.
  spin_events(700);
  EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("学習状況ダッシュボード")));
  EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("19件")));

  // Similar highlights: a positive count is announced, 0 changes nothing.
  emit w._view->similarHighlightsChanged(3);
  EXPECT_EQ(status(), QStringLiteral("📐 似た形状が 3 個見つかりました — Tab で一括選択 / Esc で解除"));
  // A count of 0 must not wipe the earlier message.
  emit w._view->similarHighlightsChanged(0);
  EXPECT_EQ(status(), QStringLiteral("📐 似た形状が 3 個見つかりました — Tab で一括選択 / Esc で解除"));
}

TEST_F(WindowTest, StatusPageReadsTheRoomProfileFile) {
  MainWindow& w = *window;
  // The path is set before the file exists; a missing file counts as 0 samples and is no error.
  w.learning().set_room_profile_file(std::filesystem::path(files.path().toStdString()) / "room_profiles.json");
  EXPECT_EQ(w.learning()._get_bundled_learning_samples(), 0);  // no file
  write(QStringLiteral("room_profiles.json"), "{\"n_samples\": 1500}");
  // The path was not set again, so the file is read at each call and not just when the path is
  // given.
  EXPECT_EQ(w.learning()._get_bundled_learning_samples(), 1500);
  QString html = w.learning()._build_learning_status_html();
  // Without a _metadata block the page shows the version as unknown and falls back to "Phase 1";
  // the sample count still appears, with a thousands separator.
  EXPECT_TRUE(html.contains(QStringLiteral("<b>不明</b>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<td>Phase 1</td>")));
  EXPECT_TRUE(html.contains(QStringLiteral("1,500件")));
  write(QStringLiteral("room_profiles.json"),
        "{\"_metadata\": {\"version\": \"v5.23.0\", \"phase\": \"Phase 1 (local aggregation)\"}, \"n_samples\": 500}");
  // Returns the metadata together with the count, both from the file just overwritten.
  const auto [meta, n] = w.learning()._get_bundled_profile_metadata();
  EXPECT_EQ(n, 500);
  EXPECT_EQ(meta.at("version"), "v5.23.0");
  html = w.learning()._build_learning_status_html();
  EXPECT_TRUE(html.contains(QStringLiteral("このモデルは vv5.23.0 時点で 500件の学習データから生成されました。")));
}

}  // namespace
}  // namespace korvane::testing
