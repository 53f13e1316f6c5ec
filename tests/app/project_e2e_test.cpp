// End to end: the real program under a virtual X display opens a plan,
// measures two rooms and saves a project; a second run opens the project by
// a drop, and the two rooms come back selected as 1-A and 1-B.
#include "support/open_probe_run.h"
#include "support/room_plan_dxf.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {


// Two runs of the same probe work on the same paths, and the last argument picks the step: "save"
// writes the project, "reopen" reads it. The second run is a new process, so the rooms can come
// back only from what the first one left on disk.
TEST(ProjectEndToEnd, SavedRoomsComeBackAfterADrop) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("plan.dxf"));
  const QString project = QDir(out.path()).filePath(QStringLiteral("plan.dxfprj"));
  {
    // The inner block closes the file before the probe starts, so the bytes are flushed and the
    // child process reads a complete plan.
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(testing::room_plan_dxf());
  }
  QTemporaryDir program;
  const testing::ProbeRun saved = testing::run_under_xvfb(
      QStringLiteral(KORVANE_PROJECT_PROBE), {program.path(), out.path(), drawing, project, QStringLiteral("save")},
      home.path());
  ASSERT_TRUE(saved.finished) << saved.out.toStdString();
  EXPECT_EQ(saved.exit_code, 0) << saved.out.toStdString();
  // The message spans several lines, so it is matched against the whole output. It holds the full
  // project path and the count of the two measured rooms.
  EXPECT_TRUE(saved.out.contains(QStringLiteral("[box] 完了\nプロジェクトを保存しました:\n") + project +
                                 QStringLiteral("\n\n計測選択: 2個")))
      << saved.out.toStdString();
  ASSERT_TRUE(QFile::exists(project));

  const testing::ProbeRun reopened = testing::run_under_xvfb(
      QStringLiteral(KORVANE_PROJECT_PROBE), {program.path(), out.path(), drawing, project, QStringLiteral("reopen")},
      home.path());
  ASSERT_TRUE(reopened.finished) << reopened.out.toStdString();
  EXPECT_EQ(reopened.exit_code, 0) << reopened.out.toStdString();
  EXPECT_TRUE(reopened.out.contains(QStringLiteral("[box] 完了\nプロジェクトを復元しました:\n") + project)) << reopened.out.toStdString();
  // Both rooms of 3640 × 2730 mm: 9.9372 m², listed truncated to 9.93.
  EXPECT_TRUE(reopened.out.contains(QStringLiteral("[row] 1 | 1-A | グループ1 | 9.93"))) << reopened.out.toStdString();
  // Row 2 with the label 1-B shows that order and grouping came back too: both rooms have the same
  // area, so the numbers alone could not tell them apart.
  EXPECT_TRUE(reopened.out.contains(QStringLiteral("[row] 2 | 1-B | グループ1 | 9.93"))) << reopened.out.toStdString();
  EXPECT_TRUE(reopened.out.contains(QStringLiteral("[status] プロジェクト復元完了: plan.dxfprj"))) << reopened.out.toStdString();
  ASSERT_TRUE(reopened.out.contains(QStringLiteral("[shot] project_reopened saved"))) << reopened.out.toStdString();
  EXPECT_FALSE(QImage(QDir(out.path()).filePath(QStringLiteral("project_reopened.png"))).isNull());
  // Keep the screenshot for a look when asked.
  if (const QByteArray keep = qgetenv("KORVANE_KEEP_SHOTS"); !keep.isEmpty()) {
    // Copied before the test returns, because the temporary folder is removed together with `out`.
    QFile::copy(QDir(out.path()).filePath(QStringLiteral("project_reopened.png")),
                QString::fromLocal8Bit(keep) + QStringLiteral("/project_reopened.png"));
  }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

// Two temporary homes are in play: `settings` is for the program's settings, while `home` becomes
// HOME for the child alone, so the Desktop folder under it is the one made here and not the
// developer's.
TEST(AutosaveEndToEnd, AFreshAutosaveOnTheDesktopIsOfferedAtStart) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome settings;
  testing::prepare_probe_settings();
  QTemporaryDir home;
  // QFile creates a file but not its folder, so Desktop must exist before the autosave is written.
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Desktop")));
  QTemporaryDir out;
  const QString autosave = QDir(home.path()).filePath(QStringLiteral("Desktop/plan.dxfprj_autosave"));
  {
    QFile f(autosave);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // An autosave with work in it: an empty one is never offered.
    f.write(R"({"version":3,"dxf_path":"plan.dxf","measured_regions":[{"points":[[0,0],[3640,0],[3640,2730],[0,2730]]}]})");
  }
  QTemporaryDir program;
  // The two empty strings hold the places of the drawing and the project, so "offer" stays the
  // fifth argument, where the other test passes its step.
  const testing::ProbeRun r = testing::run_under_xvfb(
      QStringLiteral(KORVANE_PROJECT_PROBE),
      {program.path(), out.path(), QString(), QString(), QStringLiteral("offer")}, settings.path(),
      {{QStringLiteral("HOME"), home.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  // The box's title in the output is the evidence of the offer; the test ends there and does not
  // check a restore.
  EXPECT_TRUE(r.out.contains(QStringLiteral("[modal] 自動保存の復元"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] autosave_offer saved"))) << r.out.toStdString();
  EXPECT_FALSE(QImage(QDir(out.path()).filePath(QStringLiteral("autosave_offer.png"))).isNull());
  if (const QByteArray keep = qgetenv("KORVANE_KEEP_SHOTS"); !keep.isEmpty()) {
    QFile::copy(QDir(out.path()).filePath(QStringLiteral("autosave_offer.png")),
                QString::fromLocal8Bit(keep) + QStringLiteral("/autosave_offer.png"));
  }
}

}  // namespace
}  // namespace korvane
