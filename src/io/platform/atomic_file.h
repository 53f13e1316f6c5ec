// Writing a file of the user's in one step: the new content goes to a
// temporary file beside the target, is flushed and synced, the previous
// file is optionally kept as "<target>.bak", and one rename puts the new
// file in place. On any failure the target stays as it was and the
// temporary file is removed. The temporary is named after the target and
// locked while its writer lives; temporaries of the target that an earlier,
// killed write left behind are removed when the target is next written.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace korvane {

// A file that could not be written; the message is a complete Japanese
// sentence with the file name and the reason.
class FileWriteError : public std::runtime_error {
 public:
  FileWriteError(const std::string& message, int error_number)
      : std::runtime_error(message), error_number_(error_number) {}
  // The errno value behind the failure (0 when none).
  int error_number() const { return error_number_; }

 private:
  int error_number_;
};

struct AtomicFileOptions {
  // Keep the file being replaced as "<target>.bak" (replacing an older one),
  // with its content and timestamps.
  bool keep_backup = false;
  // When true a failed backup is passed over and the save goes on.
  bool backup_optional = false;
  // fsync the file and its folder before and after the rename.
  bool sync = true;
  // When true a failed fsync of the new file is passed over.
  bool sync_optional = false;
  // The temporary file's name: this prefix ("." when empty), the target's
  // file name, ".", a random part and ".tmp".
  std::string temp_prefix;
  // Give the new file the modification time of this file ("" for now).
  std::string times_from;
};

class AtomicFile {
 public:
  // The steps of a write, in their order.
  enum class Step { Create, Write, Flush, Sync, Backup, Rename, FolderSync };
  // Test seam: called before each step; a non-zero errno makes that step
  // fail as the system would. Process-wide; nullptr for none.
  using FaultHook = std::function<int(Step step, const std::string& target)>;
  static void set_fault_hook(FaultHook hook);

  // Creates the temporary file in the target's folder. Throws FileWriteError.
  explicit AtomicFile(std::string target, AtomicFileOptions options = {});
  // Removes the temporary file unless commit() succeeded.
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Appends bytes to the temporary file. Throws FileWriteError (disk full,
  // file-size limit, ...), after which only the destructor is useful.
  void write(std::string_view bytes);
  // Flush, sync, backup, rename. Throws FileWriteError; the target is then
  // untouched and the temporary file gone.
  void commit();

  const std::string& target() const { return target_; }
  const std::string& temp_path() const { return temp_; }

  // The whole content at once.
  static void write_bytes(const std::string& target, std::string_view bytes, AtomicFileOptions options = {});
  // The content from a writer that appends through the AtomicFile; an
  // exception of the writer leaves the target untouched and is rethrown.
  static void write_with(const std::string& target, const std::function<void(AtomicFile&)>& writer,
                         AtomicFileOptions options = {});

 private:
  void discard() noexcept;
  void release_lock() noexcept;
  [[noreturn]] void fail(int error_number, const char* what);

  std::string target_;
  AtomicFileOptions options_;
  std::string temp_;
  int fd_ = -1;
  int lock_fd_ = -1;  // a second descriptor of the temporary holding its lock
  bool committed_ = false;
};

// The reason for an errno value as a short Japanese phrase
// ("ディスクの空き容量が足りません", "アクセス権がありません", ...).
std::string file_error_reason(int error_number);

}  // namespace korvane
