// Runs the open probe (the real program opening a drawing and taking
// screenshots) under a virtual X display, with its settings in `settings_home`.
#pragma once

#include "support/xvfb_probe.h"

#include <QTemporaryDir>

namespace korvane::testing {

// Settings that keep the probe to itself: no other running instance, no
// network, no welcome guide over the drawing.
inline void prepare_probe_settings() { write_child_settings(false); }

// `shots`: the screenshot paths the probe takes, in its order.
inline ProbeRun run_open_probe(const QString& settings_home, const QString& drawing, const QStringList& shots) {
  QTemporaryDir program;
  return run_under_xvfb(QStringLiteral(KORVANE_OPEN_PROBE), QStringList{program.path(), drawing} + shots,
                        settings_home);
}

}  // namespace korvane::testing
