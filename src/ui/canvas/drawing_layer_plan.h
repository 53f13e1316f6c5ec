// What the drawing layer's painter shares between its planning and its
// painting: the plan of a paint (one op per figure, the styles, the labels,
// the bands) and the small helpers both read. Only the painter's own files
// include it.
#pragma once

#include "ui/canvas/drawing_layer_painter.h"

#include "core/canvas/canvas_model.h"
#include "core/canvas/paint_rules.h"
#include "core/canvas/spatial_grid.h"
#include "core/figures/figure_labels.h"

#include <QBrush>
#include <QColor>
#include <QPen>
#include <QSize>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace korvane {

namespace layer_paint {

inline QColor qcolor(const Color& c) { return QColor(c.r, c.g, c.b, c.a); }

inline QPen make_pen(const PaintStyle& s) {
  QPen pen(qcolor(s.pen));
  pen.setWidthF(s.width);
  if (s.dashed) pen.setStyle(Qt::DashLine);
  return pen;
}

inline QBrush make_brush(const PaintStyle& s) { return s.brush ? QBrush(qcolor(*s.brush)) : QBrush(Qt::NoBrush); }

// A solid pen at most one pixel wide with nothing filled: the only figures
// whose paint the level of detail may simplify.
inline bool is_hairline(const PaintStyle& s) { return s.width <= 1.0 && !s.dashed && !s.brush; }

// The figure types the painter tells apart, as pooled names: comparing a
// figure's type with one of them compares two addresses.
struct PaintTypes {
  InternedString text{"TEXT"}, mtext{"MTEXT"}, line{"LINE"}, arc{"ARC"}, circle{"CIRCLE"};
};

inline const PaintTypes& paint_types() {
  static const PaintTypes types;
  return types;
}

inline bool is_text(const DrawingEntity& e) {
  const PaintTypes& types = paint_types();
  return e.entity_type == types.text || e.entity_type == types.mtext;
}

// Rows above and below every row of the view: a figure planned with them is
// painted by every band.
inline constexpr float kAllRows = 1e30f;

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
  // A hash of every member of the style (drawing_layer_planning.cpp).
  static std::uint64_t hash(const PaintStyle& s);
  std::unordered_map<std::uint64_t, std::uint32_t> _by_hash;
  std::uint32_t _last = 0;
};

}  // namespace layer_paint

// One figure of the drawing layer as the culling decided it: its place
// among the plan's candidates, its style and the screen rows it may touch.
// A plan at the fitted view holds one for nearly every figure of the
// drawing, so it names its figure by that place instead of a pointer and
// finds its label texts through the plan's selected ops.
struct DrawingLayerPainter::LayerOp {
  float top = 0.0f;     // screen rows the figure may touch; a band that
  float bottom = 0.0f;  // misses them skips the figure
  float dot_x = 0.0f;
  std::uint32_t style = 0;  // index into the plan's styles
  std::uint32_t cand = 0;   // place among the candidates the plan was decided from
  bool selected = false;    // the figure's, read while it is planned
  // A figure at least a pixel across: one that every level of detail plans
  // alike, so that the bands are split at the same rows at each.
  bool splits_bands = false;
  // A hairline figure smaller than a pixel both ways at rest: painted as
  // the one pixel at (dot_x, top) in its pen colour.
  bool dot = false;
};

// The rows of the layer's image a band may write single pixels into.
struct DrawingLayerPainter::DotRows {
  uchar* bits = nullptr;
  qsizetype stride = 0;
  int columns = 0;
  int first = 0;  // rows [first, end)
  int end = 0;
};

// What a kept plan was made for besides the figures: the view, the image
// painted and the settings outside the layer's fingerprint that planning
// reads.
struct DrawingLayerPainter::PlanView {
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

struct DrawingLayerPainter::LayerPlan {
  std::vector<LayerOp> ops;
  std::vector<PaintStyle> styles;
  // The ops of selected figures (ascending), the only ones with labels,
  // and the label texts of each, in the same order.
  std::vector<std::uint32_t> selected;
  std::vector<std::vector<LabelText>> labels;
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
  // The plan's candidates: the grid's answer for the view, whose figures
  // have the first `in_view_ops` ops, and those beyond it.
  ScreenCandidates candidates;
  std::size_t in_view_ops = 0;
  // Whether bringing the plan up to selection changes gave a figure its
  // box, which the fingerprints read.
  bool boxes_filled = false;

  // The figure of an op.
  DrawingEntity& figure(const LayerOp& op) const {
    const std::size_t in_view = candidates.in_view.size();
    return op.cand < in_view ? *candidates.in_view[op.cand] : *candidates.beyond[op.cand - in_view].second;
  }
  // The label texts painted after the op at `index`, or nullptr for none.
  const std::vector<LabelText>* labels_of(std::size_t index) const {
    if (!ops[index].selected) return nullptr;
    const auto at = std::lower_bound(selected.begin(), selected.end(), index);
    if (at == selected.end() || *at != index) return nullptr;
    const auto k = static_cast<std::size_t>(at - selected.begin());
    return k < labels.size() && !labels[k].empty() ? &labels[k] : nullptr;
  }
};

struct DrawingLayerPainter::PlanRules {
  BBox view;
  double lod = 0.0;
  bool dots = false;
  std::unordered_set<const DrawingEntity*> similar, edit_selected;
};

}  // namespace korvane
