// Folders that belong to this user alone, for the files the program keeps
// for itself (spin-box images, the single-instance socket). Each is made
// with user-only permissions and refused when it is a link or belongs to
// someone else, so another local user can neither read nor plant files in
// it.
#pragma once

#include <QString>

namespace korvane {

// "<per-user application data>/Korvane/<sub>": $APPDATA when it is set,
// else the user's data folder ($XDG_DATA_HOME or ~/.local/share). Empty
// when the folder cannot be made safe.
QString user_data_folder(const QString& sub);

// "$XDG_RUNTIME_DIR/Korvane" when the runtime folder is this user's own,
// else user_data_folder("run"). Empty when neither can be made safe.
QString user_runtime_folder();

// Makes `path` (and missing parents) a folder of this user's with mode
// 0700 for the last part; false when it is a link, not a folder, or owned
// by another user.
bool make_private_folder(const QString& path);

}  // namespace korvane
