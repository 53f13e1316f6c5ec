// Painting the drawing: the screen paint with culling, level of detail and
// thinning, the output painter for images, texts and hatch rings.
#include "ui/canvas/drawing_view.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>
#include <QPolygon>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <cmath>
#include <cstring>
#include <unordered_set>
#include <utility>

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

// A solid pen at most one pixel wide with nothing filled: the only figures
// whose paint the level of detail may simplify.
bool is_hairline(const PaintStyle& s) { return s.width <= 1.0 && !s.dashed && !s.brush; }

// The figure types the painter tells apart, as pooled names: comparing a
// figure's type with one of them compares two addresses.
struct PaintTypes {
  InternedString text{"TEXT"}, mtext{"MTEXT"}, line{"LINE"}, arc{"ARC"}, circle{"CIRCLE"};
};

const PaintTypes& paint_types() {
  static const PaintTypes types;
  return types;
}

bool is_text(const DrawingEntity& e) {
  const PaintTypes& types = paint_types();
  return e.entity_type == types.text || e.entity_type == types.mtext;
}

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

// Rows above and below every row of the view: a figure planned with them is
// painted by every band.
constexpr float kAllRows = 1e30f;

}  // namespace

QPolygonF DrawingView::screen_points(const DrawingEntity& e) const {
  QPolygonF pts;
  screen_points_into(e, false, pts);
  return pts;
}

QPolygonF DrawingView::screen_points_fitted(const DrawingEntity& e) const {
  QPolygonF pts;
  screen_points_into(e, true, pts);
  return pts;
}

