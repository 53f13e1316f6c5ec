// The painter of the canvas's drawing layer: the background, the figures and
// their labels at the current view, planned once (culling, level of detail,
// styles) and painted in bands side by side on the paint threads. It keeps
// the last full paint as an image, shown moved and scaled while the view is
// panned or zoomed and under marks that alone changed, and keeps the plan
// of a paint at rest for the next one at the same view. It also paints the
// figures of output images. Planning is in drawing_layer_planning.cpp, the
// band and figure paint in drawing_layer_bands.cpp, the screen frames and
// the kept image in drawing_layer_painter.cpp.
#pragma once

#include "core/figures/figure_model.h"
#include "core/figures/geometry_types.h"

#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPen;
class QRegion;
class QThreadPool;

namespace korvane {

class DrawingView;
struct LabelText;
struct PaintStyle;

class DrawingLayerPainter {
 public:
  // Paints `view`'s drawing, which outlives the painter.
  explicit DrawingLayerPainter(DrawingView& view);
  ~DrawingLayerPainter();
  DrawingLayerPainter(const DrawingLayerPainter&) = delete;
  DrawingLayerPainter& operator=(const DrawingLayerPainter&) = delete;

  // One screen frame of the widget's `region`: the drawing layer (afresh,
  // from the kept image, or the kept image with the strips a pan uncovered)
  // and the live overlays over it.
  void paint_screen(const QRegion& region);
  // Adds widget area that only overlay marks asked to repaint.
  void add_overlay_dirty(const QRect& area) { _overlay_dirty |= area; }
  // Widget area that overlay-only changes asked to repaint since the last paint.
  const QRect& overlay_dirty() const { return _overlay_dirty; }
  // The figures that carry a block of rarely set members (the only ones
  // that can be highlighted), in list order, when this paint's drawing
  // layer was a full paint at rest; null otherwise.
  const std::vector<DrawingEntity*>* current_extras() const {
    return _kept_plan_current ? &_kept_plan_extras : nullptr;
  }

  // Output painter: the entities for an image whose transform the caller set.
  void paint_base_entities(QPainter& painter);
  // One closed sub-path per hatch ring (all points as one ring otherwise).
  static QPainterPath closed_outline_path(const DrawingEntity& e, const QPolygonF& screen_points);
  QPolygonF screen_points(const DrawingEntity& e) const;
  // Screen points of an arc or circle thinned to the count its size on
  // screen needs; every other figure's points as they are.
  QPolygonF screen_points_fitted(const DrawingEntity& e) const;

  // Whether the last paint reused the cached drawing layer (a pan or wheel
  // frame, or a frame in which only the overlays changed).
  bool last_paint_from_cache() const { return _last_paint_from_cache; }
  // Whether the last paint painted only the strips a pan uncovered.
  bool last_paint_shifted() const { return _last_paint_shifted; }
  // Whether the last paint of the drawing layer painted the kept plan.
  bool last_plan_kept() const { return _last_plan_kept; }
  // Whether it painted the kept plan brought up to selection changes.
  bool last_plan_patched() const { return _last_plan_patched; }
  // The image rows where the bands of the last banded paint started, and
  // where the last one ended; empty before one, or once forgotten.
  const std::vector<int>& last_band_edges() const { return _last_band_edges; }
  void forget_band_edges() { _last_band_edges.clear(); }

  // Number of bands the drawing layer is painted in; 0 lets the painter choose.
  void set_bands_override(int bands) { _layer_bands_override = bands; }
  // Paints every figure at full detail: no small figure skipped or painted
  // as a dot, every arc with all its points (for comparisons).
  void set_full_detail(bool on) { _full_detail_paint = on; }
  // Called after every paint that painted the drawing layer afresh (for
  // the benchmarks' timings; empty in the program).
  void set_after_layer_paint(std::function<void()> call) { _after_layer_paint = std::move(call); }

 private:
  struct LayerOp;
  struct LayerPlan;
  struct PlanView;
  struct PlanRules;
  struct DotRows;

