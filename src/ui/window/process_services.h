// Process services that start-up attaches to the window once it is shown;
// the window holds them for its lifetime and never reads them.
#pragma once

#include <memory>

class QTimer;

namespace korvane {

class FreezeWatchdog;
class SingleInstanceServer;

struct ProcessServices {
  // Answers a second start by raising this window.
  std::unique_ptr<SingleInstanceServer> single_instance_server;
  // Reports a GUI thread that stops answering; its heartbeat timer (a child
  // of the window) stops before it goes.
  std::unique_ptr<FreezeWatchdog> freeze_watchdog;
  QTimer* freeze_watchdog_timer = nullptr;
};

}  // namespace korvane