void DrawingView::screen_points_into(const DrawingEntity& e, bool fitted, QPolygonF& pts) const {
  pts.clear();  // keeps the buffer of the previous figure
  const auto put = [&](const PointF& p) { pts.append(QPointF(p.x * _scale + _offset.x, -p.y * _scale + _offset.y)); };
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
  if (circle && !(r > 0.0) && e._bbox) r = std::max(e._bbox->max_x - e._bbox->min_x, e._bbox->max_y - e._bbox->min_y) / 2.0;
  const double r_px = r * _scale;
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
  if (e.points.empty() || e.text().text_content.empty()) return;
  const PointF a = _to_screen(e.points[0].x, e.points[0].y);
  if (!text_tall_enough(e)) return;
  const double screen_h = e.text().text_height * _scale;

  const double raw = screen_h * 0.75;
  const int size = raw >= 80 ? 80 : std::max(5, static_cast<int>(raw));
  const QString text = QString::fromStdString(e.text().text_content);
  QFont font(has_cjk(text) ? QStringLiteral("MS Gothic") : QStringLiteral("Arial"));
  font.setPointSize(size);
  const QStringList lines = text.split(QLatin1Char('\n'));

  double squeeze = 1.0;
  if (e.text().text_avail_width && *e.text().text_avail_width > 0.0) {
    const double avail = *e.text().text_avail_width * _scale;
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

void DrawingView::paintEvent(QPaintEvent* event) {
  try {
    paint_screen(event->region());
  } catch (const std::exception& e) {
    // A failed paint leaves this frame incomplete; the next one tries again.
    qWarning("canvas paint failed: %s", e.what());
  }
}

void DrawingView::_update_overlay(const QRect& before, const QRect& after) {
  const QRect r = (before.normalized() | after.normalized()).intersected(rect());
  if (r.isEmpty()) return;
  _overlay_dirty |= r;
  update(r);
}

void DrawingView::paint_screen(const QRegion& region) {
  QPainter painter(this);
  if (_installing_drawing) {
    // A new drawing is being installed: the previous picture (or the bare
    // background) stands until the new one is ready to paint.
    if (_layer_cache_valid) painter.drawImage(QPointF(0, 0), _layer_cache);
    else painter.fillRect(rect(), QColor(30, 30, 30));
    _last_paint_from_cache = true;
    return;
  }
  const qreal dpr = devicePixelRatioF();
  const QSize pixels(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
  const bool cache_usable = _layer_cache_valid && _layer_cache.size() == pixels && !_is_output_render();
  // Only overlay marks changed: nothing else asked for a repaint, so the
  // painted area lies within what the overlays asked for, and the view is
  // the one the cache was painted at.
  const bool overlay_frame = cache_usable && !_overlay_dirty.isEmpty() && _overlay_dirty != rect() &&
                             _overlay_dirty.contains(region.boundingRect()) && _layer_cache_scale == _scale &&
                             _layer_cache_offset == _offset && _layer_cache_interacting == _interacting;
  _overlay_dirty = QRect();
  // A pan drag or a wheel zoom only moves or scales the picture: show the
  // last full paint shifted and scaled to the view so far. The settle timer
  // repaints in full once the view rests.
  const bool view_frame = cache_usable && _interacting && (_panning || _wheel_zooming) && _layer_cache_scale > 0.0;
  // The frame that ends a pan: the last full paint moved by whole pixels
  // still holds every figure it showed, so only the strips the pan
  // uncovered are painted, provided nothing it painted has changed since.
  const bool pan_end = std::exchange(_pan_release_pending, false);
  const double dx = _offset.x - _layer_cache_offset.x, dy = _offset.y - _layer_cache_offset.y;
  const bool shift_frame = pan_end && cache_usable && !overlay_frame && !_interacting && !_layer_cache_interacting &&
                           dpr == 1.0 && _layer_cache_scale == _scale && std::abs(dx - std::round(dx)) < 1e-6 &&
                           std::abs(dy - std::round(dy)) < 1e-6 && std::abs(dx) < pixels.width() &&
                           std::abs(dy) < pixels.height() && _layer_cache_fingerprint == layer_fingerprint();
  _last_paint_from_cache = overlay_frame || view_frame;
  _last_paint_shifted = shift_frame;
  _kept_plan_current = false;
  if (shift_frame) {
    const int sx = static_cast<int>(std::round(dx)), sy = static_cast<int>(std::round(dy));
    _layer_cache_valid = false;  // until the strips are painted
    shift_layer_cache(sx, sy);
    const int w = pixels.width(), h = pixels.height();
    // The uncovered columns over the full height, then the uncovered rows
    // between them.
    std::vector<QRect> strips;
    if (sx > 0) strips.emplace_back(0, 0, sx, h);
    if (sx < 0) strips.emplace_back(w + sx, 0, -sx, h);
    const int x0 = std::max(0, sx), x1 = std::min(w, w + sx);
    if (sy > 0) strips.emplace_back(x0, 0, x1 - x0, sy);
    if (sy < 0) strips.emplace_back(x0, h + sy, x1 - x0, -sy);
    {
      QPainter lp(&_layer_cache);
      for (const QRect& strip : strips) {
        if (strip.isEmpty()) continue;
        lp.setClipping(false);
        lp.fillRect(strip, QColor(30, 30, 30));
        paint_drawing_layer(lp, &strip);
        if (!lp.isActive()) lp.begin(&_layer_cache);  // a banded paint ends the painter
      }
    }
    painter.drawImage(QPointF(0, 0), _layer_cache);
    _layer_cache_offset = _offset;
    _layer_cache_valid = true;
  } else if (overlay_frame) {
    painter.drawImage(QPointF(0, 0), _layer_cache);
  } else if (view_frame) {
    painter.fillRect(rect(), QColor(30, 30, 30));
    const double f = _scale / _layer_cache_scale;
    painter.save();
    painter.translate(_offset.x - _layer_cache_offset.x * f, _offset.y - _layer_cache_offset.y * f);
    painter.scale(f, f);
    painter.drawImage(QPointF(0, 0), _layer_cache);
    painter.restore();
  } else {
    // The picture is kept for the next pan; its buffer is reused while the
    // widget keeps its size.
    _layer_cache_valid = false;
    if (_layer_cache.size() != pixels) _layer_cache = QImage(pixels, QImage::Format_RGB32);
    _layer_cache.setDevicePixelRatio(dpr);
    _layer_cache.fill(QColor(30, 30, 30));
    std::optional<std::uint64_t> fingerprint;
    {
      QPainter lp(&_layer_cache);
      fingerprint = paint_drawing_layer(lp);
    }
    painter.drawImage(QPointF(0, 0), _layer_cache);
    _layer_cache_offset = _offset;
    _layer_cache_scale = _scale;
    _layer_cache_interacting = _interacting;
    _layer_cache_valid = true;
    if (fingerprint) _layer_cache_fingerprint = *fingerprint;
    _kept_plan_current = fingerprint.has_value();
  }
  _overlays->paint(painter);
  if (!_last_paint_from_cache && !shift_frame && _after_layer_paint) _after_layer_paint();
}

void DrawingView::shift_layer_cache(int dx, int dy) {
  QImage& img = _layer_cache;
  const int w = img.width(), h = img.height();
  const qsizetype bpl = img.bytesPerLine();
  const int px = img.depth() / 8;
  const std::size_t kept = static_cast<std::size_t>(w - std::abs(dx)) * static_cast<std::size_t>(px);
  uchar* bits = img.bits();
  const auto move_row = [&](int to, int from) {
    memmove(bits + to * bpl + std::max(dx, 0) * px, bits + from * bpl + std::max(-dx, 0) * px, kept);
  };
  // Rows move towards their new place starting with the row that lands
  // furthest, so that no row is overwritten before it has moved.
  if (dy >= 0) {
    for (int y = h - 1; y >= dy; --y) move_row(y, y - dy);
  } else {
    for (int y = 0; y < h + dy; ++y) move_row(y, y - dy);
  }
}

namespace {

std::uint64_t mix_hash(std::uint64_t h, std::uint64_t v) {
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h;
}

std::uint64_t bits_of(double d) {
  std::uint64_t u = 0;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

}  // namespace

std::uint64_t DrawingView::layer_fingerprint(std::vector<DrawingEntity*>* with_extras, std::uint64_t* steady) {
  // What the drawing layer's figures look like: their identity, type,
  // layer, colour, flags, box and point count and a text's height, plus the
  // settings every figure's paint reads. Slices are hashed side by side and
  // combined. The steady hash leaves out the selection and the block of
  // rarely set members, which numbering gives newly selected figures.
  const int slices = entities.size() >= 20000 ? layer_paint_bands(entities.size()) : 1;
  const std::size_t n = entities.size();
  std::vector<std::uint64_t> parts(static_cast<std::size_t>(slices), 0), steady_parts(parts.size(), 0);
  std::vector<std::vector<DrawingEntity*>> extras(with_extras ? static_cast<std::size_t>(slices) : 0);
  const std::size_t per = (n + static_cast<std::size_t>(slices) - 1) / static_cast<std::size_t>(slices);
  const auto hash_slice = [&](int k) {
    std::uint64_t h = 0, s = 0;
    const auto mix = [&h, &s](std::uint64_t v) {
      h = mix_hash(h, v);
      s = mix_hash(s, v);
    };
    const std::size_t from = std::min(n, per * static_cast<std::size_t>(k)), to = std::min(n, from + per);
    for (std::size_t i = from; i < to; ++i) {
      DrawingEntity& e = *entities[i];
      mix(reinterpret_cast<std::uintptr_t>(&e));
      mix(reinterpret_cast<std::uintptr_t>(e.entity_type.id()) ^ (reinterpret_cast<std::uintptr_t>(e.layer.id()) << 1));
      mix((static_cast<std::uint64_t>(e.color.r) << 24) | (e.color.g << 16) | (e.color.b << 8) |
          static_cast<std::uint64_t>(e.color.a));
      const std::uint64_t flags = (e.subtract ? 2u : 0u) | (e.deleted ? 4u : 0u) | (e.is_composed ? 8u : 0u) |
                                  (e.is_measured_region ? 16u : 0u) | (e.is_user_added ? 32u : 0u) |
                                  (e.is_solid_fill ? 64u : 0u);
      h = mix_hash(h, flags | (e.selected ? 1u : 0u) | (e._extra ? 128u : 0u));
      s = mix_hash(s, flags);
      mix(e.points.size());
      // Whether a text draws at all.
      if (e._text) mix(bits_of(e.text().text_height) ^ (e.text().text_content.empty() ? 1u : 0u));
      if (e._bbox) {
        mix(bits_of(e._bbox->min_x) ^ (bits_of(e._bbox->max_x) << 1));
        mix(bits_of(e._bbox->min_y) ^ (bits_of(e._bbox->max_y) << 1));
      }
      if (with_extras && e._extra) extras[static_cast<std::size_t>(k)].push_back(&e);
    }
    parts[static_cast<std::size_t>(k)] = h;
    steady_parts[static_cast<std::size_t>(k)] = s;
  };
  if (slices <= 1) hash_slice(0);
  else run_in_bands(slices, hash_slice);
  if (with_extras) {
    with_extras->clear();
    for (const auto& part : extras) with_extras->insert(with_extras->end(), part.begin(), part.end());
  }
  std::uint64_t settings = mix_hash(n, reinterpret_cast<std::uintptr_t>(entities.data()));
  settings = mix_hash(settings, static_cast<std::uint64_t>(app_mode));
  for (const std::string& layer : _hidden_layers) settings = mix_hash(settings, std::hash<std::string>{}(layer));
  for (const EntityPtr& e : _edit_selected) settings = mix_hash(settings, reinterpret_cast<std::uintptr_t>(e.get()));
  for (const EntityPtr& e : _similar_highlights) settings = mix_hash(settings, reinterpret_cast<std::uintptr_t>(e.get()));
  settings = mix_hash(settings, (_show_dxf_text ? 1u : 0u) | (_show_similar_highlights ? 2u : 0u) | (_print_rendering ? 4u : 0u));
  settings = mix_hash(settings, static_cast<std::uint64_t>(_color_dim));
  settings = mix_hash(settings, bits_of(_label_vis_threshold));
  const auto combine = [settings](const std::vector<std::uint64_t>& hashes) {
    std::uint64_t h = settings;
    for (const std::uint64_t part : hashes) h = mix_hash(h, part);
    return h;
  };
  if (steady) *steady = combine(steady_parts);
  return combine(parts);
}

QRect DrawingView::snap_mark_rect() const {
  if (!_active_snap) return {};
  const PointF sp = _to_screen(_active_snap->x, _active_snap->y);
  if (!std::isfinite(sp.x) || !std::isfinite(sp.y) || std::abs(sp.x) > 1e6 || std::abs(sp.y) > 1e6) return rect();
  const int x = static_cast<int>(sp.x), y = static_cast<int>(sp.y);
  // The marker reaches 9 px around the point with a 2 px pen; the label
  // starts 12 px right of it on the line 12 px above.
  return QRect(QPoint(x - 12, y - 32), QPoint(x + 200, y + 12));
}

QRect DrawingView::drag_rect_area() const {
  if (!_drag_rect) return {};
  const RectF& r = *_drag_rect;
  return QRectF(r.x, r.y, r.width, r.height).toAlignedRect().adjusted(-3, -3, 3, 3);
}

// One figure of the drawing layer as the culling decided it: its style,
// the screen rows it may touch, and the label texts drawn after it.
struct DrawingView::LayerOp {
  DrawingEntity* e = nullptr;
  float top = 0.0f;     // screen rows the figure may touch; a band that
  float bottom = 0.0f;  // misses them skips the figure
  float dot_x = 0.0f;
  std::uint32_t style = 0;  // index into the plan's styles
  std::uint32_t cand = 0;   // place among the candidates the plan was decided from
  int labels = -1;          // index into the layer's label sets, -1 for none
  bool selected = false;    // the figure's, read while it is planned
  // A figure at least a pixel across: one that every level of detail plans
  // alike, so that the bands are split at the same rows at each.
  bool splits_bands = false;
  // A hairline figure smaller than a pixel both ways at rest: painted as
  // the one pixel at (dot_x, top) in its pen colour.
  bool dot = false;
};

// The rows of the layer's image a band may write single pixels into.
struct DrawingView::DotRows {
  uchar* bits = nullptr;
  qsizetype stride = 0;
  int columns = 0;
  int first = 0;  // rows [first, end)
  int end = 0;
};

BBox DrawingView::area_dxf_rect(const QRect& area) const {
  // The margin of the whole view's culling, so that an area takes the
  // figures the whole view would take around it.
  const BBox full = _viewport_dxf_rect();
  const double mx = (full.max_x - full.min_x) / 1.1 * 0.05, my = (full.max_y - full.min_y) / 1.1 * 0.05;
  const PointF a = _to_dxf(area.left(), area.top());
  const PointF b = _to_dxf(area.right() + 1.0, area.bottom() + 1.0);
  return {std::min(a.x, b.x) - mx, std::min(a.y, b.y) - my, std::max(a.x, b.x) + mx, std::max(a.y, b.y) + my};
}

namespace {

// The distinct styles of a plan, each numbered once.
class StyleTable {
 public:
  std::uint32_t index_of(const PaintStyle& s) {
    if (_last < styles.size() && styles[_last] == s) return _last;
    const std::uint64_t key = hash(s);
    const auto it = _by_hash.find(key);
    if (it != _by_hash.end() && styles[it->second] == s) return _last = it->second;
    // Two styles of one hash are told apart by a walk over the few styles.
    const auto found = std::find(styles.begin(), styles.end(), s);
    if (found != styles.end()) return _last = static_cast<std::uint32_t>(found - styles.begin());
    _last = static_cast<std::uint32_t>(styles.size());
    styles.push_back(s);
    _by_hash.emplace(key, _last);
    return _last;
  }
  std::vector<PaintStyle> styles;

 private:
  static std::uint64_t hash(const PaintStyle& s) {
    std::uint64_t h = 0;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 0x100000001B3ull + (h >> 29); };
    const auto colour = [](const Color& c) {
      return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.r)) << 48) ^
             (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.g)) << 32) ^
             (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.b)) << 16) ^ static_cast<std::uint32_t>(c.a);
    };
    std::uint64_t width = 0;
    std::memcpy(&width, &s.width, sizeof width);
    mix(colour(s.pen));
    mix(width);
    mix(s.dashed ? 1u : 2u);
    mix(s.brush ? colour(*s.brush) + 3u : 5u);
    return h;
  }
  std::unordered_map<std::uint64_t, std::uint32_t> _by_hash;
  std::uint32_t _last = 0;
};

}  // namespace

