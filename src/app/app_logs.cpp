/*
 * Picks the log folder, keeps both log files within a size limit and opens the fault log that
 * crash dumps are written to. Each log passes through cap_log_size before use, so an oversized one
 * is deleted and begins anew. open_fault_log publishes its descriptor in g_fault_fd only after
 * every check has passed, so fault_log_fd answers -1 until then.
 */
#include "app/app_logs.h"

#include "core/platform/thread_stacks.h"
#include "ui/app/uncaught_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace korvane {

namespace {
std::atomic<int> g_fault_fd{-1};
}  // namespace

QString log_folder_for(const QString& program_folder) {
  const QDir dir(program_folder);
  const QString internal = dir.filePath(QStringLiteral("_internal"));
  return QFileInfo(internal).isDir() ? internal : dir.absolutePath();
}

void cap_log_size(const QString& path) {
  const QFileInfo info(path);
  if (info.exists() && info.size() > kLogSizeLimit) QFile::remove(path);
}

QString prepare_error_log(const QString& folder) {
  const QString path = QDir(folder).filePath(QStringLiteral("korvane_error.log"));
  cap_log_size(path);
  return path;
}

int open_fault_log(const QString& folder) {
  const QString path = QDir(folder).filePath(QStringLiteral("korvane_faulthandler.log"));
  // Must come before the open: removing the file afterwards would leave the descriptor on a
  // deleted file.
  cap_log_size(path);
  const QByteArray native = QFile::encodeName(path);
  // Never through a link or into a pipe or device that someone put there.
  const int fd = ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return -1;
  struct stat st {};
  // Checks the file actually opened, not the path, which could change in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  const std::string block =
      "\n" + std::string(60, '=') + "\n[session start] " + log_timestamp() + "\n";
  // A short write counts as a failure too.
  if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) {
    ::close(fd);
    return -1;
  }
  ::fdatasync(fd);
  platform::install_crash_dump(fd);
  g_fault_fd.store(fd);
  return fd;
}

int fault_log_fd() { return g_fault_fd.load(); }

}  // namespace korvane
