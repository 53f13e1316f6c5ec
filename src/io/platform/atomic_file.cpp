#include "io/platform/atomic_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <fcntl.h>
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
  const std::string prefix = options_.temp_prefix.empty() ? "." + t.filename().string() + "." : options_.temp_prefix;
  std::string tmpl = (folder_of(t) / (prefix + "XXXXXX.tmp")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (const int err = injected(Step::Create, target_)) fail(err, "create");
  fd_ = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd_ < 0) fail(errno, "create");
  temp_ = name.data();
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
