// The 28 usage-guide figures. Each lays its drawing out in fixed pixel
// coordinates for 320 × 180; only the caption and the before/after frame use
// the width and height passed in. Sample numbers are fixed illustrations.
#include "ui/guide/guide_diagram_painters.h"

#include "ui/guide/guide_diagram_primitives.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygonF>
#include <QRectF>

#include <initializer_list>
#include <vector>

namespace korvane::diagram {

namespace {

using Pts = std::vector<QPointF>;

// Text in a box, aligned by `flags`.
void text_in(QPainter& p, const QRectF& box, int flags, const QString& text, QColor color, int size = 9,
             bool bold = false) {
  // The font and pen stay changed on the painter afterwards, so a shape drawn next must set its
  // own pen or it inherits the text colour.
  font(p, size, bold);
  p.setPen(QPen(color));
  p.drawText(box, flags, text);
}

// A button of the program's dialogs; highlighted buttons are the ones to press.
void button(QPainter& p, const QRectF& box, const QString& text, bool highlighted) {
  // A highlighted button differs in outline colour, outline width, fill and bold text, all
  // switched by the one flag.
  QPen outline{QColor(highlighted ? BLUE : WIN_OUTLINE)};
  outline.setWidthF(highlighted ? 1.6 : 1.2);
  p.setPen(outline);
  p.setBrush(QColor(highlighted ? BUTTON_HI_FILL : BUTTON_FILL));
  p.drawRoundedRect(box, 4, 4);
  // Clearing the brush keeps the next outline shape hollow; Qt would otherwise fill it with the
  // button colour.
  p.setBrush(Qt::NoBrush);
  text_in(p, box, Qt::AlignCenter, text, QColor(highlighted ? BLUE : HINT), 9, highlighted);
}

// A circle around a spot of the drawing.
void ring(QPainter& p, double cx, double cy, double r, QColor color, bool dash = false, double width = 1.6) {
  // pen() also clears the brush, so the circle stays hollow and the drawing under it remains
  // visible.
  pen(p, color, width, dash);
  p.drawEllipse(QPointF(cx, cy), r, r);
}

// Draws with whatever pen is current, so pen() has to be called first. Taking doubles keeps
// half-pixel positions that the integer overload would lose.
void line(QPainter& p, double x1, double y1, double x2, double y2) { p.drawLine(QPointF(x1, y1), QPointF(x2, y2)); }

// The corners run top left, top right, bottom right, bottom left, so the outline never crosses
// itself. The first corner is not repeated, because fill_poly() draws a closed polygon.
Pts rect_pts(double x, double y, double w, double h) { return {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}; }

// A white table: the first row is the header; cells centred in their columns.
void table(QPainter& p, double x, double y, std::initializer_list<double> widths, double row_h,
           const std::vector<std::vector<QString>>& rows) {
  // The outer size follows from the contents: paint_export() passes widths 44, 66 and 62 with four
  // rows of 24, which gives 172 × 96. From (138, 38) the table reaches (310, 134), inside the
  // figure and above the caption.
  double total_w = 0;
  for (const double cw : widths) total_w += cw;
  const double total_h = row_h * static_cast<double>(rows.size());
  QPen outline{QColor(TABLE_OUTLINE)};
  outline.setWidthF(1.2);
  p.setPen(outline);
  p.setBrush(QColor(TABLE_FILL));
  p.drawRect(QRectF(x, y, total_w, total_h));
  p.setBrush(Qt::NoBrush);
  pen(p, QColor(TABLE_GRID), 1.0);
  // Starts at 1 because the outline already forms the top edge of row 0.
  for (std::size_t r = 1; r < rows.size(); ++r) line(p, x, y + row_h * r, x + total_w, y + row_h * r);
  double cx = x;
  // Stops before the last column, whose right edge is the outline: widths 44, 66, 62 from x 138
  // give separators at 182 and 248 only. `widths` needs at least one entry, since the loop
  // compares begin() + 1 with end().
  for (auto it = widths.begin(); it + 1 != widths.end(); ++it) {
    cx += *it;
    line(p, cx, y, cx, y + total_h);
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    double col_x = x;
    std::size_t c = 0;
    for (const double cw : widths) {
      // A row shorter than `widths` leaves its remaining cells blank; cells beyond the last column
      // are not drawn.
      if (c < rows[r].size()) {
        text_in(p, QRectF(col_x, y + row_h * r, cw, row_h), Qt::AlignCenter, rows[r][c],
                QColor(r == 0 ? TABLE_HEADER : TABLE_TEXT), 8, r == 0);
      }
      col_x += cw;
      ++c;
    }
  }
}

// A door symbol on a wall: the leaf from the hinge, its quarter-circle swing
// back to the wall, the hinge ringed. `turn` rotates the door clockwise from
// a leaf standing upwards on a lower wall (90: a leaf to the right of a left wall).
void door(QPainter& p, double hx, double hy, double leaf, double turn) {
  // Inside save() and restore() the hinge is the origin, so leaf and arc can be drawn unturned.
  // The ring comes after restore() because it takes the hinge in figure coordinates.
  p.save();
  p.translate(hx, hy);
  p.rotate(turn);
  pen(p, QColor(TEXT), 2.0);
  line(p, 0, 0, 0, -leaf);
  pen(p, QColor(C_LINE), 1.3);
  // Qt counts arc angles in sixteenths of a degree, anticlockwise from the right, so the arc runs
  // from (leaf, 0) on the wall to the leaf's tip at (0, -leaf). With hinge (14, 40), leaf 30 and
  // turn 90, the tip lands at (44, 40) and the wall end at (14, 70).
  p.drawArc(QRectF(-leaf, -leaf, 2 * leaf, 2 * leaf), 0, 90 * 16);
  p.restore();
  ring(p, hx, hy, 4.5, QColor(0xff, 0x4f, 0xa3), false, 1.6);
}

// A ceiling lamp symbol: a circle with a cross.
void lamp(QPainter& p, double cx, double cy) {
  pen(p, QColor(C_WARN), 1.6);
  p.drawEllipse(QPointF(cx, cy), 9.0, 9.0);
  // About 9 / √2 = 6.36, so the diagonals end on the circle of radius 9. A change of the radius
  // needs a matching change here.
  const double d = 6.4;
  line(p, cx - d, cy - d, cx + d, cy + d);
  line(p, cx - d, cy + d, cx + d, cy - d);
}

}  // namespace

// Three equal boxes joined by arrows, placed by one formula so that they stay evenly spaced.
void paint_overview(QPainter& p, int w, int h) {
  label(p, 14, 24, QStringLiteral("この 3 つだけで面積が出ます"), QColor(BLUE), 10, true);
  struct Step {
    const char* title;
    const char* hint;
  };
  static constexpr Step kSteps[] = {{"図面を開く", "図面を ドラッグ"}, {"面をえらぶ", "クリック で選ぶ"}, {"表にする", "Excel PDF"}};
  // Three boxes and two gaps take 3 × 92 + 2 × 18 = 312 pixels; from x 4 they end at 316, just
  // inside the 320 wide figure. The boxes start at x 4, 114 and 224.
  constexpr double box_w = 92, box_h = 86, top = 40, gap = 18, left = 4;
  for (int i = 0; i < 3; ++i) {
    const double x = left + i * (box_w + gap);
    QPen outline{QColor(WIN_OUTLINE)};
    outline.setWidthF(1.6);
    p.setPen(outline);
    p.setBrush(QColor(WIN_FILL));
    p.drawRoundedRect(QRectF(x, top, box_w, box_h), 8, 8);
    p.setBrush(Qt::NoBrush);
    badge(p, x + 16, top + 16, i + 1);
    text_in(p, QRectF(x, top + 30, box_w, 20), Qt::AlignCenter, QString::fromUtf8(kSteps[i].title), QColor(TEXT), 9,
            true);
    // The hint wraps at its blank only, never inside a word.
    QString hint = QString::fromUtf8(kSteps[i].hint);
    // The font has to be set before measuring, and in the size that text_in() uses below, or the
    // width test would judge a different text from the one drawn.
    font(p, 8);
    if (QFontMetrics(p.font()).horizontalAdvance(hint) > box_w - 12) hint.replace(QLatin1Char(' '), QLatin1Char('\n'));
    text_in(p, QRectF(x + 6, top + 50, box_w - 12, 34), Qt::AlignHCenter | Qt::AlignTop, hint, QColor(HINT), 8);
    // The arrow keeps 2 pixels clear of both boxes: the first runs from x 98 to 112 in the gap
    // between 96 and 114. No arrow follows the last box.
    if (i < 2) arrow(p, x + box_w + 2, top + box_h / 2, x + box_w + gap - 2, top + box_h / 2, QColor(C_WARN), 2.2);
  }
  caption(p, w, h, QStringLiteral("① 開く → ② 面をえらぶ → ③ 出力"), QColor(BLUE));
}

// The window is painted first so that the arrow can cross its left edge at x 120 and end inside
// it.
void paint_open(QPainter& p, int w, int h) {
  panel(p, 120, 24, 190, 120, QStringLiteral("Korvane"));
  room(p, 158, 58, 64, 70);
  // Starts at 158 + 64 = 222, the right edge of the first room, so the two share a wall.
  room(p, 222, 58, 72, 70);
  file_icon(p, 20, 46, QStringLiteral("DXF"));
  // A second text line on the sheet. file_icon() puts its own text at x + 4 and y + h / 2 + 5,
  // which for a sheet 56 high is y 79; this line sits 15 lower at 94, with the same inset.
  label(p, 24, 46 + 28 + 5 + 15, QStringLiteral("JWW"), QColor(PAPER_TEXT), 8, true);
  arrow(p, 74, 84, 148, 84, QColor(C_WARN), 2.4);
  cursor(p, 58, 98);
  caption(p, w, h, QStringLiteral("図面ファイルを窓の中へ放り込むだけ"));
}

void paint_modes(QPainter& p, int w, int h) {
  label(p, 14, 24, QStringLiteral("やりたいことでモードを選ぶ"), QColor(BLUE), 10, true);
  struct Row {
    const char* name;
    const char* text;
    QRgb color;
  };
  // Each colour is the mode's own constant, the same one that the figures about that mode draw
  // with.
  static constexpr Row kRows[] = {{"計測", "もとの図面の面をクリックで", C_MEASURE},
                                  {"手動計測", "角を自分で押して囲む", C_MANUAL},
                                  {"距離計測", "2 点の長さをはかる", C_DISTANCE},
                                  {"編集", "線を足して枠を閉じる", C_EDIT}};
  for (int i = 0; i < 4; ++i) {
    // Baselines fall at 56, 80, 104 and 128, clear of the caption box, which starts at h - 26 =
    // 154. The swatch lies 5 above the baseline, near the middle of the text height.
    const double y = 56 + 24 * i;
    pen(p, QColor(kRows[i].color), 5);
    line(p, 18, y - 5, 30, y - 5);
    label(p, 40, y, QString::fromUtf8(kRows[i].name), QColor(kRows[i].color), 9, true);
    label(p, 116, y, QString::fromUtf8(kRows[i].text), QColor(TEXT), 9);
  }
  caption(p, w, h, QStringLiteral("迷ったら「計測」から"));
}

// Left and right show the same 100 × 76 room, moved by 162 pixels, so that only the fill tells the
// two states apart.
void paint_click_area(QPainter& p, int w, int h) {
  beforeafter(p, w, h, QStringLiteral("押す前"), QStringLiteral("押した後"));
  room(p, 28, 42, 100, 76);
  cursor(p, 74, 74);
  fill_poly(p, rect_pts(190, 42, 100, 76), QColor(C_MEASURE));
  text_in(p, QRectF(190, 42, 100, 76), Qt::AlignCenter, QStringLiteral("8.64 ㎡"), QColor(TEXT), 10, true);
  caption(p, w, h, QStringLiteral("閉じた部屋は、中を 1 回クリックするだけ"), QColor(C_MEASURE));
}

// The faces span x 40 to 188 and y 52 to 96, wholly within the dashed frame of 28 to 196 by 40 to
// 108; the room at x 236 lies outside it. Moving any of them must keep that relation, since it is
// what the figure explains.
void paint_drag_select(QPainter& p, int w, int h) {
  for (int i = 0; i < 3; ++i) fill_poly(p, rect_pts(40 + 52 * i, 52, 44, 44), QColor(C_MEASURE), 55);
  room(p, 236, 52, 60, 44);
  label(p, 228, 118, QStringLiteral("外は選ばれない"), QColor(HINT), 8);
  pen(p, QColor(C_WARN), 1.6, true);
  p.drawRect(QRectF(28, 40, 168, 68));
  // The badges mark the two opposite corners of the frame, where the drag begins and ends.
  badge(p, 28, 40, 1);
  badge(p, 196, 108, 2);
  cursor(p, 200, 112);
  caption(p, w, h, QStringLiteral("斜めにドラッグ＝囲んだ面をまとめて選ぶ"), QColor(C_MEASURE));
}

void paint_add_subtract(QPainter& p, int w, int h) {
  beforeafter(p, w, h, QStringLiteral("部屋の中に柱がある"), QStringLiteral("柱を引いた面積"));
  room(p, 24, 40, 110, 84);
  room(p, 46, 62, 24, 24, QColor(C_LINE), 1.8);
  label(p, 76, 80, QStringLiteral("柱"), QColor(HINT), 9, true);
  // The right half repeats the left one 162 pixels further on: the room moves from 24 to 186 and
  // the pillar from 46 to 208.
  fill_poly(p, rect_pts(186, 40, 110, 84), QColor(C_MEASURE));
  pen(p, QColor(C_NG), 1.8);
  // Filling with the background colour makes the pillar look cut out of the tinted face. It works
  // only after fill_poly(), and the brush must be set after pen(), which clears it.
  p.setBrush(QColor(BG));
  p.drawRect(QRectF(208, 62, 24, 24));
  p.setBrush(Qt::NoBrush);
  label(p, 238, 80, QStringLiteral("ー 除外"), QColor(C_NG), 9, true);
  caption(p, w, h, QStringLiteral("引きたい面は「除外」に＝合計から引かれます"));
}

void paint_two_point(QPainter& p, int w, int h) {
  beforeafter(p, w, h, QStringLiteral("線が閉じていない"), QStringLiteral("対角 2 点で囲む"));
  pen(p, QColor(C_LINE), 2.2);
  // The outline ends at (130, 98) and the bottom line at (108, 120), so the corner (130, 120) is
  // missing. The ring at (122, 112) lies about 16 from both loose ends, which centres it on the
  // gap.
  p.drawPolyline(QPolygonF{{QPointF(30, 120), QPointF(30, 42), QPointF(130, 42), QPointF(130, 98)}});
  line(p, 30, 120, 108, 120);
  ring(p, 122, 112, 15, QColor(C_NG), true);
  label(p, 98, 142, QStringLiteral("すき間"), QColor(C_NG), 8, true);
  fill_poly(p, rect_pts(192, 44, 96, 74), QColor(C_MEASURE));
  // The badges sit on the face's opposite corners: 192 + 96 = 288 and 44 + 74 = 118. A change of
  // the rectangle has to be carried over to them.
  badge(p, 192, 44, 1);
  badge(p, 288, 118, 2);
  caption(p, w, h, QStringLiteral("「□ 2点で枠」＝角と角をクリックして面に"), QColor(C_MEASURE));
}

namespace {
// The mended corner of the corner tools: a line from (x_from, y) to the corner
// (x, y) and up to (x, y_to) in the measure colour, the corner marked.
void measured_corner(QPainter& p, double x_from, double x, double y, double y_to) {
  // One polyline instead of two lines lets the round join of pen() close the corner without a
  // notch.
  pen(p, QColor(C_MEASURE), 2.8);
  p.drawPolyline(QPolygonF{{QPointF(x_from, y), QPointF(x, y), QPointF(x, y_to)}});
  ring(p, x, y, 8, QColor(C_WARN), false, 2.0);
}
}  // namespace

void paint_corner_connect(QPainter& p, int w, int h) {
  beforeafter(p, w, h, QStringLiteral("角が離れている"), QStringLiteral("Ctrl＋クリックでつながる"));
  pen(p, QColor(C_LINE), 2.4);
  // The two lines would meet at (126, 116), but each stops 22 pixels short of it.
  line(p, 26, 116, 104, 116);
  line(p, 126, 40, 126, 94);
  ring(p, 120, 110, 18, QColor(C_NG));
  measured_corner(p, 190, 290, 116, 40);
  caption(p, w, h, QStringLiteral("離れた 2 本を、角でぴたりとつなぎます"));
}

void paint_corner_cut(QPainter& p, int w, int h) {
  beforeafter(p, w, h, QStringLiteral("線が飛び出している"), QStringLiteral("Alt＋クリックで切る"));
  pen(p, QColor(C_LINE), 2.4);
  // The lines cross at (120, 104) and run on, by 26 pixels to the right and 24 downwards. Those
  // two tails are gone in the right half, where measured_corner() ends both lines at the corner.
  line(p, 26, 104, 146, 104);
  line(p, 120, 40, 120, 128);
  ring(p, 120, 104, 17, QColor(C_NG));
  label(p, 66, 140, QStringLiteral("はみ出し"), QColor(C_NG), 8, true);
  measured_corner(p, 190, 284, 104, 40);
  caption(p, w, h, QStringLiteral("はみ出しを落として、きれいな角にします"));
}

// The markers are derived from the three points of the polyline, so moving a point takes its
// square and the neighbouring triangles along.
void paint_snap(QPainter& p, int w, int h) {
  const QPointF a(40, 128), b(150, 58), c(280, 116);
  pen(p, QColor(C_LINE), 2.4);
  p.drawPolyline(QPolygonF{{a, b, c}});
  pen(p, QColor(C_WARN), 1.8);
  for (const QPointF& e : {a, b, c}) p.drawRect(QRectF(e.x() - 7, e.y() - 7, 14, 14));
  pen(p, QColor(C_MEASURE), 1.8);
  // Halving the sum of two ends gives the midpoint: (40, 128) and (150, 58) give (95, 93), and the
  // second segment gives (215, 87).
  for (const QPointF& m : {(a + b) / 2, (b + c) / 2}) {
    p.drawPolygon(QPolygonF{{QPointF(m.x(), m.y() - 8), QPointF(m.x() + 8, m.y() + 6), QPointF(m.x() - 8, m.y() + 6)}});
  }
  label(p, 14, 24, QStringLiteral("□ 端点"), QColor(C_WARN), 9, true);
  label(p, 80, 24, QStringLiteral("△ 中点"), QColor(C_MEASURE), 9, true);
  // The tip lies just outside the square around (150, 58), near enough to show the pointer
  // approaching an end point.
  cursor(p, 160, 66);
  caption(p, w, h, QStringLiteral("近づけると印に吸い付く＝ズレずにクリック"));
}

void paint_room_detect(QPainter& p, int w, int h) {
  beforeafter(p, w, h, QStringLiteral("図面のまま"), QStringLiteral("部屋検出を押す"));
  struct R {
    double x, y, w, h;
    QRgb color;
  };
  // The rooms share walls and fill one block of 110 × 84: two side by side above (50 + 60 wide),
  // one across the full width below.
  static constexpr R kRooms[] = {{24, 40, 50, 44, 0xff00d4aa}, {74, 40, 60, 44, 0xff42a5f5}, {24, 84, 110, 40, 0xffab47bc}};
  for (const R& r : kRooms) room(p, r.x, r.y, r.w, r.h);
  // QColor built from a QRgb ignores its alpha byte, so the transparency comes from the 60 passed
  // to fill_poly(), not from the leading ff.
  for (const R& r : kRooms) fill_poly(p, rect_pts(r.x + 162, r.y, r.w, r.h), QColor(r.color), 60);
  caption(p, w, h, QStringLiteral("囲まれた部屋を、まとめて拾い出します"));
}

// Read from left to right: the choice and the button, then the arrow, then the result panel.
void paint_ai_batch(QPainter& p, int w, int h) {
  label(p, 14, 24, QStringLiteral("計測目的をえらぶ"), QColor(BLUE), 10, true);
  QPen outline{QColor(WIN_OUTLINE)};
  outline.setWidthF(1.2);
  p.setPen(outline);
  p.setBrush(QColor(BUTTON_FILL));
  p.drawRoundedRect(QRectF(14, 36, 100, 24), 4, 4);
  p.setBrush(Qt::NoBrush);
  // The text box begins 8 pixels inside the frame, because left-aligned text would otherwise touch
  // the outline.
  text_in(p, QRectF(22, 36, 88, 24), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("ガラス ▼"), QColor(TEXT), 9);
  button(p, QRectF(14, 74, 100, 28), QStringLiteral("一括認識"), true);
  cursor(p, 84, 90);
  arrow(p, 122, 88, 160, 88, QColor(C_WARN), 2.4);
  panel(p, 168, 32, 140, 110);
  for (int row = 0; row < 2; ++row) {
    // Columns start at x 182, 224 and 266 and rows at y 46 and 94, so the six faces end at (296,
    // 128), within the panel that ends at (308, 142).
    for (int col = 0; col < 3; ++col) fill_poly(p, rect_pts(182 + 42 * col, 46 + 48 * row, 30, 34), QColor(C_MEASURE));
  }
  caption(p, w, h, QStringLiteral("同じ種類の形を、ひと押しでまとめて選ぶ"), QColor(C_MEASURE));
}

// The panel goes first because its opaque fill would cover the texts and buttons. Only the button
// to press is highlighted, and the pointer rests on it.
void paint_scale(QPainter& p, int w, int h) {
  panel(p, 14, 10, 292, 136, QStringLiteral("縮尺の確認（図面をひらくと出ます）"));
  label(p, 28, 54, QStringLiteral("この図面は実寸（mm）で描かれています"), QColor(TEXT), 9, true);
  label(p, 28, 76, QStringLiteral("図面の 1/100 は印刷用（計算には使いません）"), QColor(HINT), 8);
  button(p, QRectF(28, 96, 116, 30), QStringLiteral("このまま続行"), true);
  button(p, QRectF(160, 96, 128, 30), QStringLiteral("自分で指定する"), false);
  cursor(p, 112, 114);
  caption(p, w, h, QStringLiteral("「続行」を押す（JWW はふつう確認なし）"));
}

void paint_manual(QPainter& p, int w, int h) {
  // The corners are in clicking order around an L shape; both the outline and the badge numbers
  // follow that order.
  const Pts corners = {{84, 36}, {164, 36}, {164, 80}, {248, 80}, {248, 130}, {84, 130}};
  fill_poly(p, corners, QColor(C_MANUAL), 55);
  pen(p, QColor(C_WARN), 2.4, true);
  // The edge from the last corner back to the first is the one that closes the shape. fill_poly()
  // has already drawn it solid, so the dashes must come afterwards to show.
  p.drawLine(corners[5], corners[0]);
  // Badges come last so that no edge crosses their numbers. The bound 6 must match the number of
  // corners.
  for (int i = 0; i < 6; ++i) badge(p, corners[i].x(), corners[i].y(), i + 1, QColor(C_MANUAL));
  label(p, 18, 80, QStringLiteral("最後は"), QColor(C_WARN), 9, true);
  label(p, 18, 98, QStringLiteral("①に戻る"), QColor(C_WARN), 9, true);
  caption(p, w, h, QStringLiteral("角を順に押して、最初の点に戻ると閉じます"), QColor(C_MANUAL));
}

void paint_distance(QPainter& p, int w, int h) {
  label(p, 14, 24, QStringLiteral("右クリック＝角にぴたり吸着"), QColor(C_WARN), 9, true);
  pen(p, QColor(C_LINE), 2.2);
  line(p, 20, 132, 300, 132);
  pen(p, QColor(C_DISTANCE), 3.2);
  line(p, 50, 120, 260, 52);
  badge(p, 50, 120, 1, QColor(C_DISTANCE));
  badge(p, 260, 52, 2, QColor(C_DISTANCE));
  QPen outline{QColor(C_DISTANCE)};
  outline.setWidthF(1.4);
  p.setPen(outline);
  // The opaque fill keeps the grid from showing through behind the length.
  p.setBrush(QColor(WIN_FILL));
  p.drawRoundedRect(QRectF(176, 94, 92, 26), 4, 4);
  p.setBrush(Qt::NoBrush);
  // The length is a fixed text, not worked out from the drawn line; moving the two points does not
  // change it.
  text_in(p, QRectF(176, 94, 92, 26), Qt::AlignCenter, QStringLiteral("5,610 mm"), QColor(TEXT), 10, true);
  caption(p, w, h, QStringLiteral("2 点を押すと、その間の長さが出ます"), QColor(C_DISTANCE));
}

void paint_edit_line(QPainter& p, int w, int h) {
  beforeafter(p, w, h, QStringLiteral("すき間がある"), QStringLiteral("線を足して閉じる"));
  pen(p, QColor(C_LINE), 2.2);
  p.drawPolyline(QPolygonF{{QPointF(126, 44), QPointF(30, 44), QPointF(30, 116), QPointF(126, 116)}});
  // The dashed stroke shows the missing side at x 126, between the open ends at y 44 and y 116.
  pen(p, QColor(C_NG), 2.0, true);
  line(p, 126, 44, 126, 116);
  pen(p, QColor(C_LINE), 2.2);
  // The same open outline moved right by 160, so the added line at x 286 closes exactly the side
  // that is dashed on the left.
  p.drawPolyline(QPolygonF{{QPointF(286, 44), QPointF(190, 44), QPointF(190, 116), QPointF(286, 116)}});
  pen(p, QColor(C_EDIT), 4.0);
  line(p, 286, 44, 286, 116);
  badge(p, 286, 44, 1, QColor(C_EDIT));
  badge(p, 286, 116, 2, QColor(C_EDIT));
  label(p, 190, 140, QStringLiteral("V キーで真っすぐ"), QColor(C_EDIT), 8, true);
  caption(p, w, h, QStringLiteral("2 点を押して線を追加（H＝水平・V＝垂直）"), QColor(C_EDIT));
}

void paint_export(QPainter& p, int w, int h) {
  label(p, 14, 24, QStringLiteral("選んだ面がそのまま表になります"), QColor(BLUE), 10, true);
  fill_poly(p, rect_pts(16, 52, 74, 60), QColor(C_MEASURE));
  text_in(p, QRectF(16, 52, 74, 60), Qt::AlignCenter, QStringLiteral("1-A"), QColor(TEXT), 10, true);
  arrow(p, 98, 82, 130, 82, QColor(C_WARN), 2.4);
  // The cells are fixed texts that have to agree by hand: 3.6 × 2.4 = 8.64, 2.7 × 2.4 = 6.48, and
  // together 15.12. table() adds nothing up.
  table(p, 138, 38, {44, 66, 62}, 24,
        {{QStringLiteral("番号"), QStringLiteral("寸法"), QStringLiteral("面積")},
         {QStringLiteral("1-A"), QStringLiteral("3.6×2.4"), QStringLiteral("8.64")},
         {QStringLiteral("1-B"), QStringLiteral("2.7×2.4"), QStringLiteral("6.48")},
         {QStringLiteral("合計"), QStringLiteral("–"), QStringLiteral("15.12")}});
  caption(p, w, h, QStringLiteral("Excel・PDF へ（求積表・根拠の図つき）"));
}

namespace {
// The measured and the manual face inside a small window at (x, y).
void measured_faces(QPainter& p, double x, double y) {
  // The offset of 30 clears the 20 pixel title bar that panel() draws for a titled window. The
  // window must be painted before the faces, or its fill hides them.
  fill_poly(p, rect_pts(x + 12, y + 30, 38, 40), QColor(C_MEASURE));
  fill_poly(p, {{x + 60, y + 30}, {x + 92, y + 30}, {x + 92, y + 70}, {x + 72, y + 70}}, QColor(C_MANUAL));
}
}  // namespace

void paint_save_restore(QPainter& p, int w, int h) {
  panel(p, 6, 24, 104, 84, QStringLiteral("計測した図面"));
  // Both windows get their faces from the same helper, so the restored state matches the saved one
  // whatever is changed in it.
  measured_faces(p, 6, 24);
  panel(p, 210, 24, 104, 84, QStringLiteral("次の日"));
  measured_faces(p, 210, 24);
  file_icon(p, 132, 86, QStringLiteral(".dxfprj"), 56, 56);
  // The arrows leave 6 pixels on either side of the file, which spans x 132 to 188: the first ends
  // at 126, the second starts at 194.
  arrow(p, 96, 112, 126, 118, QColor(C_WARN), 2.4);
  label(p, 86, 136, QStringLiteral("保存"), QColor(C_WARN), 8, true);
  arrow(p, 194, 118, 224, 112, QColor(BLUE), 2.4);
  label(p, 206, 136, QStringLiteral("復元"), QColor(BLUE), 8, true);
  caption(p, w, h, QStringLiteral("保存して、復元で同じ状態から続ける"));
}

void paint_replace(QPainter& p, int w, int h) {
  beforeafter(p, w, h, QStringLiteral("前の版で計測した"), QStringLiteral("改訂版に差し替え"));
  // Both halves are drawn by the same pass, 162 pixels apart, so they can differ only in what is
  // added after the loop.
  for (const double dx : {0.0, 162.0}) {
    fill_poly(p, rect_pts(20 + dx, 44, 56, 68), QColor(C_MEASURE));
    text_in(p, QRectF(20 + dx, 44, 56, 68), Qt::AlignCenter, QStringLiteral("1-A"), QColor(TEXT), 9, true);
    room(p, 76 + dx, 44, 56, 68);
  }
  pen(p, QColor(C_EDIT), 3.0);
  // The changed line exists only on the right and spans the second room from wall to wall: 76 +
  // 162 = 238 to 132 + 162 = 294.
  line(p, 238, 80, 294, 80);
  label(p, 226, 134, QStringLiteral("変わった線"), QColor(C_EDIT), 8, true);
  caption(p, w, h, QStringLiteral("同じ形の計測は、改訂版の図面へ引き継ぐ"));
}

void paint_slope(QPainter& p, int w, int h) {
  label(p, 14, 24, QStringLiteral("屋根の断面"), QColor(BLUE), 10, true);
  // A 4-sun pitch: 4 up for 10 across.
  const QPointF foot(20, 114), base_end(160, 114), ridge(160, 58);
  pen(p, QColor(C_LINE), 2.2);
  p.drawLine(foot, base_end);
  pen(p, QColor(C_MANUAL), 3.2);
  p.drawLine(foot, ridge);
  pen(p, QColor(C_WARN), 2.0, true);
  p.drawLine(base_end, ridge);
  label(p, 70, 76, QStringLiteral("斜め"), QColor(C_MANUAL), 9, true);
  label(p, 166, 92, QStringLiteral("4寸"), QColor(C_WARN), 9, true);
  label(p, 40, 136, QStringLiteral("水平 100.00 ㎡"), QColor(HINT), 9);
  panel(p, 196, 40, 118, 92);
  label(p, 206, 66, QStringLiteral("勾配 4寸"), QColor(TEXT), 9);
  label(p, 206, 90, QStringLiteral("合計 100.00 ㎡"), QColor(TEXT), 9);
  // The factor for this pitch is √(1 + 0.4²) = 1.0770, so 100.00 becomes 107.70. A different pitch
  // would need new points, new labels and a new result.
  label(p, 206, 116, QStringLiteral("実面積 107.70 ㎡"), QColor(C_MANUAL), 9, true);
  caption(p, w, h, QStringLiteral("勾配を入れる＝斜めの実面積を書き添える"));
}

void paint_repeat(QPainter& p, int w, int h) {
  static constexpr const char* kFloors[] = {"4F", "3F", "2F"};
  for (int i = 0; i < 3; ++i) {
    const double y = 30 + 32 * i;
    // Only the lowest row, at y 94, is drawn as a measured face; the two above it are dashed
    // outlines that stand for the repeats.
    if (i == 2) {
      fill_poly(p, rect_pts(36, y, 92, 26), QColor(C_MEASURE));
    } else {
      pen(p, QColor(C_LINE), 1.8, true);
      p.drawRect(QRectF(36, y, 92, 26));
    }
    label(p, 10, y + 18, QString::fromLatin1(kFloors[i]), QColor(HINT), 9, true);
  }
  label(p, 36, 144, QStringLiteral("基準階 120.00 ㎡"), QColor(C_MEASURE), 9, true);
  pen(p, QColor(C_WARN), 2.0);
  p.drawRoundedRect(QRectF(142, 62, 42, 30), 4, 4);
  text_in(p, QRectF(142, 62, 42, 30), Qt::AlignCenter, QStringLiteral("×3"), QColor(C_WARN), 10, true);
  arrow(p, 190, 77, 220, 77, QColor(C_WARN), 2.2);
  label(p, 186, 98, QStringLiteral("3 回分"), QColor(HINT), 8);
  label(p, 226, 70, QStringLiteral("繰り返し込み"), QColor(HINT), 8);
  // Must equal the area under the floors times the factor in the box: 120.00 × 3 = 360.00.
  label(p, 226, 92, QStringLiteral("360.00 ㎡"), QColor(TEXT), 10, true);
  caption(p, w, h, QStringLiteral("同じ階は ×N＝回数を掛けた面積を書き添える"));
}

// The right half is the left rectangle moved by 162, from 34 to 196, and divided along the same
// cut.
void paint_split(QPainter& p, int w, int h) {
  beforeafter(p, w, h, QStringLiteral("大きな 1 つの図形"), QStringLiteral("2 つに分かれる"));
  fill_poly(p, rect_pts(34, 56, 96, 66), QColor(C_MANUAL));
  pen(p, QColor(C_WARN), 2.2, true);
  // The cut moves 10 right over 94 down. At y 56 it is at 78 + 14 × 10 / 94 ≈ 79.5 and at y 122 at
  // 78 + 80 × 10 / 94 ≈ 86.5; adding 162 gives the 241.5 and 248.5 of the two parts.
  line(p, 78, 42, 88, 136);
  badge(p, 78, 42, 1, QColor(C_WARN));
  badge(p, 88, 136, 2, QColor(C_WARN));
  // The cut crosses the top edge at x 79.5 and the bottom edge at x 86.5.
  fill_poly(p, {{196, 56}, {241.5, 56}, {248.5, 122}, {196, 122}}, QColor(C_MANUAL), 55);
  // Both parts use the same two cut points, so they meet without gap or overlap. The higher alpha,
  // 95 against 55, keeps them apart although the colour is the same.
  fill_poly(p, {{241.5, 56}, {292, 56}, {292, 122}, {248.5, 122}}, QColor(C_MANUAL), 95);
  label(p, 214, 95, QStringLiteral("A"), QColor(TEXT), 10, true);
  label(p, 264, 95, QStringLiteral("B"), QColor(TEXT), 10, true);
  caption(p, w, h, QStringLiteral("横切る 2 点で分ける（合計は同じ）"), QColor(C_MANUAL));
}

void paint_copy_paste(QPainter& p, int w, int h) {
  fill_poly(p, rect_pts(24, 52, 80, 60), QColor(C_MEASURE));
  label(p, 40, 42, QStringLiteral("Ctrl+C"), QColor(TEXT), 9, true);
  arrow(p, 114, 82, 168, 82, QColor(C_WARN), 2.4);
  // The copy has the same 80 × 60 size but takes the manual colour, as the label below it says of
  // the pasted shape.
  fill_poly(p, rect_pts(178, 52, 80, 60), QColor(C_MANUAL));
  label(p, 194, 42, QStringLiteral("Ctrl+V"), QColor(TEXT), 9, true);
  cursor(p, 244, 96);
  label(p, 160, 136, QStringLiteral("手動計測の図形になる"), QColor(C_MANUAL), 9, true);
  caption(p, w, h, QStringLiteral("同じ形を、マウスの位置へ貼り付ける"));
}

void paint_survey(QPainter& p, int w, int h) {
  file_icon(p, 22, 38, QStringLiteral("SIMA"));
  label(p, 18, 114, QStringLiteral("CSV も可"), QColor(HINT), 8);
  arrow(p, 80, 68, 122, 68, QColor(C_WARN), 2.4);
  // The points go around the site in order, as the outline and the badge numbers need. The loop
  // bound 5 must follow any change in their number, and the area shown is a fixed text.
  const Pts site = {{152, 44}, {262, 34}, {298, 98}, {232, 132}, {140, 112}};
  fill_poly(p, site, QColor(C_MANUAL), 50);
  for (int i = 0; i < 5; ++i) badge(p, site[i].x(), site[i].y(), i + 1, QColor(C_MANUAL));
  label(p, 170, 90, QStringLiteral("敷地 523.41 ㎡"), QColor(TEXT), 9, true);
  caption(p, w, h, QStringLiteral("測量の座標から敷地の面積（座標求積）"), QColor(C_MANUAL));
}

void paint_tools(QPainter& p, int w, int h) {
  button(p, QRectF(14, 62, 72, 30), QStringLiteral("集計"), true);
  cursor(p, 62, 80);
  arrow(p, 94, 77, 128, 77, QColor(C_WARN), 2.4);
  panel(p, 136, 14, 176, 132);
  static constexpr const char* kItems[] = {"記号・個数を数える", "内装の数量（参考）", "新旧図面の比較", "計測テンプレート",
                                           "案件（複数図面）の集計"};
  for (int i = 0; i < 5; ++i) {
    // The third entry is shown as picked, in blue and bold, merely as an example of a choice. Rows
    // lie 24 apart, from y 40 to y 136, inside a panel that ends at 146.
    const bool picked = i == 2;
    label(p, 148, 40 + 24 * i, QString::fromUtf8(kItems[i]), QColor(picked ? BLUE : TEXT), 9, picked);
  }
  caption(p, w, h, QStringLiteral("ツールバーの「集計」から 5 つの道具"));
}

void paint_symbol_count(QPainter& p, int w, int h) {
  // The doors hang on this room's walls: two hinges on the lower wall at y 26 + 114 = 140, one on
  // the left wall at x 14.
  room(p, 14, 26, 156, 114);
  door(p, 30, 140, 30, 0);
  door(p, 96, 140, 30, 0);
  door(p, 14, 40, 30, 90);
  lamp(p, 58, 64);
  lamp(p, 122, 64);
  // The counts are typed in, not taken from the drawing: three door() calls and two lamp() calls
  // above. Adding a symbol means changing the table too.
  table(p, 186, 46, {72, 52}, 26,
        {{QStringLiteral("種類"), QStringLiteral("個数")},
         {QStringLiteral("ドア"), QStringLiteral("3")},
         {QStringLiteral("照明"), QStringLiteral("2")}});
  caption(p, w, h, QStringLiteral("図面の記号（ブロック）を種類ごとに数える"));
}

void paint_room_finish(QPainter& p, int w, int h) {
  // Oblique view: the back of the room lies up and to the right of its front.
  const double dx = 30, dy = -24, rise = 58;
  // The back corners are derived from the front ones, so f1 and f2 must be declared first. They
  // come out at (46, 104) and (150, 104).
  const QPointF f1(16, 128), f2(120, 128), b1 = f1 + QPointF(dx, dy), b2 = f2 + QPointF(dx, dy);
  // The order front left, front right, back right, back left goes around the floor; swapping the
  // last two would make the outline cross itself.
  fill_poly(p, {f1, f2, b2, b1}, QColor(C_MEASURE));
  pen(p, QColor(C_LINE), 1.8);
  // Screen y grows downwards, so subtracting `rise` goes up: the front edge of the ceiling lies at
  // 128 - 58 = 70 and the back edge at 104 - 58 = 46.
  for (const QPointF& c : {f1, f2, b1, b2}) p.drawLine(c, c - QPointF(0, rise));
  p.drawPolygon(QPolygonF{{f1 - QPointF(0, rise), f2 - QPointF(0, rise), b2 - QPointF(0, rise), b1 - QPointF(0, rise)}});
  pen(p, QColor(C_WARN), 2.0);
  // The height of 34 brings the rectangle's lower edge to y 94 + 34 = 128, the front edge of the
  // floor.
  p.drawRect(QRectF(66, 94, 20, 34));
  label(p, 156, 70, QStringLiteral("天井高"), QColor(C_WARN), 8, true);
  label(p, 156, 86, QStringLiteral("2,400"), QColor(C_WARN), 9, true);
  label(p, 56, 146, QStringLiteral("床"), QColor(C_MEASURE), 9, true);
  panel(p, 200, 28, 112, 112);
  struct Row {
    const char* name;
    const char* value;
  };
  static constexpr Row kRows[] = {{"床", "48.00 ㎡"}, {"天井", "48.00 ㎡"}, {"壁", "62.14 ㎡"}, {"巾木", "26.40 m"}};
  for (int i = 0; i < 4; ++i) {
    const double y = 56 + 24 * i;
    label(p, 210, y, QString::fromUtf8(kRows[i].name), QColor(HINT), 9, true);
    // Values share a right edge at x 304, so numbers of different length line up. The box ends 4
    // below the name's baseline, which leaves room for descenders and keeps both texts on about
    // one line.
    text_in(p, QRectF(240, y - 14, 64, 18), Qt::AlignRight | Qt::AlignBottom, QString::fromUtf8(kRows[i].value),
            QColor(TEXT), 9);
  }
  caption(p, w, h, QStringLiteral("部屋ごとに床・天井・壁・巾木の数量（参考）"));
}

void paint_compare(QPainter& p, int w, int h) {
  // Held as constants because the drawing and its legend both use them, so the key cannot drift
  // from the lines it explains.
  static constexpr QRgb kAdded = 0xff66bb6a;
  static constexpr QRgb kChanged = 0xffffb74d;
  room(p, 18, 24, 172, 116);
  pen(p, QColor(C_LINE), 2.2);
  line(p, 100, 24, 100, 140);
  pen(p, QColor(kAdded), 3.0);
  line(p, 100, 76, 190, 76);
  pen(p, QColor(C_NG), 2.6, true);
  line(p, 18, 104, 100, 104);
  pen(p, QColor(kChanged), 1.6);
  // Each frame surrounds one changed line: 66 to 86 is centred on the added line at y 76, and 94
  // to 114 on the removed one at y 104. Moving a line means moving its frame.
  p.drawRect(QRectF(106, 66, 78, 20));
  p.drawRect(QRectF(24, 94, 70, 20));
  label(p, 204, 60, QStringLiteral("緑＝追加"), QColor(kAdded), 9, true);
  label(p, 204, 86, QStringLiteral("赤＝削除"), QColor(C_NG), 9, true);
  label(p, 204, 112, QStringLiteral("橙の枠＝変更箇所"), QColor(kChanged), 9, true);
  caption(p, w, h, QStringLiteral("前の版と比べて、変わった所に印（画面だけ）"));
}

}  // namespace korvane::diagram
