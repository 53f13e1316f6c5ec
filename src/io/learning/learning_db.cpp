// Opening the learning store: where the file lies, the schema and its
// upgrade, the one-time switch to real-size millimetres and the classifier cache.
#include "io/learning/learning_db.h"

#include "core/format/number_format.h"
#include "core/learning/ml_availability.h"
#include "core/text/text_trim.h"

#include <QtGlobal>
#include <sqlite3.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace korvane {

namespace {

namespace fs = std::filesystem;

const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS feedback ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " timestamp TEXT,"
    " dxf_hash TEXT DEFAULT '',"
    " entity_id INTEGER DEFAULT 0,"
    " label TEXT NOT NULL,"
    " area_mm2 REAL DEFAULT 0,"
    " n_vertices INTEGER DEFAULT 0,"
    " fill_ratio REAL DEFAULT 0,"
    " aspect_ratio REAL DEFAULT 0,"
    " convexity REAL DEFAULT 0,"
    " has_room_text INTEGER DEFAULT 0,"
    " has_window_text INTEGER DEFAULT 0,"
    " wall_layer_ratio REAL DEFAULT 0,"
    " neighbor_count INTEGER DEFAULT 0,"
    " drawing_type INTEGER DEFAULT 4,"
    " layer_name TEXT DEFAULT '',"
    " cx REAL DEFAULT 0,"
    " cy REAL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS model_cache ("
    " id INTEGER PRIMARY KEY CHECK (id = 1),"
    " updated_at TEXT,"
    " model_blob BLOB,"
    " scaler_blob BLOB,"
    " n_samples INTEGER DEFAULT 0,"
    " accuracy REAL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS model_cache_by_type ("
    " drawing_type INTEGER PRIMARY KEY,"
    " updated_at TEXT,"
    " model_blob BLOB,"
    " scaler_blob BLOB,"
    " n_samples INTEGER DEFAULT 0,"
    " accuracy REAL DEFAULT 0)",
};

// Columns that older files lack, added in this order so that old rows read the defaults.
const std::pair<const char*, const char*> kFeedbackUpgrade[] = {
    {"cx", "REAL DEFAULT 0"},
    {"cy", "REAL DEFAULT 0"},
    {"purpose", "TEXT DEFAULT 'unspecified'"},
    {"source", "TEXT DEFAULT 'click'"},
};

const char* const kShapeSchema[] = {
    "CREATE TABLE IF NOT EXISTS shape_templates ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " timestamp TEXT,"
    " purpose TEXT DEFAULT 'unspecified',"
    " area_mm2 REAL DEFAULT 0,"
    " aspect_ratio REAL DEFAULT 1.0,"
    " n_vertices INTEGER DEFAULT 4,"
    " width_mm REAL DEFAULT 0,"
    " height_mm REAL DEFAULT 0,"
    " fill_ratio REAL DEFAULT 1.0,"
    " weight REAL DEFAULT 1.0,"
    " source TEXT DEFAULT 'click')",
    "CREATE TABLE IF NOT EXISTS shape_clusters ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " purpose TEXT DEFAULT 'unspecified',"
    " cluster_idx INTEGER DEFAULT 0,"
    " centroid_log_area REAL DEFAULT 0,"
    " centroid_aspect REAL DEFAULT 1.0,"
    " centroid_n_vertices REAL DEFAULT 4,"
    " centroid_log_width REAL DEFAULT 0,"
    " centroid_log_height REAL DEFAULT 0,"
    " std_log_area REAL DEFAULT 0.5,"
    " std_aspect REAL DEFAULT 0.3,"
    " std_log_width REAL DEFAULT 0.5,"
    " std_log_height REAL DEFAULT 0.5,"
    " member_count INTEGER DEFAULT 0,"
    " last_updated TEXT,"
    " UNIQUE(purpose, cluster_idx))",
};

const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_feedback_pos ON feedback(cx, cy)",
    "CREATE INDEX IF NOT EXISTS idx_feedback_hash ON feedback(dxf_hash)",
    "CREATE INDEX IF NOT EXISTS idx_feedback_purpose ON feedback(purpose)",
    "CREATE INDEX IF NOT EXISTS idx_shape_area ON shape_templates(area_mm2)",
    "CREATE INDEX IF NOT EXISTS idx_shape_purpose ON shape_templates(purpose)",
    "CREATE INDEX IF NOT EXISTS idx_cluster_purpose ON shape_clusters(purpose)",
};

// A file as the file system knows it: a store deleted and made again, or
// replaced by another file under its name, is another file.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

