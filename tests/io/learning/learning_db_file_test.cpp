// The learning store's file: where it lies, its schema, the upgrade of older
// files, the one-time unit migration with its backup copy, damaged files and
// several connections at once. Every check reads the file back directly.
#include "learning_db_fixture.h"

#include "core/learning/ml_availability.h"

#include <chrono>
#include <thread>

using namespace korvane;
using namespace korvane::testing;

namespace {

// The old layout: feedback has 16 columns, without cx, cy, purpose and source, and there is no
// meta table, hence no unit marker. The rows give each table something to lose or keep: two
// feedback rows, one template, one cluster and one model in each cache.
const char* const kLegacySchema = R"sql(
CREATE TABLE feedback (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT, dxf_hash TEXT DEFAULT '',
  entity_id INTEGER DEFAULT 0, label TEXT NOT NULL, area_mm2 REAL DEFAULT 0, n_vertices INTEGER DEFAULT 0,
  fill_ratio REAL DEFAULT 0, aspect_ratio REAL DEFAULT 0, convexity REAL DEFAULT 0,
  has_room_text INTEGER DEFAULT 0, has_window_text INTEGER DEFAULT 0, wall_layer_ratio REAL DEFAULT 0,
  neighbor_count INTEGER DEFAULT 0, drawing_type INTEGER DEFAULT 4, layer_name TEXT DEFAULT '');
CREATE TABLE model_cache (id INTEGER PRIMARY KEY CHECK (id = 1), updated_at TEXT, model_blob BLOB,
  scaler_blob BLOB, n_samples INTEGER DEFAULT 0, accuracy REAL DEFAULT 0);
CREATE TABLE model_cache_by_type (drawing_type INTEGER PRIMARY KEY, updated_at TEXT, model_blob BLOB,
  scaler_blob BLOB, n_samples INTEGER DEFAULT 0, accuracy REAL DEFAULT 0);
CREATE TABLE shape_templates (id INTEGER PRIMARY KEY AUTOINCREMENT, timestamp TEXT,
  purpose TEXT DEFAULT 'unspecified', area_mm2 REAL DEFAULT 0, aspect_ratio REAL DEFAULT 1.0,
  n_vertices INTEGER DEFAULT 4, width_mm REAL DEFAULT 0, height_mm REAL DEFAULT 0, fill_ratio REAL DEFAULT 1.0,
  weight REAL DEFAULT 1.0, source TEXT DEFAULT 'click');
CREATE TABLE shape_clusters (id INTEGER PRIMARY KEY AUTOINCREMENT, purpose TEXT DEFAULT 'unspecified',
  cluster_idx INTEGER DEFAULT 0, centroid_log_area REAL DEFAULT 0, centroid_aspect REAL DEFAULT 1.0,
  centroid_n_vertices REAL DEFAULT 4, centroid_log_width REAL DEFAULT 0, centroid_log_height REAL DEFAULT 0,
  std_log_area REAL DEFAULT 0.5, std_aspect REAL DEFAULT 0.3, std_log_width REAL DEFAULT 0.5,
  std_log_height REAL DEFAULT 0.5, member_count INTEGER DEFAULT 0, last_updated TEXT, UNIQUE(purpose, cluster_idx));
INSERT INTO feedback (timestamp, label, area_mm2, layer_name) VALUES ('2024-01-01T10:00:00', 'accept', 12.5, 'A-WALL');
INSERT INTO feedback (timestamp, label, area_mm2) VALUES ('2024-01-01T10:00:01', 'reject', 40.0);
INSERT INTO shape_templates (timestamp, area_mm2, width_mm, height_mm) VALUES ('2024-01-01T10:00:02', 12.5, 5, 2.5);
INSERT INTO shape_clusters (purpose, cluster_idx) VALUES ('glass', 0);
INSERT INTO model_cache (id, updated_at, model_blob, scaler_blob, n_samples, accuracy)
  VALUES (1, '2024-01-01T10:00:03', X'0102', X'03', 20, 0.9);
INSERT INTO model_cache_by_type (drawing_type, updated_at, model_blob, scaler_blob, n_samples, accuracy)
  VALUES (0, '2024-01-01T10:00:04', X'0405', X'06', 12, 0.75);
)sql";

