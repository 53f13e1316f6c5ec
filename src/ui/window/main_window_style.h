// The main window's dark style sheet, inherited by every dialog parented to it.
#pragma once

#include <QString>

namespace korvane {

// Style rules of spin boxes (colours, padding, button places).
extern const char* const SPINBOX_QSS;

// Writes the two spin-box arrow images (10 × 8 px) into the per-user "Korvane/ui"
// folder and returns the rules that use them; empty text when they cannot be written.
QString _spinbox_arrow_qss();

// The whole sheet of the window.
QString main_window_style_sheet();

}  // namespace korvane
