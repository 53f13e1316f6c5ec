#include "io/platform/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace fs = std::filesystem;

std::string file_error_reason(int error_number) {
  switch (error_number) {
    case ENOSPC: return "ディスクの空き容量が足りません";
#ifdef EDQUOT
    case EDQUOT: return "ディスクの使用量の上限に達しています";
#endif
    case EFBIG: return "ファイルの大きさの上限を超えます";
    case EACCES:
    case EPERM: return "アクセス権がありません";
    case EROFS: return "読み取り専用の場所です";
    case ENOENT: return "フォルダが見つかりません";
    case ENOTDIR: return "途中のフォルダ名がフォルダではありません";
    case EISDIR: return "同じ名前のフォルダがあります";
    case ENAMETOOLONG: return "ファイル名が長すぎます";
    case EIO: return "ディスクの読み書きに失敗しました";
    case EMFILE:
    case ENFILE: return "開いているファイルが多すぎます";
    case 0: return "原因不明のエラーです";
    default: return std::string("システムエラー: ") + std::strerror(error_number);
  }
}

namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}

AtomicFile::FaultHook& fault_hook() {
  static AtomicFile::FaultHook hook;
  return hook;
}

// The errno the test hook asks for at `step`, 0 to go on.
int injected(AtomicFile::Step step, const std::string& target) {
  std::lock_guard lock(hook_mutex());
  return fault_hook() ? fault_hook()(step, target) : 0;
}

// A write beyond the file-size limit must fail with EFBIG instead of ending
// the process with the temporary file left behind.
void ignore_file_size_signal() {
  static std::once_flag once;
  std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

// The process's file-creation mask, read without changing it.
mode_t current_umask() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
      } catch (...) {
        break;
      }
    }
  }
  return 022;
}

fs::path folder_of(const fs::path& target) {
  return target.has_parent_path() ? target.parent_path() : fs::path(".");
}

void sync_folder(const fs::path& folder) {
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return;
  ::fsync(dfd);
  ::close(dfd);
}

// A hard link keeps the previous file under the backup name at no cost; a
// copy stands in where the file system has no links.
int make_backup(const std::string& target, const std::string& backup) {
  const fs::path folder = folder_of(backup);
  std::string tmpl = (folder / ("." + fs::path(backup).filename().string() + ".XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::close(fd);
  const std::string tmp(name.data());
  ::unlink(tmp.c_str());
  if (::link(target.c_str(), tmp.c_str()) != 0) {
    std::error_code ec;
    fs::copy_file(target, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      fs::remove(tmp, ec);
      return ec.value() ? ec.value() : EIO;
    }
    struct stat src {};
    if (::stat(target.c_str(), &src) == 0) {
      const timespec times[2] = {src.st_atim, src.st_mtim};
      ::utimensat(AT_FDCWD, tmp.c_str(), times, 0);
    }
  }
  if (::rename(tmp.c_str(), backup.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return err;
  }
  return 0;
}

// Whether `name` is `stem` followed by six random characters and `tail`
// (the shape mkostemps gives).
bool temp_name_of(const std::string& name, const std::string& stem, const std::string& tail) {
  if (name.size() != stem.size() + 6 + tail.size()) return false;
  if (name.compare(0, stem.size(), stem) != 0 || name.compare(stem.size() + 6, tail.size(), tail) != 0) return false;
  for (std::size_t i = stem.size(); i < stem.size() + 6; ++i)
    if (name[i] == '/' || name[i] == '.') return false;
  return true;
}

// Removes the temporaries an earlier write of this target left behind when
// it was killed: the new file's temporary (held under a lock while its
// writer lives) and the backup's. Only regular files of this user whose
// lock can be taken go; a live writer's files and anything else stay.
void remove_stale_temporaries(const fs::path& folder, const std::vector<std::string>& temp_stems,
                              const std::string& backup_stem) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> temps, backups;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (std::any_of(temp_stems.begin(), temp_stems.end(),
                    [&](const std::string& stem) { return temp_name_of(name, stem, ".tmp"); }))
      temps.push_back(name);
    else if (temp_name_of(name, backup_stem, "")) backups.push_back(name);
  }
  ::closedir(dir);
  const uid_t me = ::geteuid();
  bool writer_alive = false;
  const auto remove_if_unheld = [&](const std::string& name) {
    const std::string path = (folder / name).string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == me) {
      if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
      else writer_alive = true;
    }
    ::close(fd);
  };
  for (const std::string& name : temps) remove_if_unheld(name);
  // A backup's temporary lives only while the new file's writer does.
  if (!writer_alive)
    for (const std::string& name : backups) remove_if_unheld(name);
}

}  // namespace

