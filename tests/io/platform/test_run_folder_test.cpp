// Every test process works in a folder of its own that goes when the tests
// end: what a test writes to the temporary folder or the per-user data
// folder stays in no shared place.
#include "io/platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace korvane {
namespace {

// Run by the test below in a child process: leaves a file in each folder
// and names them.
TEST(TestRunFolder, ChildLeavesFiles) {
  if (!std::getenv("KORVANE_TEST_RUN_CHILD")) GTEST_SKIP() << "run by WorksInAFolderOfItsOwn";
  const QString tmp_file = QDir(QDir::tempPath()).filePath(QStringLiteral("left_behind.png"));
  std::ofstream(tmp_file.toStdString()) << "x";
  const QString data_file = QDir(user_data_folder(QStringLiteral("logs"))).filePath(QStringLiteral("a.txt"));
  std::ofstream(data_file.toStdString()) << "x";
  std::printf("[tmp] %s\n[data] %s\n", qPrintable(tmp_file), qPrintable(data_file));
}

TEST(TestRunFolder, WorksInAFolderOfItsOwn) {
  const QString tmp = QDir::tempPath();
  EXPECT_TRUE(QFileInfo(tmp).absolutePath().contains(QStringLiteral("/korvane_test_"))) << tmp.toStdString();
  EXPECT_TRUE(user_data_folder(QStringLiteral("logs")).startsWith(QFileInfo(tmp).absolutePath()));

  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("KORVANE_TEST_RUN_CHILD"), QStringLiteral("1"));
  child.setProcessEnvironment(env);
  child.start(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
              {QStringLiteral("--gtest_filter=TestRunFolder.ChildLeavesFiles")});
  ASSERT_TRUE(child.waitForFinished(60000));
  ASSERT_EQ(child.exitCode(), 0);
  const QString out = QString::fromUtf8(child.readAllStandardOutput());
  QStringList written;
  for (const QString& line : out.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("[tmp] ")) || line.startsWith(QStringLiteral("[data] ")))
      written << line.section(QLatin1Char(' '), 1);
  ASSERT_EQ(written.size(), 2) << out.toStdString();
  for (const QString& p : written) {
    EXPECT_NE(QFileInfo(p).absolutePath(), tmp) << "the child had a folder of its own";
    EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
  }
}

}  // namespace
}  // namespace korvane
