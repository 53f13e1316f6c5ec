// End to end: the real program under a virtual X display traces a 4000 × 3000
// rectangle in manual mode with mouse clicks and closes it; the screenshot
// shows the shape with its markers, area and edge lengths, and the closing
// taught the learning database.
#include "core/canvas/canvas_types.h"
#include "io/learning/learning_db.h"
#include "support/scoped_env.h"
#include "support/temp_settings.h"
#include "support/xvfb_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QtGlobal>

#include <cstdio>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

int pixels_like(const QImage& img, const QRect& area, QColor colour, int tolerance) {
  int n = 0;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance && std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance) {
        ++n;
      }
    }
  }
  return n;
}

TEST(ManualTraceEndToEnd, TraceAndCloseARectangle) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome settings;
  testing::write_child_settings(false);
  {
    SettingsStore main(SettingsScope::Main);
    main.set_value(QStringLiteral("mode_guide_shown_%1").arg(static_cast<int>(AppMode::MANUAL)), true);
    main.sync();
  }
  QTemporaryDir program, out, learning;
  // KORVANE_KEEP_PROBE_SHOTS keeps the screenshots for a look.
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_PROBE_SHOTS")) {
    out.setAutoRemove(false);
    std::printf("screenshots in %s\n", out.path().toLocal8Bit().constData());
  }
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_MANUAL_TRACE_PROBE), {program.path(), out.path()}, settings.path(),
                              {{QString::fromUtf8(LearningDB::DB_DIR_ENV.data()), learning.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[done]"))) << r.out.toStdString();
  EXPECT_EQ(testing::line_of(r.out, QStringLiteral("[shape] ")), QStringLiteral("A|12.0000|1")) << r.out.toStdString();

  const QStringList c = testing::line_of(r.out, QStringLiteral("[canvas] ")).split(QLatin1Char(' '));
  ASSERT_EQ(c.size(), 4) << r.out.toStdString();
  const QPoint origin(c[0].toInt(), c[1].toInt());
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("manual_trace.png")));
  ASSERT_FALSE(shot.isNull());
  // Canvas (x, y) of drawing (x, y): (120 + 0.12 x, 480 − 0.12 y); the
  // rectangle spans 120…600 × 120…480. Outline in the first shape colour,
  // white area text around the middle (360, 300), edge lengths in (255, 220, 120).
  EXPECT_GT(pixels_like(shot, QRect(origin + QPoint(200, 478), QSize(300, 5)), QColor(255, 200, 0), 12), 200);
  EXPECT_GT(pixels_like(shot, QRect(origin + QPoint(350, 280), QSize(150, 30)), QColor(255, 255, 255), 60), 20);
  EXPECT_GT(pixels_like(shot, QRect(origin + QPoint(360, 460), QSize(80, 20)), QColor(255, 220, 120), 60), 5);
  // Vertex markers: dark discs on the corners.
  EXPECT_GT(pixels_like(shot, QRect(origin + QPoint(597, 117), QSize(7, 7)), QColor(30, 30, 30), 4), 10);
  const QImage render(QDir(out.path()).filePath(QStringLiteral("manual_render.png")));
  ASSERT_FALSE(render.isNull());
  EXPECT_GT(pixels_like(render, QRect(200, 478, 300, 5), QColor(255, 200, 0), 12), 200);

  // The closing wrote one accept row. (Its template is refused by the store:
  // at the default base scale 1/50 the rectangle is 200 m wide.)
  testing::ScopedEnv env;
  env.set(std::string(LearningDB::DB_DIR_ENV), learning.path().toStdString());
  LearningDB db;
  EXPECT_EQ(db.get_label_counts(), (std::map<std::string, long long>{{"accept", 1}}));
  EXPECT_EQ(db.get_shape_template_count(), 0);
}

}  // namespace
}  // namespace korvane
