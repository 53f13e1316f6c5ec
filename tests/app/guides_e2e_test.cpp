// End to end: the real program under a virtual X display with an empty
// configuration shows the welcome guide; once it is closed with its box on,
// the edit mode's toolbar button shows the edit guide with its orange heading.
#include "support/temp_settings.h"
#include "support/xvfb_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

// "title|x y w h" of a probe line.
struct Shown {
  QString title;
  QRect rect;
};

Shown shown(const QString& out, const QString& tag) {
  const QString start = QStringLiteral("[") + tag + QStringLiteral("] ");
  for (const QString& l : out.split(QLatin1Char('\n'))) {
    if (!l.startsWith(start)) continue;
    const QStringList parts = l.mid(start.size()).split(QLatin1Char('|'));
    if (parts.size() != 2) return {parts.value(0), {}};
    const QStringList n = parts[1].split(QLatin1Char(' '));
    if (n.size() != 4) return {parts[0], {}};
    return {parts[0], QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt())};
  }
  return {};
}

// Pixels within `tolerance` of `colour` in the area.
int pixels_like(const QImage& img, const QRect& area, QColor colour, int tolerance = 40) {
  int n = 0;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < tolerance && std::abs(c.green() - colour.green()) < tolerance &&
          std::abs(c.blue() - colour.blue()) < tolerance) {
        ++n;
      }
    }
  }
  return n;
}

TEST(GuidesEndToEnd, WelcomeOnAFreshStartThenTheEditGuide) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome settings;
  testing::write_child_settings(false, /*welcome_guide=*/true);
  QTemporaryDir program;
  QTemporaryDir out;
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_GUIDE_PROBE), {program.path(), out.path()}, settings.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[done]"))) << r.out.toStdString();

  const Shown welcome = shown(r.out, QStringLiteral("welcome"));
  EXPECT_EQ(welcome.title, QStringLiteral("Korvane へようこそ")) << r.out.toStdString();
  ASSERT_EQ(welcome.rect.width(), 900) << r.out.toStdString();
  const QImage welcome_shot(QDir(out.path()).filePath(QStringLiteral("welcome.png")));
  ASSERT_FALSE(welcome_shot.isNull());
  // The light-blue heading "Korvane 使い方ガイド" at the top of the dialog.
  const QRect welcome_heading(welcome.rect.x(), welcome.rect.y(), welcome.rect.width(), 110);
  EXPECT_GT(pixels_like(welcome_shot, welcome_heading, QColor(0x4F, 0xC3, 0xF7)), 150);

  const Shown guide = shown(r.out, QStringLiteral("mode_guide"));
  EXPECT_EQ(guide.title, QStringLiteral("編集モード")) << r.out.toStdString();
  ASSERT_EQ(guide.rect.width(), 900) << r.out.toStdString();
  const QImage guide_shot(QDir(out.path()).filePath(QStringLiteral("edit_guide.png")));
  ASSERT_FALSE(guide_shot.isNull());
  const QRect guide_heading(guide.rect.x(), guide.rect.y(), guide.rect.width(), 110);
  EXPECT_GT(pixels_like(guide_shot, guide_heading, QColor(0xff, 0x98, 0x00)), 150);
  // The edit mode's orange is not the welcome's blue.
  EXPECT_LT(pixels_like(guide_shot, guide_heading, QColor(0x4F, 0xC3, 0xF7)), 20);

  // Closing the welcome guide with its box on stored the key: the next start shows none.
  QTemporaryDir out2;
  const testing::ProbeRun again =
      testing::run_under_xvfb(QStringLiteral(KORVANE_GUIDE_PROBE), {program.path(), out2.path()}, settings.path());
  ASSERT_TRUE(again.finished) << again.out.toStdString();
  EXPECT_TRUE(again.out.contains(QStringLiteral("[welcome] none"))) << again.out.toStdString();
}

}  // namespace
}  // namespace korvane
