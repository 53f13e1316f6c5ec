// End to end: opening a drawing whose name carries its scale shows the
// scale confirmation window, readable on its own light surface; accepting it
// leaves the dashed zone frame, its label and the toast on the canvas.
#include "support/image_pixels.h"
#include "support/open_probe_run.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>

namespace korvane {
namespace {

std::string n(double v) { return std::to_string(v); }

std::string line(double x1, double y1, double x2, double y2) {
  return "  0\nLINE\n  8\nWALL\n 10\n" + n(x1) + "\n 20\n" + n(y1) + "\n 11\n" + n(x2) + "\n 21\n" + n(y2) + "\n";
}

std::string text(double x, double y, const std::string& t) {
  return "  0\nTEXT\n  8\nDIM\n 10\n" + n(x) + "\n 20\n" + n(y) + "\n 40\n2.0\n  1\n" + t + "\n";
}

// A 9 m × 6 m plan drawn at 1/200 in paper millimetres (45 × 30 units), split
// into three rooms, with dimension lines and their written values.
std::string plan_at_1_200() {
  std::string b;
  b += line(0, 0, 22.5, 0) + line(22.5, 0, 45, 0) + line(45, 0, 45, 15) + line(45, 15, 45, 30);
  b += line(45, 30, 22.5, 30) + line(22.5, 30, 0, 30) + line(0, 30, 0, 0);
  b += line(22.5, 0, 22.5, 15) + line(22.5, 15, 22.5, 30) + line(22.5, 15, 45, 15);
  b += line(0, -5, 22.5, -5) + text(9, -4, "4,500") + line(22.5, -5, 45, -5) + text(31.5, -4, "4,500");
  b += line(0, -10, 45, -10) + text(20, -9, "9,000");
  b += line(-5, 0, -5, 30) + text(-12, 15, "6,000");
  b += line(50, 0, 50, 15) + text(51, 7, "3,000") + line(50, 15, 50, 30) + text(51, 22, "3,000");
  return "  0\nSECTION\n  2\nENTITIES\n" + b + "  0\nENDSEC\n  0\nEOF\n";
}

using testing::pixels_near;

TEST(ScaleConfirmEndToEnd, TheDialogThenTheZoneAndTheToast) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("house_1-200_plan.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string bytes = plan_at_1_200();
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  // Kept where the developer can look at them: the build folder.
  const QString shot = QStringLiteral(KORVANE_BINARY_DIR "/scale_confirm_dialog.png");
  const QString after = QStringLiteral(KORVANE_BINARY_DIR "/scale_zone_after_accept.png");
  QFile::remove(shot);
  QFile::remove(after);

  const testing::ProbeRun r = testing::run_open_probe(home.path(), drawing, {shot, after});
  const std::string log = r.out.toStdString();
  ASSERT_TRUE(r.finished) << log;
  EXPECT_EQ(r.exit_code, 0) << log;
  EXPECT_TRUE(r.out.contains(QStringLiteral("[dialog] 縮尺を確認してください"))) << log;
  EXPECT_TRUE(r.out.contains(QStringLiteral("[status] 縮尺確定: 1 / 200（計測の換算 ×200）"))) << log;
  ASSERT_TRUE(r.out.contains(QStringLiteral("[after] saved"))) << log;

  // The dialog's light surface; after accepting, the zone frame (100, 200, 255)
  // and the toast's green outline (46, 125, 50) on the dark canvas.
  const QImage first(shot);
  ASSERT_FALSE(first.isNull());
  EXPECT_GT(pixels_near(first, QColor(0xFA, 0xFA, 0xFA), 3), 50000);
  const QImage second(after);
  ASSERT_FALSE(second.isNull());
  EXPECT_LT(pixels_near(second, QColor(0xFA, 0xFA, 0xFA), 3), 5000);
  EXPECT_GT(pixels_near(second, QColor(100, 200, 255), 40), 100);
  EXPECT_GT(pixels_near(second, QColor(46, 125, 50), 12), 100);
}

}  // namespace
}  // namespace korvane
