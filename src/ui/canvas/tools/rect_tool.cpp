// Every rectangle of the two-point tool is learned as a manual accept of the
// highest trust.
#include "ui/canvas/tools/rect_tool.h"

#include "core/canvas/measure_undo.h"
#include "core/canvas/spatial_grid.h"
#include "core/formula/formula_builder.h"
#include "core/learning/candidate_features.h"
#include "core/learning/learned_statistics.h"
#include "core/learning/learning_writer.h"
#include "ui/canvas/grid_candidates.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

// Rounds to a whole number for the status texts; under the default rounding mode halves go to the
// even neighbour, so 2.5 shows as 2 and 3.5 as 4.
QString whole(double v) { return QString::number(static_cast<long long>(std::nearbyint(v))); }

}  // namespace

void RectTool::set_active(bool on) {
  _rect_tool_active = on;
  if (on) return;
  _rect_first.reset();
  _rect_tile_active = false;
  _rect_tile_size.reset();
}

// The text and type cache is keyed by path alone, so it is emptied here; otherwise the same path
// opened again would keep its old texts. The switches and the remembered size carry over to the
// next drawing.
void RectTool::new_drawing() {
  cancel();
  _rectfb_text_ents.clear();
  _rectfb_cache_path.reset();
  _rectfb_dtype.reset();
}

// Takes the corners in either order and builds the region without touching the model. Storing it,
// the undo step and learning are left to click().
EntityPtr RectTool::make_region(PointF p1, PointF p2) const {
  const CanvasModel& m = canvas_.model();
  const double x0 = std::min(p1.x, p2.x), x1 = std::max(p1.x, p2.x);
  const double y0 = std::min(p1.y, p2.y), y1 = std::max(p1.y, p2.y);
  long long largest = 0;
  for (const EntityPtr& e : m.entities)
    if (e) largest = std::max(largest, e->entity_id);
  // The id is one above the largest in the list but at least 900001: a largest id of 1200 gives
  // 900001, and 900001 gives 900002. Deleted entities count too, so their ids are not given out
  // again.
  auto r = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", std::max<long long>(largest + 1, 900001));
  r->layer = "0";
  r->color = Color{255, 140, 0};
  r->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  r->area = (x1 - x0) * (y1 - y0);
  r->centroid = {(x0 + x1) / 2.0, (y0 + y1) / 2.0};
  r->is_composed = r->is_user_added = r->is_measured_region = true;
  r->selected = true;
  r->measure_group = m._measure_cur_grp;
  r->_bbox = BBox{x0, y0, x1, y1};
  // The formula is optional: when the builder returns nothing or throws, the region keeps its area
  // and goes on without one.
  try {
    if (auto f = FormulaBuilder::for_rectangle(r->points, r->area)) r->formula = *f;
  } catch (const std::exception&) {
  }
  return r;
}

