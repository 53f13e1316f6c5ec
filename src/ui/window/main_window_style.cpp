#include "ui/window/main_window_style.h"

#include "io/platform/atomic_file.h"
#include "io/platform/user_folders.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <string_view>

namespace korvane {

const char* const SPINBOX_QSS =
    "QDoubleSpinBox, QSpinBox { background-color: #313244; color: #cdd6f4; border: 1px solid #45475a;"
    " border-radius: 4px; padding: 3px; padding-right: 2px; }"
    "QDoubleSpinBox::up-button, QSpinBox::up-button { subcontrol-origin: border;"
    " subcontrol-position: top right; width: 22px; background-color: #37475e;"
    " border-left: 1px solid #45475a; border-bottom: 1px solid #45475a; border-top-right-radius: 4px; }"
    "QDoubleSpinBox::down-button, QSpinBox::down-button { subcontrol-origin: border;"
    " subcontrol-position: bottom right; width: 22px; background-color: #37475e;"
    " border-left: 1px solid #45475a; border-bottom-right-radius: 4px; }"
    "QDoubleSpinBox::up-button:hover, QSpinBox::up-button:hover,"
    " QDoubleSpinBox::down-button:hover, QSpinBox::down-button:hover { background-color: #475a78; }"
    "QDoubleSpinBox::up-button:pressed, QSpinBox::up-button:pressed,"
    " QDoubleSpinBox::down-button:pressed, QSpinBox::down-button:pressed { background-color: #1abc9c; }";

QString _spinbox_arrow_qss() {
  try {
    // The user's own data folder, never a shared one: another user could
    // otherwise plant a link there that this write would follow.
    const QString folder = user_data_folder(QStringLiteral("ui"));
    if (folder.isEmpty()) return {};
    auto write = [&](const QString& name, const QPolygonF& tri) {
      QImage img(10, 8, QImage::Format_ARGB32);
      img.fill(Qt::transparent);
      QPainter p(&img);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(QStringLiteral("#cdd6f4")));
      p.drawPolygon(tri);
      p.end();
      const QString path = QDir(folder).filePath(name);
      QByteArray png;
      QBuffer buffer(&png);
      if (!buffer.open(QIODevice::WriteOnly) || !img.save(&buffer, "PNG")) return QString();
      // Written by replacing the name, not through whatever the name is.
      AtomicFileOptions options;
      options.sync = false;
      AtomicFile::write_bytes(QFile::encodeName(path).toStdString(), std::string_view(png.constData(), png.size()),
                              options);
      return QDir::fromNativeSeparators(path);
    };
    const QString up = write(QStringLiteral("spin_up.png"), QPolygonF({{5, 1}, {9, 7}, {1, 7}}));
    const QString dn = write(QStringLiteral("spin_dn.png"), QPolygonF({{1, 1}, {9, 1}, {5, 7}}));
    if (up.isEmpty() || dn.isEmpty()) return {};
    return QStringLiteral(
               "QSpinBox::up-arrow, QDoubleSpinBox::up-arrow { image: url(%1); width: 10px; height: 8px; }"
               "QSpinBox::down-arrow, QDoubleSpinBox::down-arrow { image: url(%2); width: 10px; height: 8px; }")
        .arg(up, dn);
  } catch (...) {
    return {};
  }
}

QString main_window_style_sheet() {
  return QStringLiteral(
             "QMainWindow, QWidget { background-color: #1e1e2e; color: #cdd6f4; }"
             "QToolBar { background-color: #181825; border-bottom: 1px solid #313244; spacing: 2px; }"
             "QToolBar QToolButton { color: #cdd6f4; padding: 4px 8px; border-radius: 4px; }"
             "QToolBar QToolButton:checked { background-color: #4ECDC4; color: #1e1e2e; font-weight: bold; }"
             "QToolBar QToolButton:hover { background-color: #313244; }"
             // The toolbar's own overflow button at its right end (a narrow window):
             // a framed button that stands out on the dark bar.
             "QToolBar QToolButton#qt_toolbar_ext_button { background-color: #313244; border: 1px solid #4ECDC4;"
             " border-radius: 3px; padding: 0px; margin-right: 2px; }"
             "QToolBar QToolButton#qt_toolbar_ext_button:hover { background-color: #45475a; }"
             "QTableWidget { background-color: #181825; color: #cdd6f4; gridline-color: #313244;"
             " border: 1px solid #313244; }"
             "QTableWidget::item:selected { background-color: #4ECDC4; color: #1e1e2e; }"
             "QHeaderView::section { background-color: #313244; color: #4ECDC4; padding: 4px;"
             " border: 1px solid #45475a; font-weight: bold; }"
             "QGroupBox { border: 1px solid #4ECDC4; border-radius: 6px; margin-top: 8px; padding-top: 12px;"
             " color: #4ECDC4; font-weight: bold; }"
             "QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: #4ECDC4; }"
             "QLabel { color: #cdd6f4; }"
             "QPushButton { background-color: #4ECDC4; color: #1e1e2e; padding: 6px 12px; border-radius: 4px;"
             " font-weight: bold; border: none; }"
             "QPushButton:hover { background-color: #5ED5CD; }"
             "QPushButton:pressed { background-color: #3DBDB5; }"
             "QComboBox { background-color: #313244; color: #cdd6f4; border: 1px solid #45475a;"
             " border-radius: 4px; padding: 3px 8px; }"
             "QComboBox::drop-down { border: none; }"
             "QComboBox QAbstractItemView { background-color: #313244; color: #cdd6f4;"
             " selection-background-color: #4ECDC4; }"
             "QRadioButton { color: #cdd6f4; spacing: 6px; }"
             "QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px; }"
             "QRadioButton::indicator:checked { background-color: #4ECDC4; border: 2px solid #4ECDC4; }"
             "QRadioButton::indicator:unchecked { background-color: #313244; border: 2px solid #45475a; }"
             "QCheckBox { color: #cdd6f4; }"
             "QCheckBox::indicator:checked { background-color: #4ECDC4; border: 1px solid #4ECDC4; }"
             "QCheckBox::indicator:unchecked { background-color: #313244; border: 1px solid #45475a; }") +
         QString::fromLatin1(SPINBOX_QSS) + _spinbox_arrow_qss() +
         QStringLiteral(
             "QStatusBar { background-color: #181825; color: #a6adc8; border-top: 1px solid #313244; }"
             "QScrollBar:vertical { background-color: #181825; width: 10px; }"
             "QScrollBar::handle:vertical { background-color: #45475a; border-radius: 5px; min-height: 20px; }"
             "QSplitter::handle { background-color: #313244; }"
             "QMenu { background-color: #313244; color: #cdd6f4; border: 1px solid #45475a; }"
             "QMenu::item:selected { background-color: #4ECDC4; color: #1e1e2e; }"
             "QTextEdit { background-color: #181825; color: #cdd6f4; border: 1px solid #313244; }");
}

}  // namespace korvane