// The raw connection ends with the function, so the store under test later opens a file that this
// helper no longer holds.
void make_legacy(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  RawDb raw(file);
  raw.exec(kLegacySchema);
}

TEST_F(LearningDbTest, FreshOpenCreatesFolderFileAndSchema) {
  // The blanks and the tab around the path must be trimmed, and both missing folder levels
  // created.
  env_.set("KORVANE_LEARNING_DB_DIR", "  " + (folder_ / "deep" / "er").string() + "\t");
  // The fixture's folder follows, so that db_file() and backup_file() look where the store is
  // expected to write.
  folder_ = folder_ / "deep" / "er";
  { LearningDB db; }
  ASSERT_TRUE(std::filesystem::exists(db_file()));
  RawDb raw(db_file());
  // SQLite adds sqlite_sequence by itself for AUTOINCREMENT tables, so it is left out of the
  // comparison.
  EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence'"
                     " ORDER BY name"),
            (std::vector<std::string>{"feedback", "meta", "model_cache", "model_cache_by_type", "shape_clusters",
                                      "shape_templates"}));
  EXPECT_EQ(raw.rows("SELECT name || ' ' || type || ' ' || IFNULL(dflt_value, '-') FROM pragma_table_info('feedback')"),
            (std::vector<std::string>{
                "id INTEGER -", "timestamp TEXT -", "dxf_hash TEXT ''", "entity_id INTEGER 0", "label TEXT -",
                "area_mm2 REAL 0", "n_vertices INTEGER 0", "fill_ratio REAL 0", "aspect_ratio REAL 0",
                "convexity REAL 0", "has_room_text INTEGER 0", "has_window_text INTEGER 0",
                "wall_layer_ratio REAL 0", "neighbor_count INTEGER 0", "drawing_type INTEGER 4",
                "layer_name TEXT ''", "cx REAL 0", "cy REAL 0", "purpose TEXT 'unspecified'",
                "source TEXT 'click'"}));
  EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info('shape_templates')"),
            (std::vector<std::string>{"id", "timestamp", "purpose", "area_mm2", "aspect_ratio", "n_vertices",
                                      "width_mm", "height_mm", "fill_ratio", "weight", "source"}));
  // The name pattern leaves out the indexes SQLite makes for UNIQUE and key constraints, which
  // begin with sqlite_autoindex_.
  EXPECT_EQ(raw.rows("SELECT name || ':' || tbl_name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"
                     " ORDER BY name"),
            (std::vector<std::string>{"idx_cluster_purpose:shape_clusters", "idx_feedback_hash:feedback",
                                      "idx_feedback_pos:feedback", "idx_feedback_purpose:feedback",
                                      "idx_shape_area:shape_templates", "idx_shape_purpose:shape_templates"}));
  // The column order counts: with cx first, a range of cx can narrow the search before cy is
  // looked at.
  EXPECT_EQ(raw.rows("SELECT name FROM pragma_index_info('idx_feedback_pos')"),
            (std::vector<std::string>{"cx", "cy"}));
  // WAL mode is stored in the file itself, so a separate connection can read it back after the
  // store has closed.
  EXPECT_EQ(raw.one("PRAGMA journal_mode"), "wal");
  // A new file is marked at once. Without the marker, the next opening would take its rows for old
  // ones and clear them.
  EXPECT_EQ(raw.one("SELECT value FROM meta WHERE key = 'unit_basis'"), "real_mm_alpha45");
  EXPECT_FALSE(std::filesystem::exists(backup_file()));
}

TEST_F(LearningDbTest, BlankFolderVariableFallsBackToAppDataThenHome) {
  const std::filesystem::path base(tmp_.path().toStdString());
  // A value of blanks alone counts as unset, so the search moves on to APPDATA.
  env_.set("KORVANE_LEARNING_DB_DIR", " \t ");
  env_.set("APPDATA", (base / "roaming").string());
  EXPECT_EQ(LearningDB::db_path(), base / "roaming" / "Korvane" / "learning.db");
  // Asking for the path is enough to create the folder; no store has been opened yet.
  EXPECT_TRUE(std::filesystem::is_directory(base / "roaming" / "Korvane"));

  // With both variables gone, HOME is the one left to decide.
  env_.unset("KORVANE_LEARNING_DB_DIR");
  env_.unset("APPDATA");
  env_.set("HOME", (base / "home").string());
  { LearningDB db; }
  EXPECT_TRUE(std::filesystem::exists(base / "home" / "Korvane" / "learning.db"));
}

