// The usage-guide figures: size and content of every figure, drawing kept in
// place at another size, the one-line caption, registration as document
// resources, and the toolbar captions the guide quotes.
#include "ui/guide/guide_diagram_primitives.h"
#include "ui/guide/guide_diagrams.h"
#include "ui/window/mode_guides.h"
#include "ui/window/window_fixture.h"
#include "ui/window/window_toolbar.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvane {
namespace {

namespace dg = diagram;

// Checks the guide's figures by painting them and counting pixels close to or far from the palette
// colours, so no stored reference pictures are needed. One pixel is compared channel by channel
// with an inclusive tolerance; the two counting helpers apply that over a box, on images converted
// to one fixed format. The figure tests build on these counts for size, caption and frame
// position, and for a figure shown inside an HTML page. The remaining tests compare values
// directly: the order of the table, fonts, mode colours, registration under "diag:" addresses, and
// the quoted captions against a live window.
bool near(QColor c, QRgb want, int tol) {
  const QColor w(want);
  return std::abs(c.red() - w.red()) <= tol && std::abs(c.green() - w.green()) <= tol &&
         std::abs(c.blue() - w.blue()) <= tol;
}

// Pixels of `img` inside `box` that are neither background nor grid.
int drawn_pixels(const QImage& img, const QRect& box) {
  int n = 0;
  // Clipping lets callers pass boxes that run past the edge, as the resize test does, without
  // reading outside the image. QRect's bottom and right are inclusive, hence the <= in the loops;
  // an empty intersection runs neither loop and gives 0.
  const QRect r = box.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // A pixel must be away from both colours to count, so the blurred edge of a stroke counts
      // once any channel is more than 6 off each of them.
      if (!near(c, dg::BG, 6) && !near(c, dg::GRID, 6)) ++n;
    }
  }
  return n;
}

// The opposite count to drawn_pixels: pixels close to one wanted colour, with the same clipping.
int pixels_near_in(const QImage& img, const QRect& box, QRgb want, int tol) {
  int n = 0;
  const QRect r = box.intersected(img.rect());
  for (int y = r.top(); y <= r.bottom(); ++y) {
    for (int x = r.left(); x <= r.right(); ++x) n += near(img.pixelColor(x, y), want, tol) ? 1 : 0;
  }
  return n;
}

// One fixed format without alpha makes raw pixel values from two figures directly comparable.
QImage image_of(const QString& name, int w = DIAGRAM_W, int h = DIAGRAM_H) {
  return make_diagram(name, w, h).toImage().convertToFormat(QImage::Format_RGB32);
}

// Figures with a centre divider, an arrow and a right-hand title that follow the width. The resize
// test leaves those parts out of its pixel comparison, so a new figure of this kind has to be
// listed here or its moved frame counts as a difference.
const std::set<QString> kBeforeAfter = {"click_area", "add_subtract", "two_point", "corner_connect", "corner_cut",
                                        "room_detect", "edit_line",  "replace",   "split"};

// Writes all figures side by side with their names for a look by eye.
QString write_montage() {
  constexpr int cols = 4, pad = 8, name_h = 16;
  // Rounds up so a last, partly filled row gets space: 28 figures in 4 columns give (28 + 3) / 4 =
  // 7 rows.
  const int rows = (static_cast<int>(DIAGRAMS.size()) + cols - 1) / cols;
  QImage sheet(cols * (DIAGRAM_W + pad) + pad, rows * (DIAGRAM_H + name_h + pad) + pad, QImage::Format_RGB32);
  sheet.fill(QColor(0x0b, 0x12, 0x1a));
  QPainter p(&sheet);
  p.setPen(Qt::white);
  for (int i = 0; i < static_cast<int>(DIAGRAMS.size()); ++i) {
    const int x = pad + (i % cols) * (DIAGRAM_W + pad);
    // Each cell is a name band above a figure. Index 5 is column 1, row 1, so x = 8 + 328 = 336
    // and y = 8 + 204 = 212.
    const int y = pad + (i / cols) * (DIAGRAM_H + name_h + pad);
    // drawText takes the baseline, so 12 pixels down keeps the name inside its 16-pixel band.
    p.drawText(x, y + 12, QString::number(i + 1) + QStringLiteral(". ") + QString::fromLatin1(DIAGRAMS[i].name));
    p.drawPixmap(x, y + name_h, make_diagram(QString::fromLatin1(DIAGRAMS[i].name)));
  }
  // Painting is finished before the image is read for saving.
  p.end();
  // In the run's own temporary folder, which goes when the tests end.
  const QString path = QDir::temp().absoluteFilePath(QStringLiteral("guide_diagrams_montage.png"));
  sheet.save(path);
  return path;
}

