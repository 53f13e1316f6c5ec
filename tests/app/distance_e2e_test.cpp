// End to end: the real program under a virtual X display opens a drawing,
// measures a slightly tilted length by two clicks in distance mode and shows
// the levelled segment in the group colour on the canvas.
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

// A DXF of a 2500 × 1500 rectangle drawn as four lines.
void write_rectangle_dxf(const QString& path) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  QByteArray body = "0\nSECTION\n2\nENTITIES\n";
  const int pts[4][4] = {{0, 0, 2500, 0}, {2500, 0, 2500, 1500}, {2500, 1500, 0, 1500}, {0, 1500, 0, 0}};
  for (const auto& p : pts) {
    body += QStringLiteral("0\nLINE\n8\n0\n10\n%1\n20\n%2\n11\n%3\n21\n%4\n").arg(p[0]).arg(p[1]).arg(p[2]).arg(p[3]).toUtf8();
  }
  body += "0\nENDSEC\n0\nEOF\n";
  f.write(body);
}

int pixels_of_colour(const QImage& img, QColor want) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - want.red()) < 20 && std::abs(c.green() - want.green()) < 20 &&
          std::abs(c.blue() - want.blue()) < 20) {
        ++n;
      }
    }
  }
  return n;
}

TEST(DistanceEndToEnd, ATiltedPairOfClicksIsStoredLevelAndShown) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("rect.dxf"));
  write_rectangle_dxf(drawing);
  const QString shot = QDir(out.path()).filePath(QStringLiteral("distance.png"));
  QTemporaryDir program;
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_DISTANCE_PROBE), {program.path(), out.path(), drawing}, home.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[segment] 計測1-A 2500.000 (0.000,0.000)-(2500.000,0.000)")))
      << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] distance saved"))) << r.out.toStdString();
  const QImage img(shot);
  ASSERT_FALSE(img.isNull());
  EXPECT_GT(pixels_of_colour(img, QColor(0, 200, 255)), 200);  // the measured line and its label
}

}  // namespace
}  // namespace korvane
