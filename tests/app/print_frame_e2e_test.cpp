// End to end: the real program under a virtual X display opens a plan of
// rooms, measures one, and shows the print frame: the screenshot has the
// shaded outside, the yellow handles and the caption; the framed area
// rendered at 150 dpi and read back from PNG is a white A3 page with the
// drawing's lines, the floor block and no handles.
#include "support/open_probe_run.h"
#include "support/room_plan_dxf.h"
#include "support/image_pixels.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace korvane {
namespace {

QPoint handle_of(const QString& out, const QString& name) {
  for (const QString& l : out.split(QLatin1Char('\n'))) {
    const QStringList p = l.split(QLatin1Char(' '));
    if (p.size() == 4 && p[0] == QStringLiteral("[handle]") && p[1] == name) {
      return QPointF(p[2].toDouble(), p[3].toDouble()).toPoint();
    }
  }
  return {-1, -1};
}

TEST(PrintFrameEndToEnd, FrameOnScreenAndThePngPage) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out;
  // KORVANE_KEEP_PROBE_SHOTS keeps the screenshots for a look.
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_PROBE_SHOTS")) {
    out.setAutoRemove(false);
    std::printf("screenshots in %s\n", out.path().toLocal8Bit().constData());
  }
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("plan.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(testing::room_plan_dxf());
  }
  QTemporaryDir program;
  const testing::ProbeRun r = testing::run_under_xvfb(QStringLiteral(KORVANE_PRINT_FRAME_PROBE),
                                                      {program.path(), out.path(), drawing}, home.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] print_frame saved"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[render] 2480 1753 saved"))) << r.out.toStdString();

  QStringList c;
  for (const QString& l : r.out.split(QLatin1Char('\n'))) {
    if (l.startsWith(QStringLiteral("[canvas] "))) c = l.mid(9).split(QLatin1Char(' '));
  }
  ASSERT_EQ(c.size(), 4) << r.out.toStdString();
  const QPoint origin(c[0].toInt(), c[1].toInt());
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("print_frame.png")));
  ASSERT_FALSE(shot.isNull());
  const QPoint tl = origin + handle_of(r.out, QStringLiteral("tl"));
  const QPoint br = origin + handle_of(r.out, QStringLiteral("br"));
  // Yellow handles at both corners; the caption above the top-left one.
  EXPECT_GT(testing::pixels_near(shot.copy(QRect(tl - QPoint(6, 6), QSize(13, 13))), QColor(255, 200, 0), 10), 40);
  EXPECT_GT(testing::pixels_near(shot.copy(QRect(br - QPoint(6, 6), QSize(13, 13))), QColor(255, 200, 0), 10), 40);
  EXPECT_GT(testing::pixels_near(shot.copy(QRect(tl + QPoint(0, -22), QSize(320, 18))), QColor(255, 230, 100), 60), 30);
  // Outside the frame the canvas background (30, 30, 30) is shaded darker.
  const QColor outside = shot.pixelColor(origin + QPoint(3, 3));
  EXPECT_LT(outside.red(), 26);

  const QImage page(QDir(out.path()).filePath(QStringLiteral("print_150.png")));
  ASSERT_EQ(page.size(), QSize(2480, 1753));
  // The page is white (its top-left corner carries the label of the zone the
  // frame lies in, kept in sight as on the canvas).
  EXPECT_EQ(page.pixel(1200, 5), qRgb(255, 255, 255));
  // No handles where the frame's top-left, top, top-right, right and
  // bottom-right handles would be (the measured room fills the bottom left).
  for (const QPoint at : {QPoint(0, 0), QPoint(1234, 0), QPoint(2468, 0), QPoint(2468, 870), QPoint(2468, 1741)}) {
    EXPECT_EQ(testing::pixels_near(page.copy(QRect(at, QSize(12, 12))), QColor(255, 200, 0), 40), 0) << at.x();
  }
  // The floor block in the lower right corner: "1F: 9.9372 m²" in grey.
  EXPECT_GT(testing::pixels_near(page.copy(QRect(2200, 1650, 262, 85)), QColor(60, 60, 60), 50), 30);
  int dark = 0;
  for (int y = 0; y < page.height(); y += 2) {
    for (int x = 0; x < page.width(); x += 2) dark += qGray(page.pixel(x, y)) < 128 ? 1 : 0;
  }
  EXPECT_GT(dark, 2000);  // the room outlines

  // The output window beside the frame.
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] print_dialog saved"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("印刷枠が表示されました（A3 横）。"))) << r.out.toStdString();
  const QImage with_dialog(QDir(out.path()).filePath(QStringLiteral("print_dialog.png")));
  ASSERT_FALSE(with_dialog.isNull());
  QStringList g;
  for (const QString& l : r.out.split(QLatin1Char('\n'))) {
    if (l.startsWith(QStringLiteral("[dialog] "))) g = l.mid(9).split(QLatin1Char(' '));
  }
  ASSERT_GE(g.size(), 4);
  const QRect dialog(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
  // Its buttons: the blue frame button and the green export button.
  EXPECT_GT(testing::pixels_near(with_dialog.copy(dialog), QColor(0x15, 0x65, 0xC0), 12), 200);
  EXPECT_GT(testing::pixels_near(with_dialog.copy(dialog), QColor(0x2e, 0x7d, 0x32), 12), 200);
  // The frame's handles are still on the canvas.
  EXPECT_GT(testing::pixels_near(with_dialog.copy(QRect(tl - QPoint(6, 6), QSize(13, 13))), QColor(255, 200, 0), 10), 40);
}

}  // namespace
}  // namespace korvane
