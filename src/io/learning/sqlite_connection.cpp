/*
 * Wraps the SQLite C interface in three owning types and turns error codes into SqliteError. A
 * database prepares statements, which are bound, stepped and read, and which finalise themselves
 * when destroyed. A transaction keeps no handle of its own: it asks the connection whether one is
 * already open, and it rolls back on destruction unless commit() succeeded.
 */
#include "io/learning/sqlite_connection.h"

#include <sqlite3.h>

#include <utility>

namespace korvane {

namespace {

// SQLite keeps only the message of the latest call on a connection, so this must run right after
// the failing call. Without a connection the generic text for the code is used.
[[noreturn]] void fail(sqlite3* db, int rc) {
  const char* msg = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  throw SqliteError(rc, msg != nullptr ? msg : sqlite3_errstr(rc));
}

void check_bind(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) fail(db, rc);
}

}  // namespace

SqliteError::SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}

SqliteDatabase::SqliteDatabase(const std::string& path, int busy_timeout_ms) : path_(path) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still hands out a connection. Its message has to be copied before the
    // close frees it, and the close has to happen here because the destructor does not run when a
    // constructor throws.
    const std::string msg = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw SqliteError(rc, msg);
  }
  // With extended codes off, the code in a SqliteError is a primary one such as SQLITE_BUSY, which
  // callers can compare directly.
  sqlite3_extended_result_codes(db_, 0);
  sqlite3_busy_timeout(db_, busy_timeout_ms);
}

SqliteDatabase::~SqliteDatabase() { close(); }

// May be called more than once, since the pointer is cleared. With sqlite3_close_v2, SQLite keeps
// the connection's memory until the last open statement is finalised, so a statement may be
// destroyed after the close.
void SqliteDatabase::close() {
  if (db_ != nullptr) {
    // Statements are finalised by their owners; a transaction left open by
    // an error is rolled back by SQLite on close.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void SqliteDatabase::exec(std::string_view sql) {
  if (db_ == nullptr) throw SqliteError(SQLITE_MISUSE, "database is closed");
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  const std::string text(sql);
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(db_, rc);
}

SqliteStatement SqliteDatabase::prepare(std::string_view sql) {
  if (db_ == nullptr) throw SqliteError(SQLITE_MISUSE, "database is closed");
  sqlite3_stmt* stmt = nullptr;
  // The length is passed, so no terminating zero is needed. Only the first statement of the text
  // is compiled, as the tail pointer is null; a script of several belongs in exec().
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    fail(db_, rc);
  }
  return SqliteStatement(db_, stmt);
}

long long SqliteDatabase::changes() const { return db_ != nullptr ? sqlite3_changes64(db_) : 0; }

bool SqliteDatabase::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }

SqliteStatement::~SqliteStatement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

// Emptying the source keeps its destructor from finalising the statement a second time.
SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

SqliteStatement& SqliteStatement::bind(int index, double value) {
  check_bind(db_, sqlite3_bind_double(stmt_, index, value));
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, long long value) {
  check_bind(db_, sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may be gone before step()
  // runs.
  check_bind(db_, sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const SqliteBlob& value) {
  // An empty vector still binds an empty blob, not NULL.
  static const std::uint8_t kEmpty = 0;
  // The data pointer of an empty vector may be null, and SQLite binds a null pointer as NULL.
  const void* data = value.empty() ? &kEmpty : value.data();
  check_bind(db_, sqlite3_bind_blob64(stmt_, index, data, value.size(), SQLITE_TRANSIENT));
  return *this;
}

SqliteStatement& SqliteStatement::bind_null(int index) {
  check_bind(db_, sqlite3_bind_null(stmt_, index));
  return *this;
}

bool SqliteStatement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(db_, rc);
}

// Steps until the statement is done and discards the rows it may return.
void SqliteStatement::run() {
  while (step()) {
  }
}

// Clearing the bindings means a parameter that is not bound again is NULL in the next run, not the
// previous row's value. The result of sqlite3_reset is dropped because it only repeats an error
// that step() has already thrown.
void SqliteStatement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool SqliteStatement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

double SqliteStatement::column_double(int col) const { return sqlite3_column_double(stmt_, col); }

long long SqliteStatement::column_int(int col) const { return sqlite3_column_int64(stmt_, col); }

std::string SqliteStatement::column_text(int col) const {
  // The text has to be fetched before its length, because fetching may convert the value and
  // change the byte count. Using that length keeps embedded zero bytes; NULL reads as an empty
  // string.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
  if (text == nullptr) return {};
  return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)));
}

SqliteBlob SqliteStatement::column_blob(int col) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
  const int n = sqlite3_column_bytes(stmt_, col);
  if (data == nullptr || n <= 0) return {};
  return SqliteBlob(data, data + n);
}

SqliteTransaction::SqliteTransaction(SqliteDatabase& db, bool immediate) : db_(db) {
  // Inside an open transaction this one becomes a savepoint of it, so that
  // a caller may write many rows in one commit through operations that
  // keep their own transaction.
  nested_ = db_.in_transaction();
  // A nested transaction ignores immediate, because the outer one has already chosen its locking.
  // BEGIN IMMEDIATE takes the write lock now, plain BEGIN only at the first write. Deeper levels
  // can share one savepoint name, since SQLite resolves it to the most recent.
  db_.exec(nested_ ? "SAVEPOINT korvane_nested" : immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction() {
  // SQLite ends a transaction by itself after some errors; there is then nothing left to roll
  // back.
  if (done_ || !db_.in_transaction()) return;
  try {
    if (nested_) {
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow to
      // remove it. The outer transaction stays usable.
      db_.exec("ROLLBACK TO korvane_nested");
      db_.exec("RELEASE korvane_nested");
    } else {
      db_.exec("ROLLBACK");
    }
  } catch (...) {
    // Nothing more can be done; closing the connection rolls back as well.
  }
}

void SqliteTransaction::commit() {
  db_.exec(nested_ ? "RELEASE korvane_nested" : "COMMIT");
  // Set only after the statement succeeded, so when a COMMIT throws, the destructor still rolls
  // back. A nested commit is not final: a rollback of the outer transaction undoes it as well.
  done_ = true;
}

}  // namespace korvane
