// End to end: the real program under a virtual X display opens a drawing
// through its open action and file dialog; a screenshot of the screen must
// show the drawing on the canvas, not an empty one.
#include "support/open_probe_run.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

// Pixels of the canvas area that are brighter than the dark backgrounds.
int bright_pixels(const QImage& img, const QRect& area) {
  int n = 0;
  for (int y = area.top(); y <= area.bottom() && y < img.height(); ++y) {
    for (int x = area.left(); x <= area.right() && x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::max({c.red(), c.green(), c.blue()}) > 110) ++n;
    }
  }
  return n;
}

TEST(OpenDrawingEndToEnd, TheOpenedDrawingIsVisible) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out;
  const QString shot = QDir(out.path()).filePath(QStringLiteral("shot.png"));
  const testing::ProbeRun r =
      testing::run_open_probe(home.path(), QStringLiteral(KORVANE_TEST_DATA_DIR "/jww/Test1.jww"), {shot});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[status] JWW読込完了: Test1.jww"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] saved"))) << r.out.toStdString();

  const QImage img(shot);
  ASSERT_FALSE(img.isNull());
  // The canvas takes the left part of the window below the toolbar.
  const QRect canvas(20, 80, 800, 650);
  EXPECT_GT(bright_pixels(img, canvas), 500) << "the canvas looks empty";
}

}  // namespace
}  // namespace korvane
