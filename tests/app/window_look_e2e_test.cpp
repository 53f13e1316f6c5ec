// End to end: the real program under a virtual X display, as a person first
// meets it. The toolbar's symbols are drawn in colour like a render of the
// same glyphs (not as empty boxes), the overflow button at the right end of
// the toolbar can be seen and shows the hidden buttons, and Qt's own boxes
// and the open dialog speak Japanese without a made-up file name.
#include "support/temp_settings.h"
#include "support/xvfb_probe.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>

namespace korvane {
namespace {

// The probe's output, line by line.
struct Findings {
  QString out;

  // The text after "[tag] " on the first line with that tag.
  QString line(const QString& tag) const {
    const QString start = QStringLiteral("[") + tag + QStringLiteral("] ");
    for (const QString& l : out.split(QLatin1Char('\n'))) {
      if (l.startsWith(start)) return l.mid(start.size());
    }
    return {};
  }
  // The last four numbers of a tag's line as a rectangle.
  QRect rect(const QString& tag) const {
    const QStringList parts = line(tag).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4) return {};
    const int n = static_cast<int>(parts.size());
    return QRect(parts[n - 4].toInt(), parts[n - 3].toInt(), parts[n - 2].toInt(), parts[n - 1].toInt());
  }
};

// Colour pixels: clearly saturated and not dark. The toolbar's text and
// background are greys and blue-greys, an empty box is drawn in the text colour.
struct ColourStats {
  int count = 0;
  double hue_x = 0.0, hue_y = 0.0;  // mean hue as a unit vector sum
  double mean_hue() const { return std::fmod(std::atan2(hue_y, hue_x) * 180.0 / M_PI + 360.0, 360.0); }
};

ColourStats colour_pixels(const QImage& img, const QRect& area) {
  ColourStats s;
  const QRect r = area.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y).toHsv();
      if (c.hsvSaturationF() < 0.45 || c.valueF() < 0.45 || c.hsvHue() < 0) continue;
      ++s.count;
      s.hue_x += std::cos(c.hsvHue() * M_PI / 180.0);
      s.hue_y += std::sin(c.hsvHue() * M_PI / 180.0);
    }
  }
  return s;
}

double hue_distance(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 360.0 - d);
}

