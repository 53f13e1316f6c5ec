// The window icon, from a file beside the program.
#pragma once

#include <QIcon>
#include <QString>

namespace korvane {

// The icon of "Korvane.png", else "Korvane.ico", in `folder` (the data folder
// beside the program when empty); an empty icon when neither exists.
QIcon _get_app_icon(const QString& folder = {});

}  // namespace korvane
