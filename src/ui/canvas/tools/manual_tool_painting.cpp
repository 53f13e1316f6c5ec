// Painting of the manual shapes: the confirmed shapes with their vertex
// markers, real-size areas and edge lengths, and in manual mode the shape
// being traced with the rubber line, snap marker, closing preview and hint.
// Output renders leave out whatever follows the mouse or marks a selection.
#include "ui/canvas/tools/manual_tool.h"

#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"

#include <QFont>
#include <QPainter>
#include <QFontMetricsF>
#include <QHash>
#include <QPainterPath>
#include <QStaticText>

#include <cmath>
#include <map>
#include <tuple>

namespace korvane {

namespace {

// This is measured on screen, so the zoom does not change how near the pointer must come to the
// first vertex.
constexpr double CLOSE_PREVIEW_PX = 20.0;

QColor qc(const Color& c, int alpha = 255) { return QColor(c.r, c.g, c.b, alpha); }

QFont arial(int points, bool bold) {
  QFont f(QStringLiteral("Arial"));
  // Qt does not accept a point size of zero or less, so smaller values are raised to 1.
  f.setPointSize(std::max(1, points));
  f.setBold(bold);
  return f;
}

// The remainder is taken twice because in C++ it keeps the sign of a negative id. With 8 colours,
// id -1 gives -1, then 7, a valid index, and id 9 gives 1. The colour list must not be empty, or
// the remainder divides by zero.
Color shape_color(long long id) {
  const auto& colors = CanvasModel::MANUAL_VERTEX_COLORS;
  const long long n = static_cast<long long>(colors.size());
  return colors[static_cast<std::size_t>(((id % n) + n) % n)];
}

QPen pen_of(const QColor& c, double width, Qt::PenStyle style = Qt::SolidLine) {
  QPen p(c);
  p.setWidthF(width);
  p.setStyle(style);
  return p;
}

}  // namespace

namespace {

// A marker disc (fill (30, 30, 30), 1 px outline in the shape's colour),
// drawn once per colour and size and then stamped at every vertex.
const QImage& marker_image(const Color& c, double radius, bool antialias) {
  // The map's entries stay in place when others are added, so the returned reference outlives
  // later insertions, but not the clear below. A caller should finish with one marker before
  // asking for the next.
  static std::map<std::tuple<int, int, int, long long, bool>, QImage> cache;
  // The radius is keyed in thousandths of a pixel, which gives an exact integer key instead of a
  // comparison of doubles.
  const auto key = std::make_tuple(c.r, c.g, c.b, std::llround(radius * 1000.0), antialias);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  if (cache.size() > 256) cache.clear();
  // The extra 3 px hold the outline and a clear rim. With radius 4 the side is 11 and the centre
  // 5.5; the disc with its pen spans 1 to 10, which leaves one free pixel on each side for
  // smoothed edges.
  const int side = static_cast<int>(std::ceil(2.0 * radius + 3.0));
  QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, antialias);
  p.setPen(pen_of(qc(c), 1.0));
  p.setBrush(QColor(30, 30, 30));
  p.drawEllipse(QPointF(side / 2.0, side / 2.0), radius, radius);
  // The painter must let go of the image before the image is moved into the cache.
  p.end();
  return cache.emplace(key, std::move(img)).first->second;
}

// Laid-out texts, kept between paints: labels repeat on every repaint.
// Keyed by the font's key and the text.
class StaticTexts {
 public:
  // The 0x1f character separates the font key from the text, so that two different pairs cannot
  // run together into the same cache key.
  explicit StaticTexts(const QFont& font) : font_(font), prefix_(font.key() + QChar(0x1f)),
                                            ascent_(QFontMetricsF(font).ascent()) {}
  // Draws `text` with its baseline-left at `pos`.
  void draw(QPainter& painter, QPointF pos, const QString& text) const {
    // One cache serves all instances; the prefix is what keeps their fonts apart.
    static QHash<QString, QStaticText> cache;
    // The size is checked before the lookup, since clearing afterwards would leave the iterator
    // dangling.
    if (cache.size() > 50000) cache.clear();
    const QString key = prefix_ + text;
    auto it = cache.find(key);
    if (it == cache.end()) {
      QStaticText st(text);
      st.setTextFormat(Qt::PlainText);
      // Laying the text out here spares the first draw that work. The painter should already carry
      // the same font, because a static text is drawn in the painter's font and not in this one.
      st.prepare(QTransform(), font_);
      it = cache.insert(key, st);
    }
    // A static text is placed by its top-left corner, so the ascent is taken off to bring the
    // baseline to the requested point.
    painter.drawStaticText(QPointF(pos.x(), pos.y() - ascent_), *it);
  }