// What a kept plan was made for besides the figures: the view, the image
// painted and the settings outside the layer's fingerprint that planning
// reads.
struct DrawingView::PlanView {
  double scale = 0.0;
  PointF offset;
  QSize pixels;
  qreal dpr = 1.0;
  PixelSize widget;
  std::optional<PixelSize> target;
  int bands_override = 0;
  bool full_detail = false;
  bool force_labels = false;
  // The grid whose answers the plan took, told apart from another build
  // or a later insert by its shape and its count of entries.
  const SpatialGrid* grid = nullptr;
  bool grid_serves = false;
  long long grid_entries = 0, grid_cells = 0;
  int grid_columns = 0, grid_rows = 0;
  double grid_cell_w = 0.0, grid_cell_h = 0.0, grid_origin_x = 0.0, grid_origin_y = 0.0;
  friend bool operator==(const PlanView&, const PlanView&) = default;
};

struct DrawingView::LayerPlan {
  std::vector<LayerOp> ops;
  std::vector<PaintStyle> styles;
  std::vector<std::vector<LabelText>> labels;
  // The ops of selected figures, the only ones with labels.
  std::vector<std::uint32_t> selected;
  // The figure symbols of the selected figures when the plan was made.
  FigureLabelMap figure_labels;
  // Where the bands of a banded paint start and where the last one ends,
  // and for each band the indices into `ops` of the figures whose rows
  // reach into the band, in paint order; empty until the plan is banded.
  std::vector<int> edges;
  std::vector<std::vector<std::uint32_t>> band_ops;
  // A kept plan's view and the layer fingerprint it was made under, with
  // the steady one and the count of selection changes so far then.
  PlanView view;
  std::uint64_t fingerprint = 0;
  std::uint64_t steady = 0;
  std::uint64_t journal = 0;
  // A kept plan's candidates: the grid's answer for the view, whose
  // figures have the first `in_view_ops` ops, and those beyond it.
  ScreenCandidates candidates;
  std::size_t in_view_ops = 0;
  // Whether bringing the plan up to selection changes gave a figure its
  // box, which the fingerprints read.
  bool boxes_filled = false;
};

