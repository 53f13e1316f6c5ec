// A learning store in a temporary folder, and direct reads of its file
// through the SQLite C API (independent of the store's own wrapper).
#pragma once

#include "io/learning/learning_db.h"
#include "support/scoped_env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace korvane::testing {

// Opens `path` with the raw C API; the handle is closed by the destructor.
class RawDb {
 public:
  explicit RawDb(const std::filesystem::path& path) {
    // SQLite hands back a handle even when opening fails, unless it runs out of memory, so the
    // failure is only reported and the destructor still has something to close. CREATE makes a
    // missing file but not a missing folder.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << path;
    }
    // A statement that meets another connection's lock retries for up to 5 s before it fails with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      // The failure is non-fatal, so the test runs on. SQLite allocates the message, hence
      // sqlite3_free, which also accepts null.
      ADD_FAILURE() << sql << ": " << (err ? err : "?");
      sqlite3_free(err);
    }
  }
  // Every row, columns joined by '|' (NULL as "NULL").
  std::vector<std::string> rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i) row += '|';
        // SQLite converts the value to text: a REAL 50 reads "50.0", an INTEGER 6 reads "6". The
        // expected strings in the tests depend on this. The pointer dies at the next step, so the
        // text is copied into the row.
        const auto* t = sqlite3_column_text(st, i);
        row += t ? reinterpret_cast<const char*>(t) : "NULL";
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }
  // First row of the result, so a query with several rows needs an ORDER BY to pick one.
  std::string one(const std::string& sql) {
    auto r = rows(sql);
    return r.empty() ? std::string("<none>") : r.front();
  }
  // The argument is pasted after FROM, so a WHERE clause or a subquery may follow or replace the
  // table name.
  long long count(const std::string& table) { return std::stoll(one("SELECT COUNT(*) FROM " + table)); }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

inline std::string file_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class LearningDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // The subfolder is not created here. Test bodies construct LearningDB after SetUp, when the
    // variable is already set.
    folder_ = std::filesystem::path(tmp_.path().toStdString()) / "store";
    env_.set("KORVANE_LEARNING_DB_DIR", folder_.string());
  }
  std::filesystem::path db_file() const { return folder_ / "learning.db"; }
  std::filesystem::path backup_file() const { return folder_ / "learning.db.papermm_pre_alpha45"; }

  QTemporaryDir tmp_;
  ScopedEnv env_;
  std::filesystem::path folder_;
};

}  // namespace korvane::testing
