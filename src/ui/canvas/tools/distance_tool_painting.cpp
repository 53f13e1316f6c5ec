// Painting the distance groups: lines, end dots and value labels in every
// paint; selection glow, end markers, the segment under way with its badge,
// the hovered edge and the mode hints on screen only.
#include "ui/canvas/tools/distance_tool.h"

#include "core/figures/area_math.h"
#include "ui/canvas/placed_labels.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

namespace korvane {

namespace {

QColor qcolor(const Color& c, int alpha) { return QColor(c.r, c.g, c.b, alpha); }

// Callers derive sizes from user settings by adding or subtracting, and Qt rejects a point size of
// zero or less, hence the lower bound of 1.
QFont arial(int size, bool bold) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(std::max(1, size));
  f.setBold(bold);
  return f;
}

// Lengths are held in millimetres. Any unit other than mm or cm is divided as metres, so 2500
// reads 2.5 with the unit m.
double unit_divisor(const std::string& unit) {
  if (unit == "mm") return 1.0;
  if (unit == "cm") return 10.0;
  return 1000.0;
}

// Tells whether the last point joins the first when edge label places are reserved. Other figures
// are treated as open there, so n points give n - 1 places.
bool reserve_closes(const DrawingEntity& e) {
  return e.entity_type == "CIRCLE" || e.entity_type == "HATCH" || e.is_composed || e.is_measured_region;
}

// A filled dot without outline, drawn once per colour and radius and then
// copied: thousands of end dots cost little.
const QImage& dot_sprite(const QColor& color, double radius) {
  // The key holds the colour with its alpha and the radius in quarter pixels, so 4.0 and 4.1 share
  // one image while a selected dot gets its own. Entries stay for the life of the program, and the
  // returned reference stays valid because inserting into a std::map does not move its elements.
  static std::map<std::pair<QRgb, int>, QImage> cache;
  const int key_r = static_cast<int>(std::lround(radius * 4.0));
  auto& img = cache[{color.rgba(), key_r}];
  if (img.isNull()) {
    // The 2 extra pixels leave room for the smoothed rim: a radius of 4 gives an image 10 px wide.
    const int side = static_cast<int>(std::ceil(radius * 2.0)) + 2;
    img = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);
  }
  return img;
}

void draw_dot(QPainter& painter, QPointF at, const QColor& color, double radius) {
  const QImage& img = dot_sprite(color, radius);
  painter.drawImage(QPointF(at.x() - img.width() / 2.0, at.y() - img.height() / 2.0), img);
}

// A line of width `width` over an 8 px glow.
void draw_glow_line(QPainter& painter, QPointF a, QPointF b, const QColor& glow, const QColor& line, double width) {
  QPen pen(glow);
  pen.setWidthF(8.0);
  painter.setPen(pen);
  painter.drawLine(a, b);
  pen.setColor(line);
  pen.setWidthF(width);
  painter.setPen(pen);
  painter.drawLine(a, b);
}

}  // namespace

// Draws the badge beside the end of the segment under way. The text joins the length already
// formatted by paint_groups with the angle, and the colour follows the constraint: orange for H,
// green for V, pale orange for a free direction.
void DistanceTool::paint_angle_badge(QPainter& painter, QPointF cursor, const QString& dist_text, double dx, double dy,
                                     const std::string& mode) {
  const CanvasModel& m = canvas_.model();
  try {
    const QString angle = QString::fromStdString(m._dist_angle_text(dx, dy));
    QString text;
    Color c{255, 200, 120};
    if (mode == "H") {
      text = dist_text + QStringLiteral("  ━ 水平 ") + angle;
      c = {255, 150, 0};
    } else if (mode == "V") {
      text = dist_text + QStringLiteral("  ┃ 垂直 ") + angle;
      c = {0, 255, 150};
    } else {
      text = (dist_text + QStringLiteral("  ") + angle);
      while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    }
    if (m._dist_constraint == "auto") text = QStringLiteral("🧲 ") + text;
    const QFont font = arial(std::max(m._dist_font_size, 8) + 1, true);
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(text) + 10.0;
    const double h = fm.height() + 4.0;
    double x = cursor.x() + 14.0, y = cursor.y() - h - 8.0;
    // The badge sits right of and above the cursor and flips at the view's edges. In a view 800 px
    // wide, a 120 px badge at cursor x 700 would end at 834, past 796, so it moves to x 566. One
    // too close to the top goes 12 px below the cursor.
    if (x + w > m._render_dims().width - 4.0) x = cursor.x() - 14.0 - w;
    if (y < 4.0) y = cursor.y() + 12.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 180));
    painter.drawRoundedRect(QRectF(x, y, w, h), 3.0, 3.0);
    painter.setFont(font);
    painter.setPen(qcolor(c, 255));
    painter.setBrush(Qt::NoBrush);
    painter.drawText(QPointF(x + 5.0, y + fm.ascent() + 2.0), text);
  } catch (...) {
    // the badge never fails the paint
  }
}

