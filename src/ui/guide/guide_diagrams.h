// The figures of the usage guide: small pictures painted at run time into
// pixmaps (320 × 180 by default), one per step of working with the program,
// and the toolbar captions that the guide pages quote. Guide HTML refers to a
// figure as an image whose source is "diag:" followed by the figure's name;
// install_diagrams() registers the pixmaps under those addresses.
//
// Pixmaps need the GUI application object: make figures after start-up only.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <array>
#include <string_view>

class QPainter;
class QTextDocument;
class QTextEdit;

namespace korvane {

// Default figure size. Every painter lays its drawing out in fixed pixel
// coordinates for this size; only the caption and the before/after frame use
// the width and height passed in.
inline constexpr int DIAGRAM_W = 320;
inline constexpr int DIAGRAM_H = 180;

// Paints one figure onto a prepared canvas of w × h pixels.
using DiagramPainter = void (*)(QPainter& p, int w, int h);

struct DiagramEntry {
  const char* name;  // the key of the "diag:" resource
  DiagramPainter paint;
};

// The 28 figures in guide order: overview, open, modes, click_area,
// drag_select, add_subtract, two_point, corner_connect, corner_cut, snap,
// room_detect, ai_batch, scale, manual, distance, edit_line, export,
// save_restore, replace, slope, repeat, split, copy_paste, survey, tools,
// symbol_count, room_finish, compare.
extern const std::array<DiagramEntry, 28> DIAGRAMS;

// The names of DIAGRAMS in table order.
QStringList diagram_names();

struct ToolbarLabel {
  const char* key;
  const char* caption;  // UTF-8, exactly as the toolbar shows it
};

// The toolbar captions the guide pages quote (open, save, restore, image,
// output, help, measure, edit, manual, distance, text, replace, formula,
// tools, keys); identical with the captions of the window's toolbar actions.
extern const std::array<ToolbarLabel, 15> TOOLBAR_LABELS;

// The caption of a TOOLBAR_LABELS key; empty for a key the table lacks.
QString toolbar_label(std::string_view key);

// The named figure at w × h, or a null pixmap for a name DIAGRAMS lacks. The
// painter is ended in every case; an exception thrown by a figure's painter
// reaches the caller.
QPixmap make_diagram(const QString& name, int w = DIAGRAM_W, int h = DIAGRAM_H);

// Paints `paint` on a fresh canvas of w × h (background and grid), ending the
// painter in every case; an exception thrown by `paint` reaches the caller.
QPixmap paint_diagram(DiagramPainter paint, int w = DIAGRAM_W, int h = DIAGRAM_H);

// Makes the figures of `names` (every figure of DIAGRAMS in table order when
// `names` is empty) and adds each valid pixmap to the document as an image
// resource "diag:" + name. Unknown names are skipped. Returns the number of
// figures registered. Exceptions of a painter reach the caller.
int install_diagrams(QTextDocument* document, const QStringList& names = {});
// The same for the document of a text browser or text edit.
int install_diagrams(QTextEdit* browser, const QStringList& names = {});

}  // namespace korvane
