// End to end: the real program under a virtual X display opens two rooms
// drawn 3998 × 3001 and 2996 × 3001 with a chain dimension "4,000" "3,000"
// under them and "3,000" on the left, both rooms are clicked, and
// "📐 記載寸法に合わせる" with every proposal ticked fits them to
// 4000 × 3000 and 3000 × 3001 (the smaller room has no height dimension).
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

// Builds a DXF in memory, saves it to a temporary directory, runs the probe on it in a separate
// process and judges the outcome only from the probe's printed lines and saved screenshots. The
// coordinates here determine the counts and areas the test expects, so the two must change
// together. Settings and the learning store also live in temporary directories, which have to
// outlast the run.
QByteArray dimensioned_rooms_dxf() {
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  // Fixed notation with four decimals, so 6994 is written as 6994.0000 and never with an exponent.
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  auto line = [&](double x0, double y0, double x1, double y1) {
    out += "  0\nLINE\n  8\nDIM\n 10\n" + n(x0) + "\n 20\n" + n(y0) + "\n 11\n" + n(x1) + "\n 21\n" + n(y1) + "\n";
  };
  auto text = [&](double x, double y, const char* s, double rot) {
    out += "  0\nTEXT\n  8\nDIM\n 10\n" + n(x) + "\n 20\n" + n(y) + "\n 40\n150\n  1\n" + QByteArray(s) + "\n 50\n" +
           n(rot) + "\n";
  };
  // Writes a closed four-corner outline from y = 0 to 3001; only the left and right edges vary.
  auto room = [&](double x0, double x1) {
    out += "  0\nLWPOLYLINE\n  8\nROOM\n 90\n4\n 70\n1\n";
    for (const auto& [x, y] : {std::pair{x0, 0.0}, {x1, 0.0}, {x1, 3001.0}, {x0, 3001.0}})
      out += " 10\n" + n(x) + "\n 20\n" + n(y) + "\n";
  };
  room(0, 3998);
  // Starts at the first room's right edge, so the rooms share the wall at x = 3998. This one is
  // 6994 - 3998 = 2996 wide, 4 short of its written 3,000, while the first is 2 short of 4,000.
  room(3998, 6994);
  line(0, -600, 4000, -600);
  line(4000, -600, 7000, -600);
  // The tick at 4000 ends one dimension and begins the next, which makes the two lines a chain.
  for (double x : {0.0, 4000.0, 7000.0}) line(x, -700, x, -500);
  text(1700, -540, "4,000", 0);
  text(5200, -540, "3,000", 0);
  line(-600, 0, -600, 3000);
  line(-700, 0, -500, 0);
  line(-700, 3000, -500, 3000);
  text(-660, 1200, "3,000", 90);
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

TEST(DimSnapEndToEnd, TwoRoomsFittedToTheWrittenDimensions) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, program, store;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("rooms.dxf"));
  {
    // The inner scope closes the file, so its content is on disk before the probe opens it.
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(dimensioned_rooms_dxf());
  }
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_DIM_SNAP_PROBE),
                              {program.path(), out.path(), drawing, QStringLiteral("2")}, home.path(),
                              {{QStringLiteral("KORVANE_LEARNING_DB_DIR"), store.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  // Five proposals: the smaller room's two widths, the larger room's two
  // widths and its height.
  EXPECT_TRUE(r.out.contains(QStringLiteral("[plans] 2"))) << r.out.toStdString();
  EXPECT_EQ(r.out.count(QStringLiteral("[row] ☑")), 5) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[status] 📐 記載寸法を適用: 2 図形・5 辺（計算根拠に内訳を記載・Ctrl+Z で戻せます）")))
      << r.out.toStdString();
  // 4000 × 3000, where the drawn outline gives 3998 × 3001 = 11997998.
  EXPECT_TRUE(r.out.contains(QStringLiteral("[fitted] 12000000.0000"))) << r.out.toStdString();
  // 3000 × 3001: only the width moved. A height wrongly fitted as well would give 9000000.
  EXPECT_TRUE(r.out.contains(QStringLiteral("[fitted] 9003000.0000"))) << r.out.toStdString();
  for (const char* name : {"dim_snap_dialog", "dim_snap_fitted"}) {
    ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] %1 saved").arg(QLatin1String(name)))) << r.out.toStdString();
    const QImage shot(QDir(out.path()).filePath(QLatin1String(name) + QStringLiteral(".png")));
    ASSERT_FALSE(shot.isNull()) << name;
    // The temporary directory is deleted when the test ends, so copies survive only if this
    // variable names a directory.
    if (qEnvironmentVariableIsSet("KORVANE_KEEP_SHOTS"))
      shot.save(qEnvironmentVariable("KORVANE_KEEP_SHOTS") + QStringLiteral("/") + QLatin1String(name) +
                QStringLiteral(".png"));
  }
}

}  // namespace
}  // namespace korvane
