// The program's one main window.
#pragma once

#include <QMainWindow>

#include <memory>

class QTimer;

namespace korvane {

class FreezeWatchdog;
class SingleInstanceServer;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Process services that start-up attaches once the window is shown; the
  // window holds them for its lifetime and never reads them.
  std::unique_ptr<SingleInstanceServer> _single_instance_server;
  std::unique_ptr<FreezeWatchdog> _freeze_watchdog;
  QTimer* _freeze_watchdog_timer = nullptr;
};

}  // namespace korvane