struct DrawingView::PlanRules {
  BBox view;
  double lod = 0.0;
  bool dots = false;
  std::unordered_set<const DrawingEntity*> similar, edit_selected;
};

bool DrawingView::text_draws(const DrawingEntity& e) const {
  return _show_dxf_text && !e.text().text_content.empty() && !e.points.empty() && text_tall_enough(e);
}

bool DrawingView::text_tall_enough(const DrawingEntity& e) const {
  const double min_h = _force_labels_for_capture ? 1.0 : std::max(2.0, _label_vis_threshold / 5.0);
  return e.text().text_height * _scale >= min_h;
}

int DrawingView::layer_paint_bands(std::size_t ops) const {
  if (_layer_bands_override > 0) return _layer_bands_override;
  // Below a few thousand figures one thread paints faster than several.
  if (ops < 4000) return 1;
  // A band for every core: the GUI thread paints one, the pool the rest.
  const int hw = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(hw, 1, 16);
}

DrawingView::PlanView DrawingView::plan_view(const QPainter& painter) const {
  const auto* image = dynamic_cast<const QImage*>(painter.device());
  PlanView v;
  v.scale = _scale;
  v.offset = _offset;
  v.pixels = image ? image->size() : QSize();
  v.dpr = image ? image->devicePixelRatio() : 0.0;
  v.widget = _widget_size();
  v.target = _render_target_size;
  v.bands_override = _layer_bands_override;
  v.full_detail = _full_detail_paint;
  v.force_labels = _force_labels_for_capture;
  v.grid_serves = _grid_serves_painting();
  if (const SpatialGrid* g = _spatial_grid.get()) {
    v.grid = g;
    v.grid_entries = g->_n_entities;
    v.grid_cells = g->cell_count();
    v.grid_columns = g->_cells_per_x;
    v.grid_rows = g->_cells_per_y;
    v.grid_cell_w = g->_cell_w;
    v.grid_cell_h = g->_cell_h;
    v.grid_origin_x = g->_origin_x;
    v.grid_origin_y = g->_origin_y;
  }
  return v;
}

