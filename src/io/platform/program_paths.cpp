/*
 * Finds the program's folder through the /proc/self/exe link, or takes the current folder when
 * that fails, and derives the data folder.
 */
#include "io/platform/program_paths.h"

#include <QDir>
#include <QFileInfo>

namespace korvane {

QString program_folder() {
  const QFileInfo exe(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
  if (exe.exists()) return exe.absolutePath();
  return QDir::currentPath();
}

QString data_folder() { return QDir(program_folder()).filePath(QStringLiteral("data")); }

}  // namespace korvane
