// Painting the drawing layer's figures: a plan in bands side by side on an
// image, each band through the figures that reach into its rows, with the
// level of detail and the thinning the plan chose; and the output painter
// for images, texts and hatch rings.
#include "ui/canvas/drawing_layer_painter.h"

#include "ui/canvas/drawing_layer_plan.h"
#include "ui/canvas/drawing_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPen>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace korvane {

using layer_paint::is_hairline;
using layer_paint::is_text;
using layer_paint::kAllRows;
using layer_paint::make_brush;
using layer_paint::make_pen;
using layer_paint::paint_types;
using layer_paint::PaintTypes;
using layer_paint::qcolor;
using layer_paint::StyleTable;

namespace {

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
// The pens and brushes of the styles met so far are kept, as a drawing
// alternates between a handful of layer colours.
class StyleCache {
 public:
  StyleCache(QPainter& p, const std::vector<PaintStyle>& styles) : _p(p), _styles(styles) {}
  // Sets the style numbered `i` in the styles given.
  void apply(std::uint32_t i) {
    if (_have && i == _last) return;
    if (i >= _made.size()) _made.resize(static_cast<std::size_t>(i) + 1);
    Made& m = _made[i];
    if (!m.ready) m = {make_pen(_styles[i]), make_brush(_styles[i]), true};
    _p.setPen(m.pen);
    _p.setBrush(m.brush);
    _last = i;
    _have = true;
  }
  void forget() { _have = false; }

 private:
  struct Made {
    QPen pen;
    QBrush brush;
    bool ready = false;
  };
  QPainter& _p;
  const std::vector<PaintStyle>& _styles;
  std::uint32_t _last = 0;
  bool _have = false;
  std::vector<Made> _made;
};

}  // namespace

QPolygonF DrawingLayerPainter::screen_points(const DrawingEntity& e) const {
  QPolygonF pts;
  screen_points_into(e, false, pts);
  return pts;
}

QPolygonF DrawingLayerPainter::screen_points_fitted(const DrawingEntity& e) const {
  QPolygonF pts;
  screen_points_into(e, true, pts);
  return pts;
}

void DrawingLayerPainter::screen_points_into(const DrawingEntity& e, bool fitted, QPolygonF& pts) const {
  pts.clear();  // keeps the buffer of the previous figure
  const double scale = _view._scale;
  const PointF offset = _view._offset;
  const auto put = [&pts, scale, offset](const PointF& p) {
    pts.append(QPointF(p.x * scale + offset.x, -p.y * scale + offset.y));
  };
  const auto all = [&] {
    pts.reserve(static_cast<qsizetype>(e.points.size()));
    // visit(): an arc's or circle's points are painted without being kept.
    e.points.visit(put);
  };
  const std::size_t n = e.points.size();
  const PaintTypes& types = paint_types();
  const bool circle = e.entity_type == types.circle;
  if (!fitted || (!circle && e.entity_type != types.arc) || n < 8 || e.extra().hatch_ring_ends) return all();
  double r = e.arc().arc_r;
  if (circle && !(r > 0.0) && e._bbox)
    r = std::max(e._bbox->max_x - e._bbox->min_x, e._bbox->max_y - e._bbox->min_y) / 2.0;
  const double r_px = r * scale;
  if (!(r > 0.0) || !std::isfinite(r_px)) return all();
  // Angle between stored points, from the first chord.
  const PointF p0 = e.points.point(0), p1 = e.points.point(1);
  const double chord = std::hypot(p1.x - p0.x, p1.y - p0.y);
  const double step = 2.0 * std::asin(std::min(1.0, chord / (2.0 * r)));
  // Widest angle whose chord stays within a quarter pixel of the curve.
  constexpr double kTolerancePx = 0.25;
  const double widest = r_px > kTolerancePx ? 2.0 * std::acos(1.0 - kTolerancePx / r_px) : 3.14159;
  if (!(step > 0.0)) return all();
  const std::size_t stride = std::clamp<std::size_t>(static_cast<std::size_t>(widest / step), 1, circle ? n / 4 : n);
  if (stride <= 1) return all();
  pts.reserve(static_cast<qsizetype>(n / stride + 2));
  for (std::size_t i = 0; i < n; i += stride) put(e.points.point(i));
  if ((n - 1) % stride != 0) put(e.points.point(n - 1));
}