TEST(GuideDiagrams, TheTableHoldsTheTwentyEightFiguresInGuideOrder) {
  const QStringList expected{"overview",     "open",         "modes",        "click_area", "drag_select",
                             "add_subtract", "two_point",    "corner_connect", "corner_cut", "snap",
                             "room_detect",  "ai_batch",     "scale",        "manual",     "distance",
                             "edit_line",    "export",       "save_restore", "replace",    "slope",
                             "repeat",       "split",        "copy_paste",   "survey",     "tools",
                             "symbol_count", "room_finish",  "compare"};
  EXPECT_EQ(diagram_names(), expected);
  // An unknown or empty name gives a null pixmap, not a blank figure, so callers can test for it.
  EXPECT_TRUE(make_diagram(QStringLiteral("nope")).isNull());
  EXPECT_TRUE(make_diagram(QString()).isNull());
  std::cout << "montage: " << write_montage().toStdString() << "\n";
}

TEST(GuideDiagrams, EveryFigureIsDrawnAtTheDefaultSizeWithItsCaption) {
  for (const DiagramEntry& e : DIAGRAMS) {
    SCOPED_TRACE(e.name);
    const QPixmap pm = make_diagram(QString::fromLatin1(e.name));
    ASSERT_FALSE(pm.isNull());
    // Literal numbers on purpose: a change to the size constants shows up here instead of passing
    // along with them.
    EXPECT_EQ(pm.size(), QSize(320, 180));
    const QImage img = pm.toImage().convertToFormat(QImage::Format_RGB32);
    // Background at a spot no figure draws on, grid on its lines.
    EXPECT_TRUE(near(img.pixelColor(3, 177), dg::BG, 2));
    EXPECT_TRUE(near(img.pixelColor(0, 177), dg::GRID, 2));
    // A drawing above the caption and a caption in its band.
    EXPECT_GT(drawn_pixels(img, QRect(0, 0, 320, 150)), 800);
    EXPECT_GT(drawn_pixels(img, QRect(8, 154, 304, 22)), 150);
  }
}

