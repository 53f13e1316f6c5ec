// The drawing layer's screen frames: the full paint into the kept image,
// the frames that show that image moved or scaled, the frame that paints
// only the strips a pan uncovered, and the fingerprint that tells whether
// the kept image and plan still show the figures.
#include "ui/canvas/drawing_layer_painter.h"

#include "ui/canvas/drawing_layer_plan.h"
#include "ui/canvas/drawing_view.h"

#include <QPainter>
#include <QRegion>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <utility>

namespace korvane {

DrawingLayerPainter::DrawingLayerPainter(DrawingView& view) : _view(view) {}

DrawingLayerPainter::~DrawingLayerPainter() = default;

void DrawingLayerPainter::paint_screen(const QRegion& region) {
  QPainter painter(&_view);
  if (_view._installing_drawing) {
    // A new drawing is being installed: the previous picture (or the bare
    // background) stands until the new one is ready to paint.
    if (_layer_cache_valid) painter.drawImage(QPointF(0, 0), _layer_cache);
    else painter.fillRect(_view.rect(), QColor(30, 30, 30));
    _last_paint_from_cache = true;
    return;
  }
  const qreal dpr = _view.devicePixelRatioF();
  const QSize pixels(static_cast<int>(std::ceil(_view.width() * dpr)),
                     static_cast<int>(std::ceil(_view.height() * dpr)));
  const bool cache_usable = _layer_cache_valid && _layer_cache.size() == pixels && !_view._is_output_render();
  // Only overlay marks changed: nothing else asked for a repaint, so the
  // painted area lies within what the overlays asked for, and the view is
  // the one the cache was painted at.
  const bool overlay_frame = cache_usable && !_overlay_dirty.isEmpty() && _overlay_dirty != _view.rect() &&
                             _overlay_dirty.contains(region.boundingRect()) && _layer_cache_scale == _view._scale &&
                             _layer_cache_offset == _view._offset && _layer_cache_interacting == _view._interacting;
  _overlay_dirty = QRect();
  // A pan drag or a wheel zoom only moves or scales the picture: show the
  // last full paint shifted and scaled to the view so far. The settle timer
  // repaints in full once the view rests.
  const bool view_frame =
      cache_usable && _view._interacting && (_view._panning || _view._wheel_zooming) && _layer_cache_scale > 0.0;
  // The frame that ends a pan: the last full paint moved by whole pixels
  // still holds every figure it showed, so only the strips the pan
  // uncovered are painted, provided nothing it painted has changed since.
  const bool pan_end = std::exchange(_view._pan_release_pending, false);
  const double dx = _view._offset.x - _layer_cache_offset.x, dy = _view._offset.y - _layer_cache_offset.y;
  const bool shift_frame = pan_end && cache_usable && !overlay_frame && !_view._interacting &&
                           !_layer_cache_interacting && dpr == 1.0 && _layer_cache_scale == _view._scale &&
                           std::abs(dx - std::round(dx)) < 1e-6 && std::abs(dy - std::round(dy)) < 1e-6 &&
                           std::abs(dx) < pixels.width() && std::abs(dy) < pixels.height() &&
                           _layer_cache_fingerprint == layer_fingerprint();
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
    _layer_cache_offset = _view._offset;
    _layer_cache_valid = true;
  } else if (overlay_frame) {
    painter.drawImage(QPointF(0, 0), _layer_cache);
  } else if (view_frame) {
    painter.fillRect(_view.rect(), QColor(30, 30, 30));
    const double f = _view._scale / _layer_cache_scale;
    painter.save();
    painter.translate(_view._offset.x - _layer_cache_offset.x * f, _view._offset.y - _layer_cache_offset.y * f);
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
    _layer_cache_offset = _view._offset;
    _layer_cache_scale = _view._scale;
    _layer_cache_interacting = _view._interacting;
    _layer_cache_valid = true;
    if (fingerprint) _layer_cache_fingerprint = *fingerprint;
    _kept_plan_current = fingerprint.has_value();
  }
  _view._overlays->paint(painter);
  if (!_last_paint_from_cache && !shift_frame && _after_layer_paint) _after_layer_paint();
}

