// Real-size factors from the scale zones: the smallest zone containing a
// point rules it; a figure whose vertices meet two or more zones takes the
// vertex-weighted mean.
#include "core/canvas/canvas_model.h"
#include "core/figures/area_math.h"
#include "core/figures/manual_shape.h"
#include "core/scale/scale_texts.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace korvane {

namespace {

// A zone's rectangle in normalised form, or false when it contains nothing.
bool zone_bounds(const ScaleZone& z, BBox& out) {
  const RectF& r = z.rect;
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
    return false;
  if (r.width == 0.0 || r.height == 0.0) return false;
  out = {std::min(r.x, r.x + r.width), std::min(r.y, r.y + r.height), std::max(r.x, r.x + r.width),
         std::max(r.y, r.y + r.height)};
  return true;
}

}  // namespace

std::optional<std::size_t> CanvasModel::_zone_index_at(double x, double y) const {
  std::optional<std::size_t> best;
  double best_area = 0.0;
  for (std::size_t i = 0; i < _scale_zones.size(); ++i) {
    BBox b;
    if (!zone_bounds(_scale_zones[i], b)) continue;
    if (!(x >= b.min_x && x <= b.max_x && y >= b.min_y && y <= b.max_y)) continue;
    const double area = std::abs(_scale_zones[i].rect.width * _scale_zones[i].rect.height);
    if (!best || area < best_area) {
      best = i;
      best_area = area;
    }
  }
  return best;
}

namespace {

// The factor operations divide by the base scale; a base that is not a
// positive number (an old or hand-edited project file) is read as 50.
double usable_base(double base) { return (std::isfinite(base) && base > 0.0) ? base : 50.0; }

}  // namespace

double CanvasModel::get_scale_factor(double x, double y) const {
  const auto idx = _zone_index_at(x, y);
  if (!idx) return 1.0;
  return _scale_zones[*idx].scale / usable_base(_base_scale);
}

std::optional<double> CanvasModel::get_weighted_scale_factor(std::span<const PointF> outline) const {
  // A closing point repeats the first vertex: it is not a vertex of its own.
  std::size_t n = outline.size();
  if (n >= 2 && outline.front() == outline.back()) --n;
  if (_scale_zones.empty() || n < 3) return std::nullopt;
  std::vector<std::pair<std::size_t, std::size_t>> counts;  // zone, points; in first-met order
  std::size_t outside = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const auto idx = _zone_index_at(outline[i].x, outline[i].y);
    if (!idx) {
      ++outside;
      continue;
    }
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == *idx; });
    if (it == counts.end())
      counts.emplace_back(*idx, 1);
    else
      ++it->second;
  }
  if (counts.size() <= 1) return std::nullopt;
  const double total = static_cast<double>(n);
  const double base = usable_base(_base_scale);
  double f = 0.0;
  for (const auto& [zone, k] : counts) f += (_scale_zones[zone].scale / base) * (static_cast<double>(k) / total);
  f += 1.0 * (static_cast<double>(outside) / total);
  return f;
}

std::optional<double> CanvasModel::get_weighted_scale_factor(const DrawingEntity& ent) const {
  return get_weighted_scale_factor(std::span<const PointF>(ent.points));
}

double CanvasModel::get_scale_factor_for_outline(std::span<const PointF> outline, PointF anchor) const {
  if (auto w = get_weighted_scale_factor(outline)) return *w;
  return get_scale_factor(anchor.x, anchor.y);
}

double CanvasModel::get_scale_factor_for_entity(const DrawingEntity& ent) const {
  return get_scale_factor_for_outline(ent.points, ent.centroid);
}

double CanvasModel::get_scale_factor_for_manual(const ManualShape& shape) const {
  if (_scale_zones.empty() || shape.vertices.empty()) return 1.0;
  return get_scale_factor_for_outline(shape.vertices, mean_point(shape.vertices));
}

