// End to end: the real program under a virtual X display opens a plan, a
// click measures its L-shaped room, and the table row's menu entry
// "📌 手動計測に写す（同じ位置）" copies it into manual measuring; the
// manual shape has the row's area and the screenshot shows it over the room.
#include "support/temp_settings.h"
#include "support/xvfb_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace korvane {
namespace {

std::string lwpolyline(const std::vector<std::pair<int, int>>& pts) {
  std::string s = "  0\nLWPOLYLINE\n  8\nROOM\n 90\n" + std::to_string(pts.size()) + "\n 70\n1\n";
  for (const auto& [x, y] : pts) s += " 10\n" + std::to_string(x) + "\n 20\n" + std::to_string(y) + "\n";
  return s;
}

TEST(CopyToManualEndToEnd, TableRowMenuCopiesTheRoomIntoManualMode) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome settings;
  testing::write_child_settings(false);
  QTemporaryDir program, out, files;
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_PROBE_SHOTS")) {
    out.setAutoRemove(false);
    std::printf("screenshots in %s\n", out.path().toLocal8Bit().constData());
  }
  // An L-shaped room of 39,000,000 drawing units² and a 4000 × 4000 room beside it.
  const std::string dxf = "  0\nSECTION\n  2\nENTITIES\n" +
                          lwpolyline({{0, 0}, {8000, 0}, {8000, 3000}, {5000, 3000}, {5000, 6000}, {0, 6000}}) +
                          lwpolyline({{9000, 0}, {13000, 0}, {13000, 4000}, {9000, 4000}}) +
                          "  0\nENDSEC\n  0\nEOF\n";
  const QString plan = QDir(files.path()).filePath(QStringLiteral("plan.dxf"));
  {
    QFile f(plan);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dxf.data(), static_cast<qint64>(dxf.size()));
  }
  const testing::ProbeRun r = testing::run_under_xvfb(QStringLiteral(KORVANE_COPY_TO_MANUAL_PROBE),
                                                      {program.path(), out.path(), plan}, settings.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[menu] 📌 手動計測に写す（同じ位置）"))) << r.out.toStdString();
  EXPECT_EQ(testing::line_of(r.out, QStringLiteral("[mode] ")), QStringLiteral("manual")) << r.out.toStdString();
  EXPECT_TRUE(testing::line_of(r.out, QStringLiteral("[status] ")).startsWith(QStringLiteral("📌 手動計測の A として写しました")))
      << r.out.toStdString();

  // The row's area (list-rounded, comma-grouped) and the manual shape's (4 decimals) agree.
  const QStringList row = testing::line_of(r.out, QStringLiteral("[row] ")).split(QStringLiteral(" | "));
  ASSERT_EQ(row.size(), 5) << r.out.toStdString();
  const QStringList manual = testing::line_of(r.out, QStringLiteral("[manual] ")).split(QLatin1Char(' '));
  ASSERT_EQ(manual.size(), 2) << r.out.toStdString();
  EXPECT_EQ(manual[0], QStringLiteral("A"));
  const double row_area = QString(row[3]).remove(QLatin1Char(',')).toDouble();
  const double manual_area = manual[1].toDouble();
  EXPECT_GT(row_area, 0.0);
  EXPECT_NEAR(manual_area, row_area, 0.005 + 1e-9 * row_area);

  // The manual shape's outline colour over the canvas.
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("copy_to_manual.png")));
  ASSERT_FALSE(shot.isNull());
  int outline = 0;
  for (int y = 0; y < shot.height(); y += 1) {
    for (int x = 0; x < shot.width() / 2; ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (std::abs(c.red() - 255) <= 12 && std::abs(c.green() - 200) <= 12 && c.blue() <= 12) ++outline;
    }
  }
  EXPECT_GT(outline, 500);
}

}  // namespace
}  // namespace korvane