std::optional<FileId> file_id(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Files whose schema and migration were completed by this process, by name
// and identity. A later opening of the same file only confirms the marker;
// another file under the name is brought up to date again.
std::mutex g_ready_mutex;
std::map<std::string, FileId> g_ready_files;

bool file_ready(const std::string& key, const FileId& id) {
  std::lock_guard lock(g_ready_mutex);
  const auto it = g_ready_files.find(key);
  return it != g_ready_files.end() && it->second == id;
}

void mark_ready(const std::string& key, std::optional<FileId> id) {
  std::lock_guard lock(g_ready_mutex);
  if (id) {
    g_ready_files[key] = *id;
  } else {
    g_ready_files.erase(key);
  }
}

// One idle connection to the store opened last. The last connection to
// close a file checkpoints it and deletes its write-ahead log and shared
// index, which the next opening makes again; with this one open, an opening
// for one query costs little. It holds no lock and no transaction between
// its own statements, so other connections and processes read, write and
// checkpoint as before. It is given up for another store, for another file
// under the same name, and at exit (then the file is checkpointed as usual).
class IdleConnection {
 public:
  static IdleConnection& instance() {
    // Never destroyed: openings during exit (a writer's last writes) still
    // find it, after the connection was closed.
    static IdleConnection* const idle = new IdleConnection;
    static const ExitClose close_at_exit{idle};
    return *idle;
  }

  void keep(const std::string& key, const FileId& id) {
    std::lock_guard lock(mutex_);
    if (closed_ || (conn_ && key_ == key && id_ == id)) return;
    conn_.reset();
    try {
      auto conn = std::make_unique<SqliteDatabase>(key);
      // A read opens the log and the index, which the connection then holds.
      SqliteStatement q = conn->prepare("PRAGMA schema_version");
      q.step();
      if (file_id(key) != id) return;
      conn_ = std::move(conn);
      key_ = key;
      id_ = id;
    } catch (const SqliteError&) {
      // only slower openings
    }
  }

 private:
  struct ExitClose {
    IdleConnection* idle;
    ~ExitClose() {
      std::lock_guard lock(idle->mutex_);
      idle->conn_.reset();
      idle->closed_ = true;
    }
  };

  std::mutex mutex_;
  bool closed_ = false;
  std::unique_ptr<SqliteDatabase> conn_;
  std::string key_;
  FileId id_;
};

std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

fs::path home_folder() {
  if (auto home = env_value("HOME"); home && !home->empty()) return fs::path(*home);
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return fs::path(pw->pw_dir);
  return fs::current_path();
}

bool has_marker(SqliteDatabase& db) {
  SqliteStatement q = db.prepare("SELECT value FROM meta WHERE key = 'unit_basis'");
  return q.step() && q.column_text(0) == LearningDB::UNIT_BASIS;
}

bool is_damage(int code) { return code == SQLITE_NOTADB || code == SQLITE_CORRUPT; }

[[noreturn]] void throw_open_error(const fs::path& file, const SqliteError& e) {
  if (is_damage(e.code())) {
    throw LearningDbError("学習データベースが壊れているため開けません: " + file.string() +
                          "\nファイルは変更せずにそのまま残してあります。学習機能を使わずに続けます。");
  }
  throw LearningDbError("学習データベースを開けません: " + file.string() + "\n" + e.what());
}

// Removes a half-written copy and the files SQLite keeps beside it.
void remove_database_files(const fs::path& file) {
  std::error_code ec;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(fs::path(file.string() + suffix), ec);
}

// The copy of the whole store beside it, made once: an existing copy is
// kept as it is. The copy is written under a temporary name with SQLite's
// online backup (consistent even while other connections read) and linked
// to its final name, which never replaces a file that appeared meanwhile.
// Answers whether a copy exists afterwards.
bool ensure_backup(SqliteDatabase& src, const fs::path& file) {
  const fs::path backup(file.string() + std::string(LearningDB::BACKUP_SUFFIX));
  std::error_code ec;
  if (fs::exists(fs::symlink_status(backup, ec))) return fs::is_regular_file(backup, ec);

  static std::atomic<unsigned> counter{0};
  const fs::path tmp(backup.string() + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  bool ok = false;
  try {
    SqliteDatabase dest(tmp.string());
    sqlite3_backup* b = sqlite3_backup_init(dest.handle(), "main", src.handle(), "main");
    if (b != nullptr) {
      const int rc = sqlite3_backup_step(b, -1);
      sqlite3_backup_finish(b);
      ok = rc == SQLITE_DONE;
    }
    if (!ok) qWarning("learning store: backup copy failed: %s", sqlite3_errmsg(dest.handle()));
  } catch (const SqliteError& e) {
    qWarning("learning store: backup copy could not be started: %s", e.what());
  }
  if (ok) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
      ::chmod(tmp.c_str(), st.st_mode & 07777);
      const timespec times[2] = {st.st_atim, st.st_mtim};
      ::utimensat(AT_FDCWD, tmp.c_str(), times, 0);
    }
    if (::link(tmp.c_str(), backup.c_str()) == 0) {
      ok = true;
    } else if (errno == EEXIST) {
      ok = fs::is_regular_file(backup, ec);
    } else {
      // File systems without hard links (FAT, some network shares): rename,
      // after one more look that nothing has taken the name meanwhile.
      ok = !fs::exists(fs::symlink_status(backup, ec)) && ::rename(tmp.c_str(), backup.c_str()) == 0;
    }
    if (!ok) qWarning("learning store: backup copy could not be put in place: %s", backup.c_str());
  }
  remove_database_files(tmp);
  return ok;
}

}  // namespace