DrawingView::PlanRules DrawingView::plan_rules(const BBox& view) const {
  PlanRules r;
  r.view = view;
  // The full-detail paint skips no small figure and paints every figure
  // with all its points.
  r.lod = _full_detail_paint ? 0.0 : _interacting ? kLodInteracting : kLodAtRest;
  r.dots = !_full_detail_paint && !_interacting;
  for (const EntityPtr& e : _similar_highlights) r.similar.insert(e.get());
  for (const EntityPtr& e : _edit_selected) r.edit_selected.insert(e.get());
  return r;
}

bool DrawingView::plan_op(DrawingEntity& e, const PlanRules& rules, LayerOp& op, PaintStyle& style) const {
  if (_screen_skips(e, rules.view, rules.lod, rules.similar)) return false;
  const auto chosen = _screen_style(e, rules.edit_selected.count(&e) > 0);
  if (!chosen) return false;
  // A text that would draw nothing (switched off, empty, or below the
  // smallest readable height) needs no place in the plan, unless its
  // labels are drawn.
  const bool text = is_text(e);
  if (text && !e.selected && !text_draws(e)) return false;
  style = *chosen;
  op = LayerOp{};
  op.e = &e;
  op.selected = e.selected;
  const BBox& box = ensure_bbox(e);
  const double w_px = (box.max_x - box.min_x) * _scale, h_px = (box.max_y - box.min_y) * _scale;
  op.splits_bands = w_px >= 1.0 || h_px >= 1.0;
  if (rules.dots && !text && w_px < 1.0 && h_px < 1.0 && is_hairline(style) && !e.selected && !e.is_user_added &&
      !e.is_solid_fill) {
    // Whatever its shape, a figure within one pixel inks about that pixel.
    op.dot = true;
    op.dot_x = static_cast<float>((box.min_x + box.max_x) / 2.0 * _scale + _offset.x);
    op.top = op.bottom = static_cast<float>(-(box.min_y + box.max_y) / 2.0 * _scale + _offset.y);
  } else if (text || e.selected || e.is_user_added) {
    // Texts, selected figures with their labels and user lines with
    // their handles reach beyond the box.
    op.top = -kAllRows;
    op.bottom = kAllRows;
  } else {
    const double margin = style.width + 4.0;
    op.top = static_cast<float>(-box.max_y * _scale + _offset.y - margin);
    op.bottom = static_cast<float>(-box.min_y * _scale + _offset.y + margin);
    if (!(op.top <= op.bottom)) {
      op.top = -kAllRows;
      op.bottom = kAllRows;
    }
  }
  return true;
}

