#include "ui/main_window.h"

namespace korvane {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Korvane  v6.2.15"));
  resize(1400, 850);
  setAcceptDrops(true);
}

}  // namespace korvane
