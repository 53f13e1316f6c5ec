// End to end: the real program under a virtual X display opens a plan of
// twelve repeated windows, one of them measured, with ten glass accepts
// learned; the AI button highlights the other eleven in green beside the
// result panel, and "✓ すべて選択" selects them all.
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

QByteArray windows_dxf() {
  QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
  auto n = [](double v) { return QByteArray::number(v, 'f', 4); };
  auto line = [&](double x0, double y0, double x1, double y1) {
    out += "  0\nLINE\n  8\nWIN\n 10\n" + n(x0) + "\n 20\n" + n(y0) + "\n 11\n" + n(x1) + "\n 21\n" + n(y1) + "\n";
  };
  const double w = 33.8, h = 27.4;  // 1690 × 1370 mm at 1/50
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 4; ++i) {
      const double x = i * 80.0, y = j * 70.0;
      line(x, y, x + w, y);
      line(x + w, y, x + w, y + h);
      line(x + w, y + h, x, y + h);
      line(x, y + h, x, y);
    }
  }
  out += QByteArray("  0\nTEXT\n  8\nTEXT\n 10\n0\n 20\n-20\n 40\n5\n  1\n") + QString::fromUtf8("平面図 S=1/50").toUtf8() + "\n";
  out += "  0\nENDSEC\n  0\nEOF\n";
  return out;
}

TEST(AiSuggestionEndToEnd, RepeatedWindowsAreHighlightedAndConfirmed) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome home;
  testing::prepare_probe_settings();
  QTemporaryDir out, store;
  const QString drawing = QDir(out.path()).filePath(QStringLiteral("windows.dxf"));
  {
    QFile f(drawing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(windows_dxf());
  }
  QTemporaryDir program;
  const testing::ProbeRun r =
      testing::run_under_xvfb(QStringLiteral(KORVANE_AI_SUGGEST_PROBE), {program.path(), out.path(), drawing},
                              home.path(), {{QStringLiteral("KORVANE_LEARNING_DB_DIR"), store.path()}});
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[highlighted] 11"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[panel] visible"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[selected] 12"))) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[shot] ai_suggest saved"))) << r.out.toStdString();
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("ai_suggest.png")));
  EXPECT_FALSE(shot.isNull());
  if (const QByteArray keep = qgetenv("KORVANE_KEEP_SHOTS"); !keep.isEmpty())
    shot.save(QDir(QString::fromLocal8Bit(keep)).filePath(QStringLiteral("ai_suggest.png")));
}

}  // namespace
}  // namespace korvane
