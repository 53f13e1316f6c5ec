// End to end: the real program under a virtual X display opens a plan drawn
// with LINEs at 1/100, accepts the scale, presses "部屋検出" and clicks once
// inside an L-shaped room. The room is measured as one new figure of its
// exact area, listed once in the measure table, and the screenshot shows it.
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

// An L-shaped room (60 × 40 units without its 20 × 20 upper right corner:
// 2,000 units², 20 m² at 1/100) beside a 30 × 30 room, every wall a LINE.
QByteArray plan_dxf() {
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  auto line = [&](double x0, double y0, double x1, double y1) {
    out += "  0\nLINE\n  8\nWALL\n 10\n" + n(x0) + "\n 20\n" + n(y0) + "\n 11\n" + n(x1) + "\n 21\n" + n(y1) + "\n";
  };
  const double l[][2] = {{0, 0}, {60, 0}, {60, 20}, {40, 20}, {40, 40}, {0, 40}};
  for (int i = 0; i < 6; ++i) line(l[i][0], l[i][1], l[(i + 1) % 6][0], l[(i + 1) % 6][1]);
  const double r[][2] = {{70, 0}, {100, 0}, {100, 30}, {70, 30}};
  for (int i = 0; i < 4; ++i) line(r[i][0], r[i][1], r[(i + 1) % 4][0], r[(i + 1) % 4][1]);
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-8\n 40\n3\n  1\n") + QString::fromUtf8("平面図 S=1/100").toUtf8() +
         "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

TEST(RegionDetectEndToEnd, AClickInAnLShapedRoomMeasuresItAndTheTableListsIt) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, program;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("plan.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plan_dxf());
  }
  // In the L's upper left arm, away from the composed rooms' own labels.
  const testing::ProbeRun r = testing::run_under_xvfb(QStringLiteral(KORVANE_REGION_DETECT_PROBE),
                                                      {program.path(), out.path(), drawing, QStringLiteral("10.0,30.0")},
                                                      home.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[button] AI検出 ON"))) << r.out.toStdString();
  // The status and the table give the same real-size area.
  EXPECT_TRUE(r.out.contains(QStringLiteral("[status] AI検出完了: 20.0000 m² ("))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[table] 20.00"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[detected] 1"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[area] 2000.0000"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[rows] 1"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] region_detect saved"))) << r.out.toStdString();
  EXPECT_FALSE(QImage(QDir(out.path()).filePath(QStringLiteral("region_detect.png"))).isNull());
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_SHOTS"))
    QFile::copy(QDir(out.path()).filePath(QStringLiteral("region_detect.png")),
                qEnvironmentVariable("KORVANE_KEEP_SHOTS") + QStringLiteral("/region_detect.png"));
}

}  // namespace
}  // namespace korvane
