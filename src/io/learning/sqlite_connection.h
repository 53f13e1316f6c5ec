// A small RAII layer over the SQLite C API: a connection, a prepared
// statement with bound parameters and a transaction guard. Errors become
// SqliteError carrying SQLite's result code and message.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace korvane {

class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message);
  // The primary result code (SQLITE_BUSY, SQLITE_NOTADB, …).
  int code() const { return code_; }

 private:
  int code_;
};

using SqliteBlob = std::vector<std::uint8_t>;

class SqliteStatement;

// One open connection; closed by the destructor. Every connection waits up
// to `busy_timeout_ms` for a lock held by another connection before a
// statement fails with SQLITE_BUSY. Use from the opening thread only.
class SqliteDatabase {
 public:
  // Opens (creating when missing) the database file. Throws SqliteError.
  explicit SqliteDatabase(const std::string& path, int busy_timeout_ms = 5000);
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  // Runs statements without parameters. Throws SqliteError.
  void exec(std::string_view sql);
  // A prepared statement; finalised when it goes out of scope. Throws SqliteError.
  SqliteStatement prepare(std::string_view sql);

  long long changes() const;
  bool in_transaction() const;
  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // Closes the connection now; later use throws. Safe to call twice.
  void close();

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

// A prepared statement. Parameters are numbered from 1, columns from 0.
class SqliteStatement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~SqliteStatement();
  SqliteStatement(SqliteStatement&& other) noexcept;
  SqliteStatement& operator=(SqliteStatement&&) = delete;
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  SqliteStatement& bind(int index, double value);
  SqliteStatement& bind(int index, long long value);
  SqliteStatement& bind(int index, int value) { return bind(index, static_cast<long long>(value)); }
  SqliteStatement& bind(int index, std::string_view value);
  SqliteStatement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  SqliteStatement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  SqliteStatement& bind(int index, const SqliteBlob& value);
  SqliteStatement& bind_null(int index);

  // Binds the values to parameters 1, 2, … in order.
  template <class... Values>
  SqliteStatement& bind_all(const Values&... values) {
    int i = 0;
    (bind(++i, values), ...);
    return *this;
  }

  // Advances: true with a row ready, false when done. Throws SqliteError.
  bool step();
  // Runs a statement that gives no rows. Throws SqliteError.
  void run();
  // Makes the statement ready to run again with new bindings.
  void reset();

  bool is_null(int col) const;
  double column_double(int col) const;  // NULL reads 0
  long long column_int(int col) const;  // NULL reads 0
  std::string column_text(int col) const;  // NULL reads ""
  SqliteBlob column_blob(int col) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
};

// Begins a transaction (a savepoint of the open one when there is one);
// rolls it back on destruction unless committed.
class SqliteTransaction {
 public:
  // `immediate` takes the write lock at once (waiting out the busy time-out).
  explicit SqliteTransaction(SqliteDatabase& db, bool immediate = true);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;

  void commit();

 private:
  SqliteDatabase& db_;
  bool done_ = false;
  bool nested_ = false;  // a savepoint inside the caller's transaction
};

}  // namespace korvane
