// The program's one main window.
#pragma once

#include <QMainWindow>

namespace korvane {

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace korvane