TEST_F(LearningDbTest, FolderThatCannotBeMadeIsReported) {
  std::filesystem::create_directories(folder_.parent_path());
  // A regular file now holds the folder's name, so creating the directory must fail. The temporary
  // stream closes at the end of the statement.
  std::ofstream(folder_) << "a file where the folder should be";
  try {
    LearningDB db;
    FAIL() << "expected an error";
  } catch (const LearningDbError& e) {
    // The message says that the folder of the learning database cannot be created.
    EXPECT_NE(std::string(e.what()).find("学習データベースのフォルダを作成できません"), std::string::npos) << e.what();
  }
}

// A full migration: missing columns are added, the upgraded file is copied, the measured rows are
// cleared and the marker is set. Cached models stay, as the checks on both cache tables show.
TEST_F(LearningDbTest, LegacyFileIsUpgradedCopiedAndCleared) {
  make_legacy(db_file());
  { LearningDB db; }

  RawDb raw(db_file());
  // The old table has columns 0 to 15, so those added by the upgrade start at cid 16.
  EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info('feedback') WHERE cid >= 16"),
            (std::vector<std::string>{"cx", "cy", "purpose", "source"}));
  EXPECT_EQ(raw.count("feedback"), 0);
  EXPECT_EQ(raw.count("shape_templates"), 0);
  EXPECT_EQ(raw.count("shape_clusters"), 0);
  // The adjacent literals join to "01020320": two model bytes and one scaler byte in hex, then the
  // sample count 20.
  EXPECT_EQ(raw.one("SELECT hex(model_blob) || hex(scaler_blob) || n_samples FROM model_cache"), "0102" "03" "20");
  EXPECT_EQ(raw.one("SELECT hex(model_blob) || n_samples FROM model_cache_by_type"), "0405" "12");
  EXPECT_EQ(raw.one("SELECT value FROM meta"), "real_mm_alpha45");

  // The copy holds the old rows, upgraded: they read the new columns' defaults.
  ASSERT_TRUE(std::filesystem::is_regular_file(backup_file()));
  {
    RawDb copy(backup_file());
    EXPECT_EQ(copy.rows("SELECT label, area_mm2, layer_name, cx, cy, purpose, source FROM feedback ORDER BY id"),
              (std::vector<std::string>{"accept|12.5|A-WALL|0.0|0.0|unspecified|click",
                                        "reject|40.0||0.0|0.0|unspecified|click"}));
    EXPECT_EQ(copy.count("shape_templates"), 1);
    EXPECT_EQ(copy.count("shape_clusters"), 1);
  }
  // The copy must not be readable by more or fewer users than the database it came from.
  EXPECT_EQ(std::filesystem::status(backup_file()).permissions(), std::filesystem::status(db_file()).permissions());

  // A second opening changes nothing, the copy included.
  const std::string copy_bytes = file_bytes(backup_file());
  // The time is compared as well as the bytes, since a rewrite with equal content would show in
  // the time alone.
  const auto copy_time = std::filesystem::last_write_time(backup_file());
  {
    LearningDB db;
    // This row is written after the migration and has to survive the next opening; a second
    // clearing would bring the count below back to 0.
    db.record_feedback(5, "accept", CandidateFeatures{});
  }
  { LearningDB db; }
  EXPECT_EQ(raw.count("feedback"), 1);
  EXPECT_EQ(file_bytes(backup_file()), copy_bytes);
  EXPECT_EQ(std::filesystem::last_write_time(backup_file()), copy_time);
}

// A regular file under the copy's name counts as the copy already made: it is not overwritten, and
// the migration still clears the rows and sets the marker.
TEST_F(LearningDbTest, EarlierCopyIsLeftUntouched) {
  make_legacy(db_file());
  std::ofstream(backup_file(), std::ios::binary) << "copy from an earlier migration";
  { LearningDB db; }
  EXPECT_EQ(file_bytes(backup_file()), "copy from an earlier migration");
  RawDb raw(db_file());
  EXPECT_EQ(raw.count("feedback"), 0);
  EXPECT_EQ(raw.one("SELECT value FROM meta"), "real_mm_alpha45");
}

