// The guide and welcome pages: which figures the guide shows, the step and
// heading builders, the welcome page's learning line and the welcome body's
// height.
#include "ui/guide/guide_diagrams.h"
#include "ui/guide/guide_pages.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTextDocument>

#include <map>

namespace korvane {
namespace {

// How often each "diag:" figure is used in `html`.
std::map<QString, int> figure_uses(const QString& html) {
  // A std::map makes the result comparable as a whole with ==, independent of the order in which
  // the figures appear on the page.
  std::map<QString, int> uses;
  // Only lower-case letters and underscores match, and src must directly follow "<img ". A figure
  // named with a digit or a capital would not be counted.
  static const QRegularExpression img(QStringLiteral("<img src=\"diag:([a-z_]+)\""));
  for (auto it = img.globalMatch(html); it.hasNext();) ++uses[it.next().captured(1)];
  return uses;
}

// Goes through QTextDocument, so the tests compare the text a reader sees: tags vanish and block
// ends become line breaks. An image remains as one object replacement character.
QString plain(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  return doc.toPlainText();
}

// Equal sizes plus a count of 1 for each listed name also rule out a figure on the page that
// diagram_names() does not know.
TEST(GuidePage, ShowsEachOfTheFiguresExactlyOnce) {
  const std::map<QString, int> uses = figure_uses(build_guide_html(QStringLiteral("6.2.15")));
  const QStringList names = diagram_names();
  ASSERT_EQ(names.size(), 28);
  EXPECT_EQ(uses.size(), 28u);
  // at() would throw for a missing name, so count() is asked first. A missing figure then reads 0
  // and the failure names it.
  for (const QString& name : names) EXPECT_EQ(uses.count(name) ? uses.at(name) : 0, 1) << name.toStdString();
}

TEST(GuidePage, NamesTheToolbarButtonsAndKeepsItsHeadingsAndSteps) {
  const QString text = plain(build_guide_html());
  for (const char* quoted :
       {"🏗️ Korvane のつかい方", "「開く → 面をえらぶ → 出す」", "① 図面をひらく", "② 縮尺（しゅくしゃく）を合わせる",
        "③ 面をえらぶ", "④ 表にして出す", "線が閉じていないとき", "いちばん速い：「□ 2点で枠」",
        "📏 距離計測：2 点をクリック", "📌 手動計測モード：角を順にクリック", "💾 保存 と 📁 復元",
        "図面が改訂されたら 🔁 差し替え", "ツールバーの 🧰 集計", "📤 出力 から Excel・PDF へ", "困ったときは",
        "キーを変えたい", "🎬 動画で見る", "［🎬 操作解説動画を見る］", "「実寸（mm）で描かれています」",
        "「1/200 の用紙寸法で描かれています」", "「自分で指定する」", "「🤖 ◯◯を一括認識」",
        "「📍 測量座標（SIMA/CSV）を取り込む」", "「✂ 線で分ける」", "「📌 手動計測に写す」",
        "D 800x2000 x2, W 1690x1100", "「📊 Excel出力」", "「⌨ キー設定」"}) {
    EXPECT_TRUE(text.contains(QString::fromUtf8(quoted))) << quoted;
  }
}

TEST(GuidePage, StepOfAnUnknownFigureFails) {
  // EXPECT_THROW could not look at the message, hence the explicit catch. FAIL() ends the test if
  // nothing is thrown.
  try {
    (void)_fig(QStringLiteral("no_such_figure"), QStringLiteral("t"), QStringLiteral("b"));
    FAIL() << "no failure";
  } catch (const std::out_of_range& e) {
    EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("説明図がありません: no_such_figure"));
  }
  // A known one: the figure left in a cell of 336 px, the title and body right.
  const QString step = _fig(QStringLiteral("open"), QStringLiteral("ファイル"), QStringLiteral("<b>本文</b>"));
  EXPECT_TRUE(step.contains(QStringLiteral("<img src=\"diag:open\">")));
  EXPECT_TRUE(step.contains(QStringLiteral("width=\"336\"")));
  // The image's placeholder character is not white space, so trimmed() alone would leave it in
  // front of the title.
  EXPECT_EQ(plain(step).remove(QChar::ObjectReplacementCharacter).trimmed(), QStringLiteral("ファイル\n本文"));
}

TEST(GuidePage, HeadingReadsNumberAndText) {
  EXPECT_EQ(plain(_h(QStringLiteral("図面をひらく"), QStringLiteral("①"))).trimmed(), QStringLiteral("① 図面をひらく"));
  EXPECT_EQ(plain(_h(QStringLiteral("集計ツール"))).trimmed(), QStringLiteral("集計ツール"));
}

TEST(WelcomePage, LearningLineOnlyWithDeliveredSamples) {
  const QString none = plain(build_welcome_html(0));
  EXPECT_TRUE(none.contains(QStringLiteral("この 3 つだけ")));
  EXPECT_TRUE(none.contains(QStringLiteral("まず、これを試してください")));
  EXPECT_TRUE(none.contains(QStringLiteral("すべて図つき")));
  EXPECT_FALSE(none.contains(QStringLiteral("🧠 学習機能つき")));
  EXPECT_FALSE(none.contains(QStringLiteral("件")));
  // Comparing the whole map also fails on an extra figure or a repeated one.
  EXPECT_EQ(figure_uses(build_welcome_html(0)), (std::map<QString, int>{{QStringLiteral("overview"), 1},
                                                                         {QStringLiteral("click_area"), 1}}));

  const QString many = plain(build_welcome_html(10000));
  EXPECT_TRUE(many.contains(QStringLiteral("🧠 学習機能つき")));
  EXPECT_TRUE(many.contains(QStringLiteral("10,000 件")));
  EXPECT_TRUE(plain(build_welcome_html(1234567)).contains(QStringLiteral("1,234,567 件")));
}

// The expected values fit the content cut to whole pixels plus 24: 400 and 400.9 both give 424.
// Screen 0 leaves the cap at 620, and a screen of 600 lowers it to 322. At 500 the cap stops at
// 320, yet content of 200 still gives 224, so 320 bounds the cap and not the height.
TEST(WelcomeBodyHeight, FitsTheContentWithinTheScreen) {
  struct Case {
    double content;
    int screen;
    int height;
  };
  for (const Case& c : {Case{400, 0, 424}, Case{900, 0, 620}, Case{900, 1080, 620}, Case{900, 600, 322},
                        Case{900, 500, 320}, Case{200, 500, 224}, Case{400.9, 0, 424}, Case{100000, 0, 620}}) {
    EXPECT_EQ(welcome_body_height(c.content, c.screen), c.height) << c.content << " on " << c.screen;
  }
  // Another cap and chrome.
  EXPECT_EQ(welcome_body_height(900, 0, 500), 500);
  // With the larger chrome the screen decides: 520, below the cap of 620.
  EXPECT_EQ(welcome_body_height(900, 1000, 620, 400), 520);
}

}  // namespace
}  // namespace korvane
