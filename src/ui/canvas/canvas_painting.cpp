// Painting the drawing: the screen paint with culling, level of detail and
// thinning, the output painter for images, texts and hatch rings.
#include "ui/canvas/drawing_view.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace korvane {

namespace {

QColor qcolor(const Color& c) { return QColor(c.r, c.g, c.b, c.a); }

QPen make_pen(const PaintStyle& s) {
  QPen pen(qcolor(s.pen));
  pen.setWidthF(s.width);
  if (s.dashed) pen.setStyle(Qt::DashLine);
  return pen;
}

QBrush make_brush(const PaintStyle& s) { return s.brush ? QBrush(qcolor(*s.brush)) : QBrush(Qt::NoBrush); }

bool is_text(const DrawingEntity& e) { return e.entity_type == "TEXT" || e.entity_type == "MTEXT"; }

// Whether any of the first 30 characters lies at or above the CJK blocks.
bool has_cjk(const QString& text) {
  int n = 0;
  for (const char32_t cp : text.left(60).toUcs4()) {  // 60 UTF-16 units hold 30 characters
    if (cp > 0x2E80) return true;
    if (++n >= 30) break;
  }
  return false;
}

// Sets pen and brush only when they change: most entities share a style.
class StyleCache {
 public:
  explicit StyleCache(QPainter& p) : _p(p) {}
  void apply(const PaintStyle& s) {
    if (_have && s == _last) return;
    _p.setPen(make_pen(s));
    _p.setBrush(make_brush(s));
    _last = s;
    _have = true;
  }
  void forget() { _have = false; }

 private:
  QPainter& _p;
  PaintStyle _last;
  bool _have = false;
};

}  // namespace

QPolygonF DrawingView::screen_points(const DrawingEntity& e) const {
  QPolygonF pts;
  pts.reserve(static_cast<qsizetype>(e.points.size()));
  for (const PointF& p : e.points) pts.append(QPointF(p.x * _scale + _offset.x, -p.y * _scale + _offset.y));
  return pts;
}

QPainterPath DrawingView::_closed_outline_path(const DrawingEntity& e, const QPolygonF& screen_points) {
  QPainterPath path;  // odd-even fill: holes stay open
  auto add_ring = [&](int b, int end) {
    if (end - b < 1) return;
    path.moveTo(screen_points[b]);
    for (int i = b + 1; i < end; ++i) path.lineTo(screen_points[i]);
    path.closeSubpath();
  };
  const auto spans = hatch_ring_spans(e);
  if (spans && spans->back().second <= screen_points.size()) {
    for (const auto& [b, end] : *spans) add_ring(b, end);
  } else {
    add_ring(0, static_cast<int>(screen_points.size()));
  }
  return path;
}

void DrawingView::paint_entity_path(QPainter& painter, const DrawingEntity& e, const QPolygonF& pts,
                                    bool has_brush) {
  if (hatch_ring_spans(e)) {
    painter.drawPath(_closed_outline_path(e, pts));
    return;
  }
  const bool closed = paints_closed(e);
  if (has_brush) {
    // A filled path, closed or not, as the painter fills it.
    QPainterPath path;
    path.addPolygon(pts);
    if (closed) path.closeSubpath();
    painter.drawPath(path);
  } else if (closed) {
    painter.drawPolygon(pts);
  } else {
    painter.drawPolyline(pts);
  }
}

void DrawingView::paint_label_texts(QPainter& painter, const std::vector<LabelText>& texts) {
  for (const LabelText& t : texts) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(std::max(1, t.size));
    font.setBold(t.bold);
    painter.setFont(font);
    painter.setPen(qcolor(t.color));
    painter.drawText(QPointF(t.pos.x, t.pos.y), QString::fromStdString(t.text));
  }
}

void DrawingView::_paint_dxf_text(QPainter& painter, const DrawingEntity& e, const QPen& pen) {
  if (e.points.empty() || e.text_content.empty()) return;
  const PointF a = _to_screen(e.points[0].x, e.points[0].y);
  const double screen_h = e.text_height * _scale;
  const double min_h = _force_labels_for_capture ? 1.0 : std::max(2.0, _label_vis_threshold / 5.0);
  if (!(screen_h >= min_h)) return;

  const double raw = screen_h * 0.75;
  const int size = raw >= 80 ? 80 : std::max(5, static_cast<int>(raw));
  const QString text = QString::fromStdString(e.text_content);
  QFont font(has_cjk(text) ? QStringLiteral("MS Gothic") : QStringLiteral("Arial"));
  font.setPointSize(size);
  const QStringList lines = text.split(QLatin1Char('\n'));

  double squeeze = 1.0;
  if (e.text_avail_width && *e.text_avail_width > 0.0) {
    const double avail = *e.text_avail_width * _scale;
    const QFontMetricsF fm(font);
    double natural = 0.0;
    for (const QString& line : lines) {
      if (!line.trimmed().isEmpty()) natural = std::max(natural, fm.horizontalAdvance(line));
    }
    if (avail > 0.0 && natural > avail) squeeze = std::max(0.4, avail / natural);
  }

  painter.setFont(font);
  painter.setPen(pen);
  const bool rotated = std::abs(e.text_rotation) > 0.1;
  const bool moved = rotated || squeeze != 1.0;
  if (moved) {
    painter.save();
    painter.translate(a.x, a.y);
    if (rotated) painter.rotate(-e.text_rotation);
    if (squeeze != 1.0) painter.scale(squeeze, 1.0);
  }
  const double ox = moved ? 0.0 : a.x, oy = moved ? 0.0 : a.y;
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed().isEmpty()) continue;
    painter.drawText(QPointF(ox, oy + 1.2 * size * i), lines[i]);
  }
  if (moved) painter.restore();
}

