// End to end: the real program under a virtual X display opens a plan of
// twelve repeated 1690 × 1370 mm windows drawn with lines at 1/50
// (the confirmed scale becomes a zone over the drawing), each
// marked "AW"; once the learning store knows them for glass, the canvas
// outlines every window with a dashed light-green hint.
#include "support/open_probe_run.h"
#include "support/repeated_windows.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

TEST(ComposedHintsEndToEnd, LearnedWindowsAreOutlined) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, store;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("windows.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(testing::repeated_windows_dxf(true));
  }
  QTemporaryDir program;
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_HINTS_PROBE), {program.path(), out.path(), drawing}, home.path(),
                              {{QStringLiteral("KORVANE_LEARNING_DB_DIR"), store.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[composed] 12"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[hints] 12"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] hints saved"))) << r.out.toStdString();
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("hints.png")));
  EXPECT_FALSE(shot.isNull());
  if (const QByteArray keep = qgetenv("KORVANE_KEEP_SHOTS"); !keep.isEmpty())
    shot.save(QDir(QString::fromLocal8Bit(keep)).filePath(QStringLiteral("composed_hints.png")));
}

}  // namespace
}  // namespace korvane
