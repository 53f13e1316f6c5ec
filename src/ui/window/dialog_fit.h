// Dialogs fit the screen they open on: every modal dialog the prompter runs
// is placed so before it opens.
#pragma once

#include <QRect>
#include <QSize>

class QDialog;

namespace korvane {

// Where a dialog of `wanted` size goes so that it fits the screen it opens
// on: centred over `parent_frame` (the whole available area when empty),
// no larger than `available` less `title_bar` for the window frame's title,
// and moved inside `available`.
QRect fitted_dialog_rect(QSize wanted, QRect parent_frame, QRect available, int title_bar = 32);
// Resizes and places `dialog` so (see fitted_dialog_rect) on the screen of
// its parent window (the primary screen without one).
void fit_dialog_into_screen(QDialog& dialog);

}  // namespace korvane
