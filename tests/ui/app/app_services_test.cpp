/*
 * Checks what surrounds the drawing window: the program's icon, the video guide and its browser
 * call, literal message text, the report of uncaught errors and the window's own start state.
 * Tests that make the program show a box put a ScriptedPrompter in place through ScopedPrompter
 * and then read the recorded boxes from `shown`. The browser is a function passed to
 * open_video_guide, so a test decides whether opening succeeds. The error log path outlives a
 * single call, so the tests that depend on it set it themselves.
 */
#include "core/platform/app_version.h"
#include "support/scripted_prompter.h"
#include "support/temp_settings.h"
#include "io/platform/settings_store.h"
#include "ui/app/app_icon.h"
#include "ui/app/browser.h"
#include "ui/window/main_window.h"
#include "ui/window/process_services.h"
#include "ui/app/uncaught_error.h"
#include "ui/app/video_guide.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace korvane {
namespace {

// The file suffix picks the image format, as save() gets none. The ASSERT leaves only this helper,
// not the calling test.
void write_icon(const QString& path, QColor colour) {
  QImage img(16, 16, QImage::Format_ARGB32);
  img.fill(colour);
  ASSERT_TRUE(img.save(path));
}

// The folder is filled step by step: empty gives a null icon, the red .ico alone is enough, and
// once the green .png lies beside it the middle pixel must be green. Different colours are what
// tell the two files apart.
TEST(AppIcon, PngBeforeIcoAndNoneWithoutFiles) {
  QTemporaryDir dir;
  EXPECT_TRUE(_get_app_icon(dir.path()).isNull());
  write_icon(QDir(dir.path()).filePath(QStringLiteral("Korvane.ico")), Qt::red);
  EXPECT_FALSE(_get_app_icon(dir.path()).isNull());
  write_icon(QDir(dir.path()).filePath(QStringLiteral("Korvane.png")), Qt::green);
  const QImage shown = _get_app_icon(dir.path()).pixmap(16, 16).toImage();
  EXPECT_EQ(QColor(shown.pixel(8, 8)), QColor(Qt::green));
}

TEST(AppIcon, ShippedIconIsBesideTheProgram) {
  // The build copies data/ beside the programs.
  EXPECT_FALSE(_get_app_icon(QStringLiteral(KORVANE_BINARY_DIR "/data")).isNull());
}

// A product-page host in fresh settings and a scripted prompter.
struct ProductPageSetup {
  // Members are built before this body runs, so `home` already points the settings at its
  // temporary folder when the host is stored.
  explicit ProductPageSetup(const QString& host) {
    SettingsStore store(SettingsScope::Program);
    store.set_value(QStringLiteral("product_page_host"), host);
  }
  testing::TempSettingsHome home;
  testing::ScriptedPrompter prompts;
  // Declared after `prompts`, whose address it holds, so it is destroyed first.
  ScopedPrompter scoped{&prompts};
};

// The host ends in a slash, yet the address has just one before "products". The opener's false
// answer must lead to a box that spells out the same address the opener was given.
TEST(VideoGuide, FailedOpenShowsTheAddress) {
  ProductPageSetup setup(QStringLiteral("https://maker.example/"));
  testing::ScriptedPrompter& prompts = setup.prompts;
  QUrl asked;
  EXPECT_FALSE(open_video_guide(nullptr, [&](const QUrl& u) { asked = u; return false; }));
  EXPECT_EQ(asked.toString(), QStringLiteral("https://maker.example/products/korvane/?ref=app-korvane"));
  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("操作解説動画"));
  EXPECT_EQ(prompts.shown[0].text,
            QStringLiteral("ブラウザを開けませんでした。\nお手数ですが、次のアドレスをブラウザに貼り付けてください。\n\n"
                           "https://maker.example/products/korvane/?ref=app-korvane"));

  EXPECT_TRUE(open_video_guide(nullptr, [](const QUrl&) { return true; }));
  // The return type is written out because a body that only throws would give void. An exception
  // counts as a failed open: one box from the first call, none from the success and one from here
  // make two.
  EXPECT_FALSE(open_video_guide(nullptr, [](const QUrl&) -> bool { throw std::runtime_error("x"); }));
  EXPECT_EQ(prompts.shown.size(), 2u);
}

TEST(VideoGuide, OnlyAWebAddressGoesToTheBrowser) {
  ProductPageSetup setup(QStringLiteral("file:///usr/bin/xterm"));
  testing::ScriptedPrompter& prompts = setup.prompts;
  bool asked = false;
  // This opener would report success, so a false result can only come from the address being
  // turned down before the call.
  EXPECT_FALSE(open_video_guide(nullptr, [&](const QUrl&) { asked = true; return true; }));
  EXPECT_FALSE(asked);
  ASSERT_EQ(prompts.shown.size(), 1u);  // the address is shown for copying instead
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("操作解説動画"));
}

