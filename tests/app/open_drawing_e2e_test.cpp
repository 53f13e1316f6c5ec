// End to end: the real program under a virtual X display opens a drawing
// through its open action and file dialog; a screenshot of the screen must
// show the drawing on the canvas, not an empty one.
#include "io/platform/settings_store.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QProcess>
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

struct ProbeRun {
  bool finished = false;
  int exit_code = -1;
  QString out;
};

ProbeRun run_probe(const QString& settings_home, const QString& drawing, const QString& shot) {
  QTemporaryDir program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings_home);
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"),
                                       QStringLiteral(KORVANE_OPEN_PROBE), program.path(), drawing, shot});
  ProbeRun r;
  r.finished = p.waitForStarted(10000) && p.waitForFinished(60000);
  if (!r.finished) p.kill();
  r.exit_code = p.exitCode();
  r.out = QString::fromUtf8(p.readAll());
  return r;
}

TEST(OpenDrawingEndToEnd, TheOpenedDrawingIsVisible) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  {
    // Never talk to another running instance.
    SettingsStore store(SettingsScope::Program);
    store.set_value(QStringLiteral("single_instance"), false);
    store.set_value(QStringLiteral("version_service_host"), QStringLiteral("http://127.0.0.1:9"));
    store.sync();
  }
  QTemporaryDir out;
  const QString shot = QDir(out.path()).filePath(QStringLiteral("shot.png"));
  const ProbeRun r = run_probe(home.path(), QStringLiteral(KORVANE_TEST_DATA_DIR "/jww/Test1.jww"), shot);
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
