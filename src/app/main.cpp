#include "ui/main_window.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Korvane"));
  QApplication::setApplicationVersion(QStringLiteral("6.2.15"));
  korvane::MainWindow window;
  window.show();
  return QApplication::exec();
}