std::shared_ptr<DrawingView::LayerPlan> DrawingView::plan_layer(const BBox& view, bool keep) {
  ScreenCandidates parts;
  if (_interacting) parts.in_view = _screen_paint_candidates(view);
  else parts = screen_candidates(entities, _grid_serves_painting() ? _spatial_grid.get() : nullptr, view);
  const std::size_t in_view = parts.in_view.size(), count = in_view + parts.beyond.size();
  const auto candidate = [&parts, in_view](std::size_t i) {
    return i < in_view ? parts.in_view[i] : parts.beyond[i - in_view].second;
  };
  const PlanRules rules = plan_rules(view);

  // The culling and the styles are decided once, in paint order; the
  // figures are then painted band by band, each band in that same order.
  // The decisions of one figure depend on nothing but the figure, so
  // slices of the candidates are decided side by side, each numbering the
  // styles it meets in a table of its own.
  const auto decide = [&](std::size_t from, std::size_t to, std::vector<LayerOp>& out, StyleTable& styles) {
    LayerOp op;
    PaintStyle style;
    for (std::size_t i = from; i < to; ++i) {
      if (!plan_op(*candidate(i), rules, op, style)) continue;
      op.style = styles.index_of(style);
      op.cand = static_cast<std::uint32_t>(i);
      out.push_back(op);
    }
  };
  auto plan = std::make_shared<LayerPlan>();
  const int slices = layer_paint_bands(count);
  std::vector<std::vector<LayerOp>> ops_of(static_cast<std::size_t>(slices));
  std::vector<StyleTable> tables(static_cast<std::size_t>(slices));
  const std::size_t per = (count + static_cast<std::size_t>(slices) - 1) / static_cast<std::size_t>(slices);
  const auto decide_slice = [&](int k) {
    const std::size_t from = std::min(count, per * static_cast<std::size_t>(k));
    ops_of[static_cast<std::size_t>(k)].reserve(per);
    decide(from, std::min(count, from + per), ops_of[static_cast<std::size_t>(k)], tables[static_cast<std::size_t>(k)]);
  };
  if (slices <= 1) decide_slice(0);
  else run_in_bands(slices, decide_slice);
  // The slices' style numbers become the plan's.
  StyleTable styles;
  std::size_t total = 0;
  for (const auto& part : ops_of) total += part.size();
  plan->ops.reserve(total);
  for (std::size_t k = 0; k < ops_of.size(); ++k) {
    std::vector<std::uint32_t> renumber;
    for (const PaintStyle& s : tables[k].styles) renumber.push_back(styles.index_of(s));
    for (LayerOp& op : ops_of[k]) {
      op.style = renumber[op.style];
      if (op.selected) plan->selected.push_back(static_cast<std::uint32_t>(plan->ops.size()));
      if (op.cand < in_view) plan->in_view_ops = plan->ops.size() + 1;
      plan->ops.push_back(op);
    }
    std::vector<LayerOp>().swap(ops_of[k]);
  }
  plan->styles = std::move(styles.styles);
  // Numbering also gives newly selected figures their places in the order.
  plan->figure_labels = figure_labels();
  if (keep) plan->candidates = std::move(parts);
  return plan;
}

bool DrawingView::patch_plan(LayerPlan& plan, std::vector<const DrawingEntity*> changed) {
  // A few figures at most: beyond that a fresh plan costs about the same.
  constexpr std::size_t kMostChanged = 64, kMostSought = 8;
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  if (changed.size() > kMostChanged) return false;
  ScreenCandidates& cand = plan.candidates;
  // Where each changed figure stands among the candidates in the view.
  std::vector<std::pair<std::size_t, DrawingEntity*>> in_view;
  std::vector<const DrawingEntity*> elsewhere;
  for (const DrawingEntity* e : changed) {
    const auto at = std::find(cand.in_view.begin(), cand.in_view.end(), e);
    if (at == cand.in_view.end()) elsewhere.push_back(e);
    else in_view.emplace_back(static_cast<std::size_t>(at - cand.in_view.begin()), *at);
  }
  // The candidates beyond the view as a fresh plan would take them: those
  // still painted, and the figures of the list newly selected there.
  std::vector<std::pair<std::size_t, DrawingEntity*>> beyond;
  if (!elsewhere.empty()) {
    for (const auto& b : cand.beyond) {
      if (painted_beyond_view(*b.second)) beyond.push_back(b);
    }
    std::size_t sought = 0;
    for (const DrawingEntity* e : elsewhere) {
      if (!e->selected) continue;
      const bool held = std::any_of(cand.beyond.begin(), cand.beyond.end(), [e](const auto& b) { return b.second == e; });
      if (held) continue;
      if (++sought > kMostSought) return false;
      // The journal also names figures of other lists, which have no place here.
      const auto it = std::find_if(entities.begin(), entities.end(), [e](const EntityPtr& p) { return p.get() == e; });
      if (it != entities.end()) beyond.emplace_back(static_cast<std::size_t>(it - entities.begin()), it->get());
    }
    std::sort(beyond.begin(), beyond.end());
  }

  const PlanRules rules = plan_rules(_viewport_dxf_rect());
  const auto decide = [&](DrawingEntity& e, LayerOp& op, PaintStyle& style) {
    plan.boxes_filled = plan.boxes_filled || !e._bbox;
    return plan_op(e, rules, op, style);
  };
  StyleTable styles;
  for (const PaintStyle& s : plan.styles) styles.index_of(s);
  LayerOp op;
  PaintStyle style;
  // The changed figures in the view decided again, in paint order; a
  // figure that gains or loses its op makes the ops be merged anew.
  std::sort(in_view.begin(), in_view.end());
  std::vector<std::pair<std::size_t, std::optional<LayerOp>>> decided;
  bool reshaped = false;
  for (const auto& [place, e] : in_view) {
    std::optional<LayerOp> now;
    if (decide(*e, op, style)) {
      op.style = styles.index_of(style);
      op.cand = static_cast<std::uint32_t>(place);
      now = op;
    }
    const auto end = plan.ops.begin() + static_cast<std::ptrdiff_t>(plan.in_view_ops);
    const auto at = std::lower_bound(plan.ops.begin(), end, place, [](const LayerOp& o, std::size_t c) { return o.cand < c; });
    const bool had = at != end && at->cand == place;
    if (had && now) *at = *now;
    reshaped = reshaped || had != now.has_value();
    decided.emplace_back(place, now);
  }
  if (reshaped) {
    std::vector<LayerOp> ops;
    ops.reserve(plan.ops.size() + decided.size());
    auto next = decided.begin();
    const auto take = [&ops, &next] {
      if (next->second) ops.push_back(*next->second);
      ++next;
    };
    for (std::size_t i = 0; i < plan.in_view_ops; ++i) {
      const LayerOp& old = plan.ops[i];
      while (next != decided.end() && next->first < old.cand) take();
      // A changed figure's op gives way to its new one, if any.
      if (next != decided.end() && next->first == old.cand) take();
      else ops.push_back(old);
    }
    while (next != decided.end()) take();
    const std::size_t in_view_ops = ops.size();
    ops.insert(ops.end(), plan.ops.begin() + static_cast<std::ptrdiff_t>(plan.in_view_ops), plan.ops.end());
    plan.ops = std::move(ops);
    plan.in_view_ops = in_view_ops;
  }
  if (!elsewhere.empty()) {
    plan.ops.resize(plan.in_view_ops);
    for (std::size_t j = 0; j < beyond.size(); ++j) {
      if (!decide(*beyond[j].second, op, style)) continue;
      op.style = styles.index_of(style);
      op.cand = static_cast<std::uint32_t>(cand.in_view.size() + j);
      plan.ops.push_back(op);
    }
    cand.beyond = std::move(beyond);
  }
  plan.styles = std::move(styles.styles);
  plan.selected.clear();
  for (std::size_t i = 0; i < plan.ops.size(); ++i) {
    if (plan.ops[i].selected) plan.selected.push_back(static_cast<std::uint32_t>(i));
  }
  plan.figure_labels = figure_labels();
  // The bands are split again, as for a fresh plan.
  plan.edges.clear();
  plan.band_ops.clear();
  return true;
}

