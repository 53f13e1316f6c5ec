// Painting the distance groups: lines, end dots and value labels in every
// paint; selection glow, end markers, the segment under way with its badge,
// the hovered edge and the mode hints on screen only.
#include "core/figures/area_math.h"
#include "ui/canvas/drawing_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStaticText>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

namespace korvane {

namespace {

QColor qcolor(const Color& c, int alpha) { return QColor(c.r, c.g, c.b, alpha); }

QFont arial(int size, bool bold) {
  QFont f(QStringLiteral("Arial"));
  // Qt accepts only point sizes above zero.
  f.setPointSize(std::max(1, size));
  f.setBold(bold);
  return f;
}

// Millimetres in one display unit. Text other than mm or cm counts as metres: 2500 becomes 2.5.
double unit_divisor(const std::string& unit) {
  if (unit == "mm") return 1.0;
  if (unit == "cm") return 10.0;
  return 1000.0;
}

struct FontWithMetrics {
  QFont font;
  QFontMetricsF metrics;
};

// Label fonts by size: measuring with a fresh font for each of thousands of
// labels costs more than drawing them. GUI thread only.
const FontWithMetrics& cached_font(int size, bool bold) {
  // The slots hold pointers because QFontMetricsF has no default constructor, which the map's
  // index operator would need. Nothing is ever erased, so a returned reference stays valid.
  static std::map<std::pair<int, bool>, std::unique_ptr<FontWithMetrics>> cache;
  auto& slot = cache[{size, bold}];
  if (!slot) {
    const QFont f = arial(size, bold);
    slot = std::make_unique<FontWithMetrics>(FontWithMetrics{f, QFontMetricsF(f)});
  }
  return *slot;
}

// Tells whether the closing edge also gets a reserved label place in _paint_distance_overlay.
bool reserve_closes(const DrawingEntity& e) {
  return e.entity_type == "CIRCLE" || e.entity_type == "HATCH" || e.is_composed || e.is_measured_region;
}

// Laid-out label texts: the same labels come back in every repaint while
// the cursor moves. Emptied when it grows large. GUI thread only.
const QStaticText& cached_text(const QString& text, const QFont& font) {
  static std::unordered_map<QString, QStaticText> cache[64];
  // The point size picks the bucket, and the clamp keeps the index inside the array.
  auto& by_text = cache[std::clamp(font.pointSize(), 0, 63)];
  // Clearing comes before the insert, so the reference returned below is valid. References from
  // earlier calls with the same bucket end here, so a caller must finish with one text before
  // asking for the next.
  if (by_text.size() > 20000) by_text.clear();
  auto [it, fresh] = by_text.try_emplace(text, text);
  if (fresh) {
    // Plain text stops Qt from guessing whether a label is rich text. Laying out with the font
    // here spares that work at drawing time.
    it->second.setTextFormat(Qt::PlainText);
    it->second.prepare(QTransform(), font);
  }
  return it->second;
}

// A filled dot without outline, drawn once per colour and radius and then
// copied: thousands of end dots cost little.
const QImage& dot_sprite(const QColor& color, double radius) {
  static std::map<std::pair<QRgb, int>, QImage> cache;
  // The radius is keyed in quarter pixels: 4.0 gives 16 and 6.0 gives 24. A radius of 4.1 also
  // gives 16 and shares the sprite of whichever came first.
  const int key_r = static_cast<int>(std::lround(radius * 4.0));
  auto& img = cache[{color.rgba(), key_r}];
  // A null image means the index operator has just made the entry.
  if (img.isNull()) {
    // Two extra pixels leave a margin for the smoothed rim: radius 4 gives a side of 10, with one
    // pixel free on each side.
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
  // The glow goes first so that the line lies on top. The painter keeps the line's pen afterwards,
  // so a caller with a pen of its own must set it again.
  painter.drawLine(a, b);
  pen.setColor(line);
  pen.setWidthF(width);
  painter.setPen(pen);
  painter.drawLine(a, b);
}

}  // namespace

// Tries a list of places around the anchor, nearest first on the preferred side, and takes the
// first box that covers no placed one. The two end points give the direction of the edge; without
// them the label starts from straight up. The chosen box joins the placed list, so the order of
// calls decides which label gets the better place.
void DrawingView::_draw_label_with_leader(QPainter& painter, QPointF anchor, const QString& text,
                                          const QColor& color, PlacedLabels& placed,
                                          std::optional<QPointF> p1, std::optional<QPointF> p2, int font_size,
                                          std::optional<QPointF> interior_hint) {
  int size = font_size;
  // Labels shrink as the placed list fills: a size of 10 becomes 9 from 16 boxes and 8 from 31.
  // The places reserved for figure edge labels count too.
  if (placed.size() > 30) size = std::max(5, font_size - 2);
  else if (placed.size() > 15) size = std::max(6, font_size - 1);
  const FontWithMetrics& fwm = cached_font(size, true);
  const QFont& font = fwm.font;
  const QFontMetricsF& fm = fwm.metrics;
  const QStaticText& shaped = cached_text(text, font);
  // Three pixels of padding on the left and right, two above and below.
  const double w = shaped.size().width() + 6.0;
  const double h = fm.height() + 4.0;

  QPointF n(0.0, -1.0);
  // Equal end points have no direction and would divide by a zero length, so the upward normal
  // stays.
  if (p1 && p2 && *p1 != *p2) {
    const double dx = p2->x() - p1->x(), dy = p2->y() - p1->y();
    const double len = std::hypot(dx, dy);
    // The edge turned by a quarter: from (0,0) to (10,0) the normal is (0,1), which points down on
    // screen.
    n = QPointF(-dy / len, dx / len);
  }
  if (interior_hint) {
    const QPointF to_hint = *interior_hint - anchor;
    // A negative dot product means the normal points away from the hint, so it is turned round and
    // the label is tried first on the hint's side.
    if (n.x() * to_hint.x() + n.y() * to_hint.y() < 0.0) n = -n;
  }
  // The unit vector along the edge, used to slide a box sideways.
  const QPointF t(-n.y(), n.x());

  std::vector<QPointF> offsets;
  // Seven distances with five places each and three with three each make 44.
  offsets.reserve(44);
  for (const double d : {14.0, 24.0, 36.0, 52.0, 72.0, 96.0, 124.0}) {
    // The place straight off the edge comes before the ones shifted by half or a whole label
    // width, so a label stays at the middle of its edge when it can.
    offsets.push_back(n * d);
    for (const double s : {0.5 * w, -0.5 * w, 1.0 * w, -1.0 * w}) offsets.push_back(n * d + t * s);
  }
  // The opposite side comes after all places of the preferred side, even the far ones.
  for (const double d : {14.0, 26.0, 40.0}) {
    offsets.push_back(-n * d);
    for (const double s : {0.5 * w, -0.5 * w}) offsets.push_back(-n * d + t * s);
  }
  auto box_at = [&](QPointF centre) { return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h); };
  std::optional<QRectF> chosen;
  for (const QPointF& off : offsets) {
    const QRectF box = box_at(anchor + off);
    if (!placed.overlaps(box)) {
      chosen = box;
      break;
    }
  }
  // With all 44 places taken, the label goes 100 px out without a test. It may cover another, but
  // it is still drawn.
  const QRectF box = chosen ? *chosen : box_at(anchor + n * 100.0);
  placed.add(box);