TEST(GuideDiagrams, AtAnotherSizeTheDrawingStaysWhileCaptionAndFrameFollow) {
  // Wide enough that the moved frame stands clear of the drawing.
  constexpr int W = 720, H = 260;
  // Frame parts of a before/after figure at width w: divider, arrow, right title.
  auto in_frame = [](int x, int y, int w) {
    // The parts are placed from the middle of the given width. At 320 that masks the divider at x
    // 157 to 163, the arrow at 138 to 182 between y 70 and 90, and the title from x 170 down to y
    // 28.
    const int mid = w / 2;
    return std::abs(x - mid) <= 3 || (x >= mid - 22 && x <= mid + 22 && y >= 70 && y <= 90) ||
           (x >= mid + 10 && y <= 28);
  };
  for (const DiagramEntry& e : DIAGRAMS) {
    const QString name = QString::fromLatin1(e.name);
    SCOPED_TRACE(e.name);
    const QImage small = image_of(name);
    const QImage large = image_of(name, W, H);
    ASSERT_EQ(large.size(), QSize(W, H));
    const bool framed = kBeforeAfter.count(name) > 0;
    int differing = 0;
    // Stops at row 150, above the caption band, which moves with the height. Within it pixels must
    // be identical, so a figure that scales or shifts its drawing with the size is caught.
    for (int y = 0; y < 150; ++y) {
      for (int x = 0; x < 320; ++x) {
        if (framed && (in_frame(x, y, 320) || in_frame(x, y, W))) continue;
        differing += small.pixel(x, y) != large.pixel(x, y) ? 1 : 0;
      }
    }
    EXPECT_EQ(differing, 0);
    // The caption moved to the bottom of the larger figure.
    EXPECT_EQ(drawn_pixels(large, QRect(0, 156, W / 2 - 4, 20)) + drawn_pixels(large, QRect(W / 2 + 4, 156, W, 20)),
              0);
    // The band starts 26 pixels above the bottom edge: 260 − 26 = 234 here, and 180 − 26 = 154 at
    // the default size.
    EXPECT_GT(drawn_pixels(large, QRect(8, H - 26, W - 16, 22)), 150);
    if (framed) {
      // The comparison above skipped the frame, so its new place is checked here: divider, arrow
      // and right title all around x 360.
      EXPECT_GT(pixels_near_in(large, QRect(W / 2 - 1, 26, 3, 37), dg::DIVIDER, 24), 6);
      EXPECT_GT(pixels_near_in(large, QRect(W / 2 - 1, 78, 3, 4), dg::C_WARN, 40), 2);
      EXPECT_GT(pixels_near_in(large, QRect(W / 2 + 14, 8, 100, 18), dg::BLUE, 60), 10);
      // Nothing of the divider may remain at the old middle, x 160. The tolerance is tight so that
      // other colours of the drawing there aren't taken for it.
      EXPECT_EQ(pixels_near_in(large, QRect(157, 26, 6, 37), dg::DIVIDER, 4), 0);
    }
  }
}

TEST(GuideDiagrams, ACaptionWiderThanTheFigureEndsWithAnEllipsisOnOneLine) {
  const QString long_text = QStringLiteral("とても長い説明文は図の幅に収まらないので右端で切られて一行のままになります");
  // The small image only gives the painter a device, so that the font can be set and its metrics
  // read.
  QImage probe(10, 10, QImage::Format_RGB32);
  QPainter fp(&probe);
  dg::font(fp, 10, true);
  const QFontMetrics fm(fp.font());
  fp.end();
  // The text has to be too wide in whatever font the machine supplies; otherwise no ellipsis would
  // be due and the checks below would say nothing.
  ASSERT_GT(fm.horizontalAdvance(long_text), DIAGRAM_W - 16);
  const QString shown = dg::caption_text(fm, long_text, DIAGRAM_W - 16);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  // The limit covers the ellipsis too: 320 − 16 = 304 pixels for the whole string.
  EXPECT_LE(fm.horizontalAdvance(shown), DIAGRAM_W - 16);
  EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
  EXPECT_EQ(dg::caption_text(fm, QStringLiteral("短い"), DIAGRAM_W - 16), QStringLiteral("短い"));

  // Painted, the caption keeps to its one-line box.
  const QImage img = paint_diagram(
                         [](QPainter& p, int w, int h) {
                           dg::caption(p, w, h,
                                       QStringLiteral("とても長い説明文は図の幅に収まらないので右端で切られて一行の"
                                                      "ままになります"));
                         })
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(drawn_pixels(img, QRect(8, 154, 304, 22)), 300);
  EXPECT_EQ(drawn_pixels(img, QRect(0, 0, 320, 154)), 0);
  EXPECT_EQ(drawn_pixels(img, QRect(0, 176, 320, 4)), 0);
  // With the two checks before it this covers everything outside x 8 to 311 and y 154 to 175:
  // above, below and both sides.
  EXPECT_EQ(drawn_pixels(img, QRect(0, 150, 8, 30)) + drawn_pixels(img, QRect(312, 150, 8, 30)), 0);
}

