// Labels of the selected figures: real-size area, group, text label and
// figure symbol on screen; area and vertex numbers in output images.
#include "core/canvas/canvas_model.h"
#include "core/figures/figure_labels.h"
#include "core/conversion/hatch_rings.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

constexpr Color kAreaCounted{255, 230, 0};
constexpr Color kAreaExcluded{90, 90, 90};
constexpr Color kAreaCountedPrint{20, 20, 20};
constexpr Color kAreaExcludedPrint{80, 80, 80};
constexpr Color kTextLabel{180, 230, 255};
constexpr Color kSymbolCounted{100, 220, 255};
constexpr Color kSymbolExcluded{150, 150, 150};
constexpr Color kVertexNumber{180, 180, 255};
// Limits the numbers per figure, counted over all its rings together.
constexpr std::size_t kMaxVertexNumbers = 20;

bool shows_symbol(int mode) { return mode == MODE_SYMBOL_ONLY || mode == MODE_FULL; }

}  // namespace

std::string CanvasModel::_area_label_text(const DrawingEntity& e) const {
  // The figure's one factor, as the measure table and every export use it,
  // so a figure spanning zones shows the same m² on the drawing.
  const double f = _scale_zones.empty() ? 1.0 : get_scale_factor_for_entity(e);
  // The factor applies to lengths, so an area takes it twice: 12,000,000 mm² with a factor of 0.5
  // gives 12 * 0.25 = 3 m².
  const double m2 = e.area / 1'000'000.0 * f * f;
  std::string text = (e.subtract ? "✕" : "") + format_area(m2, _label_decimals, _rounding_mode) + "m²";
  const std::string zone = get_zone_label_for_outline(e.points, e.centroid);
  if (!zone.empty()) text += " " + zone;
  return text;
}

// Decides whether a figure is labelled at all, for the screen and for output images alike, and
// answers the longer side of its bounding box in screen units. Unselected figures, areas that are
// zero, negative or NaN, and switched-off area labels give nothing.
std::optional<double> CanvasModel::_label_screen_size(const DrawingEntity& e) const {
  if (!e.selected || !(e.area > 0.0) || !_show_area_labels) return std::nullopt;
  // Assumed for a figure with fewer than two points, which has no extent to measure.
  double size = 100.0;
  if (e.points.size() >= 2) {
    double x0 = e.points[0].x, x1 = x0, y0 = e.points[0].y, y1 = y0;
    for (const PointF& p : e.points) {
      x0 = std::min(x0, p.x);
      x1 = std::max(x1, p.x);
      y0 = std::min(y0, p.y);
      y1 = std::max(y1, p.y);
    }
    // A figure 3000 by 1000 units at a _scale of 0.02 measures 60 by 20, so its size is 60; it is
    // labelled while the threshold is 60 or less.
    size = std::max((x1 - x0) * _scale, (y1 - y0) * _scale);
  }
  // During a capture the threshold is 0, so small figures keep their labels.
  const double threshold = _force_labels_for_capture ? 0.0 : _label_vis_threshold;
  if (!(size >= threshold)) return std::nullopt;
  return size;
}

std::map<int, std::string> CanvasModel::_measure_group_names() const {
  std::map<int, std::string> out;
  // The key is the group's position in the list.
  for (std::size_t i = 0; i < _measure_groups.size(); ++i) out.emplace(static_cast<int>(i), _measure_groups[i].name);
  return out;
}

std::vector<LabelText> CanvasModel::_screen_label_texts(const DrawingEntity& e, const FigureLabelMap& labels,
                                                        const std::map<int, std::string>& groups) const {
  std::vector<LabelText> out;
  const auto size = _label_screen_size(e);
  if (!size) return out;
  const PointF a = _to_screen(e.centroid.x, e.centroid.y);
  const int fs = _label_font_size;
  const Color colour = e.subtract ? kAreaExcluded : kAreaCounted;
  // Group names are dropped for the whole selection once more figures are labelled than the limit
  // allows, not just for the surplus.
  const bool show_groups =
      _show_group_labels && labels.size() <= static_cast<std::size_t>(GROUP_LABEL_MAX_SELECTED);
  const std::string group = show_groups ? "[" + _resolve_group_name(e, groups) + "]" : "";

  // A clicked figure shows its area on the screen in every notation (the
  // notation decides the symbols and what the outputs write); the area
  // labels switch alone hides it.
  if (!e.text().text_label.empty())
    out.push_back({e.text().text_label, {a.x, a.y - fs - 2}, std::max(fs - 1, 6), false, kTextLabel});
  const std::string area = _area_label_text(e);
  out.push_back({show_groups ? area + "  " + group : area, a, fs, true, colour});

  if (shows_symbol(_dxf_vtx_mode)) {
    auto it = labels.find(&e);
    if (it != labels.end() && !it->second.empty()) {
      // The symbol's distance above the area text follows the figure's size. With a font size of
      // 12 it is 16 by default; a size of 60 gives max(14, 15) = 15, a size of 40 gives 14, and
      // above 200 it is 20.
      double offset = fs + 4;
      if (*size < 80) offset = std::max<double>(fs + 2, *size * 0.25);
      if (*size > 200) offset = fs + 8;
      out.push_back({it->second, {a.x + 2, a.y - offset}, std::max(fs - 1, 6), true,
                     e.subtract ? kSymbolExcluded : kSymbolCounted});
    }
  }
  return out;
}

std::vector<LabelText> CanvasModel::_output_label_texts(const DrawingEntity& e) const {
  std::vector<LabelText> out;
  // Only the yes or no matters here; the size itself is not used.
  if (!_label_screen_size(e)) return out;
  const Color colour = _print_rendering ? (e.subtract ? kAreaExcludedPrint : kAreaCountedPrint)
                                        : (e.subtract ? kAreaExcluded : kAreaCounted);
  const int fs = _label_font_size;
  out.push_back({_area_label_text(e), _to_screen(e.centroid.x, e.centroid.y), fs, true, colour});

  if (!_show_vertex_coords_dxf) return out;
  PointList pts;
  if (auto rings = entity_ring_display(e)) {
    // The rings are joined into one list, so numbering continues from one ring to the next instead
    // of restarting at P1.
    for (const HatchRing& r : *rings) pts.insert(pts.end(), r.pts.begin(), r.pts.end());
  } else {
    pts = e.points;
    if (pts.size() > 1) {
      const double dx = pts.back().x - pts.front().x, dy = pts.back().y - pts.front().y;
      // A closing point within 0.1 units of the first (squared distance below 0.01) is dropped;
      // otherwise the same corner would carry two numbers.
      if (dx * dx + dy * dy < 0.01) pts.pop_back();
    }
  }
  for (std::size_t i = 0; i < pts.size() && i < kMaxVertexNumbers; ++i) {
    const PointF s = _to_screen(pts[i].x, pts[i].y);
    out.push_back({"P" + std::to_string(i + 1), {s.x + 3, s.y - 3}, std::max(fs - 2, 1), false, kVertexNumber});
  }
  return out;
}

}  // namespace korvane
