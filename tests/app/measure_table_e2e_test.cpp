// End to end: the real program under a virtual X display opens a plan of
// rooms drawn at 1/100, accepts the scale, and three rooms are clicked on the
// canvas; the measure table lists them with their real-size areas and the
// total, and the screenshot shows the table beside the drawing.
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

TEST(MeasureTableEndToEnd, ClickedRoomsAreListedWithTheirTotal) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("plan.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(testing::room_plan_dxf());
  }
  QTemporaryDir program;
  const testing::ProbeRun r = testing::run_under_xvfb(
      QStringLiteral(KORVANE_MEASURE_PROBE), {program.path(), out.path(), drawing, QStringLiteral("3")}, home.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  // The three smallest rooms are 3640 × 2730 mm: 9.9372 m², listed truncated.
  EXPECT_EQ(r.out.count(QStringLiteral("| グループ1 | 9.93 |")), 3) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[row] 1 | 1-A |"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[total] 合計面積: 29.79 m2"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[perimeter] 選択図形 辺合計: 38.22 m"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] measure_table saved"))) << r.out.toStdString();
  EXPECT_FALSE(QImage(QDir(out.path()).filePath(QStringLiteral("measure_table.png"))).isNull());
}

}  // namespace
}  // namespace korvane
