// Start-up run as real child processes: the start-up probe (the real
// start-up with a chosen program folder) and the korvane program itself.
#include "io/platform/settings_store.h"
#include "support/temp_settings.h"
#include "support/xvfb_probe.h"
#include "ui/app/single_instance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace korvane {
namespace {

struct Result {
  int exit_code = -1;
  bool finished = false;
  QString out;
};

QProcessEnvironment child_env(const QString& settings_home) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings_home);
  return env;
}

Result run_probe(const QString& folder, const QString& mode, const QString& settings_home) {
  QProcess p;
  p.setProcessEnvironment(child_env(settings_home));
  QStringList args{folder};
  if (!mode.isEmpty()) args << mode;
  p.start(QStringLiteral(KORVANE_STARTUP_PROBE), args);
  Result r;
  r.finished = p.waitForStarted(10000) && p.waitForFinished(30000);
  if (!r.finished) p.kill();
  r.exit_code = p.exitCode();
  r.out = QString::fromUtf8(p.readAllStandardOutput());
  return r;
}

void write_file(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

QString read_text(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// One probe start in a fresh program folder, with settings of its own.
class ProbeStart : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_child_settings(false); }
  QString in_program(const QString& name) const { return QDir(program.path()).filePath(name); }
  Result run(const QString& mode = {}, const QString& folder = {}) {
    return run_probe(folder.isEmpty() ? program.path() : folder, mode, home.path());
  }

  testing::TempSettingsHome home;
  QTemporaryDir program;
};

TEST_F(ProbeStart, EachStartAddsOneSessionBlock) {
  ASSERT_TRUE(QDir(program.path()).mkdir(QStringLiteral("_internal")));
  for (int i = 0; i < 2; ++i) {
    const Result r = run();
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  }
  const QString log = read_text(in_program(QStringLiteral("_internal/korvane_faulthandler.log")));
  EXPECT_EQ(log.count(QStringLiteral("\n") + QString(60, QLatin1Char('=')) + QStringLiteral("\n[session start] ")), 2)
      << log.toStdString();
  EXPECT_FALSE(QFile::exists(in_program(QStringLiteral("korvane_faulthandler.log"))));
}

TEST_F(ProbeStart, OversizedFaultLogIsReplaced) {
  const QString path = in_program(QStringLiteral("korvane_faulthandler.log"));
  write_file(path, QByteArray(1000001, 'x'));
  const Result r = run();
  EXPECT_EQ(r.exit_code, 0);
  const QString log = read_text(path);
  EXPECT_FALSE(log.contains(QLatin1Char('x')));
  EXPECT_EQ(log.count(QStringLiteral("[session start] ")), 1);
}

TEST_F(ProbeStart, UnwritableLogFolderStillStarts) {
  // A "folder" below a plain file can never be written, even by root.
  const QString file = in_program(QStringLiteral("plain"));
  write_file(file, {});
  const Result r = run({}, file + QStringLiteral("/program"));
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
}

TEST_F(ProbeStart, FailingWindowWritesStartupErrorAndExitsOne) {
  const Result r = run(QStringLiteral("fail-window"));
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 1);
  const QString error_file = in_program(QStringLiteral("startup_error.txt"));
  EXPECT_TRUE(read_text(error_file).contains(QStringLiteral("window construction failed")));
  EXPECT_TRUE(r.out.contains(QStringLiteral("[box] 起動エラー\nKorvane の起動に失敗しました:\n\n"
                                            "window construction failed\n\n詳細: ") +
                             error_file + QStringLiteral("\n[end]")))
      << r.out.toStdString();
}

TEST_F(ProbeStart, ErrorsInHandlersAreLoggedAndTheLoopGoesOn) {
  const Result r = run(QStringLiteral("throw-in-handlers"));
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("[loop alive]"))) << r.out.toStdString();
  EXPECT_EQ(r.out.count(QStringLiteral("[box] Error\n")), 2) << r.out.toStdString();

  const QString log = read_text(in_program(QStringLiteral("korvane_error.log")));
  EXPECT_EQ(log.count(QString(60, QLatin1Char('='))), 2) << log.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("std::runtime_error: slot failed")));
  EXPECT_TRUE(log.contains(QStringLiteral("std::runtime_error: event handler failed")));
}

void spin(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The instance socket lives in the user's runtime folder, so a run with its
// own XDG_RUNTIME_DIR (this process and every child it starts) has its own
// per-user instance socket: overlapping test runs of the same user cannot
// answer each other's instances. The previous value comes back at the end.
class PrivateSocketFolder {
 public:
  PrivateSocketFolder()
      : had_(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")), old_(qgetenv("XDG_RUNTIME_DIR")) {
    if (dir_.isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.path()));
  }
  ~PrivateSocketFolder() {
    if (had_) {
      qputenv("XDG_RUNTIME_DIR", old_);
    } else {
      qunsetenv("XDG_RUNTIME_DIR");
    }
  }
  PrivateSocketFolder(const PrivateSocketFolder&) = delete;
  PrivateSocketFolder& operator=(const PrivateSocketFolder&) = delete;
  bool is_valid() const { return dir_.isValid(); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
  bool had_;
  QByteArray old_;
};

// The real program twice, with this test process as the first instance. All
// cases that use the per-user instance name live in this one test, so they
// never run in parallel with each other.
TEST(Startup, SingleInstanceWithRealProcesses) {
  PrivateSocketFolder sockets;
  ASSERT_TRUE(sockets.is_valid());
  testing::TempSettingsHome home;
  const QString name = instance_name();

  // Setting on, an instance running: the second start activates it and ends with 0.
  testing::write_child_settings(true);
  QWidget first;
  first.showMinimized();
  int activations = 0;
  SingleInstanceServer server(name, [&] {
    ++activations;
    bring_to_front(&first);
  });
  ASSERT_TRUE(server.start());
  // The name really lies in this run's own folder.
  ASSERT_TRUE(QFile::exists(QDir(sockets.path()).filePath(QStringLiteral("Korvane/") + name)));
  {
    QProcess second;
    second.setProcessEnvironment(child_env(home.path()));
    second.start(QStringLiteral(KORVANE_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForStarted(10000));
    QElapsedTimer t;
    t.start();
    while (second.state() != QProcess::NotRunning && t.elapsed() < 20000) spin(10);
    ASSERT_EQ(second.state(), QProcess::NotRunning);
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    spin(100);
  }
  EXPECT_EQ(activations, 1);
  EXPECT_FALSE(first.isMinimized());
  EXPECT_TRUE(first.isVisible());
  server.close();

  // Setting off: two full instances, neither creates a server.
  testing::write_child_settings(false);
  QProcess a, b;
  for (QProcess* p : {&a, &b}) {
    p->setProcessEnvironment(child_env(home.path()));
    p->start(QStringLiteral(KORVANE_EXECUTABLE), {});
    ASSERT_TRUE(p->waitForStarted(10000));
  }
  spin(1500);
  EXPECT_EQ(a.state(), QProcess::Running);
  EXPECT_EQ(b.state(), QProcess::Running);
  QLocalSocket probe;
  probe.connectToServer(name);
  EXPECT_FALSE(probe.waitForConnected(300));
  for (QProcess* p : {&a, &b}) {
    p->terminate();
    if (!p->waitForFinished(5000)) p->kill();
    p->waitForFinished(5000);
  }
}

}  // namespace
}  // namespace korvane
