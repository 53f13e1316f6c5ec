// A small tmpfs mounted for one test (a full disk of a known size, or with
// MS_RDONLY a read-only drive). Only root can mount; elsewhere the test skips.
#pragma once

#include <QTemporaryDir>

#include <string>

#include <sys/mount.h>
#include <unistd.h>

namespace korvane::testing {

class SmallTmpfs {
 public:
  explicit SmallTmpfs(const char* size = "2m", unsigned long flags = 0) {
    if (::geteuid() != 0 || !dir_.isValid()) return;
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", dir_.path().toLocal8Bit().constData(), "tmpfs", flags, options.c_str()) == 0;
  }
  ~SmallTmpfs() {
    if (mounted_) ::umount2(dir_.path().toLocal8Bit().constData(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  std::string path(const std::string& name) const { return dir_.filePath(QString::fromStdString(name)).toStdString(); }
  std::string root() const { return dir_.path().toStdString(); }

 private:
  QTemporaryDir dir_;
  bool mounted_ = false;
};

}  // namespace korvane::testing
