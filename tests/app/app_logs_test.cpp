/*
 * Checks the choice of log folder and the error log's size limit with real files in temporary
 * folders.
 */
#include "app/app_logs.h"
#include "ui/app/uncaught_error.h"
#include "support/scripted_prompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvane {
namespace {

// A failed ASSERT leaves only this helper; the calling test carries on.
void write_bytes(const QString& path, qint64 n) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(QByteArray(n, 'a')), n);
}

// A file that cannot be opened reads as empty.
QByteArray read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(AppLogs, LogFolderIsInternalWhenPresent) {
  QTemporaryDir dir;
  EXPECT_EQ(log_folder_for(dir.path()), QDir(dir.path()).absolutePath());
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("_internal")));
  EXPECT_EQ(log_folder_for(dir.path()), QDir(dir.path()).filePath(QStringLiteral("_internal")));
}

TEST(AppLogs, SizeLimitDeletesOnlyLargerLogs) {
  QTemporaryDir over, exact;
  const QString big = QDir(over.path()).filePath(QStringLiteral("korvane_error.log"));
  const QString limit = QDir(exact.path()).filePath(QStringLiteral("korvane_error.log"));
  // One byte over the limit is deleted, while exactly 1,000,000 bytes is kept, which pins the
  // comparison as strictly greater.
  write_bytes(big, 1000001);
  write_bytes(limit, 1000000);
  EXPECT_EQ(prepare_error_log(over.path()), big);
  prepare_error_log(exact.path());
  EXPECT_FALSE(QFile::exists(big));
  ASSERT_TRUE(QFile::exists(limit));

  // The kept log is appended to by the next error.
  testing::ScriptedPrompter prompts;
  // Declared after prompts, so it is destroyed first, while the prompter still exists.
  ScopedPrompter scoped(&prompts);
  set_error_log_path(limit);
  report_uncaught_error("std::runtime_error", "boom", {});
  set_error_log_path({});
  const QByteArray text = read(limit);
  EXPECT_GT(text.size(), 1000000);
  // Skipping the 1,000,000 filler bytes shows that the new entry starts right behind the old
  // content.
  EXPECT_TRUE(text.mid(1000000).startsWith("\n" + QByteArray(60, '=') + "\n"));
  EXPECT_TRUE(text.endsWith("std::runtime_error: boom\n"));
}

}  // namespace
}  // namespace korvane