// Works in drawing order, and the order matters: reserved label places come first because the
// segment labels are placed against them, and the screen-only parts come after the output return.
// Both exits restore the painter state saved here.
void DistanceTool::paint_groups(QPainter& painter) {
  const CanvasModel& m = canvas_.model();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const bool output = m._is_output_render();
  const bool zones = !m._scale_zones.empty();
  const PixelSize dims = m._render_dims();
  const double div = unit_divisor(m._dist_unit);
  // The length passed in already carries its zone factor where zones exist. A negative number of
  // decimals is treated as zero.
  auto value_text = [&](double length) {
    return QString::number(length / div, 'f', std::max(0, m._dist_dp)) + QString::fromStdString(m._dist_unit);
  };
  auto scr = [&m](PointF p) {
    const PointF s = m._to_screen(p.x, p.y);
    return QPointF(s.x, s.y);
  };

  // 1-2. The places of the figures' edge labels, and where the figures lie.
  PlacedLabels placed;
  std::vector<std::pair<const DrawingEntity*, QPointF>> hints;  // selected figures with an area
  // No places are reserved when the figures' edge labels are switched off, either by the
  // vertex-only and symbol-only modes or by their own switch.
  const bool edge_labels = m._dxf_vtx_mode != MODE_VERTEX_ONLY && m._dxf_vtx_mode != MODE_SYMBOL_ONLY && m._show_edge_labels;
  const QFont reserve_font = arial(std::max(m._label_font_size - 2, 6), false);
  const QFontMetricsF reserve_fm(reserve_font);
  // A sample text of typical length stands for the real edge label, so the reserved box is an
  // estimate, centred on the middle of the edge.
  const double reserve_w = reserve_fm.horizontalAdvance(QStringLiteral("1-XX 9.99m")) + 8.0;
  const double reserve_h = reserve_fm.height() + 4.0;
  for (const EntityPtr& ep : m.entities) {
    if (!ep || !ep->selected || ep->deleted) continue;
    const DrawingEntity& e = *ep;
    if (e.area > 0.0) hints.emplace_back(&e, scr(e.centroid));
    if (!edge_labels || e.points.size() < 2) continue;
    const std::size_t n = e.points.size();
    const std::size_t edges = reserve_closes(e) ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
      const QPointF a = scr(e.points[i]), b = scr(e.points[(i + 1) % n]);
      // Edges shorter than 10 px on screen reserve no place, which keeps tiny edges from crowding
      // out the distance labels.
      if (std::hypot(b.x() - a.x(), b.y() - a.y()) < 10.0) continue;
      const QPointF mid = (a + b) / 2.0;
      placed.add(QRectF(mid.x() - reserve_w / 2, mid.y() - reserve_h / 2, reserve_w, reserve_h));
    }
  }
  // The mean of the selected figures' centroids on screen, or the middle of the view without such
  // figures: centroids at (100, 100) and (300, 200) give (200, 150).
  QPointF global_hint(dims.width / 2.0, dims.height / 2.0);
  if (!hints.empty()) {
    QPointF sum(0, 0);
    for (const auto& [e, c] : hints) sum += c;
    global_hint = sum / static_cast<double>(hints.size());
  }
  // Picks the reference point passed on with a segment's label: the centroid of the first selected
  // figure that contains the segment's middle, else the nearest centroid. The containment test
  // runs in drawing coordinates and the distance test in screen pixels, so both forms of the
  // middle are passed in.
  auto hint_for = [&](PointF mid_dxf, QPointF mid_screen) {
    for (const auto& [e, c] : hints) {
      if (e->points.size() >= 3 && _point_in_polygon(mid_dxf.x, mid_dxf.y, e->points)) return c;
    }
    if (hints.empty()) return global_hint;
    QPointF best = hints.front().second;
    double best_d = std::numeric_limits<double>::infinity();
    for (const auto& [e, c] : hints) {
      const double d = std::hypot(c.x() - mid_screen.x(), c.y() - mid_screen.y());
      if (d < best_d) {
        best_d = d;
        best = c;
      }
    }
    return best;
  };

  // 3. The view enlarged by 50 px.
  const double vx0 = -50.0, vy0 = -50.0, vx1 = dims.width + 50.0, vy1 = dims.height + 50.0;
  // End markers belong to manual measuring only, since that is where a Shift drag can take hold of
  // an end.
  const bool markers = !output && m.app_mode == AppMode::DISTANCE && !m._dist_select_mode && !m._dist_edge_pick;
  const Color grey{128, 128, 128};
  // The line pen is set again only when the colour changes; labels and
  // markers set their own pens, so they make the next line set it again.
  bool pen_set = false;
  QColor pen_color;

  // 4-5. Groups and segments.
  for (int gi = 0; gi < static_cast<int>(m._dist_groups.size()); ++gi) {
    if (!m._dist_groups[gi]) continue;
    const DistanceGroup& g = *m._dist_groups[gi];
    // Follows the last segment visited, even one outside the view, so the summary label of a group
    // turns grey when its last segment is excluded.
    QColor last_color = qcolor(g.color, 255);
    for (int si = 0; si < static_cast<int>(g.segments.size()); ++si) {
      const DistanceSegment& seg = g.segments[si];
      const bool excluded = g.subtract || seg.subtract;
      const QColor col = excluded ? qcolor(grey, 100) : qcolor(g.color, 255);
      last_color = col;
      const QPointF a = scr(seg.p1), b = scr(seg.p2);
      // Compares the segment's bounding box with the enlarged view. In a view 800 px wide, a
      // segment from x 860 to 900 is skipped because 860 is beyond 850. Its label is skipped too,
      // but its length still counts in a group summary.
      if (std::max(a.x(), b.x()) < vx0 || std::min(a.x(), b.x()) > vx1 || std::max(a.y(), b.y()) < vy0 ||
          std::min(a.y(), b.y()) > vy1) {
        continue;
      }
      const bool selected = !output && m._dist_selected.count({gi, si}) > 0;
      if (selected || markers) pen_set = false;
      if (selected) {
        draw_glow_line(painter, a, b, QColor(255, 255, 80, 120), QColor(255, 255, 0), 3.5);
      } else {
        // The width needs no check of its own: excluded segments have alpha 100 and the others
        // 255, so a change between the two widths is also a change of colour.
        if (!pen_set || col != pen_color) {
          QPen line(col);
          line.setWidthF(excluded ? 1.5 : 2.5);
          painter.setPen(line);
          pen_color = col;
          pen_set = true;
        }
        painter.drawLine(a, b);
      }
      const double radius = (selected ? 6.0 : 4.0) * m._vertex_marker_scale;
      const QColor dot = selected ? QColor(255, 255, 0, 240) : QColor(col.red(), col.green(), col.blue(), 200);
      draw_dot(painter, a, dot, radius);
      draw_dot(painter, b, dot, radius);
      if (markers) {
        for (const char* end : {"p1", "p2"}) {
          const QPointF sp = std::string_view(end) == "p1" ? a : b;
          const DistancePick me{gi, si, end};
          const int x = static_cast<int>(sp.x()), y = static_cast<int>(sp.y());
          // The dragged end is tested first, so an end that is both dragged and hovered shows only
          // the red 14 px box, not the yellow 12 px one.
          if (_dist_pt_drag_info && *_dist_pt_drag_info == me) {
            QPen pen(QColor(255, 100, 100));
            pen.setWidthF(2.0);
            painter.setPen(pen);
            painter.drawRect(x - 7, y - 7, 14, 14);
          } else if (_dist_pt_hover && *_dist_pt_hover == me) {
            QPen pen(QColor(255, 200, 0));
            pen.setWidthF(2.0);
            painter.setPen(pen);
            painter.drawRect(x - 6, y - 6, 12, 12);
          }
        }
      }
      // A summary group shows its lines and dots but no label for each segment; the one label with
      // its total follows after the loop.
      if (g.summary_only) continue;
      const PointF mid{(seg.p1.x + seg.p2.x) / 2, (seg.p1.y + seg.p2.y) / 2};
      // The stored length is never changed by zones. The factor is looked up at each paint from
      // the segment's two ends, so a changed zone shows without touching the segments.
      const double factor = zones ? m.get_scale_factor_for_segment(seg.p1, seg.p2) : 1.0;
      QString value = value_text(seg.dist_mm * factor);
      if (m._show_edge_angles) {
        const std::string angle = m._dist_angle_text(seg.p2.x - seg.p1.x, seg.p2.y - seg.p1.y);
        if (!angle.empty()) value += QLatin1Char(' ') + QString::fromStdString(angle);
      }
      if (zones) {
        const std::string zone = m.get_zone_label(mid.x, mid.y);
        if (!zone.empty()) value += QLatin1Char(' ') + QString::fromStdString(zone);
      }
      // The segment's own name, as the distance table writes it: the names
      // of two groups never read alike.
      const QString name = QString::fromStdString(seg.label);
      // Any mode other than "number" and "label" writes both, as name, colon and value.
      const QString text = m._dist_label_mode == "number" ? value
                           : m._dist_label_mode == "label" ? name
                                                         : name + QStringLiteral(": ") + value;
      const QPointF mid_screen = (a + b) / 2.0;
      // The same placed collection goes into each call, so the labels of all groups are laid out
      // against one shared set together with the places reserved above.
      canvas_.label_with_leader(painter, mid_screen, text, col, placed, a, b, m._dist_font_size,
                              hint_for(mid, mid_screen));
      pen_set = false;
    }
    if (g.summary_only && !g.segments.empty()) {
      double total = 0.0;
      // Segments may lie in zones of different scale, so the stored total cannot simply be
      // multiplied: 1000 at factor 1 and 500 at factor 2 give 2000. Subtracted segments are left
      // out.
      if (zones) {
        for (const DistanceSegment& s : g.segments) {
          if (!s.subtract) total += s.dist_mm * m.get_scale_factor_for_segment(s.p1, s.p2);
        }
      } else {
        total = g.total_mm;
      }
      // The summary is anchored at the middle of the segment halfway through the list: of 5
      // segments, the one at index 2.
      const DistanceSegment& middle = g.segments[g.segments.size() / 2];
      const QPointF at = scr({(middle.p1.x + middle.p2.x) / 2, (middle.p1.y + middle.p2.y) / 2});
      const QString text = QStringLiteral("⚡") + QString::fromStdString(g.name) + QStringLiteral(": ") + value_text(total);
      canvas_.label_with_leader(painter, at, text, last_color, placed, std::nullopt, std::nullopt, m._dist_font_size + 2,
                              global_hint);
    }
  }

  // 6. Output renders stop here.
  if (output) {
    painter.restore();
    return;
  }

  // 7. The segment under way.
  if (m._dist_start) {
    const QPointF s = scr(*m._dist_start);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 100, 50, 220));
    painter.drawEllipse(s, 7.0, 7.0);
    painter.setBrush(Qt::NoBrush);
    if (_dist_hover) {
      // An active snap wins over the raw pointer position, as it does in press, and the same
      // constraint is then applied, so the dashed line shows a horizontal or vertical lock before
      // the second click.
      const PointF cand = m._active_snap ? PointF{m._active_snap->x, m._active_snap->y} : *_dist_hover;
      const auto [end, mode] = m._dist_constrain(*m._dist_start, cand);
      const QColor col = mode == "H" ? QColor(255, 150, 0) : mode == "V" ? QColor(0, 255, 150) : QColor(255, 100, 50);
      const QPointF e = scr(end);
      QPen dash(col);
      dash.setWidthF(1.5);
      dash.setStyle(Qt::DashLine);
      painter.setPen(dash);
      painter.drawLine(s, e);
      const double d = std::hypot(end.x - m._dist_start->x, end.y - m._dist_start->y);
      const double factor = zones ? m.get_scale_factor_for_segment(*m._dist_start, end) : 1.0;
      const QString value = value_text(d * factor);
      QString text = value;
      if (zones) {
        const std::string zone = m.get_zone_label((m._dist_start->x + end.x) / 2, (m._dist_start->y + end.y) / 2);
        if (!zone.empty()) text += QLatin1Char(' ') + QString::fromStdString(zone);
      }
      const double dx = end.x - m._dist_start->x, dy = end.y - m._dist_start->y;
      // A segment of no length has no direction, so neither the angle nor the badge is drawn while
      // the end still lies on the start.
      if (d > 1e-6) text += QLatin1Char(' ') + QString::fromStdString(m._dist_angle_text(dx, dy));
      const QPointF mid = (s + e) / 2.0;
      painter.setFont(arial(m._dist_font_size, false));
      painter.setPen(col);
      painter.drawText(QPointF(mid.x() + 8.0, mid.y() - 8.0), text);
      // The badge gets the bare value, not the text with zone and angle, because it adds the angle
      // itself.
      if (d > 1e-6) paint_angle_badge(painter, e, value, dx, dy, mode);
    }
  }

  // 8. The hovered drawing edge of edge pick.
  if (m._dist_edge_pick && m._dist_edge_hover) {
    // Drawn from the edge that move stored, with the zone factor used for finished segments, so
    // the length shown before the click matches the one painted after it.
    const auto& [p1, p2] = *m._dist_edge_hover;
    const QPointF a = scr(p1), b = scr(p2);
    draw_glow_line(painter, a, b, QColor(0, 255, 100, 100), QColor(0, 255, 100), 3.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 255, 100, 220));
    painter.drawEllipse(a, 5.0, 5.0);
    painter.drawEllipse(b, 5.0, 5.0);
    painter.setBrush(Qt::NoBrush);
    const double len = std::hypot(p2.x - p1.x, p2.y - p1.y);
    QString text = value_text(len * (zones ? m.get_scale_factor_for_segment(p1, p2) : 1.0));
    if (len > 1e-6) text += QLatin1Char(' ') + QString::fromStdString(m._dist_angle_text(p2.x - p1.x, p2.y - p1.y));
    const QPointF mid = (a + b) / 2.0;
    painter.setFont(arial(m._dist_font_size + 1, true));
    painter.setPen(QColor(0, 255, 100));
    painter.drawText(QPointF(mid.x() + 10.0, mid.y() - 10.0), text);
  }

  // 9. The mode hint.
  if (m._dist_select_mode || m._dist_edge_pick) {
    // The hint has a fixed place near the top left corner and does not follow the drawing. Select
    // mode is tested first, as in press, and its text changes to a count once segments are
    // selected.
    painter.setFont(arial(11, true));
    QString hint;
    if (m._dist_select_mode) {
      painter.setPen(QColor(255, 255, 80, 200));
      hint = m._dist_selected.empty()
                 ? QStringLiteral("🎯 選択モード: クリックで複数選択（トグル） → Delete/✖で一括削除  |  空白クリックで全解除")
                 : QStringLiteral("🎯 %1本 選択中 — Delete/✖で削除  |  クリックで追加/解除  |  空白クリックで全解除")
                       .arg(m._dist_selected.size());
    } else {
      painter.setPen(QColor(0, 255, 100, 200));
      hint = QStringLiteral("⚡ 簡易選択: 図面の辺をクリックで距離自動取得  |  ホバーで緑ハイライト");
    }
    painter.drawText(QPointF(20.0, 40.0), hint);
  }
  painter.restore();
}

}  // namespace korvane