QPainterPath DrawingLayerPainter::closed_outline_path(const DrawingEntity& e, const QPolygonF& screen_points) {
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

void DrawingLayerPainter::paint_entity_path(QPainter& painter, const DrawingEntity& e, const QPolygonF& pts,
                                            bool has_brush) {
  if (hatch_ring_spans(e)) {
    painter.drawPath(closed_outline_path(e, pts));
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

void DrawingLayerPainter::paint_label_texts(QPainter& painter, const std::vector<LabelText>& texts) {
  for (const LabelText& t : texts) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(std::max(1, t.size));
    font.setBold(t.bold);
    painter.setFont(font);
    painter.setPen(qcolor(t.color));
    painter.drawText(QPointF(t.pos.x, t.pos.y), QString::fromStdString(t.text));
  }
}

void DrawingLayerPainter::paint_dxf_text(QPainter& painter, const DrawingEntity& e, const QPen& pen) {
  if (e.points.empty() || e.text().text_content.empty()) return;
  const PointF a = _view._to_screen(e.points[0].x, e.points[0].y);
  if (!text_tall_enough(e)) return;
  const double screen_h = e.text().text_height * _view._scale;

  const double raw = screen_h * 0.75;
  const int size = raw >= 80 ? 80 : std::max(5, static_cast<int>(raw));
  const QString text = QString::fromStdString(e.text().text_content);
  QFont font(has_cjk(text) ? QStringLiteral("MS Gothic") : QStringLiteral("Arial"));
  font.setPointSize(size);
  const QStringList lines = text.split(QLatin1Char('\n'));

  double squeeze = 1.0;
  if (e.text().text_avail_width && *e.text().text_avail_width > 0.0) {
    const double avail = *e.text().text_avail_width * _view._scale;
    const QFontMetricsF fm(font);
    double natural = 0.0;
    for (const QString& line : lines) {
      if (!line.trimmed().isEmpty()) natural = std::max(natural, fm.horizontalAdvance(line));
    }
    if (avail > 0.0 && natural > avail) squeeze = std::max(0.4, avail / natural);
  }

  painter.setFont(font);
  painter.setPen(pen);
  const bool rotated = std::abs(e.text().text_rotation) > 0.1;
  const bool moved = rotated || squeeze != 1.0;
  if (moved) {
    painter.save();
    painter.translate(a.x, a.y);
    if (rotated) painter.rotate(-e.text().text_rotation);
    if (squeeze != 1.0) painter.scale(squeeze, 1.0);
  }
  const double ox = moved ? 0.0 : a.x, oy = moved ? 0.0 : a.y;
  for (int i = 0; i < lines.size(); ++i) {
    if (lines[i].trimmed().isEmpty()) continue;
    painter.drawText(QPointF(ox, oy + 1.2 * size * i), lines[i]);
  }
  if (moved) painter.restore();
}

void DrawingLayerPainter::paint_planned_layer(QPainter& painter, LayerPlan& plan, const QRect* area) {
  // While zooming or panning the drawing is painted without antialiasing;
  // the full paint after the interaction settles smooths it again.
  auto* image = dynamic_cast<QImage*>(painter.device());
  // Dots are written straight into the pixels of an image painted one to
  // one; elsewhere the painter fills them.
  const bool direct = image && image->devicePixelRatio() == 1.0 && painter.transform().isIdentity() &&
                      (image->format() == QImage::Format_RGB32 || image->format() == QImage::Format_ARGB32 ||
                       image->format() == QImage::Format_ARGB32_Premultiplied);
  const auto dot_rows = [&](int first, int end) {
    std::optional<DotRows> rows;
    if (direct) rows = DotRows{image->bits(), image->bytesPerLine(), image->width(), first, end};
    return rows;
  };
  const int bands = image ? layer_paint_bands(plan.ops.size()) : 1;
  if (bands <= 1) {
    painter.setRenderHint(QPainter::Antialiasing, !_view._interacting);
    if (area) painter.setClipRect(*area);
    const int first_row = area && direct ? std::max(0, area->top()) : 0;
    const int end_row = !image ? 0 : area && direct ? std::min(image->height(), area->bottom() + 1) : image->height();
    const auto rows = dot_rows(first_row, end_row);
    paint_layer_band(painter, plan, -kAllRows, kAllRows, rows ? &*rows : nullptr);
    return;
  }
  // Each band paints into its own rows of the image, through an image that
  // shares the rows' memory, so the bands never touch the same pixels.
  painter.end();
  const qreal dpr = image->devicePixelRatio();
  if (plan.edges.size() != static_cast<std::size_t>(bands) + 1) {
    // The bands split the rows of the area painted (the whole image, or the
    // rows of `area`, which has one pixel a unit when given).
    const int row_begin = area ? std::clamp(area->top(), 0, image->height()) : 0;
    const int rows = area ? std::clamp(area->bottom() + 1, row_begin, image->height()) - row_begin : image->height();
    // The rows are split where the figures' count splits evenly, so that a
    // drawing that fills only part of the view keeps every band busy.
    plan.edges = balanced_band_edges(plan, row_begin, rows, bands, dpr);
    plan.band_ops.assign(static_cast<std::size_t>(bands), {});
    // Each band walks only the figures that reach into its rows: those whose
    // bottom lies at or below its top and whose top at or above its bottom.
    std::vector<float> tops(static_cast<std::size_t>(bands)), bottoms(static_cast<std::size_t>(bands));
    for (std::size_t b = 0; b < tops.size(); ++b) {
      tops[b] = static_cast<float>(plan.edges[b] / dpr);
      bottoms[b] = static_cast<float>(plan.edges[b + 1] / dpr);
    }
    for (std::size_t i = 0; i < plan.ops.size(); ++i) {
      const LayerOp& op = plan.ops[i];
      const auto first = std::lower_bound(bottoms.begin(), bottoms.end(), op.top) - bottoms.begin();
      const auto last = std::upper_bound(tops.begin(), tops.end(), op.bottom) - tops.begin();
      for (auto b = first; b < last; ++b)
        plan.band_ops[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(i));
    }
  }
  const std::vector<int>& edges = plan.edges;
  _last_band_edges = edges;
  uchar* const base = image->bits();
  const bool one_to_one = direct;
  const qsizetype stride = image->bytesPerLine();
  const int columns = image->width();
  const QImage::Format format = image->format();
  run_in_bands(bands, [&](int b) {
    const int y0 = edges[static_cast<std::size_t>(b)], y1 = edges[static_cast<std::size_t>(b) + 1];
    if (y0 >= y1) return;
    QImage part(base + static_cast<qsizetype>(y0) * stride, columns, y1 - y0, stride, format);
    part.setDevicePixelRatio(dpr);
    QPainter p(&part);
    p.setRenderHint(QPainter::Antialiasing, !_view._interacting);
    p.translate(0, -y0 / dpr);
    if (area) p.setClipRect(*area);
    std::optional<DotRows> dot_band;
    if (one_to_one) dot_band = DotRows{base, stride, columns, y0, y1};
    paint_layer_band(p, plan, static_cast<float>(y0 / dpr), static_cast<float>(y1 / dpr),
                     dot_band ? &*dot_band : nullptr, &plan.band_ops[static_cast<std::size_t>(b)]);
  });
}

std::vector<int> DrawingLayerPainter::balanced_band_edges(const LayerPlan& plan, int row_begin, int rows, int bands,
                                                          double dpr) {
  // How many figures have their middle in each row; figures drawn over all
  // rows count nowhere, nor do those under a pixel (the level of detail
  // leaves them out or makes them dots).
  std::vector<std::uint32_t> per_row(static_cast<std::size_t>(std::max(rows, 1)), 0);
  std::size_t total = 0;
  for (const LayerOp& op : plan.ops) {
    if (!op.splits_bands) continue;
    const double mid = (static_cast<double>(op.top) + op.bottom) / 2.0 * dpr - row_begin;
    if (!(mid >= -1e6 && mid <= 1e6)) continue;
    ++per_row[static_cast<std::size_t>(std::clamp(mid, 0.0, static_cast<double>(per_row.size() - 1)))];
    ++total;
  }
  std::vector<int> edges(static_cast<std::size_t>(bands) + 1, row_begin + rows);
  edges[0] = row_begin;
  std::size_t seen = 0;
  int band = 1;
  for (int r = 0; r < rows && band < bands; ++r) {
    seen += per_row[static_cast<std::size_t>(r)];
    // The next band starts after the row that brings the count to its share.
    while (band < bands && seen * static_cast<std::size_t>(bands) >= total * static_cast<std::size_t>(band))
      edges[static_cast<std::size_t>(band++)] = row_begin + r + 1;
  }
  return edges;
}

void DrawingLayerPainter::paint_line_handles(QPainter& painter, QPointF a, QPointF b) {
  QPen pen(QColor(0, 220, 220));
  pen.setWidthF(1.0);
  painter.setPen(pen);
  painter.setBrush(QColor(0, 220, 220, 200));
  painter.drawEllipse((a + b) / 2.0, 4, 4);
  painter.drawEllipse(a, 3, 3);
  painter.drawEllipse(b, 3, 3);
}

void DrawingLayerPainter::paint_dot(QPainter& painter, const LayerOp& op, const Color& c, const DotRows* rows) {
  const int x = static_cast<int>(std::floor(op.dot_x)), y = static_cast<int>(std::floor(op.top));
  if (!rows) {
    painter.fillRect(QRect(x, y, 1, 1), qcolor(c));
    return;
  }
  if (x < 0 || x >= rows->columns || y < rows->first || y >= rows->end) return;
  auto* px = reinterpret_cast<QRgb*>(rows->bits + static_cast<qsizetype>(y) * rows->stride) + x;
  const int a = std::clamp(c.a, 0, 255);
  const auto mix = [a](int src, int dst) { return (src * a + dst * (255 - a) + 127) / 255; };
  *px = qRgb(mix(c.r, qRed(*px)), mix(c.g, qGreen(*px)), mix(c.b, qBlue(*px)));
}

void DrawingLayerPainter::paint_layer_band(QPainter& painter, const LayerPlan& plan, float top, float bottom,
                                           const DotRows* dot_rows, const std::vector<std::uint32_t>* picks) {
  const bool output = _view._is_output_render();
  const double scale = _view._scale;
  const PointF offset = _view._offset;
  const bool fitted = !_full_detail_paint;
  const InternedString& line_type = paint_types().line;
  StyleCache styles(painter, plan.styles);
  QPolygonF pts;  // one buffer for every figure of the band
  const std::size_t count = picks ? picks->size() : plan.ops.size();
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t index = picks ? (*picks)[k] : k;
    const LayerOp& op = plan.ops[index];
    if (op.bottom < top || op.top > bottom) continue;
    if (op.dot) {
      // Neither pen nor brush changes for a dot.
      paint_dot(painter, op, plan.styles[op.style].pen, dot_rows);
      continue;
    }
    DrawingEntity& e = plan.figure(op);
    const PaintStyle& style = plan.styles[op.style];
    if (e.entity_type == line_type && !e.is_solid_fill && e.points.size() >= 2) {
      // A line's two ends, as screen_points_into() maps them.
      const PointF a = e.points.point(0), b = e.points.point(1);
      const QPointF sa(a.x * scale + offset.x, -a.y * scale + offset.y);
      const QPointF sb(b.x * scale + offset.x, -b.y * scale + offset.y);
      styles.apply(op.style);
      painter.drawLine(sa, sb);
      if (e.is_user_added && !e.is_composed && _view.app_mode == AppMode::EDIT && !output) {
        paint_line_handles(painter, sa, sb);
        styles.forget();
      }
      if (const auto* texts = plan.labels_of(index)) {
        paint_label_texts(painter, *texts);
        styles.forget();
      }
      continue;
    }
    const bool text = is_text(e);
    if (text && !e.is_solid_fill) {
      if (!e.text().text_content.empty() && _view._show_dxf_text) {
        paint_dxf_text(painter, e, make_pen(style));
        styles.forget();
      }
      if (const auto* texts = plan.labels_of(index)) {
        paint_label_texts(painter, *texts);
        styles.forget();
      }
      continue;
    }
    // Arcs and circles of hairlines are thinned to what their size on
    // screen needs; wider pens show every point.
    screen_points_into(e, fitted && is_hairline(style), pts);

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
        styles.apply(op.style);
      }
      painter.drawPolygon(pts);
    } else if (is_text(e) && !e.text().text_content.empty() && _view._show_dxf_text) {
      paint_dxf_text(painter, e, make_pen(style));
      styles.forget();
    } else if (e.entity_type == line_type && pts.size() >= 2) {
      styles.apply(op.style);
      painter.drawLine(pts[0], pts[1]);
      if (e.is_user_added && !e.is_composed && _view.app_mode == AppMode::EDIT && !output) {
        paint_line_handles(painter, pts[0], pts[1]);
        styles.forget();
      }
    } else if (!is_text(e)) {
      styles.apply(op.style);
      paint_entity_path(painter, e, pts, style.brush.has_value());
      if (e.selected && e.extra()._arc_confidence == "低") {
        QPen pen(QColor(255, 140, 0));
        pen.setWidthF(2.0);
        pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        paint_entity_path(painter, e, pts, false);
        styles.forget();
      }
    }

    if (const auto* texts = plan.labels_of(index)) {
      paint_label_texts(painter, *texts);
      styles.forget();
    }
  }
}