  const QColor text_color = _print_rendering ? QColor(20, 20, 20) : color;
  const QPointF centre = box.center();
  // A label far from its anchor gets a dotted line back to it. The place 14 px straight out needs
  // none; the one at 24 px has one, and so does a 60 px wide label at 14 px shifted by half its
  // width, about 33 px away.
  if (std::hypot(centre.x() - anchor.x(), centre.y() - anchor.y()) > 20.0) {
    QPen leader(text_color);
    leader.setWidthF(0.7);
    leader.setStyle(Qt::DotLine);
    painter.setPen(leader);
    painter.drawLine(anchor, centre);
  }
  painter.setFont(font);
  painter.setPen(text_color);
  // drawStaticText takes the top left corner, not the baseline, so the ascent is taken off to set
  // the baseline 3 px above the bottom of the box.
  painter.drawStaticText(QPointF(box.left() + 3.0, box.bottom() - 3.0 - fm.ascent()), shaped);
}

void DrawingView::_paint_hv_angle_badge(QPainter& painter, QPointF cursor, const QString& dist_text, double dx,
                                        double dy, const std::string& mode) {
  try {
    const QString angle = QString::fromStdString(_dist_angle_text(dx, dy));
    QString text;
    Color c{255, 200, 120};
    if (mode == "H") {
      text = dist_text + QStringLiteral("  ━ 水平 ") + angle;
      c = {255, 150, 0};
    } else if (mode == "V") {
      text = dist_text + QStringLiteral("  ┃ 垂直 ") + angle;
      c = {0, 255, 150};
    } else {
      // An empty angle text would leave the two separating spaces at the end, so they are chopped
      // off.
      text = (dist_text + QStringLiteral("  ") + angle);
      while (text.endsWith(QLatin1Char(' '))) text.chop(1);
    }
    if (_dist_constraint == "auto") text = QStringLiteral("🧲 ") + text;
    const QFont font = arial(std::max(_dist_font_size, 8) + 1, true);
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(text) + 10.0;
    const double h = fm.height() + 4.0;
    double x = cursor.x() + 14.0, y = cursor.y() - h - 8.0;
    // Near the right border the badge moves to the left of the cursor. In a view 800 wide, with
    // the cursor at 750 and a badge of 100, the right end would be 864, beyond 796, so x becomes
    // 636.
    if (x + w > _render_dims().width - 4.0) x = cursor.x() - 14.0 - w;
    // Near the top there is no room above, so the badge drops below the cursor.
    if (y < 4.0) y = cursor.y() + 12.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 180));
    painter.drawRoundedRect(QRectF(x, y, w, h), 3.0, 3.0);
    painter.setFont(font);
    painter.setPen(qcolor(c, 255));
    painter.setBrush(Qt::NoBrush);
    // drawText with a point takes the baseline, hence the ascent plus the 2 px of upper padding.
    painter.drawText(QPointF(x + 5.0, y + fm.ascent() + 2.0), text);
  } catch (...) {
    // the badge never fails the paint
  }
}