TEST(GuideDiagrams, FontsArePixelSizedInTheGuideFamily) {
  QImage probe(10, 10, QImage::Format_RGB32);
  QPainter p(&probe);
  // The pairs fit size × 4/3, rounded: 8 gives 10.67, so 11, and 10 gives 13.33, so 13. Pixel
  // sizes keep the text the same whatever the resolution of the device.
  for (const auto& [size, px] : std::map<int, int>{{8, 11}, {9, 12}, {10, 13}}) {
    dg::font(p, size, size == 10);
    // family() returns the requested name, so this holds even where that font is not installed.
    EXPECT_EQ(p.font().family(), QStringLiteral("Meiryo UI"));
    EXPECT_EQ(p.font().pixelSize(), px);
    EXPECT_EQ(p.font().bold(), size == 10);
  }
}

TEST(GuideDiagrams, ModeColoursAreTheGuidesModeColours) {
  // The figures have colour constants of their own, compared here as "#rrggbb" names; changing a
  // mode colour means changing both places.
  EXPECT_EQ(QColor(dg::C_MEASURE).name(), mode_color(AppMode::MEASURE));
  EXPECT_EQ(QColor(dg::C_EDIT).name(), mode_color(AppMode::EDIT));
  EXPECT_EQ(QColor(dg::C_MANUAL).name(), mode_color(AppMode::MANUAL));
  EXPECT_EQ(QColor(dg::C_DISTANCE).name(), mode_color(AppMode::DISTANCE));
}

TEST(GuideDiagrams, APainterThatFailsReachesTheCallerAndLeavesNoPainterOpen) {
  // The exception must arrive with its own type, neither swallowed nor wrapped.
  EXPECT_THROW(paint_diagram([](QPainter&, int, int) { throw std::runtime_error("broken figure"); }),
               std::runtime_error);
  // Painting goes on normally afterwards.
  EXPECT_FALSE(make_diagram(QStringLiteral("overview")).isNull());
}

