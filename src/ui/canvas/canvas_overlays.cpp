// What the screen paint draws over the drawing layer, in one fixed order
// (later on top), and the room detection range the user drags.
#include "ui/canvas/canvas_overlays.h"

#include "core/learning/composed_scorer.h"
#include "ui/canvas/drawing_view.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygon>

#include <cmath>
#include <unordered_set>

namespace korvane {

namespace {

// Paints the marks that lie over the finished drawing layer and keeps the room detection range.
// paint_screen() calls paint() at the end of each frame, cached or fresh, and paint() walks a
// fixed list of steps, each gated by the mode or by state the view holds. The steps read that
// state through view_ and convert drawing units to pixels with the view's current scale and
// offset. Most painting here runs inside guarded(), which keeps one step's pen, brush and font
// from reaching the next. The range stays in drawing units, so it follows pans and zooms.
QPen dashed_pen(const QColor& c, double width) {
  QPen pen(c);
  pen.setWidthF(width);
  pen.setStyle(Qt::DashLine);
  return pen;
}

// Runs one overlay; a failing overlay skips itself and the paint goes on.
template <class Fn>
void guarded(QPainter& painter, Fn&& fn) {
  // The matching restore() stands after the catch, so a step that throws halfway still hands back
  // the pen, brush, font and render hints it found.
  painter.save();
  try {
    fn();
  } catch (const std::exception& e) {
    qWarning("canvas overlay skipped: %s", e.what());
  }
  painter.restore();
}

// A drag's screen rectangle: dashed 1 px frame, the fill at `alpha`.
void drag_box(QPainter& painter, const RectF& r, const QColor& c, int alpha) {
  // `r` is already in widget pixels and is painted as it stands, unlike the detection range, which
  // is mapped from drawing units first.
  guarded(painter, [&] {
    painter.setPen(dashed_pen(c, 1.0));
    painter.setBrush(QColor(c.red(), c.green(), c.blue(), alpha));
    painter.drawRect(QRectF(r.x, r.y, r.width, r.height));
  });
}

}  // namespace

// view_ is a plain reference, so the view must outlive this object and its labels.
CanvasOverlays::CanvasOverlays(DrawingView& view) : view_(view), labels_(std::make_unique<CanvasLabels>(view)) {}

CanvasOverlays::~CanvasOverlays() = default;

// The previous labels are destroyed here, so a reference taken earlier from labels() no longer
// holds. The new pointer must not be null, as paint() and labels() dereference it unchecked.
void CanvasOverlays::set_labels(std::unique_ptr<CanvasLabels> labels) { labels_ = std::move(labels); }

// Takes ownership and destroys the previous overlays. paint_screen() calls through the pointer
// without a check, so it must not be null.
void DrawingView::set_overlays(std::unique_ptr<CanvasOverlays> overlays) { _overlays = std::move(overlays); }

// ---- the detection range ----

void CanvasOverlays::start_room_region_pick() {
  DrawingView& v = view_;
  v._room_region_mode = true;
  // Forgets the first corner of a pick that was begun and not finished, so that the new drag
  // starts from its own press.
  v._room_region_start.reset();
  v.setCursor(Qt::CrossCursor);
  v.update();
}

void CanvasOverlays::clear_room_region() {
  DrawingView& v = view_;
  v._room_region_mode = false;
  v._room_region_start.reset();
  v._room_region_rect.reset();
  v.setCursor(Qt::ArrowCursor);
  // Emitted after the members are reset, so a directly connected slot that asks get_room_region()
  // already gets nothing.
  emit v.roomRegionChanged(false);
  // A plain update() asks for the whole widget, so the old frame and title disappear wherever they
  // stood.
  v.update();
}

std::optional<std::array<double, 4>> CanvasOverlays::get_room_region() const {
  const DrawingView& v = view_;
  if (!v._room_region_rect) return std::nullopt;
  const RectF& r = *v._room_region_rect;
  // Turns origin and size into two corners: x 10, y 20, width 30, height 40 gives {10, 20, 40,
  // 60}. The order min before max relies on a width and height that are not negative.
  return std::array<double, 4>{r.x, r.y, r.x + r.width, r.y + r.height};
}

// The widget pixels that paint_room_region() may ink, for a partial repaint; empty without a
// range. Its margins must grow with the frame's pen or the title.
QRect DrawingView::room_region_area() const {
  if (!_room_region_rect) return {};
  const RectF& r = *_room_region_rect;
  const PointF a = _to_screen(r.x, r.y), b = _to_screen(r.x + r.width, r.y + r.height);
  // Coordinates that are not finite cannot become an integer rectangle, so the whole widget is
  // answered instead.
  if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return rect();
  // The layer negates y, so the corner with the smaller drawing y lies lower on screen;
  // normalized() puts top and left first again.
  const QRectF box = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
  // A deeply zoomed range also falls back to the whole widget. Otherwise the title strip, 200 px
  // wide, is united with the box because it can be wider: a box 40 px wide at left 100, top 50
  // still covers x 100 to 300 from y 20.
  if (box.width() > 1e6 || box.height() > 1e6) return rect();
  // The dashed frame and the title written above its top-left corner.
  return box.toAlignedRect().adjusted(-3, -30, 3, 3).united(QRectF(box.left(), box.top() - 30, 200, 30).toAlignedRect());
}

// ---- the pass ----

void CanvasOverlays::paint(QPainter& painter) {
  DrawingView& v = view_;
  if (v._is_output_render()) return;
  // Set outside guarded(), so it is the state that each guarded step starts from and returns to.
  painter.setRenderHint(QPainter::Antialiasing, false);
  const bool measure = v.app_mode == AppMode::MEASURE;
  // 1 highlights of suggested or checked figures
  paint_highlights(painter);
  // 2 edit overlay
  if (v.app_mode == AppMode::EDIT) guarded(painter, [&] { v._tools.edit.paint_overlay(painter); });
  // 3 confirmed manual shapes
  if (!v._manual_shapes.empty()) v._tools.manual.paint_confirmed(painter);
  // 4 manual tracing under way
  if (v.app_mode == AppMode::MANUAL) v._tools.manual.paint_tracing(painter);
  // 5 distances
  if (!v._dist_groups.empty() || (v.app_mode == AppMode::DISTANCE && v._dist_start))
    v._tools.distance.paint_groups(painter);
  // 6 edge lengths of selected figures
  guarded(painter, [&] { labels_->paint_edge_lengths(painter); });
  // 7 text notes
  v._tools.text.paint_notes(painter);
  // 8 scale zones, 9 toast
  paint_scale_zones(painter);
  v._tools.zone_drawing.paint_overlay(painter);
  // Painted before the remaining steps, so the detection range, tool marks and drag boxes can
  // cover the toast.
  paint_toast(painter);
  // 10 detection range
  if (v._room_region_rect) paint_room_region(painter);
  // 11 marks of take-off tools
  v._tools.marks.paint_overlay(painter);
  // 12, 13 pending corner connection and corner cut
  v._tools.corner_repair.paint_overlay(painter);
  // 14 the tool over the mode (the first calibration point)
  if (v._overlay_tool) v._overlay_tool->paint_overlay(painter);
  // 15 range drag box
  if (measure && v.measure_tool().drag_rect()) {
    const QColor c = v.measure_tool().trim_box_drag() ? QColor(255, 140, 0) : QColor(0, 180, 255);
    drag_box(painter, *v.measure_tool().drag_rect(), c, 40);
  }
  // 16 two-point rectangle preview
  if (measure) v._tools.rect.paint_overlay(painter);
  // 17 distance range box
  if (v.app_mode == AppMode::DISTANCE && v._tools.distance.drag_rect()) {
    drag_box(painter, *v._tools.distance.drag_rect(), QColor(255, 100, 100), 40);
  }
  // 18 edit rubber band
  if (v.app_mode == AppMode::EDIT && v._tools.edit.rubber_rect())
    guarded(painter, [&] { v._tools.edit.paint_rubber_band(painter); });
  // 19 print frame
  v._tools.print_frame.paint_overlay(painter);
  // 20 snap marker
  if (v._active_snap && (measure || v.app_mode == AppMode::DISTANCE || v._tools.calibration.active()))
    paint_snap_marker(painter);
  // 21 similar-shape highlights
  if (measure && v._show_similar_highlights && !v._similar_highlights.empty()) paint_similar_highlights(painter);
  // 22 candidate hints
  if (measure && v._show_composed_hints) paint_candidate_hints(painter);
}

// ---- the overlays of the pass ----

void CanvasOverlays::paint_highlights(QPainter& painter) {
  DrawingView& v = view_;
  guarded(painter, [&] {
    const QBrush brush(QColor(255, 255, 0, 60));
    const auto paint_one = [&](const DrawingEntity& e) {
      // Two points or fewer enclose no area to fill.
      if (!e.extra()._highlight_color || e.deleted || e.points.size() < 3) return;
      const Color& c = *e.extra()._highlight_color;
      QPen pen(QColor(c.r, c.g, c.b, c.a));
      pen.setWidthF(4.0);
      painter.setPen(pen);
      painter.setBrush(brush);
      // Arcs thinned to what their size on screen needs, as the layer draws them.
      painter.drawPath(DrawingLayerPainter::closed_outline_path(e, v._layer_painter.screen_points_fitted(e)));
    };
    // Not culled: a highlight far outside the view costs one path. Only
    // figures with a block of rarely set members can carry one; the layer
    // just painted listed them.
    if (const std::vector<DrawingEntity*>* extras = v._layer_painter.current_extras()) {
      for (const DrawingEntity* e : *extras) paint_one(*e);
    } else {
      // Without a list from the layer each figure is looked at, and those without a highlight
      // colour drop out in paint_one.
      for (const EntityPtr& e : v.entities) {
        if (e) paint_one(*e);
      }
    }
  });
}

// Dereferences the range unchecked; paint() calls it only when one is set.
void CanvasOverlays::paint_room_region(QPainter& painter) {
  DrawingView& v = view_;
  guarded(painter, [&] {
    const RectF& r = *v._room_region_rect;
    const PointF a = v._to_screen(r.x, r.y), b = v._to_screen(r.x + r.width, r.y + r.height);
    const QRectF box = QRectF(QPointF(a.x, a.y), QPointF(b.x, b.y)).normalized();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(dashed_pen(QColor(255, 160, 0), 1.5));
    painter.drawRect(box);
    painter.setPen(QColor(255, 200, 80));
    // The baseline sits 5 px above the frame, inside the strip 30 px high and 200 px wide that
    // room_region_area() reserves; a longer or larger title needs that strip enlarged.
    painter.drawText(QPointF(box.left() + 5, box.top() - 5), QStringLiteral("部屋検出範囲"));
  });
}

// Needs an active snap, which paint() checks. The marker and label must stay within
// snap_mark_rect(), or partial repaints leave traces of them behind.
void CanvasOverlays::paint_snap_marker(QPainter& painter) {
  DrawingView& v = view_;
  guarded(painter, [&] {
    const SnapPoint& s = *v._active_snap;
    const Color c = SnapEngine::kind_color(s.kind);
    const QColor col(c.r, c.g, c.b);
    const PointF sp = v._to_screen(s.x, s.y);
    // Cut to whole pixels just as snap_mark_rect() does, so both start from the same point:
    // (100.7, 50.2) becomes (100, 50).
    const int x = static_cast<int>(sp.x), y = static_cast<int>(sp.y);
    QPen pen(col);
    pen.setWidthF(2.0);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Endpoints get a diamond, midpoints a triangle and other kinds a cross. Screen y grows
    // downwards, so at (100, 50) the triangle has its tip at (100, 41) and its base at y 56.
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
  });
}

void CanvasOverlays::paint_similar_highlights(QPainter& painter) {
  DrawingView& v = view_;
  guarded(painter, [&] {
    painter.setPen(dashed_pen(QColor(0, 200, 255, 220), 2.5));
    painter.setBrush(Qt::NoBrush);
    for (const EntityPtr& e : v._similar_highlights) {
      if (!e || e->deleted || e->points.size() < 3 || e->selected) continue;
      painter.drawPath(DrawingLayerPainter::closed_outline_path(*e, v._layer_painter.screen_points(*e)));
    }
    // Leaves only the lambda, so guarded() still restores the painter. The size counts the whole
    // list, including figures the loop above skipped.
    if (v._similar_highlights.size() < 2) return;
    const EntityPtr& first = v._similar_highlights.front();
    if (!first || first->points.empty()) return;
    double mx = 0.0, my = 0.0;
    for (const PointF& p : first->points) {
      mx += p.x;
      my += p.y;
    }
    // The label stands at the mean of the vertices, not the centre of the area: (0,0), (4,0),
    // (4,2), (0,2) gives (2,1), while closely spaced vertices pull it their way. The check for
    // empty points above keeps the divisor from being zero.
    const PointF s = v._to_screen(mx / first->points.size(), my / first->points.size());
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(11);
    font.setBold(true);
    painter.setFont(font);
    QPen pen(QColor(0, 200, 255));
    pen.setWidthF(1.0);
    painter.setPen(pen);
    painter.drawText(QPoint(static_cast<int>(s.x + 10), static_cast<int>(s.y - 10)), QStringLiteral("Tab"));
  });
}

// An empty answer ends paint_candidate_hints() before it walks the figures. An override changes
// which figures are hinted, not how they are painted.
std::unordered_set<const DrawingEntity*> CanvasOverlays::candidate_hint_entities() const {
  if (!view_._composed_score_calc) return {};
  return view_._composed_score_calc->high_score_entities(HINT_SCORE_THRESHOLD);
}

void CanvasOverlays::paint_candidate_hints(QPainter& painter) {
  DrawingView& v = view_;
  guarded(painter, [&] {
    const std::unordered_set<const DrawingEntity*> wanted = candidate_hint_entities();
    if (wanted.empty()) return;
    // Figures in the similar-shape list get no hint outline.
    std::unordered_set<const DrawingEntity*> similar;
    for (const EntityPtr& e : v._similar_highlights) similar.insert(e.get());
    painter.setPen(dashed_pen(QColor(120, 220, 120, 180), 1.2));
    painter.setBrush(Qt::NoBrush);
    for (const EntityPtr& ep : v.entities) {
      // The scored pointers are only compared by address and the figures painted come from the
      // view's own list, so a scored figure no longer in that list is simply not painted.
      if (!ep || !wanted.count(ep.get()) || ep->deleted || ep->selected || ep->points.size() < 3) continue;
      if (similar.count(ep.get())) continue;
      painter.drawPath(DrawingLayerPainter::closed_outline_path(*ep, v._layer_painter.screen_points(*ep)));
    }
  });
}

}  // namespace korvane
