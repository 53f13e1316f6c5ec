// The two log files of the process: the error log and the fault log.
#pragma once

#include <QString>

namespace korvane {

inline constexpr qint64 kLogSizeLimit = 1000000;

// "_internal" under the program folder when it exists, else the program folder.
QString log_folder_for(const QString& program_folder);

// Deletes `path` when it is larger than kLogSizeLimit bytes; failures are ignored.
void cap_log_size(const QString& path);

// Applies the size rule to "korvane_error.log" in `folder`; answers its path.
QString prepare_error_log(const QString& folder);

// Applies the size rule to "korvane_faulthandler.log" in `folder`, opens it
// for appending, writes the session-start block and points the crash dump at
// it. Answers the descriptor, -1 on any failure. The file stays open for the
// life of the process; fault_log_fd() answers it afterwards.
int open_fault_log(const QString& folder);

// The open fault log, or -1.
int fault_log_fd();

}  // namespace korvane