// Collects near-vertical and near-horizontal segments around the click, then fits each axis on its
// own. With cx = 100, w = 50 and vertical lines at x = 72 and 130, the box runs from 72 to 130 in
// x, whatever happens in y.
std::array<double, 4> RectTool::snap_to_grid(double cx, double cy, double w, double h) const {
  const std::array<double, 4> centred{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
  try {
    const double wx0 = cx - 1.3 * w, wx1 = cx + 1.3 * w, wy0 = cy - 1.3 * h, wy1 = cy + 1.3 * h;
    const EntityList found = grid_or_all(canvas_.model(), wx0, wy0, wx1, wy1);
    std::vector<double> xs, ys;
    for (const EntityPtr& e : found) {
      if (!e || e->deleted) continue;
      // Only neighbouring points form a segment, so the closing edge of an outline counts only if
      // its first point is repeated at the end.
      for (std::size_t i = 0; i + 1 < e->points.size(); ++i) {
        const PointF a = e->points[i], b = e->points[i + 1];
        const double dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
        // Nearly vertical means a sideways run below 8% of the height, about 4.6 degrees. A
        // segment of no length fails both this test and the horizontal one.
        if (dy > 1e-6 && dx < 0.08 * dy) {
          const double x = (a.x + b.x) / 2;
          // The segment must also reach the band of 0.3 h above and below the click, so a line
          // that only borders a cell further up or down does not pull the box.
          if (x >= wx0 && x <= wx1 && std::max(a.y, b.y) >= cy - 0.3 * h && std::min(a.y, b.y) <= cy + 0.3 * h)
            xs.push_back(x);
        } else if (dx > 1e-6 && dy < 0.08 * dx) {
          const double y = (a.y + b.y) / 2;
          if (y >= wy0 && y <= wy1 && std::max(a.x, b.x) >= cx - 0.3 * w && std::min(a.x, b.x) <= cx + 0.3 * w)
            ys.push_back(y);
        }
      }
    }
    // Nearest line on each side; a missing side at the remembered size from the other.
    auto fit = [](const std::vector<double>& v, double c, double size, double lo, double hi) {
      double left = -std::numeric_limits<double>::infinity(), right = std::numeric_limits<double>::infinity();
      for (double x : v) {
        // Lines within a tenth of the size from the click belong to neither side: with size 50 and
        // a click at 100, those from 95 to 105 are passed over.
        if (x < c - 0.1 * size) left = std::max(left, x);
        if (x > c + 0.1 * size) right = std::min(right, x);
      }
      const bool has_l = std::isfinite(left), has_r = std::isfinite(right);
      double a = lo, b = hi;
      if (has_l && has_r) a = left, b = right;
      else if (has_l) a = left, b = left + size;
      else if (has_r) a = right - size, b = right;
      // A fitted span outside 0.55 to 1.6 times the size is taken as the wrong pair of lines. For
      // size 50 that is below 27.5 or above 80, so lines at 40 and 130 around 100 fall back to 75
      // and 125.
      if (b - a < 0.55 * size || b - a > 1.6 * size) a = lo, b = hi;
      return std::pair{a, b};
    };
    const auto [x0, x1] = fit(xs, cx, w, centred[0], centred[2]);
    const auto [y0, y1] = fit(ys, cy, h, centred[1], centred[3]);
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  } catch (const std::exception&) {
    // If the search throws, the click still gets a box: the remembered size centred on it.
    return centred;
  }
}

void RectTool::record_feedback(const EntityPtr& region) {
  try {
    // The area test is written as a negation so that a NaN area is turned away along with zero and
    // negative ones.
    if (!region || region->points.size() < 3 || !(region->area > 0.0)) return;
    const CanvasModel& m = canvas_.model();
    const std::string path = canvas_.drawing_path();
    // Texts and drawing type are gathered once per path and reused for later rectangles. The path
    // is stored last, so a throw part way leaves no new path vouching for half-filled data.
    if (!(_rectfb_cache_path && *_rectfb_cache_path == path && _rectfb_dtype)) {
      _rectfb_text_ents = canvas_.feedback_texts();
      _rectfb_dtype = detect_drawing_type_local(path, &_rectfb_text_ents);
      _rectfb_cache_path = path;
    }
    const double s = m._learn_scale(region.get());
    // The neighbours come from the grid, within 5000 units of the centroid each way, only when the
    // grid is up to date and the region has no source entities; otherwise the whole list serves.
    // The query result is declared outside the block because near points to it until the features
    // are computed.
    EntityList around;
    const EntityList* near = &m.entities;
    if (m._spatial_grid && !m._spatial_grid->_dirty && region->source_ids.empty()) {
      const PointF c = region->centroid;
      around = m._spatial_grid->query(c.x - 5000, c.y - 5000, c.x + 5000, c.y + 5000);
      near = &around;
    }
    const std::optional<CandidateFeatures> features =
        compute_extended_features(*region, &_rectfb_text_ents, near, *_rectfb_dtype, s);
    if (!features) return;
    const std::string purpose = m._measure_purpose.empty() ? "unspecified" : m._measure_purpose;
    FeedbackWrite w;
    w.entity_id = region->entity_id;
    w.label = "accept";
    w.features = *features;
    w.dxf_hash = canvas_.drawing_hash();
    w.purpose = purpose;
    w.source = "manual";
    w.shape_template = template_of_shape(region->points, region->area, s, purpose, 5.0, "manual");
    canvas_.write_learning(w);
  } catch (const std::exception&) {
    // learning never stands in the way of measuring
  }
}

// Same-size placing applies only while no corner is held. If the mode is switched on between two
// corner clicks, the second click still completes the two-point rectangle.
void RectTool::click(QPointF pos) {
  CanvasModel& m = canvas_.model();
  const std::optional<PointF> pt = m._rect_snap_point(PointF{pos.x(), pos.y()});
  if (!pt) return;
  // Shared end of both ways to place. Learning comes last, after the region is in the list and its
  // undo step is pushed. A failed grid insert is ignored, as the region is in the entity list
  // already.
  auto place = [this, &m](const EntityPtr& region) {
    m.entities.push_back(region);
    try {
      if (m._spatial_grid) m._spatial_grid->insert(region);
    } catch (const std::exception&) {
    }
    MeasureUndoRecord rec;
    rec.tag = "corner_add";
    rec.added = {region};
    m._push_measure_record(std::move(rec));
    canvas_.selection_changed();
    record_feedback(region);
  };
  if (_rect_tile_active && _rect_tile_size && !_rect_first) {
    const auto [tw, th] = *_rect_tile_size;
    const auto box = snap_to_grid(pt->x, pt->y, tw, th);
    place(make_region({box[0], box[1]}, {box[2], box[3]}));
    canvas_.status(QStringLiteral("同サイズ連続: 配置（%1×%2）。次の位置をクリック（「同サイズ連続」OFFで通常の2点に戻る）")
                .arg(whole(tw), whole(th)),
            4000);
    canvas_.repaint();
    return;
  }
  if (!_rect_first) {
    _rect_first = *pt;
    canvas_.status(QStringLiteral("2点で枠: 対角のもう1点をクリック（端点/交点に吸着）"), 6000);
    canvas_.repaint();
    return;
  }
  const PointF p1 = *_rect_first;
  // The corner is dropped before the size check, so a rejected second click starts over instead of
  // pairing the next click with the old corner.
  _rect_first.reset();
  // One flat side is enough to reject: (0, 0) and (50, 0) have no height and would give a zero
  // area.
  if (std::abs(pt->x - p1.x) < 1e-6 || std::abs(pt->y - p1.y) < 1e-6) {
    canvas_.status(QStringLiteral("2点で枠: 矩形が小さすぎます。対角の2点を離してクリックしてください"), 4000);
    canvas_.repaint();
    return;
  }
  place(make_region(p1, *pt));
  const double w = std::abs(pt->x - p1.x), h = std::abs(pt->y - p1.y);
  // Remembered even with same-size mode off, so switching it on later can place this size at once.
  _rect_tile_size = std::pair{w, h};
  if (_rect_tile_active)
    canvas_.status(QStringLiteral("枠: 確定（%1×%2）。同サイズを1クリックで配置／別サイズは右クリックで測り直し").arg(whole(w), whole(h)),
            6000);
  else
    canvas_.status(QStringLiteral("枠: 確定（%1×%2）。続けて対角2点で次の枠／「□同サイズ連続」ONで1クリック配置").arg(whole(w), whole(h)),
            6000);
  canvas_.repaint();
}

// Each right press undoes one thing, the held corner before the remembered size. With neither
// there the press is not taken.
bool RectTool::press(const ToolMouse& event) {
  if (!_rect_tool_active || event.button != Qt::RightButton) return false;
  if (_rect_first) {
    _rect_first.reset();
    canvas_.status(QStringLiteral("枠: 1点目をキャンセルしました（右クリック）"), 3000);
  } else if (_rect_tile_size) {
    _rect_tile_size.reset();
    canvas_.status(QStringLiteral("枠: サイズを解除しました。次の窓を対角2点で測り直してください（右クリック）"), 3500);
  } else {
    return false;
  }
  canvas_.repaint();
  return true;
}

bool RectTool::move(const ToolMouse& event) {
  if (_rect_tool_active && _rect_first && event.buttons == Qt::NoButton) canvas_.schedule_repaint(16);
  return false;
}

bool RectTool::key(QKeyEvent& event) {
  // Auto-repeat is left out, so keeping Esc down does not count as further presses. Without a held
  // corner the key is not taken.
  if (!_rect_first || event.key() != Qt::Key_Escape || event.isAutoRepeat()) return false;
  _rect_first.reset();
  canvas_.status(QStringLiteral("2点で枠: 1点目をキャンセルしました"), 3000);
  canvas_.repaint();
  return true;
}

void RectTool::paint_overlay(QPainter& painter) {
  if (!_rect_tool_active || !_rect_first) return;
  painter.save();
  try {
    const QPointF first = canvas_.to_screen(*_rect_first);
    QPointF second = canvas_.pointer();
    // An active snap point wins over the raw pointer, so the preview shows the snapped corner.
    if (const auto& snap = canvas_.model()._active_snap) second = canvas_.to_screen(PointF{snap->x, snap->y});
    QPen dash(QColor(255, 140, 0));
    dash.setWidthF(1.5);
    dash.setStyle(Qt::DashLine);
    painter.setPen(dash);
    painter.setBrush(QColor(255, 140, 0, 45));
    painter.drawRect(QRectF(first, second).normalized());
    QPen dot(QColor(255, 140, 0));
    dot.setWidthF(2.0);
    painter.setPen(dot);
    painter.setBrush(QColor(255, 140, 0, 120));
    painter.drawEllipse(first, 5.0, 5.0);
  } catch (const std::exception&) {
    // the preview skips itself; the rest of the paint stands
  }
  // Stands outside the try so that the save above is matched even when the preview throws.
  painter.restore();
}

}  // namespace korvane
