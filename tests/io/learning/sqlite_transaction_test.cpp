// Transactions of the SQLite layer on a real file: one opened inside an open
// transaction is a savepoint of it, so its commit or rollback touches only
// its own rows, and nothing is on the file before the outer commit.
#include "io/learning/sqlite_connection.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

using namespace korvane;

namespace {

long long rows(SqliteDatabase& db) {
  SqliteStatement q = db.prepare("SELECT COUNT(*) FROM t");
  q.step();
  return q.column_int(0);
}

TEST(SqliteTransaction, AnInnerTransactionIsASavepointOfTheOuterOne) {
  QTemporaryDir dir;
  const std::string file = QDir(dir.path()).filePath(QStringLiteral("t.db")).toStdString();
  SqliteDatabase db(file);
  db.exec("CREATE TABLE t (v INTEGER)");
  {
    SqliteTransaction outer(db);
    db.exec("INSERT INTO t VALUES (1)");
    {
      SqliteTransaction kept(db);
      db.exec("INSERT INTO t VALUES (2)");
      kept.commit();
    }
    {
      SqliteTransaction dropped(db);  // rolled back by leaving the scope
      db.exec("INSERT INTO t VALUES (3)");
    }
    EXPECT_TRUE(db.in_transaction());
    EXPECT_EQ(rows(db), 2);
    SqliteDatabase other(file);  // nothing is on the file yet
    EXPECT_EQ(rows(other), 0);
    outer.commit();
  }
  EXPECT_FALSE(db.in_transaction());
  SqliteDatabase other(file);
  EXPECT_EQ(rows(other), 2);
  // An outer rollback takes the committed savepoint with it.
  {
    SqliteTransaction outer(db);
    SqliteTransaction inner(db);
    db.exec("INSERT INTO t VALUES (4)");
    inner.commit();
  }
  EXPECT_EQ(rows(db), 2);
}

}  // namespace
