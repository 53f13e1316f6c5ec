// End to end: the real program under a virtual X display opens the help
// dialog from "❓ ヘルプ"; its guide tab shows the painted figures.
#include "support/image_pixels.h"
#include "support/temp_settings.h"
#include "support/xvfb_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

// Runs the probe once and reads its report line by line: the dialog's title and position, its tab
// titles and its figure count. The position, parsed by rect_of, then crops the screenshot, so the
// colour counts at the end cover the dialog and not the window behind it.
QRect rect_of(const QString& text) {
  const QStringList n = text.split(QLatin1Char(' '));
  // Malformed text gives a null rectangle, which then fails the size check instead of reading past
  // the list.
  if (n.size() != 4) return {};
  return QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
}

TEST(HelpDialogEndToEnd, TheGuideTabShowsItsFigures) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome settings;
  testing::write_child_settings(false);
  QTemporaryDir program;
  QTemporaryDir out;
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_HELP_PROBE), {program.path(), out.path()}, settings.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[done]"))) << r.out.toStdString();

  const QStringList help = testing::line_of(r.out, QStringLiteral("[help] ")).split(QLatin1Char('|'));
  // Must hold before help[1] is read; the line has the form "title|x y w h", so a title containing
  // a bar would break the split.
  ASSERT_EQ(help.size(), 2) << r.out.toStdString();
  EXPECT_EQ(help[0], QStringLiteral("Korvane ヘルプ — 操作ガイド ＋ 学習状況"));
  const QRect dialog = rect_of(help[1]);
  EXPECT_EQ(dialog.size(), QSize(900, 700)) << r.out.toStdString();
  // Compared as one joined string, so a renamed, added or reordered tab fails here.
  EXPECT_EQ(testing::line_of(r.out, QStringLiteral("[tabs] ")),
            QStringLiteral("💡 使い方ガイド|計測モード|編集モード|手動計測モード|距離計測モード|テキスト注記モード|"
                           "ショートカット|📊 学習状況"));
  EXPECT_EQ(testing::line_of(r.out, QStringLiteral("[figures] ")), QStringLiteral("28/28"));

  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] help_guide saved"))) << r.out.toStdString();
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("help_guide.png")));
  ASSERT_FALSE(shot.isNull());
  // Optional copies for viewing; the second picture is not checked by the test.
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_SHOTS")) {
    shot.save(qEnvironmentVariable("KORVANE_KEEP_SHOTS") + QStringLiteral("/help_guide.png"));
    QImage(QDir(out.path()).filePath(QStringLiteral("help_measure.png")))
        .save(qEnvironmentVariable("KORVANE_KEEP_SHOTS") + QStringLiteral("/help_measure.png"));
  }
  // The figures' grid lines (#243a4c) show on the guide's surface (#1a2a3a):
  // only painted figures have them.
  const QImage seen = shot.copy(dialog);
  // The two colours differ by 10, 16 and 18 in red, green and blue, so with a tolerance of 3 no
  // pixel counts for both. The crop has 900 × 700 = 630000 pixels; the thin lines need only about
  // 0.2% of them, the surface about 3%.
  EXPECT_GT(testing::pixels_near(seen, QColor(0x24, 0x3a, 0x4c), 3), 1500);
  EXPECT_GT(testing::pixels_near(seen, QColor(0x1a, 0x2a, 0x3a), 3), 20000);
}

}  // namespace
}  // namespace korvane
