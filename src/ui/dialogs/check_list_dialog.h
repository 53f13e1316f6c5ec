// The modal dialog that lets the user tick entries of a list (figures,
// shapes or segments to move to another group): a label, a scrolling
// column of unticked check boxes, OK and Cancel.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QWidget;

namespace korvane {

// Runs the dialog through the prompter; the positions of the ticked
// entries in order, or nothing when it was cancelled.
std::optional<std::vector<int>> choose_checked_items(QWidget* parent, const QString& title, const QString& label,
                                                     const QStringList& items);

}  // namespace korvane
