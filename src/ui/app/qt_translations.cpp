/*
 * Loads Qt's Japanese catalogue into a translator owned by the application object, whose object
 * name lets later calls find it again.
 */
#include "ui/app/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace korvane {

bool install_qt_japanese(QCoreApplication& app) {
  // One translator per application object, owned by it.
  if (auto* existing = app.findChild<QTranslator*>(QStringLiteral("korvaneQtJapanese"))) {
    // A translator whose load failed stays behind empty, so repeated calls return false again
    // without another attempt.
    return !existing->isEmpty();
  }
  auto* translator = new QTranslator(&app);
  translator->setObjectName(QStringLiteral("korvaneQtJapanese"));
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder)) {
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

}  // namespace korvane
