/*
 * Sets the top-level window's title, size, icon, drop support and dark background, and on
 * destruction halts the heartbeat timer.
 */
#include "ui/main_window.h"

#include "core/freeze_watchdog.h"
#include "core/app_version.h"
#include "ui/app_icon.h"
#include "ui/single_instance.h"

#include <QTimer>

namespace korvane {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Korvane  v") + QString::fromLatin1(APP_VERSION));
  resize(1400, 850);
  setAcceptDrops(true);
  if (const QIcon icon = _get_app_icon(); !icon.isNull()) setWindowIcon(icon);
  setStyleSheet(QStringLiteral("QMainWindow { background-color: #1e1e1e; }"));
}

// Members are destroyed after this body, so the timer is stopped before _freeze_watchdog goes.
MainWindow::~MainWindow() {
  // The heartbeat stops before the watchdog it beats.
  if (_freeze_watchdog_timer) _freeze_watchdog_timer->stop();
}

}  // namespace korvane
