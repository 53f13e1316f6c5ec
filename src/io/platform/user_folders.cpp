/*
 * Makes and checks per-user folders and builds paths in them. make_private_folder creates a folder
 * and owned_and_private decides whether it may be used; the functions that return a path give an
 * empty one when that fails, so callers must test for it.
 */
#include "io/platform/user_folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

// A folder of this user's that no one else may write into.
bool owned_and_private(const QByteArray& native, bool fix_mode) {
  struct stat st {};
  // lstat looks at a link itself, so a link fails the folder test below even when its target is a
  // folder.
  if (::lstat(native.constData(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  // Any group or other bit counts: 0755 & 077 is 055, so the mode is set to 0700 or the folder is
  // refused.
  if ((st.st_mode & 077) != 0) {
    if (!fix_mode || ::chmod(native.constData(), 0700) != 0) return false;
  }
  return true;
}

}  // namespace

bool make_private_folder(const QString& path) {
  if (path.isEmpty()) return false;
  const QString clean = QDir::cleanPath(path);
  const QString parent = QFileInfo(clean).path();
  if (parent != clean && !QFileInfo(parent).isDir() && !QDir().mkpath(parent)) return false;
  const QByteArray native = QFile::encodeName(clean);
  // An existing folder is no error here; the check below decides on its owner and mode.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
  return owned_and_private(native, true);
}

QString user_data_folder(const QString& sub) {
  QString base = qEnvironmentVariable("APPDATA");
  if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (base.isEmpty()) return {};
  const QString korvane = QDir(base).filePath(QStringLiteral("Korvane"));
  if (!make_private_folder(korvane)) return {};
  const QString folder = QDir(korvane).filePath(sub);
  return make_private_folder(folder) ? folder : QString();
}

QString user_log_folder() { return user_data_folder(QStringLiteral("logs")); }

std::string diagnostic_log_path(const std::string& name) {
  const QString folder = user_log_folder();
  if (folder.isEmpty()) return {};
  return QFile::encodeName(QDir(folder).filePath(QString::fromStdString(name))).toStdString();
}

QString user_runtime_folder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // The runtime folder itself is only tested, never given a new mode.
  if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && owned_and_private(QFile::encodeName(runtime), false)) {
    const QString folder = QDir(runtime).filePath(QStringLiteral("Korvane"));
    if (make_private_folder(folder)) return folder;
  }
  return user_data_folder(QStringLiteral("run"));
}

}  // namespace korvane
