// End to end: the real program under a virtual X display opens a drawing of
// two rooms drawn a little off their written dimensions; the dimension snap
// dialog over the window lists every matched edge and previews the areas the
// written dimensions give, and its summary is dark text on a light surface.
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

QByteArray n(double v) { return QByteArray::number(v, 'f', 4); }

QByteArray room(double x0, double y0, double x1, double y1) {
  QByteArray out = "  0\nLWPOLYLINE\n  8\nROOM\n 90\n4\n 70\n1\n";
  const double px[] = {x0, x1, x1, x0}, py[] = {y0, y0, y1, y1};
  for (int k = 0; k < 4; ++k) out += " 10\n" + n(px[k]) + "\n 20\n" + n(py[k]) + "\n";
  return out;
}

QByteArray line(double x0, double y0, double x1, double y1) {
  return "  0\nLINE\n  8\nDIM\n 10\n" + n(x0) + "\n 20\n" + n(y0) + "\n 11\n" + n(x1) + "\n 21\n" + n(y1) + "\n";
}

QByteArray text(double x, double y, const char* s, double rot = 0.0) {
  return "  0\nTEXT\n  8\nDIM\n 10\n" + n(x) + "\n 20\n" + n(y) + "\n 40\n100\n 50\n" + n(rot) + "\n  1\n" + s + "\n";
}

// Room A: 4000 × 3000 drawn 3998 × 3001; room B: 3000 × 2000 drawn 2999.4
// wide. Written dimensions below both and left of A, in millimetres at 1/1.
QByteArray plan_dxf() {
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  out += room(0, 0, 3998, 3001) + room(6000, 0, 8999.4, 2000);
  out += line(0, -500, 4000, -500) + text(1800, -450, "4,000");
  out += line(-500, 0, -500, 3000) + text(-550, 1300, "3,000", 90);
  out += line(6000, -500, 9000, -500) + text(7300, -450, "3,000");
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

TEST(DimSnapDialogEndToEnd, DialogOverTheDrawingShowsEdgesAndAreas) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("rooms.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(plan_dxf());
  }
  QTemporaryDir program;
  const testing::ProbeRun r = testing::run_under_xvfb(QStringLiteral(KORVANE_DIM_SNAP_PROBE),
                                                      {program.path(), out.path(), drawing}, home.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[plans] 2"))) << r.out.toStdString();
  EXPECT_EQ(r.out.count(QStringLiteral("[row] ☑ |")), 5) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("| a | 3,998.0 | 4,000 | -2.0 | -0.050 | 寸法線の線分"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[summary] 適用: 2 図形・5 辺"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral(": 11.9980 → 12.0000 m²（+0.0020）"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral(": 5.9988 → 6.0000 m²（+0.0012）"))) << r.out.toStdString();
  // Readable: dark text on the light summary surface.
  const qsizetype at = r.out.indexOf(QStringLiteral("[summary_colors] "));
  ASSERT_GE(at, 0) << r.out.toStdString();
  const QStringList grays = r.out.mid(at + 17).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(' '));
  ASSERT_EQ(grays.size(), 2);
  EXPECT_LT(grays[0].toInt(), 100);
  EXPECT_GT(grays[1].toInt(), 230);
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] dim_snap_dialog saved"))) << r.out.toStdString();
  const QString shot = QDir(out.path()).filePath(QStringLiteral("dim_snap_dialog.png"));
  EXPECT_FALSE(QImage(shot).isNull());
}

}  // namespace
}  // namespace korvane
