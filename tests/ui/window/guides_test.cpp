// The first-use guide of a mode and the welcome guide, answered through the
// scripted prompter.
#include "window_fixture.h"

#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/guide_dialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>

namespace korvane {
namespace {

using testing::spin_events;
using testing::WindowTest;

bool stored(const QString& key) {
  SettingsStore store(SettingsScope::Main);
  return store.contains(key) && store.value(key).toBool();
}

// An answer that ticks "今後表示しない" (or not) and presses OK.
std::function<int(QDialog&)> press_ok(bool never_show) {
  return [never_show](QDialog& d) {
    auto& guide = dynamic_cast<ModeGuideDialog&>(d);
    guide.never_show_box()->setChecked(never_show);
    guide.ok_button()->click();
    return guide.result();
  };
}

class GuideTest : public WindowTest {
 protected:
  void SetUp() override {
    MainWindow::_mode_guide_shown_session().clear();
    WindowTest::SetUp();
  }
};

TEST_F(GuideTest, ShownAtTheFirstSwitchOnlyAndStoredOnlyWhenTicked) {
  // Closed without the box: seen in this run, nothing stored.
  window->_switch_mode(AppMode::EDIT);
  EXPECT_EQ(prompts.dialog_titles, QStringList{QStringLiteral("編集モード")});
  window->_switch_mode(AppMode::MEASURE);
  window->_switch_mode(AppMode::EDIT);
  EXPECT_EQ(prompts.dialog_titles,
            QStringList({QStringLiteral("編集モード"), QStringLiteral("計測モード")}));
  EXPECT_FALSE(stored(QStringLiteral("mode_guide_shown_2")));
  EXPECT_EQ(window->_view->app_mode, AppMode::EDIT);

  // Next run: shown again; ticked this time, so stored.
  MainWindow::_mode_guide_shown_session().clear();
  prompts.dialog_titles.clear();
  prompts.dialog_answers.push_back(press_ok(true));
  window->_switch_mode(AppMode::EDIT);
  EXPECT_EQ(prompts.dialog_titles, QStringList{QStringLiteral("編集モード")});
  EXPECT_TRUE(stored(QStringLiteral("mode_guide_shown_2")));
  EXPECT_FALSE(stored(QStringLiteral("mode_guide_shown_1")));

  // And the run after that shows it no more.
  MainWindow::_mode_guide_shown_session().clear();
  prompts.dialog_titles.clear();
  window->_switch_mode(AppMode::EDIT);
  EXPECT_TRUE(prompts.dialog_titles.isEmpty());
  EXPECT_TRUE(MainWindow::_mode_guide_shown_session().count(AppMode::EDIT));
}

TEST_F(GuideTest, TheGuideShowsTheModesHeadingTextAndFitsTheScreen) {
  prompts.dialog_answers.push_back([](QDialog& d) {
    auto& guide = dynamic_cast<ModeGuideDialog&>(d);
    EXPECT_EQ(guide.windowTitle(), QStringLiteral("距離計測モード"));
    EXPECT_EQ(guide.width(), 900);
    EXPECT_TRUE(guide.heading()->text().contains(QStringLiteral("color:#2196f3")));
    EXPECT_TRUE(guide.heading()->text().contains(QStringLiteral("📏")));
    EXPECT_TRUE(guide.body()->text().contains(QStringLiteral("【距離グループ】")));
    EXPECT_EQ(guide.ok_button()->text(), QStringLiteral("OK — 始めましょう！"));
    EXPECT_FALSE(guide.never_show_box()->isChecked());
    // Limited to 90 % of a small screen, never below 320.
    EXPECT_EQ(guide.fitted_height(400), 360);
    EXPECT_EQ(guide.fitted_height(300), 320);
    const int natural = guide.fitted_height(0);
    EXPECT_GT(natural, guide.body()->heightForWidth(900 - 80 - 20));
    EXPECT_EQ(guide.fitted_height(100000), natural);
    d.reject();  // the close box
    return d.result();
  });
  window->_switch_mode(AppMode::DISTANCE);
  EXPECT_EQ(prompts.dialog_titles.size(), 1);
  EXPECT_TRUE(MainWindow::_mode_guide_shown_session().count(AppMode::DISTANCE));
}

TEST(WelcomeBodyHeight, FollowsTheContentWithinTheScreen) {
  struct Case {
    double content;
    int screen;
    int height;
  };
  for (const Case& c : {Case{200, 0, 224}, Case{200, 600, 224}, Case{200, 1080, 224}, Case{2000, 600, 322},
                        Case{2000, 1080, 620}, Case{2000, 0, 620}, Case{2000, 500, 320}}) {
    EXPECT_EQ(welcome_body_height(c.content, c.screen), c.height) << c.content << " on " << c.screen;
  }
}

TEST_F(WindowTest, WelcomeGuideComesWhileTheKeyIsAbsentAndItsBoxStoresIt) {
  // The first start: about 800 ms after the window, closed by its close box
  // with the box on (the default).
  SettingsStore(SettingsScope::Main).remove(QStringLiteral("welcome_guide_shown"));
  prompts.dialog_answers.push_back([](QDialog& d) {
    auto& welcome = dynamic_cast<WelcomeDialog&>(d);
    EXPECT_TRUE(welcome.never_show_box()->isChecked());
    EXPECT_EQ(welcome.body()->objectName(), QStringLiteral("welcomeGuideBody"));
    EXPECT_TRUE(welcome.body()->toPlainText().contains(QStringLiteral("まず、これを試してください")));
    EXPECT_EQ(welcome.ok_button()->objectName(), QStringLiteral("btnGuideOk"));
    EXPECT_TRUE(welcome.video_button() &&
                welcome.video_button()->objectName() == QStringLiteral("videoGuideButton"));
    d.reject();
    return d.result();
  });
  spin_events(1000);
  EXPECT_EQ(prompts.dialog_titles, QStringList{QStringLiteral("Korvane へようこそ")});
  EXPECT_TRUE(stored(QStringLiteral("welcome_guide_shown")));

  // The next start shows nothing.
  prompts.dialog_titles.clear();
  window = std::make_unique<MainWindow>();
  spin_events(1000);
  EXPECT_TRUE(prompts.dialog_titles.isEmpty());
}

TEST_F(WindowTest, WelcomeGuideWithItsBoxOffComesAgain) {
  SettingsStore(SettingsScope::Main).remove(QStringLiteral("welcome_guide_shown"));
  prompts.dialog_answers.push_back([](QDialog& d) {
    auto& welcome = dynamic_cast<WelcomeDialog&>(d);
    welcome.never_show_box()->setChecked(false);
    welcome.ok_button()->click();
    return welcome.result();
  });
  window->_show_welcome_guide();
  EXPECT_FALSE(stored(QStringLiteral("welcome_guide_shown")));
  window->_show_welcome_guide();
  EXPECT_EQ(prompts.dialog_titles.size(), 2);
}

}  // namespace
}  // namespace korvane
