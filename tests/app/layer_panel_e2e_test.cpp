// End to end: the real program opens a JWW drawing; the layer list shows its
// rows with counts and the JWW note, and a calibration started on it marks
// its first clicked point on the canvas.
#include "support/image_pixels.h"
#include "support/open_probe_run.h"
#include "support/scoped_env.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QStandardPaths>

namespace korvane {
namespace {

using testing::pixels_near;

class LayerPanelEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    testing::prepare_probe_settings();
  }
  testing::ProbeRun run(const char* step, const QString& shot) {
    QFile::remove(shot);
    testing::ScopedEnv env;
    env.set("KORVANE_PROBE_STEP", step);
    return testing::run_open_probe(home.path(), QStringLiteral(KORVANE_TEST_DATA_DIR "/jww/Test1.jww"), {shot});
  }
  testing::TempSettingsHome home;
};

TEST_F(LayerPanelEndToEnd, TheLayerListOfAJwwDrawing) {
  // Kept where the developer can look at it: the build folder.
  const QString shot = QStringLiteral(KORVANE_BINARY_DIR "/layer_panel_jww.png");
  const testing::ProbeRun r = run("layers", shot);
  const std::string log = r.out.toStdString();
  ASSERT_TRUE(r.finished) << log;
  EXPECT_EQ(r.exit_code, 0) << log;
  EXPECT_TRUE(r.out.contains(QStringLiteral("[layers] ▼ レイヤー表示 (5)"))) << log;
  EXPECT_TRUE(r.out.contains(QStringLiteral("[jww_note] この JWW に Jw_cad で非表示のレイヤはありません（全部読んでいます）。"))) << log;
  const QImage img(shot);
  ASSERT_FALSE(img.isNull());
  // The note's colour #e0b060 on the dark panel.
  EXPECT_GT(pixels_near(img, QColor(0xe0, 0xb0, 0x60), 30), 200);
}

TEST_F(LayerPanelEndToEnd, TheFirstCalibrationPointIsMarked) {
  const QString shot = QStringLiteral(KORVANE_BINARY_DIR "/calibration_first_point.png");
  const testing::ProbeRun r = run("calibrate", shot);
  const std::string log = r.out.toStdString();
  ASSERT_TRUE(r.finished) << log;
  EXPECT_EQ(r.exit_code, 0) << log;
  EXPECT_TRUE(r.out.contains(QStringLiteral("[calibration] p1=1 status=📏 キャリブレーション中: 1点目をクリックしてください"))) << log;
  const QImage img(shot);
  ASSERT_FALSE(img.isNull());
  // The marker's magenta (255, 100, 255) and its label (255, 200, 255).
  EXPECT_GT(pixels_near(img, QColor(255, 100, 255), 30), 50);
}

}  // namespace
}  // namespace korvane