fs::path LearningDB::db_folder() {
  fs::path folder;
  const std::optional<std::string> dir = env_value(std::string(DB_DIR_ENV).c_str());
  const std::string_view trimmed = dir ? trim_space(*dir) : std::string_view{};
  if (!trimmed.empty()) {
    folder = fs::path(std::string(trimmed));
  } else if (auto appdata = env_value("APPDATA"); appdata && !appdata->empty()) {
    folder = fs::path(*appdata) / "Korvane";
  } else {
    folder = home_folder() / "Korvane";
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder)) {
    throw LearningDbError("学習データベースのフォルダを作成できません: " + folder.string() +
                          (ec ? "\n" + ec.message() : std::string()));
  }
  return folder;
}

fs::path LearningDB::db_path() { return db_folder() / std::string(_DB_NAME); }

LearningDB::LearningDB() : path_(db_path()) {
  try {
    _conn = std::make_unique<SqliteDatabase>(path_.string());
  } catch (const SqliteError& e) {
    throw_open_error(path_, e);
  }
  // The file this connection has open (it opened it just now).
  const std::optional<FileId> opened = file_id(path_);
  const std::string key = fs::absolute(path_).lexically_normal().string();
  if (opened && file_ready(key, *opened)) {
    try {
      if (has_marker(*_conn) && file_id(path_) == opened) {
        IdleConnection::instance().keep(key, *opened);
        return;
      }
    } catch (const SqliteError&) {
      // Damaged since: the full opening below reports it.
    }
  }
  mark_ready(key, std::nullopt);
  try {
    open_schema();
  } catch (const SqliteError& e) {
    _conn.reset();
    throw_open_error(path_, e);
  }
  if (!run_unit_migration()) return;
  // Only a file that stayed the same under its name throughout counts as done.
  const std::optional<FileId> done = file_id(path_);
  if (done && done == opened) {
    mark_ready(key, done);
    IdleConnection::instance().keep(key, *done);
  }
}

LearningDB::~LearningDB() = default;

void LearningDB::close() {
  if (_conn) _conn->close();
}

void LearningDB::open_schema() {
  SqliteDatabase& db = *_conn;
  {
    SqliteStatement wal = db.prepare("PRAGMA journal_mode=WAL");
    wal.run();
  }
  // The write lock up front: a transaction that first reads and then writes
  // could fail at once when another connection commits in between, instead
  // of waiting for it.
  SqliteTransaction tx(db);
  for (const char* sql : kSchema) db.exec(sql);
  try {
    std::set<std::string> columns;
    SqliteStatement info = db.prepare("PRAGMA table_info(feedback)");
    while (info.step()) columns.insert(info.column_text(1));
    for (const auto& [name, decl] : kFeedbackUpgrade) {
      if (columns.count(name) == 0) db.exec(std::string("ALTER TABLE feedback ADD COLUMN ") + name + " " + decl);
    }
  } catch (const SqliteError& e) {
    qWarning("learning store: feedback columns not upgraded: %s", e.what());
  }
  for (const char* sql : kShapeSchema) db.exec(sql);
  for (const char* sql : kIndexes) {
    try {
      db.exec(sql);
    } catch (const SqliteError& e) {
      qWarning("learning store: index not created: %s", e.what());
    }
  }
  tx.commit();
}

