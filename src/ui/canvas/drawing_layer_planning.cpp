// Planning the drawing layer: which figures a paint draws, culled, styled
// and placed in rows, decided once per paint (side by side for a large
// drawing), and a kept plan brought up to changes of the selection.
#include "ui/canvas/drawing_layer_painter.h"

#include "ui/canvas/drawing_layer_plan.h"
#include "ui/canvas/drawing_view.h"

#include <QPainter>

#include <algorithm>
#include <utility>

namespace korvane {

using layer_paint::is_hairline;
using layer_paint::is_text;
using layer_paint::kAllRows;
using layer_paint::StyleTable;

namespace layer_paint {

std::uint64_t StyleTable::hash(const PaintStyle& s) {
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

}  // namespace layer_paint

BBox DrawingLayerPainter::area_dxf_rect(const QRect& area) const {
  // The margin of the whole view's culling, so that an area takes the
  // figures the whole view would take around it.
  const BBox full = _view._viewport_dxf_rect();
  const double mx = (full.max_x - full.min_x) / 1.1 * 0.05, my = (full.max_y - full.min_y) / 1.1 * 0.05;
  const PointF a = _view._to_dxf(area.left(), area.top());
  const PointF b = _view._to_dxf(area.right() + 1.0, area.bottom() + 1.0);
  return {std::min(a.x, b.x) - mx, std::min(a.y, b.y) - my, std::max(a.x, b.x) + mx, std::max(a.y, b.y) + my};
}

bool DrawingLayerPainter::text_draws(const DrawingEntity& e) const {
  return _view._show_dxf_text && !e.text().text_content.empty() && !e.points.empty() && text_tall_enough(e);
}

bool DrawingLayerPainter::text_tall_enough(const DrawingEntity& e) const {
  const double min_h = _view._force_labels_for_capture ? 1.0 : std::max(2.0, _view._label_vis_threshold / 5.0);
  return e.text().text_height * _view._scale >= min_h;
}

DrawingLayerPainter::PlanView DrawingLayerPainter::plan_view(const QPainter& painter) const {
  const auto* image = dynamic_cast<const QImage*>(painter.device());
  PlanView v;
  v.scale = _view._scale;
  v.offset = _view._offset;
  v.pixels = image ? image->size() : QSize();
  v.dpr = image ? image->devicePixelRatio() : 0.0;
  v.widget = _view._widget_size();
  v.target = _view._render_target_size;
  v.bands_override = _layer_bands_override;
  v.full_detail = _full_detail_paint;
  v.force_labels = _view._force_labels_for_capture;
  v.grid_serves = _view._grid_serves_painting();
  if (const SpatialGrid* g = _view._spatial_grid.get()) {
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

DrawingLayerPainter::PlanRules DrawingLayerPainter::plan_rules(const BBox& view) const {
  PlanRules r;
  r.view = view;
  // The full-detail paint skips no small figure and paints every figure
  // with all its points.
  r.lod = _full_detail_paint ? 0.0 : _view._interacting ? kLodInteracting : kLodAtRest;
  r.dots = !_full_detail_paint && !_view._interacting;
  for (const EntityPtr& e : _view._similar_highlights) r.similar.insert(e.get());
  for (const EntityPtr& e : _view._edit_selected) r.edit_selected.insert(e.get());
  return r;
}

bool DrawingLayerPainter::plan_op(DrawingEntity& e, const PlanRules& rules, LayerOp& op, PaintStyle& style) const {
  if (_view._screen_skips(e, rules.view, rules.lod, rules.similar)) return false;
  const auto chosen = _view._screen_style(e, rules.edit_selected.count(&e) > 0);
  if (!chosen) return false;
  // A text that would draw nothing (switched off, empty, or below the
  // smallest readable height) needs no place in the plan, unless its
  // labels are drawn.
  const bool text = is_text(e);
  if (text && !e.selected && !text_draws(e)) return false;
  style = *chosen;
  op = LayerOp{};
  op.selected = e.selected;
  const BBox& box = ensure_bbox(e);
  const double w_px = (box.max_x - box.min_x) * _view._scale, h_px = (box.max_y - box.min_y) * _view._scale;
  op.splits_bands = w_px >= 1.0 || h_px >= 1.0;
  if (rules.dots && !text && w_px < 1.0 && h_px < 1.0 && is_hairline(style) && !e.selected && !e.is_user_added &&
      !e.is_solid_fill) {
    // Whatever its shape, a figure within one pixel inks about that pixel.
    op.dot = true;
    op.dot_x = static_cast<float>((box.min_x + box.max_x) / 2.0 * _view._scale + _view._offset.x);
    op.top = op.bottom = static_cast<float>(-(box.min_y + box.max_y) / 2.0 * _view._scale + _view._offset.y);
  } else if (text || e.selected || e.is_user_added) {
    // Texts, selected figures with their labels and user lines with
    // their handles reach beyond the box.
    op.top = -kAllRows;
    op.bottom = kAllRows;
  } else {
    const double margin = style.width + 4.0;
    op.top = static_cast<float>(-box.max_y * _view._scale + _view._offset.y - margin);
    op.bottom = static_cast<float>(-box.min_y * _view._scale + _view._offset.y + margin);
    if (!(op.top <= op.bottom)) {
      op.top = -kAllRows;
      op.bottom = kAllRows;
    }
  }
  return true;
}

std::shared_ptr<DrawingLayerPainter::LayerPlan> DrawingLayerPainter::plan_layer(const BBox& view) {
  ScreenCandidates parts;
  if (_view._interacting) {
    parts.in_view = _view._screen_paint_candidates(view);
  } else {
    parts = screen_candidates(_view.entities, _view._grid_serves_painting() ? _view._spatial_grid.get() : nullptr,
                              view);
  }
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
  plan->figure_labels = _view.figure_labels();
  // The ops name their figures by their places among the candidates.
  plan->candidates = std::move(parts);
  return plan;
}

bool DrawingLayerPainter::patch_plan(LayerPlan& plan, std::vector<const DrawingEntity*> changed) {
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
      const bool held =
          std::any_of(cand.beyond.begin(), cand.beyond.end(), [e](const auto& b) { return b.second == e; });
      if (held) continue;
      if (++sought > kMostSought) return false;
      // The journal also names figures of other lists, which have no place here.
      const auto it =
          std::find_if(_view.entities.begin(), _view.entities.end(), [e](const EntityPtr& p) { return p.get() == e; });
      if (it != _view.entities.end())
        beyond.emplace_back(static_cast<std::size_t>(it - _view.entities.begin()), it->get());
    }
    std::sort(beyond.begin(), beyond.end());
  }

  const PlanRules rules = plan_rules(_view._viewport_dxf_rect());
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
    const auto at =
        std::lower_bound(plan.ops.begin(), end, place, [](const LayerOp& o, std::size_t c) { return o.cand < c; });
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
  plan.figure_labels = _view.figure_labels();
  // The bands are split again, as for a fresh plan.
  plan.edges.clear();
  plan.band_ops.clear();
  return true;
}

void DrawingLayerPainter::label_planned_figures(LayerPlan& plan) {
  // Label texts read settings the fingerprint does not cover, so they are
  // made again at every paint, for the few selected figures.
  plan.labels.clear();
  if (plan.selected.empty()) return;
  const auto groups = _view._measure_group_names();
  plan.labels.reserve(plan.selected.size());
  for (const std::uint32_t i : plan.selected)
    plan.labels.push_back(_view._screen_label_texts(plan.figure(plan.ops[i]), plan.figure_labels, groups));
}

}  // namespace korvane
