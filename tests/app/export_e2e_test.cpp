// End to end: the real program under a virtual X display opens a plan of
// two rooms drawn at 1/100, both are measured by clicks, and from the output
// panel the 国交省 standard locks the rounding, the combined total shows its
// breakdown, the workbook self-check reports OK and the measurement CSV
// holds the rooms' real-size areas.
#include "support/open_probe_run.h"
#include "support/room_plan_dxf.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

TEST(ExportEndToEnd, OutputPanelChecksAndWritesTheMeasuredRooms) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("plan.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Rooms of 3640 × 2730 and 4550 × 3640 mm side by side at 1/100.
    f.write(testing::room_plan_dxf({{0, 0, 36.4, 27.3}, {36.4, 0, 81.9, 36.4}}));
  }
  QTemporaryDir program;
  const testing::ProbeRun r = testing::run_under_xvfb(QStringLiteral(KORVANE_EXPORT_PROBE),
                                                      {program.path(), out.path(), drawing}, home.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  // 9.9372 and 16.562 m² rounded half up (国交省): 9.94 + 16.56 = 26.50.
  EXPECT_TRUE(r.out.contains(QStringLiteral("[total] 合計面積: 26.50 m2"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[rounding] 四捨五入 locked"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("面積合計: 26.50 m²"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[box] 整合チェック ✅ OK\n出力の整合は問題ありません。"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("✓ 全 2 図形に計算公式あり")));
  EXPECT_TRUE(r.out.contains(QStringLiteral("[box] 完了\nCSVを出力しました:")));
  QFile csv(QDir(out.path()).filePath(QStringLiteral("area_result.csv")));
  ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(csv.readAll());
  EXPECT_TRUE(text.contains(QStringLiteral(",9.94,+,"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(",16.56,+,"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral(",,合計,26.50,,,,,\r\n")));
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] output_panel saved"))) << r.out.toStdString();
  EXPECT_FALSE(QImage(QDir(out.path()).filePath(QStringLiteral("output_panel.png"))).isNull());
  QFile::remove(QStringLiteral(KORVANE_BINARY_DIR "/export_e2e_output_panel.png"));
  QFile::copy(QDir(out.path()).filePath(QStringLiteral("output_panel.png")),
              QStringLiteral(KORVANE_BINARY_DIR "/export_e2e_output_panel.png"));
}

}  // namespace
}  // namespace korvane
