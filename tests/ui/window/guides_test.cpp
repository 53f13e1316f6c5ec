// The first-use guide of a mode and the welcome guide, answered through the
// scripted prompter.
#include "window_fixture.h"

#include "io/platform/settings_store.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/dialog_fit.h"
#include "ui/window/features/guides_controller.h"
#include "ui/window/guide_dialogs.h"
#include "ui/window/features/mode_controller.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QTimer>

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
    GuidesController::_mode_guide_shown_session().clear();
    WindowTest::SetUp();
  }
};

TEST_F(GuideTest, ShownAtTheFirstSwitchOnlyAndStoredOnlyWhenTicked) {
  // Closed without the box: seen in this run, nothing stored.
  window->modes()._switch_mode(AppMode::EDIT);
  EXPECT_EQ(prompts.dialog_titles, QStringList{QStringLiteral("編集モード")});
  window->modes()._switch_mode(AppMode::MEASURE);
  window->modes()._switch_mode(AppMode::EDIT);
  EXPECT_EQ(prompts.dialog_titles,
            QStringList({QStringLiteral("編集モード"), QStringLiteral("計測モード")}));
  EXPECT_FALSE(stored(QStringLiteral("mode_guide_shown_2")));
  EXPECT_EQ(window->_view->app_mode, AppMode::EDIT);

  // Next run: shown again; ticked this time, so stored.
  GuidesController::_mode_guide_shown_session().clear();
  prompts.dialog_titles.clear();
  prompts.dialog_answers.push_back(press_ok(true));
  window->modes()._switch_mode(AppMode::EDIT);
  EXPECT_EQ(prompts.dialog_titles, QStringList{QStringLiteral("編集モード")});
  EXPECT_TRUE(stored(QStringLiteral("mode_guide_shown_2")));
  EXPECT_FALSE(stored(QStringLiteral("mode_guide_shown_1")));

  // And the run after that shows it no more.
  GuidesController::_mode_guide_shown_session().clear();
  prompts.dialog_titles.clear();
  window->modes()._switch_mode(AppMode::EDIT);
  EXPECT_TRUE(prompts.dialog_titles.isEmpty());
  EXPECT_TRUE(GuidesController::_mode_guide_shown_session().count(AppMode::EDIT));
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
  window->modes()._switch_mode(AppMode::DISTANCE);
  EXPECT_EQ(prompts.dialog_titles.size(), 1);
  EXPECT_TRUE(GuidesController::_mode_guide_shown_session().count(AppMode::DISTANCE));
}

// A guide taller than the window opens inside the screen: its OK button is
// on the screen, whatever the window's height. The real dialog, run by the
// real prompter.
TEST_F(GuideTest, TheGuideOpensInsideTheScreen) {
  WidgetPrompter real;
  ScopedPrompter scoped_real(&real);
  window->show();
  QRect seen, ok, avail;
  QTimer::singleShot(0, [&] {
    auto* d = qobject_cast<ModeGuideDialog*>(QApplication::activeModalWidget());
    if (!d) return;
    seen = d->geometry();
    ok = QRect(d->ok_button()->mapToGlobal(QPoint(0, 0)), d->ok_button()->size());
    avail = d->screen()->availableGeometry();
    d->reject();
  });
  window->modes()._switch_mode(AppMode::DISTANCE);
  ASSERT_TRUE(seen.isValid()) << "no guide was shown";
  EXPECT_GE(seen.top(), avail.top());
  EXPECT_LE(seen.bottom(), avail.bottom());
  EXPECT_LE(ok.bottom(), avail.bottom()) << "the OK button sits below the screen's edge";
}

// Where a dialog goes: over its window, within the screen less the title bar.
TEST(DialogFit, DialogsFitTheScreenTheyOpenOn) {
  struct Case {
    QSize wanted;
    QRect parent, available, expected;
  };
  const Case cases[] = {
      // The 900 px guide over an 850 px window on a 1000 px screen: moved down to the title bar's height.
      {{900, 900}, {0, 0, 1400, 850}, {0, 0, 1600, 1000}, {249, 32, 900, 900}},
      // Taller than the screen: cut to it.
      {{900, 1200}, {0, 0, 1400, 850}, {0, 0, 1600, 1000}, {249, 32, 900, 968}},
      // A window off to the right: the dialog stays on the screen.
      {{600, 400}, {1300, 100, 800, 600}, {0, 0, 1600, 1000}, {1000, 199, 600, 400}},
      // Small enough: centred over the window.
      {{400, 300}, {100, 100, 800, 600}, {0, 0, 1600, 1000}, {299, 249, 400, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(fitted_dialog_rect(c.wanted, c.parent, c.available), c.expected);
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
  window->guides()._show_welcome_guide();
  EXPECT_FALSE(stored(QStringLiteral("welcome_guide_shown")));
  window->guides()._show_welcome_guide();
  EXPECT_EQ(prompts.dialog_titles.size(), 2);
}

}  // namespace
}  // namespace korvane
