// Folders that belong to this user alone, for the files the program keeps
// for itself (spin-box images, the single-instance socket). Each is made
// with user-only permissions and refused when it is a link or belongs to
// someone else, so another local user can neither read nor plant files in
// it.
#pragma once

#include <QString>

#include <string>

namespace korvane {

// "<per-user application data>/Korvane/<sub>": $APPDATA when it is set,
// else the user's data folder ($XDG_DATA_HOME or ~/.local/share). Empty
// when the folder cannot be made safe.
QString user_data_folder(const QString& sub);

// The per-user folder of the program's diagnostic logs,
// user_data_folder("logs"); empty when it cannot be made safe.
QString user_log_folder();

// "<user_log_folder()>/<name>", the place of one diagnostic log; empty when
// there is no safe folder. Logs are written there with AtomicFile, whose
// rename replaces a link of that name instead of following it.
std::string diagnostic_log_path(const std::string& name);

// "$XDG_RUNTIME_DIR/Korvane" when the runtime folder is this user's own,
// else user_data_folder("run"). Empty when neither can be made safe.
QString user_runtime_folder();

// Makes `path` (and missing parents) a folder of this user's with mode
// 0700 for the last part; false when it is a link, not a folder, or owned
// by another user.
bool make_private_folder(const QString& path);

}  // namespace korvane
