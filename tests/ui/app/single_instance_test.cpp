/*
 * Runs the guard against a second program start from both ends: name and socket path, the stored
 * on/off setting, the server that calls back on each connection, and the caller that asks whether
 * one is running. Server and caller mostly share one process and one thread, so a test has to pump
 * the event loop before it reads the activation count. Each server gets a fresh unique name, apart
 * from the one run by a forked child under another user id.
 */
#include "io/platform/settings_store.h"
#include "support/temp_settings.h"
#include "ui/app/single_instance.h"
#include "support/scoped_env.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QUuid>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korvane {
namespace {

// A name of its own per test, so parallel tests never meet.
QString unique_name() {
  return QStringLiteral("KorvaneTest-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Polls instead of waiting, and returns nothing on a timeout, so the caller has to check the
// condition again afterwards.
void spin_until(const std::function<bool()>& done, int max_ms = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < max_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

TEST(SingleInstance, InstanceNames) {
  // The dot and the dash of the user part become underscores; the dash after the program name is
  // put in by the function itself.
  EXPECT_EQ(instance_name_for(QStringLiteral("Korvane"), QStringLiteral("a.b-c")),
            QStringLiteral("Korvane-a_b_c"));
  // Letters outside ASCII stay as they are, only the space is replaced.
  EXPECT_EQ(instance_name_for(QStringLiteral("Korvane"), QStringLiteral("山田 太郎")),
            QStringLiteral("Korvane-山田_太郎"));
  EXPECT_EQ(instance_name_for(QStringLiteral("Korvane"), QStringLiteral("user42")),
            QStringLiteral("Korvane-user42"));
  EXPECT_TRUE(instance_name().startsWith(QStringLiteral("Korvane-")));
}

TEST(SingleInstance, SettingValues) {
  testing::TempSettingsHome home;
  // Has to run before the loop below stores a value, as the default shows only while nothing is
  // stored.
  EXPECT_TRUE(is_enabled());  // default on
  struct Case {
    QVariant stored;
    bool enabled;
  };
  // "OFF " shows that case and outer blanks do not matter; "disabled" is not one of the off words,
  // and such text leaves the feature on.
  const Case cases[] = {
      {QStringLiteral("OFF "), false}, {QStringLiteral("disabled"), true},
      {QStringLiteral("0"), false},    {QStringLiteral("No"), false},
      {QStringLiteral("false"), false}, {QStringLiteral("true"), true},
      {false, false},                  {true, true},
  };
  for (const Case& c : cases) {
    {
      // The block ends the store's life after sync(), so is_enabled() has to read what was really
      // stored.
      SettingsStore store(SettingsScope::Program);
      store.set_value(QStringLiteral("single_instance"), c.stored);
      store.sync();
    }
    EXPECT_EQ(is_enabled(), c.enabled) << c.stored.toString().toStdString();
  }
  // The result is true for either value, so it is not the new state.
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
  // The callback writes to activations, which is declared first and so outlives the server.
  SingleInstanceServer server(name, [&] { ++activations; });
  ASSERT_TRUE(server.start());
  EXPECT_TRUE(notify_running_instance(name));
  spin_until([&] { return activations == 1; });
  EXPECT_EQ(activations, 1);

  // A connection that sends nothing still activates; two pending at once, twice.
  QLocalSocket silent, other;
  // Both connect before the loop turns again, so the server finds two waiting at once. The target
  // below is the 1 from before plus these 2.
  silent.connectToServer(instance_socket_path(name));
  other.connectToServer(instance_socket_path(name));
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
  // Kept alive and unclosed to the end of the test, so its socket is still in place when the
  // second one starts.
  auto first = std::make_unique<SingleInstanceServer>(name, [] {});
  ASSERT_TRUE(first->start());
  // The first one is not closed (as after a crash); the next start still listens.
  SingleInstanceServer second(name, [] {});
  EXPECT_TRUE(second.start());
  second.close();
}

TEST(SingleInstance, SocketLiesInAFolderOfThisUsersOwn) {
  QTemporaryDir runtime;
  ::chmod(runtime.path().toLocal8Bit().constData(), 0700);
  testing::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", runtime.path().toStdString());
  // This call also creates the Korvane folder: the test never makes it, yet lstat finds it below.
  const QString path = instance_socket_path(QStringLiteral("Korvane-someone"));
  EXPECT_EQ(path, runtime.path() + QStringLiteral("/Korvane/Korvane-someone"));
  struct stat st {};
  // lstat does not follow links, so a symlink put in the folder's place would fail the mode check.
  ASSERT_EQ(::lstat(QFile::encodeName(QFileInfo(path).path()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());

  // A runtime folder others may write into is not used.
  ::chmod(runtime.path().toLocal8Bit().constData(), 0777);
  EXPECT_FALSE(instance_socket_path(QStringLiteral("x")).startsWith(runtime.path()));
}

TEST(SingleInstance, AnotherUsersSocketIsNotTrusted) {
  if (::geteuid() != 0) GTEST_SKIP() << "serving under another user id needs root";
  QTemporaryDir dir;
  ::chmod(dir.path().toLocal8Bit().constData(), 0777);
  const std::string path = dir.filePath(QStringLiteral("Korvane-victim")).toStdString();
  // The child writes one byte once it listens. Without that wait the parent could ask before the
  // socket exists, and a false answer would prove nothing.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves only through _exit, so it never runs on into the parent's checks. It changes
  // the group before the user, since after setuid it would lack the right to.
  if (pid == 0) {
    // A server of another user under the name this user would look for.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(s, 4) != 0) ::_exit(3);
    ::chmod(path.c_str(), 0777);
    (void)!::write(ready[1], "r", 1);
    // Connections are accepted and dropped, so the caller does reach a server and the refusal must
    // come from whose server it is.
    for (int i = 0; i < 4; ++i) {
      const int c = ::accept(s, nullptr, nullptr);
      if (c >= 0) ::close(c);
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // If the child exits early, read returns 0 instead of blocking, because the parent has already
  // closed its own write end.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // It answers, but it is not this user's: the start goes on.
  EXPECT_FALSE(notify_running_instance(QString::fromStdString(path), 800));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(SingleInstance, BringToFrontShowsAMinimizedWindow) {
  QWidget w;
  w.showMinimized();
  bring_to_front(&w);
  // A minimized widget already counts as visible in Qt, so the next check is the telling one.
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.isMinimized());
  bring_to_front(nullptr);  // no window: nothing happens
}

}  // namespace
}  // namespace korvane