std::optional<std::uint64_t> DrawingView::paint_drawing_layer(QPainter& painter, const QRect* area) {
  // A full paint at rest keeps its plan: the next one at the same view
  // paints from it while the layer's fingerprint says that nothing the
  // planning read has changed, or brings it up to the figures whose
  // selection alone changed.
  const bool keep = !area && !_interacting;
  const PlanView made_for = plan_view(painter);
  std::shared_ptr<LayerPlan> kept;
  std::optional<std::uint64_t> fingerprint;
  bool patched = false;
  if (keep && _kept_plan && _kept_plan->view == made_for) {
    // Numbering gives newly selected figures their places first, so that
    // the fingerprint sees the blocks it adds.
    figure_labels();
    std::vector<DrawingEntity*> extras;
    std::uint64_t steady = 0;
    fingerprint = layer_fingerprint(&extras, &steady);
    if (*fingerprint == _kept_plan->fingerprint) {
      kept = _kept_plan;
    } else if (steady == _kept_plan->steady) {
      std::vector<const DrawingEntity*> changed;
      if (selection_changes_since(_kept_plan->journal, changed) && patch_plan(*_kept_plan, std::move(changed))) {
        kept = _kept_plan;
        patched = true;
      }
    }
    if (kept) _kept_plan_extras = std::move(extras);
  }
  _last_plan_kept = kept && !patched;
  _last_plan_patched = patched;
  const std::shared_ptr<LayerPlan> plan =
      kept ? kept : plan_layer(area ? area_dxf_rect(*area) : _viewport_dxf_rect(), keep);
  label_planned_figures(*plan);
  paint_planned_layer(painter, *plan, area);
  if (!keep) return std::nullopt;
  // Planning may have filled figures' boxes, which the fingerprint reads.
  if (!kept || std::exchange(plan->boxes_filled, false)) fingerprint = layer_fingerprint(&_kept_plan_extras, &plan->steady);
  plan->view = made_for;
  plan->fingerprint = *fingerprint;
  plan->journal = selection_changes_so_far();
  _kept_plan = plan;
  return fingerprint;
}

void DrawingView::label_planned_figures(LayerPlan& plan) {
  // Label texts read settings the fingerprint does not cover, so they are
  // made again at every paint, for the few selected figures.
  plan.labels.clear();
  if (plan.selected.empty()) return;
  const auto groups = _measure_group_names();
  for (const std::uint32_t i : plan.selected) {
    LayerOp& op = plan.ops[i];
    op.labels = -1;
    auto texts = _screen_label_texts(*op.e, plan.figure_labels, groups);
    if (texts.empty()) continue;
    op.labels = static_cast<int>(plan.labels.size());
    plan.labels.push_back(std::move(texts));
  }
}

void DrawingView::paint_planned_layer(QPainter& painter, LayerPlan& plan, const QRect* area) {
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
    painter.setRenderHint(QPainter::Antialiasing, !_interacting);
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
      for (auto b = first; b < last; ++b) plan.band_ops[static_cast<std::size_t>(b)].push_back(static_cast<std::uint32_t>(i));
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
    p.setRenderHint(QPainter::Antialiasing, !_interacting);
    p.translate(0, -y0 / dpr);
    if (area) p.setClipRect(*area);
    std::optional<DotRows> dot_band;
    if (one_to_one) dot_band = DotRows{base, stride, columns, y0, y1};
    paint_layer_band(p, plan, static_cast<float>(y0 / dpr), static_cast<float>(y1 / dpr),
                     dot_band ? &*dot_band : nullptr, &plan.band_ops[static_cast<std::size_t>(b)]);
  });
}

