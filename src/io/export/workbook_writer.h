// Writes a WorkbookModel as one XLSX file. Each sheet becomes worksheet XML
// in row blocks that worker threads build and compress at once; nothing
// touches the target before every sheet is done: the package is then written
// to a temporary file beside it and renamed into place, so a failed cell or
// sheet is an error and never a silently short workbook.
#pragma once

#include "io/export/workbook_model.h"

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace korvane {

// Any failure to write the workbook; the text is a complete Japanese
// sentence for the user.
class WorkbookWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The target cannot be opened for writing because access is denied,
// typically because the spreadsheet program holds it open.
class WorkbookInUseError : public WorkbookWriteError {
 public:
  WorkbookInUseError();
};

inline constexpr const char* WORKBOOK_IN_USE_MESSAGE =
    "ファイルが使用中です。\nExcelで開いている場合は閉じてから再度お試しください。";

// Writes `book` to `path`, replacing a file of that name.
void write_workbook(const WorkbookModel& book, const std::filesystem::path& path);

// The same, sheet by sheet while the caller builds the next: add() hands a
// complete sheet to the worker threads, which keep only its compressed XML
// and free it; finish() waits for them, saves the file and throws as
// write_workbook does. A stream destroyed without finish() (the caller
// failed) writes nothing, so an existing file of that name stays as it was.
class WorkbookStream {
 public:
  explicit WorkbookStream(const std::filesystem::path& path);
  ~WorkbookStream();
  WorkbookStream(const WorkbookStream&) = delete;
  WorkbookStream& operator=(const WorkbookStream&) = delete;

  void add(SheetModel sheet);
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvane
