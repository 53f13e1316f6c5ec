// Start paths of the real file dialogs: a folder that does not exist never
// reaches the dialog, where it would show up as a file name.
#include "ui/window/prompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(FileDialogStart, MissingFoldersGiveWayToTheNearestExistingOne) {
  QTemporaryDir tmp;
  ASSERT_TRUE(tmp.isValid());
  const QDir root(tmp.path());
  ASSERT_TRUE(root.mkpath(QStringLiteral("drawings")));
  const QString drawings = root.filePath(QStringLiteral("drawings"));
  const QString plan = QDir(drawings).filePath(QStringLiteral("plan.dxf"));
  {
    QFile f(plan);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }

  struct Case {
    QString given;
    QString folder;  // existing_start_folder
    QString path;    // existing_start_path
  };
  const Case cases[] = {
      {drawings, drawings, drawings},
      {plan, plan, plan},
      // The Desktop of a fresh account: the home folder of the test is tmp.
      {root.filePath(QStringLiteral("Desktop")), tmp.path(), root.filePath(QStringLiteral("Desktop"))},
      {root.filePath(QStringLiteral("a/b/c")), tmp.path(), root.filePath(QStringLiteral("c"))},
      // A save dialog's proposed name in a folder that is gone keeps its name.
      {root.filePath(QStringLiteral("Desktop/area_result.xlsx")), tmp.path(),
       root.filePath(QStringLiteral("area_result.xlsx"))},
      {QDir(drawings).filePath(QStringLiteral("new.xlsx")), drawings, QDir(drawings).filePath(QStringLiteral("new.xlsx"))},
      {QString(), QString(), QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(existing_start_folder(c.given), c.folder) << c.given.toStdString();
    EXPECT_EQ(existing_start_path(c.given), c.path) << c.given.toStdString();
  }
}

}  // namespace
}  // namespace korvane