std::vector<int> DrawingView::balanced_band_edges(const LayerPlan& plan, int row_begin, int rows, int bands,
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

void DrawingView::run_in_bands(int count, const std::function<void(int)>& work) {
  if (!_paint_pool) {
    // A thread for every other core: the bands chosen never wait for one.
    _paint_pool = std::make_unique<QThreadPool>();
    _paint_pool->setMaxThreadCount(std::max(1, static_cast<int>(std::thread::hardware_concurrency()) - 1));
  }
  std::atomic<bool> failed{false};
  const auto guarded = [&](int k) {
    try {
      work(k);
    } catch (...) {
      failed = true;
    }
  };
  for (int k = 1; k < count; ++k) _paint_pool->start([&guarded, k] { guarded(k); });
  guarded(0);
  _paint_pool->waitForDone();
  if (failed) throw std::runtime_error("a part of the drawing layer failed to paint");
}

void DrawingView::paint_line_handles(QPainter& painter, QPointF a, QPointF b) {
  QPen pen(QColor(0, 220, 220));
  pen.setWidthF(1.0);
  painter.setPen(pen);
  painter.setBrush(QColor(0, 220, 220, 200));
  painter.drawEllipse((a + b) / 2.0, 4, 4);
  painter.drawEllipse(a, 3, 3);
  painter.drawEllipse(b, 3, 3);
}

void DrawingView::paint_dot(QPainter& painter, const LayerOp& op, const Color& c, const DotRows* rows) {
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

void DrawingView::paint_layer_band(QPainter& painter, const LayerPlan& plan, float top, float bottom,
                                   const DotRows* dot_rows, const std::vector<std::uint32_t>* picks) {
  const bool output = _is_output_render();
  const bool fitted = !_full_detail_paint;
  const InternedString& line_type = paint_types().line;
  StyleCache styles(painter, plan.styles);
  QPolygonF pts;  // one buffer for every figure of the band
  const std::size_t count = picks ? picks->size() : plan.ops.size();
  for (std::size_t k = 0; k < count; ++k) {
    const LayerOp& op = plan.ops[picks ? (*picks)[k] : k];
    if (op.bottom < top || op.top > bottom) continue;
    if (op.dot) {
      // Neither pen nor brush changes for a dot.
      paint_dot(painter, op, plan.styles[op.style].pen, dot_rows);
      continue;
    }
    DrawingEntity& e = *op.e;
    const PaintStyle& style = plan.styles[op.style];
    if (e.entity_type == line_type && !e.is_solid_fill && e.points.size() >= 2) {
      // A line's two ends, as screen_points_into() maps them.
      const PointF a = e.points.point(0), b = e.points.point(1);
      const QPointF sa(a.x * _scale + _offset.x, -a.y * _scale + _offset.y);
      const QPointF sb(b.x * _scale + _offset.x, -b.y * _scale + _offset.y);
      styles.apply(op.style);
      painter.drawLine(sa, sb);
      if (e.is_user_added && !e.is_composed && app_mode == AppMode::EDIT && !output) {
        paint_line_handles(painter, sa, sb);
        styles.forget();
      }
      if (op.labels >= 0) {
        paint_label_texts(painter, plan.labels[static_cast<std::size_t>(op.labels)]);
        styles.forget();
      }
      continue;
    }
    const bool text = is_text(e);
    if (text && !e.is_solid_fill) {
      if (!e.text().text_content.empty() && _show_dxf_text) {
        _paint_dxf_text(painter, e, make_pen(style));
        styles.forget();
      }
      if (op.labels >= 0) {
        paint_label_texts(painter, plan.labels[static_cast<std::size_t>(op.labels)]);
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
    } else if (is_text(e) && !e.text().text_content.empty() && _show_dxf_text) {
      _paint_dxf_text(painter, e, make_pen(style));
      styles.forget();
    } else if (e.entity_type == line_type && pts.size() >= 2) {
      styles.apply(op.style);
      painter.drawLine(pts[0], pts[1]);
      if (e.is_user_added && !e.is_composed && app_mode == AppMode::EDIT && !output) {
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

    if (op.labels >= 0) {
      paint_label_texts(painter, plan.labels[static_cast<std::size_t>(op.labels)]);
      styles.forget();
    }
  }
}

void DrawingView::_paint_base_entities(QPainter& painter) {
  const BBox view = _viewport_dxf_rect();
  const PaintList cand = _output_paint_candidates(view);
  StyleTable table;
  StyleCache styles(painter, table.styles);
  for (DrawingEntity* ep : cand) {
    DrawingEntity& e = *ep;
    if (e.points.empty() || e.deleted) continue;
    if (!e.selected && !_bbox_intersects_viewport(ensure_bbox(e), view)) continue;
    const PaintStyle style = _output_style(e);
    const QPolygonF pts = screen_points(e);
    styles.apply(table.index_of(style));
    if (e.is_noise) {
      for (int i = 0; i + 1 < pts.size(); ++i) painter.drawLine(pts[i], pts[i + 1]);
      continue;
    }
    if (is_text(e)) {
      if (!e.text().text_content.empty() && _show_dxf_text) {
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