// Rows written before sizes were kept in real-size millimetres cannot be
// told apart from newer ones, so the first opening that finds rows without
// the marker copies the whole file aside and starts the learning afresh.
// Answers whether the marker is in place; without it the migration runs
// again at the next opening. Nothing is deleted unless a copy exists.
bool LearningDB::run_unit_migration() {
  SqliteDatabase& db = *_conn;
  try {
    db.exec("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT)");
    if (has_marker(db)) return true;

    long long rows = 0;
    for (const char* sql : {"SELECT COUNT(*) FROM shape_templates", "SELECT COUNT(*) FROM feedback"}) {
      SqliteStatement q = db.prepare(sql);
      if (q.step()) rows += q.column_int(0);
    }
    if (rows > 0) {
      try {
        SqliteStatement cp = db.prepare("PRAGMA wal_checkpoint(TRUNCATE)");
        cp.run();
      } catch (const SqliteError& e) {
        qWarning("learning store: checkpoint before the backup failed: %s", e.what());
      }
      if (!ensure_backup(db, path_)) {
        qWarning("learning store: no backup copy of %s; its rows are kept until one can be made", path_.c_str());
        return false;
      }
    }
    SqliteTransaction tx(db);
    if (rows > 0) {
      db.exec("DELETE FROM feedback");
      db.exec("DELETE FROM shape_templates");
      db.exec("DELETE FROM shape_clusters");
    }
    db.prepare("INSERT OR REPLACE INTO meta (key, value) VALUES ('unit_basis', ?)").bind_all(UNIT_BASIS).run();
    tx.commit();
    return true;
  } catch (const SqliteError& e) {
    qWarning("learning store: unit migration not finished: %s", e.what());
    return false;
  }
}

// ---------------------------------------------------------------------------
// Classifier cache

void LearningDB::save_model(const SqliteBlob& clf, const SqliteBlob& scaler, long long n_samples, double accuracy) {
  if (!ml_available()) return;
  conn()
      .prepare(
          "INSERT OR REPLACE INTO model_cache (id, updated_at, model_blob, scaler_blob, n_samples, accuracy)"
          " VALUES (1, ?, ?, ?, ?, ?)")
      .bind_all(iso_local_now(), clf, scaler, n_samples, accuracy)
      .run();
}

void LearningDB::save_model_by_type(int drawing_type_int, const SqliteBlob& clf, const SqliteBlob& scaler,
                                    long long n_samples, double accuracy) {
  if (!ml_available()) return;
  conn()
      .prepare(
          "INSERT OR REPLACE INTO model_cache_by_type"
          " (drawing_type, updated_at, model_blob, scaler_blob, n_samples, accuracy) VALUES (?, ?, ?, ?, ?, ?)")
      .bind_all(drawing_type_int, iso_local_now(), clf, scaler, n_samples, accuracy)
      .run();
}

LoadedModel LearningDB::load_model(const ModelCheck& usable) {
  if (!ml_available()) return {};
  SqliteStatement q = conn().prepare("SELECT model_blob, scaler_blob FROM model_cache WHERE id = 1");
  if (!q.step() || q.is_null(0)) return {};
  SqliteBlob clf = q.column_blob(0);
  SqliteBlob scaler = q.column_blob(1);
  if (clf.empty()) return {};
  if (usable && !usable(clf, scaler)) return {};
  LoadedModel out;
  out.clf = std::move(clf);
  if (!scaler.empty()) out.scaler = std::move(scaler);
  return out;
}

LoadedModel LearningDB::load_model_by_type(int drawing_type_int, const ModelCheck& usable) {
  if (!ml_available()) return {};
  {
    SqliteStatement q =
        conn().prepare("SELECT model_blob, scaler_blob FROM model_cache_by_type WHERE drawing_type = ?");
    q.bind_all(drawing_type_int);
    if (q.step()) {
      SqliteBlob clf = q.column_blob(0);
      SqliteBlob scaler = q.column_blob(1);
      // Both blobs must be there and decode; anything else falls back to the general model.
      if (!clf.empty() && !scaler.empty() && (!usable || usable(clf, scaler))) {
        return LoadedModel{std::move(clf), std::move(scaler)};
      }
    }
  }
  return load_model(usable);
}

ModelStats LearningDB::get_model_stats() {
  ModelStats stats;
  stats.counts = get_label_counts();
  try {
    SqliteStatement g = conn().prepare("SELECT updated_at, n_samples, accuracy FROM model_cache WHERE id = 1");
    if (g.step()) stats.general = ModelCacheInfo{g.column_text(0), g.column_int(1), g.column_double(2)};
    SqliteStatement t = conn().prepare(
        "SELECT drawing_type, updated_at, n_samples, accuracy FROM model_cache_by_type ORDER BY drawing_type");
    while (t.step()) {
      stats.by_type[static_cast<int>(t.column_int(0))] =
          ModelCacheInfo{t.column_text(1), t.column_int(2), t.column_double(3)};
    }
  } catch (const SqliteError& e) {
    qWarning("learning store: classifier statistics incomplete: %s", e.what());
  }
  return stats;
}

}  // namespace korvane