// The places of the figures' edge labels are reserved before any distance label is set, so the
// labels keep clear of them. Lengths stay raw in the segments; unit, decimals and zone factor
// enter only in the texts made here.
void DrawingView::_paint_distance_overlay(QPainter& painter) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  const bool output = _is_output_render();
  const bool zones = !_scale_zones.empty();
  const PixelSize dims = _render_dims();
  const double div = unit_divisor(_dist_unit);
  // With unit m and two decimals, 2500 reads 2.50m. A negative number of decimals counts as 0.
  auto value_text = [&](double length) {
    return QString::number(length / div, 'f', std::max(0, _dist_dp)) + QString::fromStdString(_dist_unit);
  };
  auto scr = [this](PointF p) {
    const PointF s = _to_screen(p.x, p.y);
    return QPointF(s.x, s.y);
  };

  // 1-2. The places of the figures' edge labels, and where the figures lie.
  PlacedLabels placed;
  std::vector<std::pair<const DrawingEntity*, QPointF>> hints;  // selected figures with an area
  const bool edge_labels = _dxf_vtx_mode != MODE_VERTEX_ONLY && _dxf_vtx_mode != MODE_SYMBOL_ONLY && _show_edge_labels;
  // The same size rule as in CanvasLabels::paint_edge_lengths. The sample text stands for the real
  // labels, so the reserved width is an estimate.
  const QFont reserve_font = arial(std::max(_label_font_size - 2, 6), false);
  const QFontMetricsF reserve_fm(reserve_font);
  const double reserve_w = reserve_fm.horizontalAdvance(QStringLiteral("1-XX 9.99m")) + 8.0;
  const double reserve_h = reserve_fm.height() + 4.0;
  for (const EntityPtr& ep : entities) {
    if (!ep || !ep->selected || ep->deleted) continue;
    const DrawingEntity& e = *ep;
    // The centre is noted before the label test below, so figures still steer the label side when
    // edge labels are off.
    if (e.area > 0.0) hints.emplace_back(&e, scr(e.centroid));
    if (!edge_labels || e.points.size() < 2) continue;
    const std::size_t n = e.points.size();
    const std::size_t edges = reserve_closes(e) ? n : n - 1;
    for (std::size_t i = 0; i < edges; ++i) {
      const QPointF a = scr(e.points[i]), b = scr(e.points[(i + 1) % n]);
      // Edges under 10 px on screen reserve nothing.
      if (std::hypot(b.x() - a.x(), b.y() - a.y()) < 10.0) continue;
      const QPointF m = (a + b) / 2.0;
      placed.add(QRectF(m.x() - reserve_w / 2, m.y() - reserve_h / 2, reserve_w, reserve_h));
    }
  }
  // Without a selected figure that has an area, the middle of the view is the hint; otherwise it
  // is the mean of their centres.
  QPointF global_hint(dims.width / 2.0, dims.height / 2.0);
  if (!hints.empty()) {
    QPointF sum(0, 0);
    for (const auto& [e, c] : hints) sum += c;
    global_hint = sum / static_cast<double>(hints.size());
  }
  // Picks the point a segment's label should lean towards: the centre of the first figure that
  // contains the middle of the segment, else the nearest centre on screen, else the global hint.
  // The containment test uses drawing coordinates, the distance uses pixels.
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
  const bool markers = !output && app_mode == AppMode::DISTANCE && !_dist_select_mode && !_dist_edge_pick;
  const Color grey{128, 128, 128};
  // The line pen is set again only when the colour changes; labels and
  // markers set their own pens, so they make the next line set it again.
  bool pen_set = false;
  QColor pen_color;

  // 4-5. Groups and segments.
  for (int gi = 0; gi < static_cast<int>(_dist_groups.size()); ++gi) {
    // An empty slot is skipped but still counts, because gi is also the group index in the
    // selection and in DistancePick.
    if (!_dist_groups[gi]) continue;
    const DistanceGroup& g = *_dist_groups[gi];
    QColor last_color = qcolor(g.color, 255);
    for (int si = 0; si < static_cast<int>(g.segments.size()); ++si) {
      const DistanceSegment& seg = g.segments[si];
      const bool excluded = g.subtract || seg.subtract;
      const QColor col = excluded ? qcolor(grey, 100) : qcolor(g.color, 255);
      // Set before the visibility test, so the summary label has the colour of the last segment
      // even when that one is out of view.
      last_color = col;
      const QPointF a = scr(seg.p1), b = scr(seg.p2);
      // Skips a segment only when both ends lie beyond the same side. One that crosses the view
      // with both ends outside is still drawn. A skipped segment places no label, so it takes no
      // room from visible ones.
      if (std::max(a.x(), b.x()) < vx0 || std::min(a.x(), b.x()) > vx1 || std::max(a.y(), b.y()) < vy0 ||
          std::min(a.y(), b.y()) > vy1) {
        continue;
      }
      const bool selected = !output && _dist_selected.count({gi, si}) > 0;
      if (selected || markers) pen_set = false;
      if (selected) {
        draw_glow_line(painter, a, b, QColor(255, 255, 80, 120), QColor(255, 255, 0), 3.5);
      } else {
        // Testing the colour is enough for the width too: excluded lines have alpha 100 and
        // counted ones 255, so a change of width always comes with a change of colour.
        if (!pen_set || col != pen_color) {
          QPen line(col);
          line.setWidthF(excluded ? 1.5 : 2.5);
          painter.setPen(line);
          pen_color = col;
          pen_set = true;
        }
        painter.drawLine(a, b);
      }
      const double radius = (selected ? 6.0 : 4.0) * _vertex_marker_scale;
      const QColor dot = selected ? QColor(255, 255, 0, 240) : QColor(col.red(), col.green(), col.blue(), 200);
      draw_dot(painter, a, dot, radius);
      draw_dot(painter, b, dot, radius);
      if (markers) {
        for (const char* end : {"p1", "p2"}) {
          const QPointF sp = std::string_view(end) == "p1" ? a : b;
          // An end is known by group, segment and the name p1 or p2. The dragged end is tested
          // first, so it shows the red box and not the hover box.
          const DistancePick me{gi, si, end};
          const int x = static_cast<int>(sp.x()), y = static_cast<int>(sp.y());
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
      // Such a group keeps its lines and dots but has one total after the loop instead of a label
      // for each segment.
      if (g.summary_only) continue;
      const PointF mid{(seg.p1.x + seg.p2.x) / 2, (seg.p1.y + seg.p2.y) / 2};
      const double factor = zones ? get_scale_factor_for_segment(seg.p1, seg.p2) : 1.0;
      QString value = value_text(seg.dist_mm * factor);
      if (_show_edge_angles) {
        const std::string angle = _dist_angle_text(seg.p2.x - seg.p1.x, seg.p2.y - seg.p1.y);
        if (!angle.empty()) value += QLatin1Char(' ') + QString::fromStdString(angle);
      }
      if (zones) {
        const std::string zone = get_zone_label(mid.x, mid.y);
        if (!zone.empty()) value += QLatin1Char(' ') + QString::fromStdString(zone);
      }
      // The segment's own name, as the distance table writes it: the names
      // of two groups never read alike.
      const QString name = QString::fromStdString(seg.label);
      // Any mode other than number or label shows both, as name and value.
      const QString text = _dist_label_mode == "number" ? value
                           : _dist_label_mode == "label" ? name
                                                         : name + QStringLiteral(": ") + value;
      const QPointF mid_screen = (a + b) / 2.0;
      _draw_label_with_leader(painter, mid_screen, text, col, placed, a, b, _dist_font_size,
                              hint_for(mid, mid_screen));
      pen_set = false;
    }
    // With zones the stored total cannot serve, since each segment may have its own factor: 1000
    // at factor 1 and 500 at factor 2 give 2000. Segments marked subtract are left out of that
    // sum.
    if (g.summary_only && !g.segments.empty()) {
      double total = 0.0;
      if (zones) {
        for (const DistanceSegment& s : g.segments) {
          if (!s.subtract) total += s.dist_mm * get_scale_factor_for_segment(s.p1, s.p2);
        }
      } else {
        total = g.total_mm;
      }
      // The total sits on the middle segment by index: of three segments the second, of four the
      // third. The group is not empty here, so the index exists.
      const DistanceSegment& m = g.segments[g.segments.size() / 2];
      const QPointF at = scr({(m.p1.x + m.p2.x) / 2, (m.p1.y + m.p2.y) / 2});
      const QString text = QStringLiteral("⚡") + QString::fromStdString(g.name) + QStringLiteral(": ") + value_text(total);
      // No end points are passed, so the label starts from straight up and turns down only if the
      // global hint lies below.
      _draw_label_with_leader(painter, at, text, last_color, placed, std::nullopt, std::nullopt, _dist_font_size + 2,
                              global_hint);
    }
  }

  // 6. Output renders stop here.
  if (output) {
    // This early return needs its own restore to match the save at the top.
    painter.restore();
    return;
  }

  // 7. The segment under way.
  if (_dist_start) {
    const QPointF s = scr(*_dist_start);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 100, 50, 220));
    painter.drawEllipse(s, 7.0, 7.0);
    painter.setBrush(Qt::NoBrush);
    if (_dist_hover) {
      // The active snap comes before the hover point and the constraint is applied after it, the
      // same order as in _distance_press.
      const PointF cand = _active_snap ? PointF{_active_snap->x, _active_snap->y} : *_dist_hover;
      const auto [end, mode] = _dist_constrain(*_dist_start, cand);
      const QColor col = mode == "H" ? QColor(255, 150, 0) : mode == "V" ? QColor(0, 255, 150) : QColor(255, 100, 50);
      const QPointF e = scr(end);
      QPen dash(col);
      dash.setWidthF(1.5);
      dash.setStyle(Qt::DashLine);
      painter.setPen(dash);
      painter.drawLine(s, e);
      const double d = std::hypot(end.x - _dist_start->x, end.y - _dist_start->y);
      const double factor = zones ? get_scale_factor_for_segment(*_dist_start, end) : 1.0;
      const QString value = value_text(d * factor);
      QString text = value;
      if (zones) {
        const std::string zone = get_zone_label((_dist_start->x + end.x) / 2, (_dist_start->y + end.y) / 2);
        if (!zone.empty()) text += QLatin1Char(' ') + QString::fromStdString(zone);
      }
      const double dx = end.x - _dist_start->x, dy = end.y - _dist_start->y;
      // With the cursor still on the start point there is no direction, so neither the angle nor
      // the badge is shown.
      if (d > 1e-6) text += QLatin1Char(' ') + QString::fromStdString(_dist_angle_text(dx, dy));
      const QPointF mid = (s + e) / 2.0;
      painter.setFont(arial(_dist_font_size, false));
      painter.setPen(col);
      painter.drawText(QPointF(mid.x() + 8.0, mid.y() - 8.0), text);
      // The badge follows the constrained end, which can lie away from the cursor itself.
      if (d > 1e-6) _paint_hv_angle_badge(painter, e, value, dx, dy, mode);
    }
  }

  // 8. The hovered drawing edge of edge pick.
  if (_dist_edge_pick && _dist_edge_hover) {
    const auto& [p1, p2] = *_dist_edge_hover;
    const QPointF a = scr(p1), b = scr(p2);
    draw_glow_line(painter, a, b, QColor(0, 255, 100, 100), QColor(0, 255, 100), 3.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 255, 100, 220));
    painter.drawEllipse(a, 5.0, 5.0);
    painter.drawEllipse(b, 5.0, 5.0);
    painter.setBrush(Qt::NoBrush);
    const double len = std::hypot(p2.x - p1.x, p2.y - p1.y);
    // The hovered length shows the zone factor, while a click on the edge stores the raw length.
    QString text = value_text(len * (zones ? get_scale_factor_for_segment(p1, p2) : 1.0));
    if (len > 1e-6) text += QLatin1Char(' ') + QString::fromStdString(_dist_angle_text(p2.x - p1.x, p2.y - p1.y));
    const QPointF mid = (a + b) / 2.0;
    painter.setFont(arial(_dist_font_size + 1, true));
    painter.setPen(QColor(0, 255, 100));
    painter.drawText(QPointF(mid.x() + 10.0, mid.y() - 10.0), text);
  }

  // 9. The mode hint.
  if (_dist_select_mode || _dist_edge_pick) {
    painter.setFont(arial(11, true));
    QString hint;
    // Select mode is tested first, in line with the order in _distance_press.
    if (_dist_select_mode) {
      painter.setPen(QColor(255, 255, 80, 200));
      hint = _dist_selected.empty()
                 ? QStringLiteral("🎯 選択モード: クリックで複数選択（トグル） → Delete/✖で一括削除  |  空白クリックで全解除")
                 : QStringLiteral("🎯 %1本 選択中 — Delete/✖で削除  |  クリックで追加/解除  |  空白クリックで全解除")
                       .arg(_dist_selected.size());
    } else {
      painter.setPen(QColor(0, 255, 100, 200));
      hint = QStringLiteral("⚡ 簡易選択: 図面の辺をクリックで距離自動取得  |  ホバーで緑ハイライト");
    }
    painter.drawText(QPointF(20.0, 40.0), hint);
  }
  painter.restore();
}

}  // namespace korvane
