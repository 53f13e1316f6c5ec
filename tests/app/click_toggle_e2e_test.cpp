// End to end: the real program under a virtual X display opens a plan of
// 100 rooms drawn with 1,600 separate LINE pieces at 1/100 (so the
// whole-drawing composition is deferred), accepts the scale and one room is
// clicked. The click composes that room on the spot and measures it, and the
// learning store in a temporary folder holds one accept row for it.
#include "io/learning/learning_db.h"
#include "io/learning/sqlite_connection.h"
#include "support/open_probe_run.h"
#include "support/scoped_env.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

// Rooms of 36.4 × 27.3 units (3640 × 2730 mm at 1/100) on a 40 × 30 pitch,
// 10 × 10 of them, every side drawn as four LINE pieces.
QByteArray rooms_of_lines_dxf() {
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  auto line = [&](double x0, double y0, double x1, double y1) {
    out += "  0\nLINE\n  8\nWALL\n 10\n" + n(x0) + "\n 20\n" + n(y0) + "\n 11\n" + n(x1) + "\n 21\n" + n(y1) + "\n";
  };
  for (int i = 0; i < 10; ++i) {
    for (int j = 0; j < 10; ++j) {
      const double x0 = i * 40.0, y0 = j * 30.0, x1 = x0 + 36.4, y1 = y0 + 27.3;
      const double cx[] = {x0, x1, x1, x0}, cy[] = {y0, y0, y1, y1};
      for (int s = 0; s < 4; ++s) {
        const double ax = cx[s], ay = cy[s], bx = cx[(s + 1) % 4], by = cy[(s + 1) % 4];
        for (int k = 0; k < 4; ++k)
          line(ax + (bx - ax) * k / 4.0, ay + (by - ay) * k / 4.0, ax + (bx - ax) * (k + 1) / 4.0,
               ay + (by - ay) * (k + 1) / 4.0);
      }
    }
  }
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-8\n 40\n3\n  1\n") + QString::fromUtf8("平面図 S=1/100").toUtf8() +
         "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

TEST(ClickToggleEndToEnd, AClickOnALargeLinePlanMeasuresTheRoomAndLearnsIt) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, store;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("rooms.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(rooms_of_lines_dxf());
  }
  QTemporaryDir program;
  // Inside the room at column 3, row 2.
  const testing::ProbeRun r = testing::run_under_xvfb(
      QStringLiteral(KORVANE_CLICK_PROBE),
      {program.path(), out.path(), drawing, QStringLiteral("135.0,71.0")}, home.path(),
      {{QStringLiteral("KORVANE_LEARNING_DB_DIR"), store.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[lines] 1600"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[deferred] 1"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[selected] 1"))) << r.out.toStdString();
  // 36.4 × 27.3 drawing units², the room as drawn.
  EXPECT_TRUE(r.out.contains(QStringLiteral("[area] 993.7200"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] click_room saved"))) << r.out.toStdString();
  EXPECT_FALSE(QImage(QDir(out.path()).filePath(QStringLiteral("click_room.png"))).isNull());

  testing::ScopedEnv env;
  env.set("KORVANE_LEARNING_DB_DIR", store.path().toStdString());
  LearningDB db;
  SqliteStatement q = db.conn().prepare(
      "SELECT COUNT(*), MIN(area_mm2), MAX(area_mm2), MIN(cx), MIN(cy) FROM feedback WHERE label = 'accept'");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.column_int(0), 1);
  // 3640 × 2730 mm at the room's middle.
  EXPECT_NEAR(q.column_double(1), 3640.0 * 2730.0, 1e-3);
  EXPECT_NEAR(q.column_double(3), 138.2, 1e-6);
  EXPECT_NEAR(q.column_double(4), 73.65, 1e-6);
  SqliteStatement all = db.conn().prepare("SELECT COUNT(*) FROM feedback");
  ASSERT_TRUE(all.step());
  EXPECT_EQ(all.column_int(0), 1);
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_SHOTS"))
    QFile::copy(QDir(out.path()).filePath(QStringLiteral("click_room.png")),
                qEnvironmentVariable("KORVANE_KEEP_SHOTS") + QStringLiteral("/click_room.png"));
}

}  // namespace
}  // namespace korvane
