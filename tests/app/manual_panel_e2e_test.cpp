// End to end: the real program under a virtual X display traces two
// rectangles in manual mode and excludes the second one with its table
// button; the manual table and totals follow, and the screenshot shows the
// grey row with the orange "除外" button. Then the distance panel lists two
// groups, one excluded, with the grand total.
#include "core/canvas/canvas_types.h"
#include "io/learning/learning_db.h"
#include "support/image_pixels.h"
#include "support/temp_settings.h"
#include "support/xvfb_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

namespace korvane {
namespace {

QStringList lines_of(const QString& out, const QString& tag) {
  QStringList found;
  for (const QString& l : out.split(QLatin1Char('\n'))) {
    if (l.startsWith(tag)) found << l.mid(tag.size());
  }
  return found;
}

// Pixels near `colour` inside `area` of the screenshot.
int pixels_like(const QImage& img, const QRect& area, QColor colour, int tolerance) {
  return testing::pixels_near(img.copy(area.intersected(img.rect())), colour, tolerance);
}

TEST(ManualPanelEndToEnd, TraceTwoShapesAndExcludeOne) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome settings;
  testing::write_child_settings(false);
  {
    SettingsStore main(SettingsScope::Main);
    for (const AppMode m : {AppMode::MANUAL, AppMode::DISTANCE}) {
      main.set_value(QStringLiteral("mode_guide_shown_%1").arg(static_cast<int>(m)), true);
    }
    main.sync();
  }
  QTemporaryDir program, out, learning;
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_PROBE_SHOTS")) {
    out.setAutoRemove(false);
    std::printf("screenshots in %s\n", out.path().toLocal8Bit().constData());
  }
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_MANUAL_PANEL_PROBE), {program.path(), out.path()}, settings.path(),
                              {{QString::fromUtf8(LearningDB::DB_DIR_ENV.data()), learning.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[done]"))) << r.out.toStdString();
  // 12 m² counted, 4 m² excluded by its button.
  EXPECT_EQ(lines_of(r.out, QStringLiteral("[row] ")),
            (QStringList{QStringLiteral("0|A(1)|12.00 m2|算入"), QStringLiteral("1|B(2)|4.00 m2|除外")}))
      << r.out.toStdString();
  EXPECT_EQ(lines_of(r.out, QStringLiteral("[total] ")), QStringList{QStringLiteral("合計面積: 12.00 m2")});
  EXPECT_EQ(lines_of(r.out, QStringLiteral("[edges] ")), QStringList{QStringLiteral("辺合計: 14.00 m")});

  const QStringList t = lines_of(r.out, QStringLiteral("[table] ")).value(0).split(QLatin1Char(' '));
  ASSERT_EQ(t.size(), 4) << r.out.toStdString();
  const QRect table(t[0].toInt(), t[1].toInt(), t[2].toInt(), t[3].toInt());
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("manual_panel.png")));
  ASSERT_FALSE(shot.isNull());
  // The excluded row's orange button in the 除外 column (the last two columns
  // are 48 px each), and its grey text in the first three columns; the
  // counted row's green button above it.
  const int right = table.right();
  EXPECT_GT(pixels_like(shot, QRect(right - 96, table.top(), 48, table.height()), QColor(0xe6, 0x7e, 0x22), 10), 150);
  EXPECT_GT(pixels_like(shot, QRect(right - 96, table.top(), 48, table.height()), QColor(0x27, 0xae, 0x60), 10), 150);
  EXPECT_GT(pixels_like(shot, QRect(table.left(), table.top(), table.width() - 96, table.height()), QColor(100, 100, 100), 12),
            10);

  // The distance panel: 4 m + 3.5 m counted, 2 m in the excluded group.
  EXPECT_EQ(lines_of(r.out, QStringLiteral("[dist_row] ")),
            (QStringList{QStringLiteral("計測1-A|4.000 m|算入中"), QStringLiteral("計測1-B|3.500 m|算入中"),
                         QStringLiteral("── 計測1 小計|7.500 m|算入中"), QStringLiteral("計測2-A|2.000 m|算入中"),
                         QStringLiteral("── 【除外】計測2 小計|2.000 m|除外中")}))
      << r.out.toStdString();
  EXPECT_EQ(lines_of(r.out, QStringLiteral("[dist_total] ")), QStringList{QStringLiteral("総合計: 7.500 m")});
  EXPECT_FALSE(QImage(QDir(out.path()).filePath(QStringLiteral("distance_panel.png"))).isNull());

  // ×3 and 150 mm on the first manual group: 12 m² counted, 1.8 m³.
  EXPECT_EQ(lines_of(r.out, QStringLiteral("[addon_head] ")), QStringList{QStringLiteral("▼ グループ1  【×3】 (2個)")});
  EXPECT_EQ(lines_of(r.out, QStringLiteral("[addon_total] ")),
            QStringList{QStringLiteral("合計面積: 12.00 m2 ／ 繰り返し込み: 36.00 m2 ／ 体積: 1.800 m³")});
  EXPECT_FALSE(QImage(QDir(out.path()).filePath(QStringLiteral("manual_addons.png"))).isNull());
}

}  // namespace
}  // namespace korvane