TEST(WindowLookEndToEnd, SymbolsOverflowAndJapaneseDialogs) {
  if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
  testing::TempSettingsHome settings;
  testing::write_child_settings(false);
  QTemporaryDir program;
  QTemporaryDir home;  // a fresh account: no Desktop folder
  QTemporaryDir out;
  const testing::ProbeRun run =
      testing::run_under_xvfb(QStringLiteral(KORVANE_WINDOW_LOOK_PROBE), {program.path(), out.path()}, settings.path(),
                              {{QStringLiteral("HOME"), home.path()}});
  ASSERT_TRUE(run.finished) << run.out.toStdString();
  EXPECT_EQ(run.exit_code, 0) << run.out.toStdString();
  const Findings r{run.out};
  ASSERT_TRUE(r.out.contains(QStringLiteral("[done]"))) << r.out.toStdString();
  for (const char* name : {"window", "overflow", "box", "file_dialog", "key_dialog"}) {
    EXPECT_TRUE(r.out.contains(QStringLiteral("[shot] %1 saved").arg(QLatin1String(name)))) << name;
  }
  const QImage window(QDir(out.path()).filePath(QStringLiteral("window.png")));
  ASSERT_FALSE(window.isNull());

  // "📂 開く": the folder symbol in colour, of the same hue as the glyph
  // rendered here with the button's font.
  const QRect open_button = r.rect(QStringLiteral("open_button"));
  ASSERT_FALSE(open_button.isEmpty()) << r.out.toStdString();
  const ColourStats shown = colour_pixels(window, open_button);
  const QStringList font = r.line(QStringLiteral("font")).split(QLatin1Char(' '));
  ASSERT_GE(font.size(), 2);
  QImage render(64, 64, QImage::Format_ARGB32);
  render.fill(QColor(0x18, 0x18, 0x25));
  {
    QPainter p(&render);
    QFont f(font.mid(0, font.size() - 1).join(QLatin1Char(' ')));
    f.setPixelSize(font.last().toInt());
    p.setFont(f);
    p.setPen(QColor(0xcd, 0xd6, 0xf4));
    p.drawText(render.rect(), Qt::AlignCenter, QStringLiteral("📂"));
  }
  const ColourStats expected = colour_pixels(render, render.rect());
  ASSERT_GT(expected.count, 20) << "no colour emoji font here: install fonts-noto-color-emoji";
  EXPECT_GT(shown.count, expected.count / 3) << "the toolbar shows no colour symbol (empty boxes?)";
  EXPECT_LT(hue_distance(shown.mean_hue(), expected.mean_hue()), 30.0)
      << shown.mean_hue() << " vs " << expected.mean_hue();

  // The overflow button at 1400 px: inside the window, framed in the accent
  // colour and with a light mark on it.
  const QRect ext = r.rect(QStringLiteral("ext_button"));
  const QRect bar = r.rect(QStringLiteral("toolbar"));
  ASSERT_TRUE(r.line(QStringLiteral("ext_button")).startsWith(QStringLiteral("visible"))) << r.out.toStdString();
  EXPECT_TRUE(bar.contains(ext.topLeft())) << r.out.toStdString();
  int accent = 0, light = 0;
  for (int y = ext.top(); y <= ext.bottom(); ++y) {
    for (int x = ext.left(); x <= ext.right(); ++x) {
      const QColor c = window.pixelColor(x, y);
      if (std::abs(c.red() - 0x4E) < 40 && std::abs(c.green() - 0xCD) < 40 && std::abs(c.blue() - 0xC4) < 40) ++accent;
      if (c.red() > 150 && c.green() > 150 && c.blue() > 180) ++light;
    }
  }
  EXPECT_GT(accent, 20);
  EXPECT_GT(light, 6);
  // Pressed, it shows the buttons that did not fit.
  const QStringList overflow = r.line(QStringLiteral("overflow")).split(QLatin1Char('|'));
  for (const char* text : {"🔧 LINE自動接続を実行", "📤 出力", "❓ ヘルプ", "⌨ キー設定"}) {
    EXPECT_TRUE(overflow.contains(QString::fromUtf8(text))) << text << "\n" << r.out.toStdString();
  }

  // Qt's own texts in Japanese.
  EXPECT_EQ(r.line(QStringLiteral("box_buttons")), QStringLiteral("はい(&Y)|いいえ(&N)")) << r.out.toStdString();
  const QStringList file_dialog = r.line(QStringLiteral("file_dialog")).split(QLatin1Char('|'));
  ASSERT_GE(file_dialog.size(), 3) << r.out.toStdString();
  EXPECT_EQ(file_dialog[0], QString()) << "the open dialog proposes a file name";
  EXPECT_TRUE(file_dialog.contains(QStringLiteral("開く(&O)"))) << r.out.toStdString();
  EXPECT_TRUE(file_dialog.contains(QStringLiteral("キャンセル"))) << r.out.toStdString();
  // "⌨ キー設定" opens the key-binding dialog.
  EXPECT_EQ(r.line(QStringLiteral("key_dialog")), QStringLiteral("キー操作（ショートカット）の設定")) << r.out.toStdString();
  // The box as shown: the "✅" of its text is drawn as the green symbol.
  const QImage box(QDir(out.path()).filePath(QStringLiteral("box.png")));
  ASSERT_FALSE(box.isNull());
  const QRect box_rect = r.rect(QStringLiteral("box"));
  ASSERT_FALSE(box_rect.isEmpty()) << r.out.toStdString();
  int green = 0;
  for (int y = box_rect.top(); y <= box_rect.bottom() && y < box.height(); ++y) {
    for (int x = box_rect.left(); x <= box_rect.right() && x < box.width(); ++x) {
      const QColor c = box.pixelColor(x, y).toHsv();
      if (c.hsvSaturationF() > 0.45 && c.valueF() > 0.45 && c.hsvHue() >= 80 && c.hsvHue() <= 150) ++green;
    }
  }
  EXPECT_GT(green, 20) << "the check mark of the message is not drawn";
}

}  // namespace
}  // namespace korvane
