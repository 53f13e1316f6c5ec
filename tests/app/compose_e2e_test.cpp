// End to end: the real program under a virtual X display opens a drawing of
// more than 1,500 lines, the deferral question and "LINE自動接続を実行" are
// answered Yes, the worker's regions are merged, and a click inside an
// L-inferred rectangle shows it selected on the screen.
#include "support/temp_settings.h"
#include "support/xvfb_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <string>

namespace korvane {
namespace {

std::string dxf_line(double x1, double y1, double x2, double y2) {
  auto n = [](double v) { return std::to_string(v); };
  return "  0\nLINE\n  8\n0\n 10\n" + n(x1) + "\n 20\n" + n(y1) + "\n 11\n" + n(x2) + "\n 21\n" + n(y2) + "\n";
}

// 370 rooms of 1000 × 800 and 6 Ls of 4000 × 2500: 1492 lines, plus 12
// short strokes: 1504.
std::string drawing() {
  std::string body;
  for (int i = 0; i < 370; ++i) {
    const double x = (i % 20) * 1500.0, y = (i / 20) * 1500.0;
    body += dxf_line(x, y, x + 1000, y) + dxf_line(x + 1000, y, x + 1000, y + 800) +
            dxf_line(x + 1000, y + 800, x, y + 800) + dxf_line(x, y + 800, x, y);
  }
  for (int i = 0; i < 6; ++i) {
    const double x = i * 5000.0, y = -6000.0;
    body += dxf_line(x, y, x + 4000, y) + dxf_line(x, y, x, y + 2500);
  }
  for (int i = 0; i < 12; ++i) body += dxf_line(i * 2500.0, -9000, i * 2500.0 + 100, -9000);
  return "  0\nSECTION\n  2\nENTITIES\n" + body + "  0\nENDSEC\n  0\nEOF\n";
}

QString line_after(const QString& out, const QString& tag) {
  for (const QString& l : out.split(QLatin1Char('\n'))) {
    if (l.startsWith(tag)) return l.mid(tag.size());
  }
  return {};
}

TEST(ComposeEndToEnd, AForcedRunShowsAnInferredRectangleSelected) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome settings;
  testing::write_child_settings(false);
  QTemporaryDir program, out;
  const QString path = QDir(out.path()).filePath(QStringLiteral("rooms.dxf"));
  {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const std::string text = drawing();
    f.write(text.data(), static_cast<qint64>(text.size()));
  }
  const testing::ProbeRun r = testing::run_under_xvfb(QStringLiteral(KORVANE_COMPOSE_PROBE),
                                                      {program.path(), path, out.path()}, settings.path());
  ASSERT_TRUE(r.finished) << r.out.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  ASSERT_TRUE(r.out.contains(QStringLiteral("[done]"))) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[box] 大規模図面の処理"))) << r.out.toStdString();
  // One box before the forced run, not a second one that contradicts it.
  EXPECT_FALSE(r.out.contains(QStringLiteral("[box] LINE自動接続を実行"))) << r.out.toStdString();
  EXPECT_EQ(line_after(r.out, QStringLiteral("[status] ")), QStringLiteral("✅ LINE自動接続完了: 376個の閉領域を検出"))
      << r.out.toStdString();
  EXPECT_EQ(line_after(r.out, QStringLiteral("[selected] ")), QStringLiteral("yes")) << r.out.toStdString();

  // The selected rectangle's outline is drawn in the selection colour, the
  // unselected rooms are not.
  const QStringList rect = line_after(r.out, QStringLiteral("[rect] ")).split(QLatin1Char('|'));
  ASSERT_EQ(rect.size(), 2) << r.out.toStdString();
  EXPECT_EQ(rect[0], QStringLiteral("950000"));
  const QStringList n = rect[1].split(QLatin1Char(' '));
  ASSERT_EQ(n.size(), 4);
  const QRect box(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
  const QImage shot(QDir(out.path()).filePath(QStringLiteral("l_rect.png")));
  ASSERT_FALSE(shot.isNull());
  int yellow = 0;
  for (int y = box.top() - 3; y <= box.bottom() + 3; ++y) {
    for (int x = box.left() - 3; x <= box.right() + 3; ++x) {
      if (!shot.rect().contains(x, y)) continue;
      const QColor c = shot.pixelColor(x, y);
      yellow += c.red() > 200 && c.green() > 150 && c.blue() < 80;
    }
  }
  EXPECT_GT(yellow, box.width()) << "selection outline";
}

}  // namespace
}  // namespace korvane
