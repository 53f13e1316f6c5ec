// Runs the open probe (the real program opening a drawing and taking
// screenshots) under a virtual X display, with its settings in `settings_home`.
#pragma once

#include "io/platform/settings_store.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace korvane::testing {

struct ProbeRun {
  bool finished = false;
  int exit_code = -1;
  QString out;
};

// Settings that keep the probe to itself: no other running instance, no network.
inline void prepare_probe_settings() {
  SettingsStore store(SettingsScope::Program);
  store.set_value(QStringLiteral("single_instance"), false);
  store.set_value(QStringLiteral("version_service_host"), QStringLiteral("http://127.0.0.1:9"));
  store.sync();
}

// Runs a probe program as `program FOLDER DRAWING shots...`; `shots`: the
// screenshot paths the probe takes, in its order.
inline ProbeRun run_probe_program(const QString& program_path, const QString& settings_home, const QString& drawing,
                                  const QStringList& shots) {
  QTemporaryDir program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), settings_home);
  QProcess p;
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("xvfb-run"), QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
                                                  QStringLiteral("-screen 0 1600x1000x24"),
                                                  program_path, program.path(), drawing} +
                                          shots);
  ProbeRun r;
  r.finished = p.waitForStarted(10000) && p.waitForFinished(60000);
  if (!r.finished) p.kill();
  r.exit_code = p.exitCode();
  r.out = QString::fromUtf8(p.readAll());
  return r;
}

inline ProbeRun run_open_probe(const QString& settings_home, const QString& drawing, const QStringList& shots) {
  return run_probe_program(QStringLiteral(KORVANE_OPEN_PROBE), settings_home, drawing, shots);
}

}  // namespace korvane::testing