// Rows may be deleted only once a copy exists. When the copy fails, the store still opens, keeps
// its rows and leaves the marker unset, so a later opening tries again.
TEST_F(LearningDbTest, NoCopyNoDeletion) {
  make_legacy(db_file());
  // Something that is not a copy blocks the copy's name.
  std::filesystem::create_directories(backup_file());
  // The second round shows that a failed attempt does not count as done and loses nothing when
  // repeated.
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    LearningDB db;  // usable all the same
    EXPECT_EQ(db.get_label_counts(), (std::map<std::string, long long>{{"accept", 1}, {"reject", 1}}));
  }
  {
    RawDb raw(db_file());
    EXPECT_EQ(raw.count("feedback"), 2);
    EXPECT_EQ(raw.count("shape_templates"), 1);
    EXPECT_EQ(raw.count("shape_clusters"), 1);
    EXPECT_EQ(raw.one("SELECT value FROM meta WHERE key = 'unit_basis'"), "<none>");
  }
  // Once the copy can be written the migration finishes.
  std::filesystem::remove(backup_file());
  { LearningDB db; }
  RawDb raw(db_file());
  EXPECT_EQ(raw.count("feedback"), 0);
  EXPECT_EQ(raw.one("SELECT value FROM meta"), "real_mm_alpha45");
  RawDb copy(backup_file());
  // The late copy still has both rows, so it was taken before the clearing.
  EXPECT_EQ(copy.count("feedback"), 2);
}

// A count that fails must not be read as an empty table. Otherwise the file would be marked as
// migrated with its old rows still in it.
TEST_F(LearningDbTest, FailingRowCountKeepsRowsAndLeavesTheMarkerUnset) {
  make_legacy(db_file());
  {
    // The template table is a view over a table that is gone: counting it fails.
    RawDb raw(db_file());
    // SQLite accepts the view because it looks up the table behind it only when the view is used.
    raw.exec("DROP TABLE shape_templates; CREATE VIEW shape_templates AS SELECT * FROM gone");
  }
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening);
    LearningDB db;
    EXPECT_EQ(db.get_training_data().size(), 2u);
  }
  RawDb raw(db_file());
  EXPECT_EQ(raw.count("feedback"), 2);
  EXPECT_EQ(raw.one("SELECT value FROM meta WHERE key = 'unit_basis'"), "<none>");
  // The migration stops at the failed count, before a copy is written.
  EXPECT_FALSE(std::filesystem::exists(backup_file()));
}

// The marker governs the clearing of rows, not the schema: a marked file with old columns still
// gets the new ones and keeps its rows.
TEST_F(LearningDbTest, MarkedOldSchemaKeepsItsRowsWithDefaults) {
  make_legacy(db_file());
  {
    RawDb raw(db_file());
    raw.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
             "INSERT INTO meta VALUES ('unit_basis', 'real_mm_alpha45')");
  }
  LearningDB db;
  // Both old rows take the default position 0, 0, so a search of radius 10 around the origin finds
  // the two of them.
  const auto near = db.find_similar_at_position(0, 0, 10);
  ASSERT_EQ(near.size(), 2u);
  EXPECT_EQ(near[0].purpose, "unspecified");
  EXPECT_EQ(db.get_training_data()[1].source, "click");
  EXPECT_FALSE(std::filesystem::exists(backup_file()));
}

