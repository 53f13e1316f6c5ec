// The self-drawn icons of the group rows: triangles for moving a group up
// or down and a pencil for renaming, in place of text glyphs that some
// interface fonts draw badly.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

class QPushButton;

namespace korvane {

// A transparent square of `size` px with a filled triangle (margin 2.5 px):
// up (size/2, m), (size − m, size − m), (m, size − m); down (m, m),
// (size − m, m), (size/2, size − m).
QPixmap tri_icon_pixmap(bool up, const QColor& colour, int size);
// A transparent square of `size` px with a pencil turned 45° so that its tip
// points to the upper left: grey tip, body in `body`, pink eraser.
QPixmap pencil_icon_pixmap(const QColor& body, int size);

// The button shows the triangle (or the pencil) of `size` px in place of its text.
void _set_tri_icon(QPushButton* button, bool up, const QString& colour = QStringLiteral("#FFD54A"), int size = 16);
void _set_pencil_icon(QPushButton* button, const QString& body = QStringLiteral("#FFD54A"), int size = 18);

}  // namespace korvane
