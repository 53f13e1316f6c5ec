// End to end: the real program under a virtual X display opens a plan,
// measures two rooms and saves a project; a second run opens the project by
// a drop, and the two rooms come back selected as 1-A and 1-B.
#include "support/open_probe_run.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

// Three rooms of 3640 × 2730 mm and three of 3640 × 3640 mm at 1/100.
QByteArray plan_dxf() {
  const double xs[] = {0, 36.4, 72.8, 109.2}, ys[] = {0, 27.3, 63.7};
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 3; ++i) {
      out += "  0\nLWPOLYLINE\n  8\nROOM\n 90\n4\n 70\n1\n";
      const double px[] = {xs[i], xs[i + 1], xs[i + 1], xs[i]}, py[] = {ys[j], ys[j], ys[j + 1], ys[j + 1]};
      for (int k = 0; k < 4; ++k) out += " 10\n" + n(px[k]) + "\n 20\n" + n(py[k]) + "\n";
    }
  }
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-8\n 40\n3\n  1\n") + QString::fromUtf8("平面図 S=1/100").toUtf8() + "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

TEST(ProjectEndToEnd, SavedRoomsComeBackAfterADrop) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("plan.dxf"));
  const QString project = QDir(out.path()).filePath(QStringLiteral("plan.dxfprj"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plan_dxf());
  }
  QTemporaryDir program;
  const testing::ProbeRun saved = testing::run_under_xvfb(
      QStringLiteral(KORVANE_PROJECT_PROBE), {program.path(), out.path(), drawing, project, QStringLiteral("save")},
      home.path());
  ASSERT_TRUE(saved.finished) << saved.out.toStdString();
  EXPECT_EQ(saved.exit_code, 0) << saved.out.toStdString();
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
  EXPECT_TRUE(reopened.out.contains(QStringLiteral("[row] 2 | 1-B | グループ1 | 9.93"))) << reopened.out.toStdString();
  EXPECT_TRUE(reopened.out.contains(QStringLiteral("[status] プロジェクト復元完了: plan.dxfprj"))) << reopened.out.toStdString();
  ASSERT_TRUE(reopened.out.contains(QStringLiteral("[shot] project_reopened saved"))) << reopened.out.toStdString();
  EXPECT_FALSE(QImage(QDir(out.path()).filePath(QStringLiteral("project_reopened.png"))).isNull());
  // Keep the screenshot for a look when asked.
  if (const QByteArray keep = qgetenv("KORVANE_KEEP_SHOTS"); !keep.isEmpty()) {
    QFile::copy(QDir(out.path()).filePath(QStringLiteral("project_reopened.png")),
                QString::fromLocal8Bit(keep) + QStringLiteral("/project_reopened.png"));
  }
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(AutosaveEndToEnd, AFreshAutosaveOnTheDesktopIsOfferedAtStart) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome settings;
  testing::prepare_probe_settings();
  QTemporaryDir home;
  ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Desktop")));
  QTemporaryDir out;
  const QString autosave = QDir(home.path()).filePath(QStringLiteral("Desktop/plan.dxfprj_autosave"));
  {
    QFile f(autosave);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"version":3,"dxf_path":"plan.dxf","measured_regions":[]})");
  }
  QTemporaryDir program;
  const testing::ProbeRun r = testing::run_under_xvfb(
      QStringLiteral(KORVANE_PROJECT_PROBE),
      {program.path(), out.path(), QString(), QString(), QStringLiteral("offer")}, settings.path(),
      {{QStringLiteral("HOME"), home.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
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