void DrawingLayerPainter::paint_base_entities(QPainter& painter) {
  const BBox view = _view._viewport_dxf_rect();
  const PaintList cand = _view._output_paint_candidates(view);
  StyleTable table;
  StyleCache styles(painter, table.styles);
  for (DrawingEntity* ep : cand) {
    DrawingEntity& e = *ep;
    if (e.points.empty() || e.deleted) continue;
    if (!e.selected && !_view._bbox_intersects_viewport(ensure_bbox(e), view)) continue;
    const PaintStyle style = _view._output_style(e);
    const QPolygonF pts = screen_points(e);
    styles.apply(table.index_of(style));
    if (e.is_noise) {
      for (int i = 0; i + 1 < pts.size(); ++i) painter.drawLine(pts[i], pts[i + 1]);
      continue;
    }
    if (is_text(e)) {
      if (!e.text().text_content.empty() && _view._show_dxf_text) {
        paint_dxf_text(painter, e, make_pen(style));
        styles.forget();
      }
    } else if (e.entity_type == "LINE") {
      if (pts.size() >= 2) painter.drawLine(pts[0], pts[1]);
    } else {
      paint_entity_path(painter, e, pts, style.brush.has_value());
    }
    if (e.selected) {
      const auto texts = _view._output_label_texts(e);
      if (!texts.empty()) {
        paint_label_texts(painter, texts);
        styles.forget();
      }
    }
  }
}

}  // namespace korvane