std::string CanvasModel::get_zone_label_for_outline(std::span<const PointF> outline, PointF anchor) const {
  if (const auto w = get_weighted_scale_factor(outline)) {
    // The figure meets several zones and was measured with their
    // vertex-weighted mean: the tag names that factor, not one zone's.
    return "[" + zone_display_short(*w * usable_base(_base_scale)) + " 相当・複数ゾーン]";
  }
  return get_zone_label(anchor.x, anchor.y);
}

double CanvasModel::get_scale_factor_for_segment(PointF p1, PointF p2) const {
  return get_scale_factor((p1.x + p2.x) / 2.0, (p1.y + p2.y) / 2.0);
}

double CanvasModel::_learn_scale(const DrawingEntity* ent) const {
  const double base = (std::isfinite(_base_scale) && _base_scale != 0.0) ? _base_scale : 50.0;
  double zf = ent ? get_scale_factor_for_entity(*ent) : 1.0;
  if (!std::isfinite(zf)) zf = 1.0;
  if (zf <= 0.0) zf = 1.0;
  const double result = base * zf;
  if (!std::isfinite(result)) return 50.0;
  return result > 0.0 ? result : 1.0;
}

std::string CanvasModel::get_zone_label(double x, double y) const {
  const auto idx = _zone_index_at(x, y);
  if (!idx) return {};
  return "[" + zone_display_short(_scale_zones[*idx].scale, _scale_zones[*idx].print_scale) + "]";
}

std::string CanvasModel::scale_reading_note() const {
  try {
    std::string out;
    if (!_scale_zones.empty()) {
      // std::set orders UTF-8 texts by their bytes, which is character-code order.
      std::set<std::string> labels;
      for (const ScaleZone& z : _scale_zones) {
        if (!std::isfinite(z.scale)) continue;
        const bool printed = z.print_scale && std::isfinite(*z.print_scale);
        if (z.scale < 1.0 && printed) {
          labels.insert("換算 ×" + format_scale_denom(z.scale) + "（図面記載 1/" + format_scale_denom(*z.print_scale) + "）");
        } else if (z.scale < 1.0) {
          labels.insert("換算 ×" + format_scale_denom(z.scale));
        } else {
          labels.insert("1/" + format_scale_denom(z.scale));
        }
      }
      std::string joined;
      for (const std::string& l : labels) joined += (joined.empty() ? "" : "・") + l;
      // A figure whose vertices meet several zones was measured with their
      // vertex-weighted factor: the note names that factor in the canvas
      // tag's words, since no zone's scale made its value.
      std::set<std::string> mixed;
      const double base = usable_base(_base_scale);
      for (const EntityPtr& e : entities) {
        if (!e || !e->selected || e->deleted || !(e->area > 0.0)) continue;
        if (const auto w = get_weighted_scale_factor(*e)) mixed.insert(zone_display_short(*w * base) + " 相当・複数ゾーン");
      }
      for (const auto& s : _manual_shapes) {
        if (!s || !s->closed) continue;
        if (const auto w = get_weighted_scale_factor(s->vertices)) mixed.insert(zone_display_short(*w * base) + " 相当・複数ゾーン");
      }
      if (!mixed.empty()) {
        joined += "。複数ゾーンにまたがる図形: ";
        bool first = true;
        for (const std::string& m : mixed) {
          joined += (first ? "" : "、") + m;
          first = false;
        }
      }
      out += "※ 縮尺は読取適用値（" + joined +
             "）です。計測値は図面座標からの読取寸法であり、図面の作図・変換精度により記載寸法（設計寸法）と差が生じる場合があります"
             "（寸法の記載がある場合はそちらが優先します）。";
    }
    long long snapped = 0;
    for (const EntityPtr& e : entities) {
      if (e && e->selected && !e->deleted && e->extra().dim_snap) ++snapped;
    }
    if (snapped > 0) {
      out += "※ 記載寸法適用: " + std::to_string(snapped) +
             " 図形は図面の記載寸法（設計寸法）に辺長を合わせて計算しています（適用前の読取値と差は計算根拠に記載）。";
    }
    return out;
  } catch (...) {
    return {};
  }
}

}  // namespace korvane