// Two kinds of damage: a file without an SQLite header, and one whose header is intact but whose
// schema cannot be read. Both must give the same error and leave the file as it was.
TEST_F(LearningDbTest, DamagedFileIsReportedAndKept) {
  std::filesystem::create_directories(folder_);
  const std::string garbage(4096, '\x5a');
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"not a database", [&] { std::ofstream(db_file(), std::ios::binary) << garbage; }},
      {"schema page overwritten",
       [&] {
         {
           RawDb raw(db_file());
           // Leaving WAL mode puts the content into the main file, so the bytes overwritten next
           // are the ones SQLite will read.
           raw.exec("PRAGMA journal_mode=DELETE; CREATE TABLE feedback (id INTEGER PRIMARY KEY, label TEXT);"
                    "INSERT INTO feedback (label) VALUES ('accept')");
         }
         // Opening for both reading and writing keeps the existing content; an output stream alone
         // would truncate the file.
         std::fstream f(db_file(), std::ios::in | std::ios::out | std::ios::binary);
         // The SQLite file header takes the first 100 bytes. Starting after it leaves the file
         // recognisable as a database while its schema page is ruined.
         f.seekp(100);
         f.write(garbage.data(), 3000);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the first round there is no file yet; remove then just returns false.
    std::filesystem::remove(db_file());
    c.make();
    const std::string before = file_bytes(db_file());
    try {
      LearningDB db;
      FAIL() << "expected an error";
    } catch (const LearningDbError& e) {
      const std::string msg = e.what();
      EXPECT_NE(msg.find("学習データベースが壊れているため開けません"), std::string::npos) << msg;
      // The path is part of the message, so the user can find the damaged file.
      EXPECT_NE(msg.find(db_file().string()), std::string::npos) << msg;
    }
    // Equal bytes show that the failed opening neither repaired nor replaced the file.
    EXPECT_EQ(file_bytes(db_file()), before);
    EXPECT_FALSE(std::filesystem::exists(backup_file()));
  }
}

// Anything remembered about a path from earlier openings must not be applied to a different file
// later put in its place.
TEST_F(LearningDbTest, LaterOpeningNoticesAReplacedFile) {
  { LearningDB db; }
  { LearningDB db; }
  std::filesystem::remove(db_file());
  // The log and its index belong to the removed database. Left behind, they could be taken for
  // those of the new file. Removing them is no error if they are already gone.
  std::filesystem::remove(folder_ / "learning.db-wal");
  std::filesystem::remove(folder_ / "learning.db-shm");
  make_legacy(db_file());
  { LearningDB db; }
  RawDb raw(db_file());
  EXPECT_EQ(raw.count("feedback"), 0);
  EXPECT_EQ(raw.one("SELECT value FROM meta"), "real_mm_alpha45");
  EXPECT_TRUE(std::filesystem::exists(backup_file()));
}

// Here the new file carries the marker but has the old columns, so neither the earlier openings
// nor the marker may cause the schema upgrade to be skipped.
TEST_F(LearningDbTest, ReplacedFileWithTheMarkerIsStillUpgraded) {
  { LearningDB db; }
  std::filesystem::remove(db_file());
  std::filesystem::remove(folder_ / "learning.db-wal");
  std::filesystem::remove(folder_ / "learning.db-shm");
  make_legacy(db_file());
  {
    RawDb raw(db_file());
    raw.exec("CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT);"
             "INSERT INTO meta VALUES ('unit_basis', 'real_mm_alpha45')");
  }
  LearningDB db;
  const auto near = db.find_similar_at_position(0, 0, 10);
  // Both rows are still there: the marker kept them from being cleared.
  ASSERT_EQ(near.size(), 2u);
  EXPECT_EQ(near[0].purpose, "unspecified");
  RawDb raw(db_file());
  EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info('feedback') WHERE cid >= 16"),
            (std::vector<std::string>{"cx", "cy", "purpose", "source"}));
}

TEST_F(LearningDbTest, ClosedStoresLeaveOtherConnectionsFree) {
  {
    LearningDB db;
    db.record_feedback(1, "accept", CandidateFeatures{});
  }
  { LearningDB db; }
  RawDb raw(db_file());
  // With no waiting time, a lock left by a closed store fails the next statements at once instead
  // of being waited out unnoticed.
  sqlite3_busy_timeout(raw.handle(), 0);
  // Nothing reads or writes between openings: a full checkpoint and an
  // exclusive write go through at once.
  EXPECT_EQ(raw.one("PRAGMA wal_checkpoint(TRUNCATE)"), "0|0|0");
  // This needs the write lock, which a connection or transaction left open for writing would still
  // hold.
  raw.exec("BEGIN EXCLUSIVE; INSERT INTO feedback (label) VALUES ('reject'); COMMIT");
  LearningDB db;
  EXPECT_EQ(db.get_label_counts(), (std::map<std::string, long long>{{"accept", 1}, {"reject", 1}}));
}

