// Palette and drawing primitives shared by the usage-guide figures.
// Coordinates are pixels with y downwards; text positions are baselines.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRgb>
#include <QString>

#include <vector>

class QFontMetrics;
class QPainter;
class QPixmap;

namespace korvane::diagram {

// Palette of the figures: the dark help surface and the canvas mode colours.
inline constexpr QRgb BG = 0xff1a2a3a;          // background, as the help text browsers
inline constexpr QRgb GRID = 0xff243a4c;        // background grid
inline constexpr QRgb TEXT = 0xffe3e8ee;        // main text, default caption colour
inline constexpr QRgb HINT = 0xff9fb0c0;        // secondary text, labels, arrows
inline constexpr QRgb BLUE = 0xff4fc3f7;        // headings, "after" titles, badges
inline constexpr QRgb C_MEASURE = 0xff00d4aa;   // measure mode: measured faces
inline constexpr QRgb C_EDIT = 0xffff9800;      // edit mode: added lines
inline constexpr QRgb C_MANUAL = 0xffe91e63;    // manual mode: traced shapes
inline constexpr QRgb C_DISTANCE = 0xff2196f3;  // distance mode: measured segments
inline constexpr QRgb C_LINE = 0xff8fa6b8;      // drawing lines (room outlines)
inline constexpr QRgb C_WARN = 0xffffd54f;      // arrows between steps, snap marks, emphasis
inline constexpr QRgb C_NG = 0xffef5350;        // gaps, overshoots, excluded parts, removed lines

// Surfaces used by several figures.
inline constexpr QRgb WIN_OUTLINE = 0xff3a5570;
inline constexpr QRgb WIN_FILL = 0xff11202c;
inline constexpr QRgb TITLE_BAR = 0xff22384a;
inline constexpr QRgb DIVIDER = 0xff2f4a5f;
inline constexpr QRgb BUTTON_HI_FILL = 0xff13303f;
inline constexpr QRgb BUTTON_FILL = 0xff1b2a36;
inline constexpr QRgb BADGE_OUTLINE = 0xff0d1620;
inline constexpr QRgb POINTER_OUTLINE = 0xff10202c;
inline constexpr QRgb PAPER_FILL = 0xffe8eef3;
inline constexpr QRgb PAPER_OUTLINE = 0xff6f8ba3;
inline constexpr QRgb PAPER_TEXT = 0xff28425a;
inline constexpr QRgb TABLE_FILL = 0xfff4f6f8;
inline constexpr QRgb TABLE_OUTLINE = 0xff9aa7b8;
inline constexpr QRgb TABLE_GRID = 0xffb9c4d0;
inline constexpr QRgb TABLE_HEADER = 0xff334455;
inline constexpr QRgb TABLE_TEXT = 0xff22303c;

inline constexpr int GRID_STEP = 26;
inline constexpr const char* FONT_FAMILY = "Meiryo UI";

// A w × h pixmap filled with BG and a painter opened on it (antialiased) with
// the 1-pixel GRID lines every GRID_STEP pixels drawn from 0.
void canvas(QPixmap& pixmap, QPainter& p, int w, int h);

// A pen of `color` and `width` with round caps and joins, dashed on request;
// no fill.
void pen(QPainter& p, QColor color, double width = 2.4, bool dash = false);

// Font "Meiryo UI" at a pixel size of size + 3 (the platform substitutes a
// face where that family is missing; the size stays).
void font(QPainter& p, int size = 9, bool bold = false);

// One line of text at the baseline point (x, y).
void label(QPainter& p, double x, double y, const QString& text, QColor color = QColor(HINT), int size = 9,
           bool bold = false);

// The caption text as shown in `width` pixels: cut at the right with "…" when
// it does not fit.
QString caption_text(const QFontMetrics& metrics, const QString& text, int width);

// The one-line caption, bold size 10, centred in the box from (8, h − 26) of
// width w − 16 and height 22.
void caption(QPainter& p, int w, int h, const QString& text, QColor color = QColor(TEXT));

// Step badge: a filled circle of radius 10 on (x, y) with a thin dark outline
// and the number in white, bold size 9.
void badge(QPainter& p, double x, double y, int n, QColor color = QColor(BLUE));

// A line with two 9-pixel barbs at its tip (±152° from its direction).
void arrow(QPainter& p, double x1, double y1, double x2, double y2, QColor color = QColor(HINT), double width = 1.8);

// The mouse pointer with its tip at (x, y).
void cursor(QPainter& p, double x, double y, QColor color = QColor(0xff, 0xff, 0xff));

// A measured face as the canvas shows it: outline in `color`, fill in the same
// colour at `alpha` (0–255).
void fill_poly(QPainter& p, const std::vector<QPointF>& points, QColor color, int alpha = 70, double width = 2.4);

// A room of the drawing: a rectangle outline only.
void room(QPainter& p, double x, double y, double w, double h, QColor color = QColor(C_LINE), double width = 2.2);

// A small window with rounded corners, with a title bar when `title` is given.
void panel(QPainter& p, double x, double y, double w, double h, const QString& title = {});

// Frame of a before/after figure: the dashed divider at w / 2 with a gap for
// the arrow, the two titles and the arrow between the halves.
void beforeafter(QPainter& p, int w, int h, const QString& left = QStringLiteral("こうなっている"),
                 const QString& right = QStringLiteral("こうなる"));

// A sheet of paper with its upper right corner folded and `text` on it.
void file_icon(QPainter& p, double x, double y, const QString& text, double w = 46, double h = 56);

}  // namespace korvane::diagram
