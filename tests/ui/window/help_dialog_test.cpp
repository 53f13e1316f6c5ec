// The help dialog through the scripted prompter: its tabs, the keys as bound
// at its opening, the fallback pages, the mode texts and the welcome body.
#include "window_fixture.h"

#include "ui/guide/guide_pages.h"
#include "ui/window/features/guides_controller.h"
#include "ui/window/features/keys_controller.h"
#include "ui/window/features/learning_controller.h"
#include "ui/window/guide_dialogs.h"
#include "ui/window/help_dialog.h"
#include "ui/window/key_map.h"
#include "ui/window/mode_guides.h"
#include "ui/window/shortcut_dialog.h"
#include "ui/window/window_toolbar.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QKeySequenceEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <memory>

namespace korvane {
namespace {

using testing::WindowTest;

// The titles keep the order of the tab bar, so comparing them with an expected list checks the
// order and the absence of extra tabs as well as the names.
QStringList tab_titles(const HelpDialog& d) {
  QStringList titles;
  for (int i = 0; i < d.tabs()->count(); ++i) titles << d.tabs()->tabText(i);
  return titles;
}

// The images of a whole document, tables included (blocks of every frame).
std::vector<std::pair<QString, bool>> all_images(QTextBrowser* page) {
  // Each pair holds an image's name and whether a picture could be had for it. An image without
  // one stays in the list as false, so a missing picture can be told from a missing image tag.
  std::vector<std::pair<QString, bool>> images;
  QTextDocument* doc = page->document();
  for (QTextBlock block = doc->firstBlock(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      if (!f.isImageFormat()) continue;
      const QString name = f.toImageFormat().name();
      // The document is asked, not the browser, because the layout asks it too: resources it
      // already holds come first, then the loader of the object that owns it.
      const QVariant r = doc->resource(QTextDocument::ImageResource, QUrl(name));
      images.emplace_back(name, r.isValid() && !r.value<QPixmap>().isNull());
    }
  }
  return images;
}

// Runs the window's help dialog and hands it to `look`, then presses Close.
void with_help_dialog(testing::ScriptedPrompter& prompts, MainWindow& window,
                      const std::function<void(HelpDialog&)>& look) {
  bool looked = false;
  // This captures by reference, so it has to run inside the _show_help_dialog() call below, while
  // these locals and `look` are alive.
  prompts.dialog_answers.push_back([&](QDialog& d) {
    auto& help = dynamic_cast<HelpDialog&>(d);
    look(help);
    looked = true;
    help.close_button()->click();
    return help.result();
  });
  window.guides()._show_help_dialog();
  // The expectations sit inside `look`, so without this line a dialog that never opened would pass
  // with none of them checked.
  EXPECT_TRUE(looked);
}

TEST_F(WindowTest, HelpButtonOpensTheGuideWithAllItsTabs) {
  bool looked = false;
  prompts.dialog_answers.push_back([&looked](QDialog& d) -> int {
    auto& help = dynamic_cast<HelpDialog&>(d);
    looked = true;
    EXPECT_EQ(tab_titles(help),
              QStringList({QStringLiteral("💡 使い方ガイド"), QStringLiteral("計測モード"), QStringLiteral("編集モード"),
                           QStringLiteral("手動計測モード"), QStringLiteral("距離計測モード"),
                           QStringLiteral("テキスト注記モード"), QStringLiteral("ショートカット"),
                           QStringLiteral("📊 学習状況")}));
    EXPECT_EQ(help.size(), QSize(900, 700));
    // The guide tab shows all 28 figures, each painted.
    const auto images = all_images(help.page(QStringLiteral("💡 使い方ガイド")));
    EXPECT_EQ(images.size(), 28u);
    for (const auto& [name, painted] : images) EXPECT_TRUE(painted) << name.toStdString();
    EXPECT_TRUE(help.page(QStringLiteral("💡 使い方ガイド"))->toPlainText().contains(QStringLiteral("困ったときは")));
    // Each mode tab its figure; the text mode none.
    const std::pair<const char*, const char*> figures[] = {{"計測モード", "diag:click_area"},
                                                           {"編集モード", "diag:edit_line"},
                                                           {"手動計測モード", "diag:manual"},
                                                           {"距離計測モード", "diag:distance"}};
    for (const auto& [tab, figure] : figures) {
      const auto mode_images = all_images(help.page(QString::fromUtf8(tab)));
      EXPECT_EQ(mode_images, (std::vector<std::pair<QString, bool>>{{QString::fromUtf8(figure), true}})) << tab;
    }
    EXPECT_TRUE(all_images(help.page(QStringLiteral("テキスト注記モード"))).empty());
    EXPECT_TRUE(help.page(QStringLiteral("距離計測モード"))->toPlainText().contains(QStringLiteral("【距離グループ】")));
    EXPECT_TRUE(help.page(QStringLiteral("📊 学習状況"))->toPlainText().contains(QStringLiteral("学習状況ダッシュボード")));
    // Close and the video button.
    EXPECT_TRUE(help.video_button() && help.video_button()->objectName() == QStringLiteral("videoGuideButton"));
    // The null test comes first so that a dialog without the button fails the check instead of
    // crashing on it.
    EXPECT_TRUE(help.video_button() && help.video_button()->text() == QStringLiteral("🎬 操作解説動画を見る"));
    help.close_button()->click();
    return help.result();
  });
  window->toolbar().widgets()._act_help->trigger();
  EXPECT_TRUE(looked);
  EXPECT_EQ(prompts.dialog_titles, QStringList{QStringLiteral("Korvane ヘルプ — 操作ガイド ＋ 学習状況")});
  // Nothing of the dialog stays.
  EXPECT_TRUE(window->learning().learning_status_view() == nullptr);
}

TEST_F(WindowTest, KeyReboundInTheKeyDialogIsListedAtTheNextOpening) {
  // Each call opens a new help dialog. Keys are listed as they stood at the opening, so the page
  // has to be read from a second dialog to see the change.
  const auto shortcut_text = [this] {
    QString text;
    with_help_dialog(prompts, *window,
                     [&text](HelpDialog& help) { text = help.page(QStringLiteral("ショートカット"))->toPlainText(); });
    return text;
  };
  // An action without a key is not listed.
  const QString before = shortcut_text();
  EXPECT_TRUE(before.contains(QStringLiteral("プロジェクト保存")));
  EXPECT_FALSE(before.contains(QStringLiteral("計算根拠を見る")));

  prompts.dialog_answers.push_back([](QDialog& d) {
    auto& keys = dynamic_cast<ShortcutDialog&>(d);
    const auto& actions = shortcuts::key_actions();
    // An editor is addressed by the index of its action in key_actions(), so the action is looked
    // up by its id first and the test does not depend on the order of the table.
    for (std::size_t i = 0; i < actions.size(); ++i) {
      if (actions[i].id == std::string_view("show_formula")) keys.editor(i)->setKeySequence(QKeySequence(Qt::Key_F7));
    }
    keys.save_button()->click();
    return keys.result();
  });
  window->toolbar().widgets()._act_keys->trigger();
  const QString after = shortcut_text();
  EXPECT_TRUE(after.contains(QStringLiteral("F7")));
  EXPECT_TRUE(after.contains(QStringLiteral("計算根拠を見る")));
}

TEST_F(WindowTest, HelpKeyActionOpensTheHelp) {
  shortcuts::KeyMap keys = shortcuts::default_keymap();
  keys["help"] = "F1";
  window->keys()._apply_keymap(keys);
  EXPECT_EQ(window->toolbar().widgets()._act_help->shortcut(), QKeySequence(Qt::Key_F1));
  // No key event is sent: the binding is checked on the line above and its effect here, by
  // activating the action as a shortcut would.
  window->toolbar().widgets()._act_help->activate(QAction::Trigger);
  EXPECT_EQ(prompts.dialog_titles, QStringList{QStringLiteral("Korvane ヘルプ — 操作ガイド ＋ 学習状況")});
}

HelpSources plain_sources() {
  // Only the version and the mode texts are filled in. The other sources keep the defaults of
  // HelpSources, and a test sets the ones it needs.
  HelpSources s;
  s.app_version = QStringLiteral("6.2.15");
  s.mode_guides = mode_guides();
  return s;
}

TEST(HelpDialogPages, FailingGuideAndLearningPagesFallBack) {
  HelpSources s = plain_sources();
  // The guide source asks for a figure that does not exist and the learning source throws. The
  // outcomes differ: the guide keeps its tab with a short text, the learning tab is dropped.
  s.guide_page = [] { return _fig(QStringLiteral("no_such_figure"), QStringLiteral("t"), QStringLiteral("b")); };
  s.learning_status = []() -> QString { throw std::runtime_error("store unreadable"); };
  HelpDialog help(s, nullptr);
  const QString guide = help.page(QStringLiteral("💡 使い方ガイド"))->toPlainText();
  EXPECT_TRUE(guide.contains(QStringLiteral("Korvane のつかい方")));
  EXPECT_TRUE(guide.contains(QStringLiteral("① 図面をひらく → ② 縮尺を合わせる → ③ 面をえらぶ → ④ 出力")));
  // The other tabs are still there; the learning tab is left out.
  EXPECT_EQ(help.tabs()->count(), 7);
  EXPECT_EQ(help.tabs()->tabText(6), QStringLiteral("ショートカット"));
  // The pointer is null when the tab was left out, so whoever uses the page has to test it first.
  EXPECT_EQ(help.learning_page(), nullptr);
}

TEST(HelpDialogPages, ModeTextIsShownLiterally) {
  HelpSources s = plain_sources();
  // toPlainText() undoes one level of HTML coding, so a text comes back unchanged only if it was
  // escaped exactly once. Unescaped, "x&amp;y" would come back as "x&y" and the bold tags would
  // vanish.
  s.mode_guides = {{AppMode::MEASURE, QStringLiteral("計測モード"),
                    QStringLiteral("a < b & c > d\n\n【見出し】\n・項目 <b>太字</b>")},
                   {AppMode::TEXT, QStringLiteral("テキスト注記モード"), QStringLiteral("x&amp;y")}};
  HelpDialog help(s, nullptr);
  // One guide tab, the two modes given here and the shortcuts make four.
  EXPECT_EQ(help.tabs()->count(), 4);
  const QString measure = help.page(QStringLiteral("計測モード"))->toPlainText();
  EXPECT_TRUE(measure.contains(QStringLiteral("a < b & c > d"))) << measure.toStdString();
  EXPECT_TRUE(measure.contains(QStringLiteral("・項目 <b>太字</b>"))) << measure.toStdString();
  EXPECT_TRUE(measure.contains(QStringLiteral("📐 計測モード")));
  EXPECT_TRUE(help.page(QStringLiteral("テキスト注記モード"))->toPlainText().contains(QStringLiteral("x&amp;y")));
  // The heading in the mode's colour, the section in yellow at 22 px.
  const QString html = mode_help_html(s.mode_guides[0], true);
  EXPECT_TRUE(html.contains(QStringLiteral("color:#00d4aa; font-size:28px;")));
  EXPECT_TRUE(html.contains(QStringLiteral("<span style=\"color:#ffd54f; font-weight:bold; font-size:22px;\">【見出し】</span>")));
  EXPECT_TRUE(html.contains(QStringLiteral("<img src=\"diag:click_area\">")));
  EXPECT_FALSE(mode_help_html(s.mode_guides[0], false).contains(QStringLiteral("<img")));
}

TEST(WelcomeBody, ShowsTheIllustratedPageOrItsOneLine) {
  // The number given here appears in the page grouped by thousands: 10000 as "10,000 件".
  WelcomeDialog welcome(nullptr, 10000);
  QTextBrowser* body = welcome.body();
  const QString text = body->toPlainText();
  EXPECT_TRUE(text.contains(QStringLiteral("ぜんたいの流れ")));
  EXPECT_TRUE(text.contains(QStringLiteral("10,000 件")));
  const auto images = all_images(body);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].first, QStringLiteral("diag:overview"));
  EXPECT_EQ(images[1].first, QStringLiteral("diag:click_area"));
  for (const auto& [name, painted] : images) EXPECT_TRUE(painted) << name.toStdString();
  // The body is fitted at once to the page laid out at the default width
  // (the hidden browser has none of its own yet), again once laid out.
  const QScreen* screen = welcome.screen();
  // Without a screen the height is 0, which welcome_body_height() takes as no screen limit: only
  // its own cap holds then, so 2000 px of content give 620.
  const int available = screen ? screen->availableGeometry().height() : 0;
  // The height is measured on a clone, since setting a width on the browser's own document would
  // lay out the very page under test anew. The clone has no parent, so the unique_ptr deletes it.
  const auto height_at = [body](int width) {
    std::unique_ptr<QTextDocument> copy(body->document()->clone());
    copy->setTextWidth(width);
    return copy->size().height();
  };
  // Laid out narrow the page is far higher than any body.
  EXPECT_GT(height_at(86), 1000);
  EXPECT_EQ(body->minimumHeight(), welcome_body_height(height_at(WELCOME_BODY_WIDTH), available));
  // 24 px are added to the content, cut to whole pixels: 200 gives 224. Equality with the screen
  // limit off shows that the cap does not cut the page.
  EXPECT_EQ(welcome_body_height(height_at(WELCOME_BODY_WIDTH), 0), static_cast<int>(height_at(WELCOME_BODY_WIDTH)) + 24)
      << "the page fits within the cap";
  welcome.show();
  testing::spin_events(100);
  const int viewport = body->viewport()->width();
  ASSERT_GT(viewport, 0);
  EXPECT_EQ(body->minimumHeight(), welcome_body_height(height_at(viewport), available));
  welcome.hide();

  // The page source fails here, so the body falls back to a single line of text that needs no
  // figure.
  WelcomeDialog failed(nullptr, 0,
                       [] { return _fig(QStringLiteral("no_such_figure"), QStringLiteral("t"), QStringLiteral("b")); });
  EXPECT_EQ(failed.body()->toPlainText().trimmed(),
            QStringLiteral("① 図面をひらく → ② 部屋の中をクリック → ③ 📤 出力 から Excel・PDF"));
}

}  // namespace
}  // namespace korvane
