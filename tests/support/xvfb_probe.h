// Running the real program (or a probe built on its start-up) as a child
// process: its settings, and a run under a virtual X display.
#pragma once

#include "io/platform/settings_store.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <utility>
#include <vector>

namespace korvane::testing {

// Settings for a child in the current settings home: one instance per user
// only when asked, a version service that refuses at once and, unless
// asked, no welcome guide over the window.
inline void write_child_settings(bool single_instance, bool welcome_guide = false) {
  SettingsStore store(SettingsScope::Program);
  store.set_value(QStringLiteral("single_instance"), single_instance);
  store.set_value(QStringLiteral("version_service_host"), QStringLiteral("http://127.0.0.1:9"));
  store.sync();
  SettingsStore main(SettingsScope::Main);
  if (welcome_guide) main.remove(QStringLiteral("welcome_guide_shown"));
  else main.set_value(QStringLiteral("welcome_guide_shown"), true);
  main.sync();
}

// The rest of the first line of `out` that starts with `tag`; empty when none does.
inline QString line_of(const QString& out, const QString& tag) {
  for (const QString& l : out.split(QLatin1Char('\n'))) {
    if (l.startsWith(tag)) return l.mid(tag.size());
  }
  return {};
}

struct ProbeRun {
  bool finished = false;
  int exit_code = -1;
  QString out;  // standard output and error together
};

// Runs `program` with `args` under `xvfb-run -a` on a 1600 × 1000 screen with
// the xcb platform, the settings in `settings_home` and the extra variables
// `env`; at most 60 s. The search for a free display starts at a number of
// this test process's own: tests run side by side that all started at the
// same number could pick the same display between its check and its start,
// and one probe then met the other's server and was refused.
inline ProbeRun run_under_xvfb(const QString& program, const QStringList& args, const QString& settings_home,
                               const std::vector<std::pair<QString, QString>>& env = {}) {
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  e.insert(QStringLiteral("XDG_CONFIG_HOME"), settings_home);
  for (const auto& [name, value] : env) e.insert(name, value);
  QProcess p;
  p.setProcessEnvironment(e);
  p.setProcessChannelMode(QProcess::MergedChannels);
  const qint64 first_display = 100 + QCoreApplication::applicationPid() % 2000 * 4;
  p.start(QStringLiteral("xvfb-run"), QStringList{QStringLiteral("-a"), QStringLiteral("-n"), QString::number(first_display),
                                                  QStringLiteral("-s"), QStringLiteral("-screen 0 1600x1000x24"), program} +
                                          args);
  ProbeRun r;
  r.finished = p.waitForStarted(10000) && p.waitForFinished(60000);
  if (!r.finished) p.kill();
  r.exit_code = p.exitCode();
  r.out = QString::fromUtf8(p.readAll());
  return r;
}

}  // namespace korvane::testing
