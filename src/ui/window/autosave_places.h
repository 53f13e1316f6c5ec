// Where the automatic project save of a drawing lies and which ones the
// start-up offer looks at: beside the drawing when its folder can be
// written, else in the per-user autosave folder; every drawing that got an
// autosave is remembered (newest first) so that the offer finds it wherever
// the drawing sits.
#pragma once

#include <QString>
#include <QStringList>

namespace korvane {

// "<drawing name>.dxfprj_autosave" beside the drawing.
QString autosave_beside(const QString& drawing);
// The same name, with a short tag of the drawing's full path, in the
// per-user folder "<user data>/Korvane/autosave"; empty when that folder
// cannot be made safe.
QString autosave_in_user_folder(const QString& drawing);
// Both places an autosave of `drawing` may be (the ones known).
QStringList autosave_places(const QString& drawing);

// The drawings whose autosave was written, newest first (at most 30).
QStringList autosaved_drawings();
void remember_autosaved_drawing(const QString& drawing);

// Whether an autosave holds work to restore: a readable project with at
// least one measured figure, manual shape, distance segment, note or line
// edit. An empty or unreadable file holds none.
bool autosave_has_work(const QString& autosave);

}  // namespace korvane
