// End to end: the real program under a virtual X display opens a room at 1/100
// whose bottom-right corner is open (both walls stop short of it); two
// Ctrl+clicks on the two loose ends close it, the status bar says so, and a
// plain click then measures the room, as the screenshot shows.
#include "support/open_probe_run.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

QByteArray open_corner_room_dxf() {
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  auto line = [&](double x0, double y0, double x1, double y1) {
    out += "  0\nLINE\n  8\nWALL\n 10\n" + n(x0) + "\n 20\n" + n(y0) + "\n 11\n" + n(x1) + "\n 21\n" + n(y1) + "\n";
  };
  line(0, 0, 33, 0);
  line(36.4, 3, 36.4, 27.3);
  line(36.4, 27.3, 0, 27.3);
  line(0, 27.3, 0, 0);
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-8\n 40\n3\n  1\n") + QString::fromUtf8("平面図 S=1/100").toUtf8() +
         "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

TEST(CornerRepairEndToEnd, TwoCtrlClicksCloseTheRoomAndAClickMeasuresIt) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, program, store;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("open_corner.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(open_corner_room_dxf());
  }
  const testing::ProbeRun r = testing::run_under_xvfb(
      QStringLiteral(KORVANE_CLICK_PROBE),
      {program.path(), out.path(), drawing, QStringLiteral("ctrl:33.0,0.0"), QStringLiteral("ctrl:36.4,3.0"),
       QStringLiteral("18.0,13.0")},
      home.path(), {{QStringLiteral("KORVANE_LEARNING_DB_DIR"), store.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[status] ✅ 角を整えて閉合しました。Ctrlを離して通常クリックで選択できます")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[selected] 1"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[area] 993.7200"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] click_room saved"))) << r.out.toStdString();
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("click_room.png")));
  ASSERT_FALSE(shot.isNull());
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_SHOTS"))
    shot.save(qEnvironmentVariable("KORVANE_KEEP_SHOTS") + QStringLiteral("/corner_repair.png"));
}

}  // namespace
}  // namespace korvane