TEST(MessageBox, TextIsShownLiterally) {
  const QString text = QStringLiteral("新しいバージョン v<a href=\"file:///etc/passwd\">9</a> が利用可能です。");
  const auto box = make_message_box(QMessageBox::Information, nullptr, QStringLiteral("アップデート"), text,
                                    QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(box->text(), text);
  box->show();
  // The label holds the markup as characters: plain text has no link to follow.
  bool literal = false;
  for (const QLabel* label : box->findChildren<QLabel*>()) {
    // Only a label with exactly the given text counts; if no label holds it, `literal` stays false
    // and the test fails.
    if (label->text() == text) literal = label->textFormat() == Qt::PlainText;
  }
  EXPECT_TRUE(literal);
}

TEST(VideoGuide, ButtonTextNameAndTooltip) {
  QWidget parent;
  QPushButton* b = make_video_guide_button(&parent);
  EXPECT_EQ(b->text(), QStringLiteral("🎬 操作解説動画を見る"));
  EXPECT_EQ(b->objectName(), QStringLiteral("videoGuideButton"));
  EXPECT_TRUE(b->toolTip().endsWith(QStringLiteral("（図面などのデータは送信しません）。")));
}

TEST(Browser, OnlyWebAddresses) {
  EXPECT_TRUE(is_web_address(QUrl(QStringLiteral("https://a.example/x"))));
  EXPECT_TRUE(is_web_address(QUrl(QStringLiteral("HTTP://a.example"))));
  EXPECT_FALSE(is_web_address(QUrl(QStringLiteral("file:///etc/passwd"))));
  EXPECT_FALSE(is_web_address(QUrl(QStringLiteral("javascript:alert(1)"))));
  EXPECT_FALSE(is_web_address(QUrl(QStringLiteral("/tmp/x.exe"))));
  EXPECT_FALSE(is_web_address(QUrl(QStringLiteral("https://"))));
}

// Slots run in the order they were connected, so the counter is reached only if the guard keeps
// the exception from leaving click().
TEST(UncaughtError, GuardedSlotLogsOnceAndShowsTheBox) {
  QTemporaryDir dir;
  const QString log = QDir(dir.path()).filePath(QStringLiteral("korvane_error.log"));
  set_error_log_path(log);
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);

  QPushButton button;
  int after = 0;
  QObject::connect(&button, &QPushButton::clicked, &button,
                   guard_slot([] { throw std::runtime_error("面積が計算できません"); }));
  QObject::connect(&button, &QPushButton::clicked, &button, [&] { ++after; });
  button.click();
  EXPECT_EQ(after, 1);  // the other slots and the program go on

  QFile f(log);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(f.readAll());
  // QString::count also counts overlapping matches, so 1 means a single rule of exactly 60 signs;
  // one of 61 would give 2.
  EXPECT_EQ(text.count(QString(60, QLatin1Char('='))), 1);
  EXPECT_TRUE(text.startsWith(QStringLiteral("\n") + QString(60, QLatin1Char('=')) + QStringLiteral("\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("std::runtime_error: 面積が計算できません")));

  ASSERT_EQ(prompts.shown.size(), 1u);
  EXPECT_EQ(prompts.shown[0].title, QStringLiteral("Error"));
  EXPECT_EQ(prompts.shown[0].icon, QMessageBox::Critical);
  // The box gives the message first, then the log's path, then the report itself.
  EXPECT_TRUE(prompts.shown[0].text.startsWith(QStringLiteral("面積が計算できません\n\nLog: ") + log +
                                               QStringLiteral("\n\nTraceback")));
  // The path must not go on naming a file in `dir`, which is removed when the test ends.
  set_error_log_path({});
}

TEST(UncaughtError, BoxCarriesAtMost3000CharactersOfReport) {
  testing::ScriptedPrompter prompts;
  ScopedPrompter scoped(&prompts);
  set_error_log_path({});
  const std::string long_message(5000, 'x');
  report_uncaught_error("std::runtime_error", long_message, {});
  ASSERT_EQ(prompts.shown.size(), 1u);
  // The limit applies to the report alone. The message stays uncut before it: 5000 characters, 9
  // for the log line and its breaks, then 3000 of report, 8009 in all.
  const QString prefix = QString::fromStdString(long_message) + QStringLiteral("\n\nLog: \n\n");
  ASSERT_TRUE(prompts.shown[0].text.startsWith(prefix));
  EXPECT_EQ(prompts.shown[0].text.size() - prefix.size(), 3000);
}

TEST(UncaughtError, TimestampForm) {
  const std::string t = log_timestamp();
  // Stops the test before the fixed positions below are read from a shorter string.
  ASSERT_GE(t.size(), 19u);
  EXPECT_EQ(t[4], '-');
  EXPECT_EQ(t[10], ' ');
  EXPECT_EQ(t[13], ':');
  // Date and time to the second take 19 characters; a point and six more make 26.
  EXPECT_TRUE(t.size() == 19u || (t.size() == 26u && t[19] == '.'));
}

// Building a window alone must not create these services, so all three pointers are still null.
TEST(MainWindow, ServiceFieldsStartEmpty) {
  MainWindow w;
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Korvane  v") + QString::fromLatin1(APP_VERSION));
  EXPECT_EQ(w.process_services().single_instance_server, nullptr);
  EXPECT_EQ(w.process_services().freeze_watchdog, nullptr);
  EXPECT_EQ(w.process_services().freeze_watchdog_timer, nullptr);
}

}  // namespace
}  // namespace korvane