 private:
  QFont font_;
  QString prefix_;
  double ascent_;
};

// Circles and "A1", "A2", … at the vertices, in the shape's colour.
void paint_vertex_markers(QPainter& painter, const std::vector<QPointF>& pts, const QString& label,
                          const Color& c, int font_pt, double radius) {
  const QFont font = arial(font_pt, true);
  painter.setFont(font);
  // The smoothing setting is part of the choice, so a smoothed and a plain painter get separate
  // images.
  const QImage& marker = marker_image(c, radius, painter.testRenderHint(QPainter::Antialiasing));
  // The disc sits at the middle of its square image, so half the width centres it on a vertex: an
  // 11 px image for x = 100 starts at 94.5.
  const double half = marker.width() / 2.0;
  const StaticTexts texts(font);
  painter.setPen(qc(c));
  for (std::size_t i = 0; i < pts.size(); ++i) {
    painter.drawImage(QPointF(pts[i].x() - half, pts[i].y() - half), marker);
    texts.draw(painter, QPointF(pts[i].x() + radius + 2, pts[i].y() - 6), label + QString::number(i + 1));
  }
}

}  // namespace

// Each shape is drawn from back to front: highlight, filled outline, markers, area, edge lengths.
// An early exit in the loop drops just the later layers of that shape.
void ManualTool::paint_confirmed(QPainter& painter) {
  const CanvasModel& m = canvas_.model();
  if (m._manual_shapes.empty()) return;
  const auto [font_pt, radius] = m._manual_symbol_metrics();
  const bool output = m._is_output_render();
  const QFont area_font = arial(m._label_font_size + 1, true);
  const QFont edge_font = arial(std::max(m._label_font_size - 2, 6), false);
  const StaticTexts area_texts(area_font), edge_texts(edge_font);
  painter.save();
  for (const auto& sp : m._manual_shapes) {
    if (!sp || sp->vertices.size() < 2) continue;
    const ManualShape& shape = *sp;
    const Color c = shape_color(shape.shape_id);
    // Qt fills an open path as if it were closed, so an open shape gets alpha 0 to stay without a
    // fill. A subtracted shape is filled grey but keeps its own colour for the outline.
    const QColor fill = shape.subtract ? QColor(70, 70, 70, shape.closed ? 40 : 0) : qc(c, shape.closed ? 40 : 0);

    std::vector<QPointF> pts;
    pts.reserve(shape.vertices.size());
    for (const PointF& v : shape.vertices) {
      const PointF s = m._to_screen(v.x, v.y);
      pts.emplace_back(s.x, s.y);
    }
    QPainterPath path;
    path.moveTo(pts.front());
    for (std::size_t i = 1; i < pts.size(); ++i) path.lineTo(pts[i]);
    if (shape.closed) path.closeSubpath();

    // The highlight goes under the normal outline. The 2 px line drawn afterwards covers the
    // middle of the 3.5 px yellow one and leaves 0.75 px visible on either side.
    if (sp == m._manual_highlight && !output) {
      painter.setPen(pen_of(QColor(255, 255, 80, 120), 8.0));
      painter.setBrush(QColor(255, 255, 0, 70));
      painter.drawPath(path);
      painter.setPen(pen_of(QColor(255, 255, 0), 3.5));
      painter.setBrush(Qt::NoBrush);
      painter.drawPath(path);
    }
    painter.setPen(pen_of(qc(c), 2.0));
    painter.setBrush(fill);
    painter.drawPath(path);
    paint_vertex_markers(painter, pts, QString::fromStdString(shape.label), c, font_pt, radius);

    // Written as a negated comparison, the test also turns away an area that is not a number. It
    // ends the work on this shape, so open shapes get no edge lengths either.
    if (!shape.closed || !(shape.area > 0.0)) continue;
    const PointF mean = mean_point(shape.vertices);
    const PointF ms = m._to_screen(mean.x, mean.y);
    const std::string area_text = m._manual_area_text(shape);
    painter.setFont(area_font);
    painter.setPen(QColor(255, 255, 255));
    // The text starts at this point and runs to the right; it is not centred on it.
    area_texts.draw(painter, QPointF(ms.x, ms.y), QString::fromStdString(area_text));

    if (!m._show_edge_labels) continue;
    painter.setFont(edge_font);
    painter.setPen(QColor(255, 220, 120));
    const std::size_t n = shape.vertices.size();
    // Arc edges are labelled with their length along the arc, as every table lists them.
    const std::vector<double> along = shape.arc_edges.empty() ? std::vector<double>{} : shape.edge_lengths();
    // The index wraps round to include the closing edge: with 4 vertices, edge 3 runs from vertex
    // 3 to vertex 0.
    for (std::size_t i = 0; i < n; ++i) {
      const PointF& a = shape.vertices[i];
      const PointF& b = shape.vertices[(i + 1) % n];
      const double len = std::hypot(b.x - a.x, b.y - a.y);
      // This is the straight distance in drawing units, even for an arc edge, and it drops edges
      // between nearly coinciding vertices.
      if (len < 0.1) continue;
      const QPointF& sa = pts[i];
      const QPointF& sb = pts[(i + 1) % n];
      // On screen, an edge shorter than the threshold in pixels has no label, so labels come and
      // go with the zoom. Printing skips this test.
      if (!m._print_rendering && std::hypot(sb.x() - sa.x(), sb.y() - sa.y()) < m._label_vis_threshold) continue;
      // Without arc edges the list of lengths is empty and no length is passed on. The index check
      // also covers a list shorter than the vertices.
      const std::string text =
          m._manual_edge_text(a, b, i < along.size() ? std::optional<double>(along[i]) : std::nullopt);
      const QPointF mid = (sa + sb) / 2.0;
      edge_texts.draw(painter, QPointF(mid.x() + 4, mid.y() - 4), QString::fromStdString(text));
    }
  }
  painter.restore();
}