  // The drawing layer (background, figures, labels) at the current view;
  // with `area` (widget pixels of an image painted one to one) only the
  // figures that reach into it, clipped to it. A full paint at rest gives
  // the layer_fingerprint() of what it painted.
  std::optional<std::uint64_t> paint_drawing_layer(QPainter& painter, const QRect* area = nullptr);
  // The drawing rectangle whose figures a paint of widget `area` takes.
  BBox area_dxf_rect(const QRect& area) const;
  // Moves the kept layer image by whole pixels; the uncovered rows and
  // columns keep stale pixels for the caller to paint.
  void shift_layer_cache(int dx, int dy);
  // A hash of everything the drawing layer's paint reads from the figures
  // and the settings, the view aside; with `with_extras`, the figures that
  // carry a block of rarely set members are gathered there in list order;
  // with `steady`, the same hash leaving out the figures' selection and
  // whether they carry that block.
  std::uint64_t layer_fingerprint(std::vector<DrawingEntity*>* with_extras = nullptr, std::uint64_t* steady = nullptr);
  // The view and settings a plan of the drawing layer is made for.
  PlanView plan_view(const QPainter& painter) const;
  // What deciding a figure's place in a plan of drawing rectangle `view` reads
  // besides the figure.
  PlanRules plan_rules(const BBox& view) const;
  // Decides one candidate: false when the paint leaves it out, otherwise its
  // op (style aside) and style.
  bool plan_op(DrawingEntity& e, const PlanRules& rules, LayerOp& op, PaintStyle& style) const;
  // The figures a paint of the drawing rectangle `view` draws, culled and
  // styled, in paint order, with the candidates they were decided from.
  std::shared_ptr<LayerPlan> plan_layer(const BBox& view);
  // Brings a kept plan up to the selection changes of the figures
  // `changed`, deciding only those again; false (the plan untouched) when
  // they are too many to be worth it.
  bool patch_plan(LayerPlan& plan, std::vector<const DrawingEntity*> changed);
  // Makes the label texts of the plan's selected figures.
  void label_planned_figures(LayerPlan& plan);
  // Paints the plan, in bands side by side on an image; with `area` only
  // there.
  void paint_planned_layer(QPainter& painter, LayerPlan& plan, const QRect* area);
  // Paints the planned figures that may touch screen rows [top, bottom);
  // dots go straight into `dot_rows` when given.
  void paint_layer_band(QPainter& painter, const LayerPlan& plan, float top, float bottom,
                        const DotRows* dot_rows, const std::vector<std::uint32_t>* picks = nullptr);
  // A planned dot: one pixel in the figure's pen colour.
  void paint_dot(QPainter& painter, const LayerOp& op, const Color& pen, const DotRows* rows);
  // The handles of a user-added line in edit mode (its ends and middle).
  void paint_line_handles(QPainter& painter, QPointF a, QPointF b);
  // How many horizontal bands, painted side by side, the drawing layer is
  // split into for a plan of `ops` figures.
  int layer_paint_bands(std::size_t ops) const;
  // Where the bands of a banded paint of the image rows [row_begin,
  // row_begin + rows) start, and where the last one ends: bands + 1 rows,
  // splitting the planned figures' middles about evenly.
  static std::vector<int> balanced_band_edges(const LayerPlan& plan, int row_begin, int rows, int bands, double dpr);
  // Whether painting the TEXT or MTEXT would draw anything at this view.
  bool text_draws(const DrawingEntity& e) const;
  // Whether the text's screen height reaches the smallest one drawn.
  bool text_tall_enough(const DrawingEntity& e) const;
  // Runs work(0) … work(count − 1), the first on this thread and the rest on
  // the paint threads, and returns when all are done.
  void run_in_bands(int count, const std::function<void(int)>& work);
  void paint_entity_path(QPainter& painter, const DrawingEntity& e, const QPolygonF& pts, bool has_brush);
  void paint_label_texts(QPainter& painter, const std::vector<LabelText>& texts);
  // A TEXT or MTEXT in the pen given, at the view's scale.
  void paint_dxf_text(QPainter& painter, const DrawingEntity& e, const QPen& pen);
  // Either kind of screen points into `out`, whose buffer is reused.
  void screen_points_into(const DrawingEntity& e, bool fitted, QPolygonF& out) const;

  DrawingView& _view;
  // Threads that paint the drawing layer's bands beside the GUI thread; each
  // paint waits for its bands.
  std::unique_ptr<QThreadPool> _paint_pool;
  // The last full paint of the drawing layer, shown shifted while a pan
  // drag is under way; `_layer_cache_offset` is the view offset it was
  // painted at, `_layer_cache_scale` its view scale.
  QImage _layer_cache;
  PointF _layer_cache_offset;
  double _layer_cache_scale = 0.0;
  bool _layer_cache_interacting = false;
  bool _layer_cache_valid = false;
  // layer_fingerprint() when the kept image was painted at rest.
  std::uint64_t _layer_cache_fingerprint = 0;
  // The plan of the last full paint at rest, with the view and the
  // fingerprint it was made under.
  std::shared_ptr<LayerPlan> _kept_plan;
  // Whether the figures matched the kept plan's fingerprint when this
  // paint's drawing layer was painted (a full paint at rest).
  bool _kept_plan_current = false;
  // The figures then that carry a block of rarely set members (the only
  // ones that can be highlighted), in list order.
  std::vector<DrawingEntity*> _kept_plan_extras;
  QRect _overlay_dirty;
  bool _last_paint_from_cache = false;
  bool _last_paint_shifted = false;
  bool _last_plan_kept = false;
  bool _last_plan_patched = false;
  int _layer_bands_override = 0;
  std::vector<int> _last_band_edges;
  bool _full_detail_paint = false;
  std::function<void()> _after_layer_paint;
};

}  // namespace korvane