TEST(GuideDiagrams, InstallRegistersTheNamedFiguresAndCountsThem) {
  // The optional keeps two calls apart: leaving the argument out and passing an empty list. Both
  // must register all 28 figures.
  struct Case {
    const char* what;
    std::optional<QStringList> names;  // none: the default argument
    int registered;
    QStringList present;
  };
  const std::vector<Case> cases = {
      {"no list", std::nullopt, 28, diagram_names()},
      {"empty list", QStringList{}, 28, diagram_names()},
      {"two names", QStringList{"overview", "click_area"}, 2, {"overview", "click_area"}},
      {"unknown name", QStringList{"no_such_figure"}, 0, {}},
      {"known and unknown", QStringList{"no_such_figure", "manual"}, 1, {"manual"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document per case, so figures registered by an earlier case can't be found in this
    // one.
    QTextDocument doc;
    const int n = c.names ? install_diagrams(&doc, *c.names) : install_diagrams(&doc);
    EXPECT_EQ(n, c.registered);
    // Goes through every known name, not just the requested ones, which also catches figures
    // registered without being asked for.
    for (const QString& name : diagram_names()) {
      const QVariant res = doc.resource(QTextDocument::ImageResource, QUrl(QStringLiteral("diag:") + name));
      const bool want = c.present.contains(name);
      EXPECT_EQ(res.isValid() && !res.value<QPixmap>().isNull(), want) << name.toStdString();
      if (want) EXPECT_EQ(res.value<QPixmap>().size(), QSize(320, 180));
    }
  }
  // A text browser's own document.
  QTextBrowser browser;
  EXPECT_EQ(install_diagrams(&browser, {"overview", "click_area"}), 2);
  EXPECT_TRUE(browser.document()->resource(QTextDocument::ImageResource, QUrl("diag:click_area")).isValid());
  // The casts pick the overload, since a bare nullptr would fit both pointer types. A null target
  // registers nothing and returns 0.
  EXPECT_EQ(install_diagrams(static_cast<QTextEdit*>(nullptr)), 0);
  EXPECT_EQ(install_diagrams(static_cast<QTextDocument*>(nullptr)), 0);
}

// The document rendered into a white image.
QImage render(QTextDocument& doc) {
  // Lays the page out at the image's width; the height of 260 leaves room for a line of text above
  // a 180-pixel figure.
  doc.setTextWidth(400);
  QImage img(400, 260, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so it is filled before anything is counted on it.
  img.fill(Qt::white);
  QPainter p(&img);
  doc.drawContents(&p);
  p.end();
  return img;
}

TEST(GuideDiagrams, HtmlWithADiagramAddressShowsTheFigure) {
  QTextDocument doc;
  // Registered before the HTML is set, so the address can be resolved when the page is laid out.
  ASSERT_EQ(install_diagrams(&doc, {"overview"}), 1);
  doc.setHtml(QStringLiteral("<p>guide</p><img src=\"diag:overview\">"));
  const QImage shown = render(doc);
  // Most of a 320 × 180 figure is its background colour.
  EXPECT_GT(pixels_near_in(shown, shown.rect(), dg::BG, 3), 320 * 180 / 3);
  // The same pixels as the figure itself, wherever the page put it.
  const QImage fig = image_of(QStringLiteral("overview"));
  // Compared with the figure's own count because its position on the page isn't fixed; half of it
  // is enough.
  EXPECT_GT(pixels_near_in(shown, shown.rect(), dg::BLUE, 30), pixels_near_in(fig, fig.rect(), dg::BLUE, 30) / 2);

  // A figure that was not installed shows no figure.
  QTextDocument other;
  install_diagrams(&other, {"overview"});
  other.setHtml(QStringLiteral("<p>guide</p><img src=\"diag:click_area\">"));
  const QImage missing = render(other);
  // The limit is 100 and not 0, to leave room for whatever is drawn in place of the missing image.
  EXPECT_LT(pixels_near_in(missing, missing.rect(), dg::BG, 3), 100);
}

using ToolbarLabelsTest = testing::WindowTest;

TEST_F(ToolbarLabelsTest, TheGuideQuotesTheLiveToolbarCaptions) {
  // Keys are those of TOOLBAR_LABELS and values the window's live actions. A label added to the
  // table needs an entry here as well, or the size check below stops the test.
  const std::map<std::string, QAction*> actions = {
      {"open", window->toolbar().widgets()._act_open_dxf},       {"save", window->toolbar().widgets()._act_save},
      {"restore", window->toolbar().widgets()._act_open_project}, {"image", window->toolbar().widgets()._act_export_img},
      {"output", window->toolbar().widgets()._act_output},        {"help", window->toolbar().widgets()._act_help},
      {"measure", window->toolbar().widgets()._act_measure},      {"edit", window->toolbar().widgets()._act_edit},
      {"manual", window->toolbar().widgets()._act_manual},        {"distance", window->toolbar().widgets()._act_distance},
      {"text", window->toolbar().widgets()._act_text},            {"replace", window->toolbar().widgets()._act_replace_drawing},
      {"formula", window->toolbar().widgets()._act_formula},      {"tools", window->toolbar().widgets()._act_tools},
      {"keys", window->toolbar().widgets()._act_keys}};
  ASSERT_EQ(actions.size(), TOOLBAR_LABELS.size());
  QStringList toolbar;
  // Collected from the toolbar's own action list, so a quoted caption must belong to an action in
  // that list, not merely to one that exists.
  for (QAction* a : window->toolbar().widgets()._toolbar_actions) toolbar << a->text();
  for (const ToolbarLabel& l : TOOLBAR_LABELS) {
    SCOPED_TRACE(l.key);
    // Checked before at(), which would throw for a missing key.
    ASSERT_TRUE(actions.count(l.key));
    ASSERT_NE(actions.at(l.key), nullptr);
    EXPECT_EQ(actions.at(l.key)->text(), QString::fromUtf8(l.caption));
    EXPECT_TRUE(toolbar.contains(QString::fromUtf8(l.caption)));
    EXPECT_EQ(toolbar_label(l.key), QString::fromUtf8(l.caption));
  }
  // An unknown key gives an empty string.
  EXPECT_TRUE(toolbar_label("no_such_key").isEmpty());
}

}  // namespace
}  // namespace korvane
