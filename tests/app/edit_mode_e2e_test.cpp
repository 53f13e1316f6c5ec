// End to end: the real program under a virtual X display opens a small plan of
// LINE rooms at 1/100, switches to edit mode and starts an added line on the
// end of one of them: the screenshot shows the orange vertex markers and the
// add-line preview with its "horizontal" label.
#include "support/open_probe_run.h"
#include "support/image_pixels.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvane {
namespace {

// Three rooms side by side and a corridor wall, every side one LINE.
QByteArray rooms_dxf() {
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  auto line = [&](double x0, double y0, double x1, double y1) {
    out += "  0\nLINE\n  8\nWALL\n 10\n" + n(x0) + "\n 20\n" + n(y0) + "\n 11\n" + n(x1) + "\n 21\n" + n(y1) + "\n";
  };
  for (int i = 0; i < 3; ++i) {
    const double x0 = i * 40.0, x1 = x0 + 36.4;
    line(x0, 0, x1, 0);
    line(x1, 0, x1, 27.3);
    line(x1, 27.3, x0, 27.3);
    line(x0, 27.3, x0, 0);
  }
  line(0, 40, 116.4, 40);
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-8\n 40\n3\n  1\n") + QString::fromUtf8("平面図 S=1/100").toUtf8() +
         "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

TEST(EditModeEndToEnd, VertexMarkersAndTheAddLinePreviewShow) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, program;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("rooms.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(rooms_dxf());
  }
  const testing::ProbeRun r = testing::run_under_xvfb(
      QStringLiteral(KORVANE_EDIT_PROBE),
      {program.path(), out.path(), drawing}, home.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[mode] edit"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[first] 1"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[preview] 🧲 ━ 水平 (+0.0°)"))) << r.out.toStdString();
  EXPECT_FALSE(r.out.contains(QStringLiteral("[markers] 0"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] edit_add_line saved"))) << r.out.toStdString();
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("edit_add_line.png")));
  ASSERT_FALSE(shot.isNull());
  if (qEnvironmentVariableIsSet("KORVANE_KEEP_SHOTS"))
    shot.save(qEnvironmentVariable("KORVANE_KEEP_SHOTS") + QStringLiteral("/edit_add_line.png"));
}

}  // namespace
}  // namespace korvane