void DrawingView::paintEvent(QPaintEvent*) {
  try {
    paint_screen();
  } catch (const std::exception& e) {
    // A failed paint leaves this frame incomplete; the next one tries again.
    qWarning("canvas paint failed: %s", e.what());
  }
}

void DrawingView::paint_screen() {
  QPainter painter(this);
  const qreal dpr = devicePixelRatioF();
  const QSize pixels(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
  // A pan drag only moves the picture: show the last full paint shifted by
  // the pan so far. The settle timer repaints in full once the view rests.
  const bool pan_frame = _panning && _layer_cache_valid && _layer_cache_scale == _scale &&
                         _layer_cache.size() == pixels && !_is_output_render();
  _last_paint_from_cache = pan_frame;
  if (pan_frame) {
    painter.fillRect(rect(), QColor(30, 30, 30));
    painter.drawImage(QPointF(_offset.x - _layer_cache_offset.x, _offset.y - _layer_cache_offset.y), _layer_cache);
  } else {
    // The picture is kept for the next pan; its buffer is reused while the
    // widget keeps its size.
    _layer_cache_valid = false;
    if (_layer_cache.size() != pixels) _layer_cache = QImage(pixels, QImage::Format_RGB32);
    _layer_cache.setDevicePixelRatio(dpr);
    _layer_cache.fill(QColor(30, 30, 30));
    {
      QPainter lp(&_layer_cache);
      paint_drawing_layer(lp);
    }
    painter.drawImage(QPointF(0, 0), _layer_cache);
    _layer_cache_offset = _offset;
    _layer_cache_scale = _scale;
    _layer_cache_valid = true;
  }
  paint_live_overlays(painter);
}

void DrawingView::paint_live_overlays(QPainter& painter) {
  if (_is_output_render()) return;
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (!_manual_shapes.empty()) _paint_manual_confirmed(painter);
  if (app_mode == AppMode::MANUAL) _paint_manual_overlay(painter);
  _paint_scale_zones(painter);
  _paint_toast(painter);
  if (app_mode == AppMode::MEASURE && _drag_rect) {
    const Color c = _trim_box_drag ? Color{255, 140, 0} : Color{0, 180, 255};
    QPen pen(QColor(c.r, c.g, c.b));
    pen.setWidthF(1.0);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(QColor(c.r, c.g, c.b, 40));
    painter.drawRect(QRectF(_drag_rect->x, _drag_rect->y, _drag_rect->width, _drag_rect->height));
  }
  const bool snap_mode = app_mode == AppMode::MEASURE || app_mode == AppMode::DISTANCE || _calib_mode;
  if (_active_snap && snap_mode) {
    try {
      const SnapPoint& s = *_active_snap;
      const Color c = SnapEngine::kind_color(s.kind);
      const QColor col(c.r, c.g, c.b);
      const PointF sp = _to_screen(s.x, s.y);
      const int x = static_cast<int>(sp.x), y = static_cast<int>(sp.y);
      QPen pen(col);
      pen.setWidthF(2.0);
      painter.setPen(pen);
      painter.setBrush(Qt::NoBrush);
      if (s.kind == SnapEngine::KIND_ENDPOINT) {
        painter.drawPolygon(QPolygon({QPoint(x, y - 9), QPoint(x + 9, y), QPoint(x, y + 9), QPoint(x - 9, y)}));
      } else if (s.kind == SnapEngine::KIND_MIDPOINT) {
        painter.drawPolygon(QPolygon({QPoint(x, y - 9), QPoint(x + 8, y + 6), QPoint(x - 8, y + 6)}));
      } else {
        painter.drawLine(x - 8, y - 8, x + 8, y + 8);
        painter.drawLine(x - 8, y + 8, x + 8, y - 8);
      }
      QFont font(QStringLiteral("Arial"));
      font.setPointSize(8);
      painter.setFont(font);
      painter.drawText(QPoint(x + 12, y - 12), QString::fromStdString(SnapEngine::kind_label(s.kind)));
    } catch (const std::exception&) {
      // the marker skips itself; the rest of the paint stands
    }
  }
}

void DrawingView::paint_drawing_layer(QPainter& painter) {
  // While zooming or panning the drawing is painted without antialiasing;
  // the full paint after the interaction settles smooths it again.
  painter.setRenderHint(QPainter::Antialiasing, !_interacting);
  const BBox view = _viewport_dxf_rect();
  const PaintList cand = _screen_paint_candidates(view);
  const double lod = _interacting ? kLodInteracting : kLodAtRest;

  const FigureLabelMap labels = figure_labels();
  const auto groups = _measure_group_names();
  const std::unordered_set<const DrawingEntity*> similar = [&] {
    std::unordered_set<const DrawingEntity*> s;
    for (const EntityPtr& e : _similar_highlights) s.insert(e.get());
    return s;
  }();
  std::unordered_set<const DrawingEntity*> edit_selected;
  for (const EntityPtr& e : _edit_selected) edit_selected.insert(e.get());
  const bool output = _is_output_render();

  StyleCache styles(painter);
  for (DrawingEntity* ep : cand) {
    DrawingEntity& e = *ep;
    if (_screen_skips(e, view, lod, similar)) continue;
    const auto style = _screen_style(e, edit_selected.count(&e) > 0);
    if (!style) continue;
    const QPolygonF pts = screen_points(e);

    if (e.is_solid_fill && pts.size() >= 3) {
      if (!e.selected) {
        const Color lifted = lift_dark(e.color);
        const QColor fill(lifted.r, lifted.g, lifted.b, 180);
        QPen pen(fill.darker(120));
        pen.setWidthF(0.5);
        painter.setPen(pen);
        painter.setBrush(fill);
        styles.forget();
      } else {
        styles.apply(*style);
      }
      painter.drawPolygon(pts);
    } else if (is_text(e) && !e.text_content.empty() && _show_dxf_text) {
      _paint_dxf_text(painter, e, make_pen(*style));
      styles.forget();
    } else if (e.entity_type == "LINE" && pts.size() >= 2) {
      styles.apply(*style);
      painter.drawLine(pts[0], pts[1]);
      if (e.is_user_added && !e.is_composed && app_mode == AppMode::EDIT && !output) {
        QPen pen(QColor(0, 220, 220));
        pen.setWidthF(1.0);
        painter.setPen(pen);
        painter.setBrush(QColor(0, 220, 220, 200));
        painter.drawEllipse((pts[0] + pts[1]) / 2.0, 4, 4);
        painter.drawEllipse(pts[0], 3, 3);
        painter.drawEllipse(pts[1], 3, 3);
        styles.forget();
      }
    } else if (!is_text(e)) {
      styles.apply(*style);
      paint_entity_path(painter, e, pts, style->brush.has_value());
      if (e.selected && e._arc_confidence == "低") {
        QPen pen(QColor(255, 140, 0));
        pen.setWidthF(2.0);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        paint_entity_path(painter, e, pts, false);
        styles.forget();
      }
    }

    if (e.selected) {
      const auto texts = _screen_label_texts(e, labels, groups);
      if (!texts.empty()) {
        paint_label_texts(painter, texts);
        styles.forget();
      }
    }
  }
}

void DrawingView::_paint_base_entities(QPainter& painter) {
  const BBox view = _viewport_dxf_rect();
  const PaintList cand = _output_paint_candidates(view);
  StyleCache styles(painter);
  for (DrawingEntity* ep : cand) {
    DrawingEntity& e = *ep;
    if (e.points.empty() || e.deleted) continue;
    if (!e.selected && !_bbox_intersects_viewport(ensure_bbox(e), view)) continue;
    const PaintStyle style = _output_style(e);
    const QPolygonF pts = screen_points(e);
    styles.apply(style);
    if (e.is_noise) {
      for (int i = 0; i + 1 < pts.size(); ++i) painter.drawLine(pts[i], pts[i + 1]);
      continue;
    }
    if (is_text(e)) {
      if (!e.text_content.empty() && _show_dxf_text) {
        _paint_dxf_text(painter, e, make_pen(style));
        styles.forget();
      }
    } else if (e.entity_type == "LINE") {
      if (pts.size() >= 2) painter.drawLine(pts[0], pts[1]);
    } else {
      paint_entity_path(painter, e, pts, style.brush.has_value());
    }
    if (e.selected) {
      const auto texts = _output_label_texts(e);
      if (!texts.empty()) {
        paint_label_texts(painter, texts);
        styles.forget();
      }
    }
  }
}

}  // namespace korvane
