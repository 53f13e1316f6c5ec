/*
 * Finds the window icon by trying two file names in order and taking the first that exists as a
 * file, so the PNG wins when both do.
 */
#include "ui/app/app_icon.h"

#include "io/platform/program_paths.h"

#include <QDir>
#include <QFileInfo>

namespace korvane {

QIcon _get_app_icon(const QString& folder) {
  const QDir dir(folder.isEmpty() ? data_folder() : folder);
  for (const char* name : {"Korvane.png", "Korvane.ico"}) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    if (QFileInfo(path).isFile()) return QIcon(path);
  }
  return {};
}

}  // namespace korvane
