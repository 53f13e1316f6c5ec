#include "io/platform/settings_store.h"
#include "support/temp_settings.h"
#include "ui/app/single_instance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>

namespace korvane {
namespace {

// A name of its own per test, so parallel tests never meet.
QString unique_name() {
  return QStringLiteral("KorvaneTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void spin_until(const std::function<bool()>& done, int max_ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < max_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

TEST(SingleInstance, InstanceNames) {
  EXPECT_EQ(instance_name_for(QStringLiteral("Korvane"), QStringLiteral("a.b-c")),
            QStringLiteral("Korvane-a_b_c"));
  EXPECT_EQ(instance_name_for(QStringLiteral("Korvane"), QStringLiteral("山田 太郎")),
            QStringLiteral("Korvane-山田_太郎"));
  EXPECT_EQ(instance_name_for(QStringLiteral("Korvane"), QStringLiteral("user42")),
            QStringLiteral("Korvane-user42"));
  EXPECT_TRUE(instance_name().startsWith(QStringLiteral("Korvane-")));
}

TEST(SingleInstance, SettingValues) {
  testing::TempSettingsHome home;
  EXPECT_TRUE(is_enabled());  // default on
  struct Case {
    QVariant stored;
    bool enabled;
  };
  const Case cases[] = {
      {QStringLiteral("OFF "), false}, {QStringLiteral("disabled"), true},
      {QStringLiteral("0"), false},    {QStringLiteral("No"), false},
      {QStringLiteral("false"), false}, {QStringLiteral("true"), true},
      {false, false},                  {true, true},
  };
  for (const Case& c : cases) {
    {
      SettingsStore store(SettingsScope::Program);
      store.set_value(QStringLiteral("single_instance"), c.stored);
      store.sync();
    }
    EXPECT_EQ(is_enabled(), c.enabled) << c.stored.toString().toStdString();
  }
  EXPECT_TRUE(set_enabled(false));
  EXPECT_FALSE(is_enabled());
  EXPECT_TRUE(set_enabled(true));
  EXPECT_TRUE(is_enabled());
}

TEST(SingleInstance, NoServerMeansNoAnswer) {
  EXPECT_FALSE(notify_running_instance(unique_name(), 200));
}

TEST(SingleInstance, ServerActivatesForEveryConnection) {
  const QString name = unique_name();
  int activations = 0;
  SingleInstanceServer server(name, [&] { ++activations; });
  ASSERT_TRUE(server.start());
  EXPECT_TRUE(notify_running_instance(name));
  spin_until([&] { return activations == 1; });
  EXPECT_EQ(activations, 1);

  // A connection that sends nothing still activates; two pending at once, twice.
  QLocalSocket silent, other;
  silent.connectToServer(name);
  other.connectToServer(name);
  ASSERT_TRUE(silent.waitForConnected(1000));
  ASSERT_TRUE(other.waitForConnected(1000));
  spin_until([&] { return activations == 3; });
  EXPECT_EQ(activations, 3);

  server.close();
  EXPECT_FALSE(server.is_listening());
  EXPECT_FALSE(notify_running_instance(name, 200));
}

TEST(SingleInstance, StartRemovesANameLeftBehind) {
  const QString name = unique_name();
  auto first = std::make_unique<SingleInstanceServer>(name, [] {});
  ASSERT_TRUE(first->start());
  // The first one is not closed (as after a crash); the next start still listens.
  SingleInstanceServer second(name, [] {});
  EXPECT_TRUE(second.start());
  second.close();
}

TEST(SingleInstance, BringToFrontShowsAMinimizedWindow) {
  QWidget w;
  w.showMinimized();
  bring_to_front(&w);
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.isMinimized());
  bring_to_front(nullptr);  // no window: nothing happens
}

}  // namespace
}  // namespace korvane
