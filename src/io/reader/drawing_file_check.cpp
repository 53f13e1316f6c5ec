#include "io/reader/drawing_file_check.h"

#include "io/platform/atomic_file.h"

#include <cerrno>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

[[noreturn]] void refuse_open(const std::string& path, int err) {
  if (err == ENOENT) throw DrawingFileError("ファイル「" + path + "」が見つかりません。");
  throw DrawingFileError("ファイル「" + path + "」を開けません。" + file_error_reason(err) + "。");
}

// Opens without blocking (a pipe would wait for a writer) and refuses what
// is not a regular file; the descriptor, which the caller closes.
int open_regular(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) refuse_open(path, errno);
  if (S_ISDIR(st.st_mode)) throw DrawingFileError("「" + path + "」はフォルダです。図面ファイルを選んでください。");
  if (!S_ISREG(st.st_mode)) {
    throw DrawingFileError("「" + path +
                           "」は通常のファイルではありません（名前付きパイプやデバイスなど）。図面ファイルを選んでください。");
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) refuse_open(path, errno);
  // The name may have been replaced between the two looks.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DrawingFileError("「" + path + "」は通常のファイルではありません。図面ファイルを選んでください。");
  }
  return fd;
}

}  // namespace

void check_drawing_file(const std::string& path) { ::close(open_regular(path)); }

namespace {

// Reads up to `max_bytes` (the file's size when 0) from an open regular file.
std::string read_from(const std::string& path, int fd, std::size_t max_bytes) {
  std::size_t want = max_bytes;
  if (want == 0) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      throw DrawingFileError("ファイル「" + path + "」を読み込めません。" + file_error_reason(err) + "。");
    }
    want = static_cast<std::size_t>(st.st_size);
  }
  std::string bytes;
  try {
    bytes.resize(want);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    throw DrawingFileError("ファイル「" + path + "」は大きすぎて読み込めません（メモリが足りません）。");
  }
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, bytes.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw DrawingFileError("ファイル「" + path + "」を読み込めません。" + file_error_reason(err) + "。");
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::string read_drawing_head(const std::string& path, std::size_t max_bytes) {
  if (max_bytes == 0) return {};
  return read_from(path, open_regular(path), max_bytes);
}

std::string read_drawing_bytes(const std::string& path) { return read_from(path, open_regular(path), 0); }

}  // namespace korvane
