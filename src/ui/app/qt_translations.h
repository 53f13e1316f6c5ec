// Qt's own texts (standard buttons, the file dialog, context menus of text
// fields) in Japanese, so that they match the rest of the program.
#pragma once

class QCoreApplication;

namespace korvane {

// Installs qtbase's Japanese translator on `app` from Qt's translations
// folder; false (and the English texts stay) when the file is missing.
// A second call installs nothing more.
bool install_qt_japanese(QCoreApplication& app);

}  // namespace korvane