void AtomicFile::set_fault_hook(FaultHook hook) {
  std::lock_guard lock(hook_mutex());
  fault_hook() = std::move(hook);
}

AtomicFile::AtomicFile(std::string target, AtomicFileOptions options)
    : target_(std::move(target)), options_(std::move(options)) {
  ignore_file_size_signal();
  const fs::path t(target_);
  struct stat old {};
  const bool exists = ::stat(target_.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) fail(EISDIR, "target");
  if (exists && !S_ISREG(old.st_mode)) fail(EPERM, "target");
  // The temporary's name tells whose it is: the prefix, the target's name, a
  // random part, ".tmp".
  const std::string stem = (options_.temp_prefix.empty() ? "." : options_.temp_prefix) + t.filename().string() + ".";
  if (const int err = injected(Step::Create, target_)) fail(err, "create");
  remove_stale_temporaries(folder_of(t), {stem, "." + t.filename().string() + "."}, "." + t.filename().string() + ".bak.");
  // The lock on the temporary marks it as a live writer's; one swept away by
  // another writer before it was locked is made again.
  for (int attempt = 0; attempt < 8 && lock_fd_ < 0; ++attempt) {
    std::string tmpl = (folder_of(t) / (stem + "XXXXXX.tmp")).string();
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd_ = ::mkostemps(name.data(), 4, O_CLOEXEC);
    if (fd_ < 0) fail(errno, "create");
    temp_ = name.data();
    struct stat st {};
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0) {
      lock_fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);  // holds the lock until the rename
      if (lock_fd_ < 0) fail(errno, "create");
      break;
    }
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  if (lock_fd_ < 0) fail(EAGAIN, "create");
  // The new file gets the permissions of the one it replaces, or those of
  // an ordinary new file.
  const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~current_umask());
  ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
  if (!committed_) discard();
}

void AtomicFile::discard() noexcept {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
  release_lock();
}

void AtomicFile::release_lock() noexcept {
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);
    lock_fd_ = -1;
  }
}

void AtomicFile::fail(int error_number, const char*) {
  discard();
  throw FileWriteError("ファイル「" + target_ + "」を書き込めませんでした。" + file_error_reason(error_number) + "。",
                       error_number);
}

void AtomicFile::write(std::string_view bytes) {
  if (fd_ < 0) fail(EBADF, "write");
  if (const int err = injected(Step::Write, target_)) fail(err, "write");
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno, "write");
    }
    if (n == 0) fail(ENOSPC, "write");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void AtomicFile::commit() {
  if (fd_ < 0) fail(EBADF, "commit");
  // Writes go straight to the descriptor, so the flush is the check that
  // every byte reached it.
  if (const int err = injected(Step::Flush, target_)) fail(err, "flush");
  if (options_.sync) {
    int err = injected(Step::Sync, target_);
    if (!err && ::fsync(fd_) != 0) err = errno;
    if (err && !options_.sync_optional) fail(err, "fsync");
  }
  if (!options_.times_from.empty()) {
    struct stat src {};
    if (::stat(options_.times_from.c_str(), &src) == 0) {
      const timespec times[2] = {src.st_atim, src.st_mtim};
      ::futimens(fd_, times);
    }
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) fail(errno, "close");
  if (options_.keep_backup && ::access(target_.c_str(), F_OK) == 0) {
    int err = injected(Step::Backup, target_);
    if (!err) err = make_backup(target_, target_ + ".bak");
    if (err && !options_.backup_optional) fail(err, "backup");
  }
  if (const int err = injected(Step::Rename, target_)) fail(err, "rename");
  if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno, "rename");
  temp_.clear();
  committed_ = true;
  release_lock();
  if (options_.sync && !injected(Step::FolderSync, target_)) sync_folder(folder_of(fs::path(target_)));
}

void AtomicFile::write_bytes(const std::string& target, std::string_view bytes, AtomicFileOptions options) {
  AtomicFile f(target, std::move(options));
  f.write(bytes);
  f.commit();
}

void AtomicFile::write_with(const std::string& target, const std::function<void(AtomicFile&)>& writer,
                            AtomicFileOptions options) {
  AtomicFile f(target, std::move(options));
  writer(f);
  f.commit();
}

}  // namespace korvane