TEST_F(LearningDbTest, ClassifierCacheRoundTrip) {
  LearningDB db;
  EXPECT_FALSE(db.load_model().clf);
  // With neither a row for the type nor a general model, there is nothing to fall back to.
  EXPECT_FALSE(db.load_model_by_type(2).clf);
  ModelStats empty = db.get_model_stats();
  EXPECT_FALSE(empty.general);
  EXPECT_TRUE(empty.by_type.empty());
  EXPECT_TRUE(empty.counts.empty());

  db.save_model({1, 2, 3}, {9}, 40, 0.875);
  LoadedModel general = db.load_model();
  EXPECT_EQ(general.clf, (SqliteBlob{1, 2, 3}));
  EXPECT_EQ(general.scaler, (SqliteBlob{9}));
  // No row of the type: the general model.
  EXPECT_EQ(db.load_model_by_type(3).clf, (SqliteBlob{1, 2, 3}));

  // From here on type 3 has its own row, which is preferred to the general model.
  db.save_model_by_type(3, {7, 7}, {8}, 12, 0.5);
  EXPECT_EQ(db.load_model_by_type(3).clf, (SqliteBlob{7, 7}));
  // A type row whose blobs do not decode falls back as well.
  const ModelCheck only_general = [](const SqliteBlob& clf, const SqliteBlob&) { return clf.size() == 3; };
  // The check accepts three-byte models: the type's {7, 7} is refused and the general {1, 2, 3} is
  // returned.
  EXPECT_EQ(db.load_model_by_type(3, only_general).clf, (SqliteBlob{1, 2, 3}));

  // Saving again replaces the general model, and an empty scaler is read back as no scaler.
  db.save_model({4}, {}, 41, 0.9);
  EXPECT_FALSE(db.load_model().scaler);
  db.record_feedback(1, "accept", CandidateFeatures{});
  const ModelStats stats = db.get_model_stats();
  ASSERT_TRUE(stats.general);
  EXPECT_EQ(stats.general->n_samples, 41);
  EXPECT_DOUBLE_EQ(stats.general->accuracy, 0.9);
  ASSERT_EQ(stats.by_type.count(3), 1u);
  EXPECT_EQ(stats.by_type.at(3).n_samples, 12);
  EXPECT_EQ(stats.counts, (std::map<std::string, long long>{{"accept", 1}}));

  {
    ScopedMlOff off;
    // While ML is off, saving has no effect and loading finds nothing. The last check of the test,
    // made after the scope ends, still gets {4}, so {5} was never stored.
    db.save_model({5}, {5}, 1, 1.0);
    EXPECT_FALSE(db.load_model().clf);
    EXPECT_FALSE(db.load_model_by_type(3).clf);
  }
  EXPECT_EQ(db.load_model().clf, (SqliteBlob{4}));
}

// The statements the store runs, caught as SQLite prepares them.
int collect_sql(unsigned, void* ctx, void* p, void*) {
  // For this trace event p is the prepared statement. Its text is copied, as the pointer from
  // sqlite3_sql does not outlive the statement. Placeholders stay unfilled in it.
  static_cast<std::vector<std::string>*>(ctx)->push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(p)));
  return 0;
}

TEST_F(LearningDbTest, PositionSearchUsesThePositionIndex) {
  LearningDB db;
  // The rows lie on a line from (0, 0) to (4900, 2450), with labels and purposes mixed so that
  // every filter used below has rows to choose from.
  for (int i = 0; i < 50; ++i) {
    CandidateFeatures f;
    f.cx = i * 100.0;
    f.cy = i * 50.0;
    f.area_mm2 = 1000.0 + i;
    db.record_feedback(i, i % 3 ? "accept" : "reject", f, "h1", i % 2 ? "glass" : "sash");
  }
  std::vector<std::string> seen;
  sqlite3_trace_v2(db.conn().handle(), SQLITE_TRACE_STMT, collect_sql, &seen);
  db.get_position_score(500, 200, 1500, 1020.0, "glass");
  db.find_similar_at_position(500, 200, 1500, std::nullopt, 0.3, "h1", "sash");
  db.find_similar_at_position(500, 200);
  // The trace has to end here: seen is destroyed before db, and a statement run while the store
  // closes could otherwise write into a dead vector.
  sqlite3_trace_v2(db.conn().handle(), 0, nullptr, nullptr);
  // One statement per call, so no search runs a second query that would escape the plan check.
  ASSERT_EQ(seen.size(), 3u);
  RawDb raw(db_file());
  for (const std::string& sql : seen) {
    SCOPED_TRACE(sql);
    // This plans the caught statement without running it, so its placeholders need no values.
    const auto plan = raw.rows("EXPLAIN QUERY PLAN " + sql);
    ASSERT_FALSE(plan.empty());
    // The first step of the plan is where the table is entered; a full scan would not name the
    // index there.
    EXPECT_NE(plan.front().find("idx_feedback_pos"), std::string::npos) << plan.front();
  }
}

