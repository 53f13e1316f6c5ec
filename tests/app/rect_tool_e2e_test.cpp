// End to end: the real program under a virtual X display opens an open window
// frame at 1/100 (no side meets the next), the measure panel's "□ 2点で枠" is
// pressed and two corners are clicked: the orange rectangle is measured and
// selected, and the temporary learning.db holds one "manual" accept row.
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

// Builds a minimal DXF with only an ENTITIES section. The sides meet at (0, 0) and (18, 12), the
// two corners the test clicks. At the other two corners each side stops 2 units short, so the
// lines close no loop: the bottom ends at (16, 0) and the right side starts at (18, 2).
QByteArray open_frame_dxf() {
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  // Fixed notation with four decimals keeps exponents out of the coordinates, and the decimal
  // point does not follow the locale.
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  auto line = [&](double x0, double y0, double x1, double y1) {
    out += "  0\nLINE\n  8\nSASH\n 10\n" + n(x0) + "\n 20\n" + n(y0) + "\n 11\n" + n(x1) + "\n 21\n" + n(y1) + "\n";
  };
  line(0, 0, 16, 0);
  line(18, 2, 18, 12);
  line(18, 12, 2, 12);
  line(0, 10, 0, 0);
  // The title carries the scale: at 1/100 the 18 × 12 frame stands for 1800 × 1200 mm.
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-6\n 40\n2\n  1\n") + QString::fromUtf8("平面図 S=1/100").toUtf8() +
         "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

TEST(RectToolEndToEnd, TwoCornerClicksMeasureTheOpenFrame) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, program, store;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("open_frame.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(open_frame_dxf());
  }
  const testing::ProbeRun r = testing::run_under_xvfb(
      QStringLiteral(KORVANE_CLICK_PROBE),
      {program.path(), out.path(), drawing, QStringLiteral("rect-tool"), QStringLiteral("0.0,0.0"),
       QStringLiteral("18.0,12.0")},
      home.path(), {{QStringLiteral("KORVANE_LEARNING_DB_DIR"), store.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[status] □ 2点で枠 ON: 枠の対角2点をクリック → 矩形を計測（端点/交点に吸着）")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[selected] 1"))) << r.out.toStdString();
  // Printed in drawing units: 18 × 12 = 216. The database row below holds the real size instead,
  // 1800 × 1200 = 2,160,000 mm².
  EXPECT_TRUE(r.out.contains(QStringLiteral("[area] 216.0000"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] click_room saved"))) << r.out.toStdString();
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("click_room.png")));
  ASSERT_FALSE(shot.isNull());
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_SHOTS"))
    shot.save(qEnvironmentVariable("KORVANE_KEEP_SHOTS") + QStringLiteral("/rect_tool.png"));

  testing::ScopedEnv env;
  // Set before `db` is constructed, so that it opens the store the child wrote to.
  env.set("KORVANE_LEARNING_DB_DIR", store.path().toStdString());
  LearningDB db;
  // An aggregate without GROUP BY gives one row even when nothing matches, so step() succeeds
  // either way and the count is the real check. With a count of 1, MIN is simply that row's area.
  SqliteStatement q = db.conn().prepare(
      "SELECT COUNT(*), MIN(area_mm2) FROM feedback WHERE label = 'accept' AND source = 'manual'");
  ASSERT_TRUE(q.step());
  EXPECT_EQ(q.column_int(0), 1);
  EXPECT_NEAR(q.column_double(1), 1800.0 * 1200.0, 1e-3);
}

}  // namespace
}  // namespace korvane