void ManualTool::paint_tracing(QPainter& painter) {
  const CanvasModel& m = canvas_.model();
  const bool output = m._is_output_render();
  const auto [font_pt, radius] = m._manual_symbol_metrics();
  painter.save();
  // The circle is drawn at the snapped point, not under the pointer, and nothing is drawn when no
  // snap kind is found. The pen, brush and font stay changed afterwards, so whatever is drawn next
  // must set its own.
  auto snap_marker = [&](PointF dxf) {
    const auto [pt, kind] = m._manual_snap(dxf);
    if (!kind) return;
    const PointF s = m._to_screen(pt.x, pt.y);
    const double r = 10.0 * m._vertex_marker_scale;
    painter.setPen(pen_of(QColor(0, 255, 200), 2.0));
    painter.setBrush(QColor(0, 255, 200, 80));
    painter.drawEllipse(QPointF(s.x, s.y), r, r);
    painter.setFont(arial(8, false));
    painter.setPen(QColor(0, 255, 200));
    painter.drawText(QPointF(s.x + 12, s.y - 6), QString::fromStdString(*kind));
  };

  if (_manual_split_mode_active && _manual_split_first && _manual_hover && !output) {
    const PointF a = m._to_screen(_manual_split_first->x, _manual_split_first->y);
    const PointF b = m._to_screen(_manual_hover->x, _manual_hover->y);
    painter.setPen(pen_of(QColor(255, 80, 80), 2.0, Qt::DashLine));
    painter.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
  }
  // While a shape is being traced, the branch below draws the marker instead, after the rubber
  // line.
  if (_manual_hover && !m._manual_current && !output) snap_marker(*_manual_hover);

  // Requiring a vertex here is what makes the first and last points below valid to read.
  const bool tracing = m._manual_current && !m._manual_current->vertices.empty();
  if (tracing) {
    const ManualShape& cur = *m._manual_current;
    const Color c = shape_color(cur.shape_id);
    std::vector<QPointF> pts;
    pts.reserve(cur.vertices.size());
    for (const PointF& v : cur.vertices) {
      const PointF s = m._to_screen(v.x, v.y);
      pts.emplace_back(s.x, s.y);
    }
    painter.setPen(pen_of(qc(c), 2.0));
    painter.setBrush(Qt::NoBrush);
    for (std::size_t i = 1; i < pts.size(); ++i) painter.drawLine(pts[i - 1], pts[i]);
    // The letters are worked out from the id here, whereas a confirmed shape shows its stored
    // label.
    paint_vertex_markers(painter, pts, QString::fromStdString(_idx_to_alpha(cur.shape_id)), c, font_pt, radius);

    if (_manual_hover && !output) {
      const PointF h = m._to_screen(_manual_hover->x, _manual_hover->y);
      painter.setPen(pen_of(qc(c), 1.0, Qt::DashLine));
      // The rubber line ends at the pointer itself, even when the snap marker shows another point.
      painter.drawLine(pts.back(), QPointF(h.x, h.y));
      snap_marker(*_manual_hover);
      // Closing needs at least three vertices. With the first at (100, 100), a pointer at (112,
      // 115) is about 19.2 px away and shows the preview; at (112, 116) it is exactly 20 px away
      // and does not.
      if (pts.size() >= 3 && std::hypot(h.x - pts.front().x(), h.y - pts.front().y()) < CLOSE_PREVIEW_PX) {
        painter.setPen(pen_of(QColor(0, 255, 100), 2.0));
        painter.setBrush(QColor(0, 255, 100, 60));
        painter.drawPolygon(QPolygonF(QList<QPointF>(pts.begin(), pts.end())));
        painter.setFont(arial(9, true));
        painter.setPen(QColor(0, 255, 100));
        painter.drawText(QPointF(pts.front().x() + 12, pts.front().y() - 10), QStringLiteral("ここでクリック→閉じる"));
      }
    }
  }
  if (!tracing && !output) {
    painter.setFont(arial(11, false));
    painter.setPen(QColor(200, 200, 200, 150));
    painter.drawText(QPointF(20, 40), _manual_split_mode_active
                                          ? QStringLiteral("✂ 線で分ける: 図形を横切るように 2 点をクリック  |  Esc で取消し")
                                          : QStringLiteral("📌 クリックで頂点を追加  |  右クリック→メニュー"));
  }
  painter.restore();
}

}  // namespace korvane