TEST_F(LearningDbTest, ReadersSeeTheLastCommitWhileAnotherWrites) {
  LearningDB writer;
  LearningDB reader;
  CandidateFeatures f;
  f.area_mm2 = 10;
  writer.record_feedback(1, "accept", f);
  EXPECT_EQ(reader.get_label_counts()["accept"], 1);

  // A reader in the middle of its own read transaction does not block the writer.
  RawDb raw(db_file());
  // A plain BEGIN takes no snapshot yet; the count that follows is the first read and fixes what
  // this transaction sees.
  raw.exec("BEGIN");
  EXPECT_EQ(raw.count("feedback"), 1);
  writer.record_feedback(2, "reject", f);
  EXPECT_EQ(raw.count("feedback"), 1);  // its snapshot
  EXPECT_EQ(reader.get_label_counts()["reject"], 1);
  // Ending the transaction releases the snapshot, so the next count sees the second row.
  raw.exec("COMMIT");
  EXPECT_EQ(raw.count("feedback"), 2);

  // A write lock held by another connection for a moment is waited out.
  std::atomic<bool> locked{false};
  std::thread holder([&] {
    RawDb other(db_file());
    // IMMEDIATE takes the write lock at once instead of at the first write.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO feedback (label) VALUES ('accept')");
    // Set only after the insert, so the main thread begins its own write while the lock is surely
    // held.
    locked = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec("COMMIT");
  });
  while (!locked) std::this_thread::yield();
  // The store has to wait up to about 300 ms here instead of failing with a busy error.
  EXPECT_NO_THROW(writer.record_feedback(3, "accept", f));
  holder.join();
  // Three accepts: the writer's first and third records and the row inserted by the holder. The
  // join before this makes sure its commit is done.
  EXPECT_EQ(reader.get_label_counts(), (std::map<std::string, long long>{{"accept", 3}, {"reject", 1}}));
}

// After closing, recording feedback, saving a model and the listed reads of training data, labels
// and purposes throw. The lookups, scores and upkeep calls further down give empty or zero answers
// instead.
TEST_F(LearningDbTest, ClosedStoreRaisesOnlyWhereCallersExpectIt) {
  LearningDB db;
  db.close();
  // Closing a second time must do no harm.
  db.close();
  EXPECT_THROW(db.record_feedback(1, "accept", CandidateFeatures{}), SqliteError);
  EXPECT_THROW(db.get_training_data(), SqliteError);
  EXPECT_THROW(db.get_label_counts(), SqliteError);
  EXPECT_THROW(db.get_purpose_breakdown(), SqliteError);
  EXPECT_THROW(db.save_model({1}, {1}, 1, 1.0), SqliteError);
  EXPECT_TRUE(db.find_similar_at_position(0, 0).empty());
  EXPECT_EQ(db.get_position_score(0, 0), 0.0);
  EXPECT_EQ(db.get_purpose_count("glass"), 0);
  EXPECT_EQ(db.get_area_stats().count, 0);
  EXPECT_TRUE(db.get_accept_areas().empty());
  EXPECT_TRUE(db.get_layer_freq().empty());
  EXPECT_TRUE(db.get_accept_records_by_hash("h").empty());
  EXPECT_TRUE(db.get_learned_endpoints().empty());
  // Although this is a write, it reports failure by returning false instead of throwing.
  EXPECT_FALSE(db.record_shape_template(1e6, 1, 4, 1000, 1000));
  EXPECT_EQ(db.get_shape_score(1e6, 1, 4), 0.0);
  EXPECT_EQ(db.get_shape_template_count(), 0);
  // The upkeep calls return how many rows they handled, so a closed store gives 0.
  EXPECT_EQ(db.cleanup_corrupted_shape_templates(), 0);
  EXPECT_EQ(db.cleanup_paper_scale_templates(), 0);
  EXPECT_EQ(db.migrate_feedback_to_shape_templates(), 0);
}

}  // namespace