void DrawingLayerPainter::shift_layer_cache(int dx, int dy) {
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

std::uint64_t DrawingLayerPainter::layer_fingerprint(std::vector<DrawingEntity*>* with_extras, std::uint64_t* steady) {
  // What the drawing layer's figures look like: their identity, type,
  // layer, colour, flags, box and point count and a text's height, plus the
  // settings every figure's paint reads. Slices are hashed side by side and
  // combined. The steady hash leaves out the selection and the block of
  // rarely set members, which numbering gives newly selected figures.
  const EntityList& entities = _view.entities;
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
  settings = mix_hash(settings, static_cast<std::uint64_t>(_view.app_mode));
  for (const std::string& layer : _view._hidden_layers) settings = mix_hash(settings, std::hash<std::string>{}(layer));
  for (const EntityPtr& e : _view._edit_selected)
    settings = mix_hash(settings, reinterpret_cast<std::uintptr_t>(e.get()));
  for (const EntityPtr& e : _view._similar_highlights)
    settings = mix_hash(settings, reinterpret_cast<std::uintptr_t>(e.get()));
  settings = mix_hash(settings, (_view._show_dxf_text ? 1u : 0u) | (_view._show_similar_highlights ? 2u : 0u) |
                                    (_view._print_rendering ? 4u : 0u));
  settings = mix_hash(settings, static_cast<std::uint64_t>(_view._color_dim));
  settings = mix_hash(settings, bits_of(_view._label_vis_threshold));
  const auto combine = [settings](const std::vector<std::uint64_t>& hashes) {
    std::uint64_t h = settings;
    for (const std::uint64_t part : hashes) h = mix_hash(h, part);
    return h;
  };
  if (steady) *steady = combine(steady_parts);
  return combine(parts);
}

int DrawingLayerPainter::layer_paint_bands(std::size_t ops) const {
  if (_layer_bands_override > 0) return _layer_bands_override;
  // Below a few thousand figures one thread paints faster than several.
  if (ops < 4000) return 1;
  // A band for every core: the GUI thread paints one, the pool the rest.
  const int hw = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(hw, 1, 16);
}

std::optional<std::uint64_t> DrawingLayerPainter::paint_drawing_layer(QPainter& painter, const QRect* area) {
  // A full paint at rest keeps its plan: the next one at the same view
  // paints from it while the layer's fingerprint says that nothing the
  // planning read has changed, or brings it up to the figures whose
  // selection alone changed.
  const bool keep = !area && !_view._interacting;
  const PlanView made_for = plan_view(painter);
  std::shared_ptr<LayerPlan> kept;
  std::optional<std::uint64_t> fingerprint;
  bool patched = false;
  if (keep && _kept_plan && _kept_plan->view == made_for) {
    // Numbering gives newly selected figures their places first, so that
    // the fingerprint sees the blocks it adds.
    _view.figure_labels();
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
      kept ? kept : plan_layer(area ? area_dxf_rect(*area) : _view._viewport_dxf_rect());
  label_planned_figures(*plan);
  paint_planned_layer(painter, *plan, area);
  if (!keep) return std::nullopt;
  // Planning may have filled figures' boxes, which the fingerprint reads.
  if (!kept || std::exchange(plan->boxes_filled, false))
    fingerprint = layer_fingerprint(&_kept_plan_extras, &plan->steady);
  plan->view = made_for;
  plan->fingerprint = *fingerprint;
  plan->journal = selection_changes_so_far();
  _kept_plan = plan;
  return fingerprint;
}

void DrawingLayerPainter::run_in_bands(int count, const std::function<void(int)>& work) {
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

}  // namespace korvane
