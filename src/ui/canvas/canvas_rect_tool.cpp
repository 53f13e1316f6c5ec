// The two-point rectangle tool of measure mode: two corner clicks make an
// axis-parallel measured rectangle, or, in same-size mode, one click places
// the last size fitted to the cell lines around it. Every rectangle is learned
// as a manual accept of the highest trust.
#include "core/canvas/measure_undo.h"
#include "core/canvas/spatial_grid.h"
#include "core/formula/formula_builder.h"
#include "core/learning/candidate_features.h"
#include "core/learning/learned_statistics.h"
#include "core/learning/learning_writer.h"
#include "ui/canvas/drawing_view.h"
#include "ui/canvas/grid_candidates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

// Turns clicks of the rectangle tool into measured regions. _rect_tool_click snaps the click, then
// either fits a rectangle of the remembered size to nearby lines or collects two corners, whose
// distances become the new remembered size. Both ways end in the same steps: build the region,
// append it to the entities and the spatial grid, push an undo record, signal, and record
// feedback. Standard exceptions from the formula, the grid insert or the learning step are
// swallowed, so the rectangle itself remains.
EntityPtr DrawingView::_make_rect_region(PointF p1, PointF p2) const {
  const double x0 = std::min(p1.x, p2.x), x1 = std::max(p1.x, p2.x);
  const double y0 = std::min(p1.y, p2.y), y1 = std::max(p1.y, p2.y);
  // The new id is one above the largest in use but at least 900001: a largest id of 1200 gives
  // 900001, and 900005 gives 900006.
  long long largest = 0;
  for (const EntityPtr& e : entities)
    if (e) largest = std::max(largest, e->entity_id);
  auto r = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", std::max<long long>(largest + 1, 900001));
  r->layer = "0";
  r->color = Color{255, 140, 0};
  // Points, area, centroid and box are all set by hand from the same two corners, so a change to
  // one of them has to be carried into the others.
  r->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  r->area = (x1 - x0) * (y1 - y0);
  r->centroid = {(x0 + x1) / 2.0, (y0 + y1) / 2.0};
  r->is_composed = r->is_user_added = r->is_measured_region = true;
  r->selected = true;
  r->measure_group = _measure_cur_grp;
  r->_bbox = BBox{x0, y0, x1, y1};
  // A rectangle without a formula is still a valid region, so a failure here is ignored.
  try {
    if (auto f = FormulaBuilder::for_rectangle(r->points, r->area)) r->formula = *f;
  } catch (const std::exception&) {
  }
  return r;
}

std::array<double, 4> DrawingView::_snap_rect_to_grid(double cx, double cy, double w, double h) const {
  // The rectangle centred on the click is the fallback for the whole method and, through fit, for
  // each axis alone.
  const std::array<double, 4> centred{cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2};
  try {
    // Lines are searched up to 1.3 sizes from the click on each side: for a width of 1000 at x
    // 5000, from 3700 to 6300.
    const double wx0 = cx - 1.3 * w, wx1 = cx + 1.3 * w, wy0 = cy - 1.3 * h, wy1 = cy + 1.3 * h;
    const EntityList found = grid_or_all(*this, wx0, wy0, wx1, wy1);
    std::vector<double> xs, ys;
    for (const EntityPtr& e : found) {
      if (!e || e->deleted) continue;
      // Only consecutive points form segments; an edge from the last point back to the first is
      // not looked at.
      for (std::size_t i = 0; i + 1 < e->points.size(); ++i) {
        const PointF a = e->points[i], b = e->points[i + 1];
        const double dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
        // A segment counts as vertical if it leans by less than 8 % of its height, so one 1000
        // high may drift by just under 80. The 1e-6 limit drops segments of no length.
        if (dy > 1e-6 && dx < 0.08 * dy) {
          const double x = (a.x + b.x) / 2;
          // The segment must also reach the band within 0.3 heights of the click, so a line that
          // belongs only to the cell above or below is left out.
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
      // Infinity marks a side on which no line was found.
      double left = -std::numeric_limits<double>::infinity(), right = std::numeric_limits<double>::infinity();
      for (double x : v) {
        // Lines within 10 % of the size from the click belong to neither side, as they would run
        // through the middle of the cell.
        if (x < c - 0.1 * size) left = std::max(left, x);
        if (x > c + 0.1 * size) right = std::min(right, x);
      }
      const bool has_l = std::isfinite(left), has_r = std::isfinite(right);
      double a = lo, b = hi;
      if (has_l && has_r) a = left, b = right;
      else if (has_l) a = left, b = left + size;
      else if (has_r) a = right - size, b = right;
      if (b - a < 0.55 * size || b - a > 1.6 * size) a = lo, b = hi;
      return std::pair{a, b};
    };
    const auto [x0, x1] = fit(xs, cx, w, centred[0], centred[2]);
    const auto [y0, y1] = fit(ys, cy, h, centred[1], centred[3]);
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
  } catch (const std::exception&) {
    return centred;
  }
}

void DrawingView::_record_rect_feedback(const EntityPtr& region) {
  try {
    // The negated comparison also turns away an area that is not a number.
    if (!region || region->points.size() < 3 || !(region->area > 0.0)) return;
    const std::string path = _current_dxf_path();
    // Texts and drawing type are worked out once per drawing path. The path is stored last, so if
    // the detection throws on a new drawing, the next call finds a mismatch and tries again.
    if (!(_rectfb_cache_path && *_rectfb_cache_path == path && _rectfb_dtype)) {
      _rectfb_text_ents = _feedback_texts();
      _rectfb_dtype = detect_drawing_type_local(path, &_rectfb_text_ents);
      _rectfb_cache_path = path;
    }
    const double s = _learn_scale(region.get());
    EntityList around;
    // The whole list is the default neighbourhood. An up-to-date grid narrows it to a box of 10000
    // by 10000 units around the centroid; the result lives in the outer variable because near
    // points to it.
    const EntityList* near = &entities;
    if (_spatial_grid && !_spatial_grid->_dirty && region->source_ids.empty()) {
      const PointF c = region->centroid;
      around = _spatial_grid->query(c.x - 5000, c.y - 5000, c.x + 5000, c.y + 5000);
      near = &around;
    }
    const std::optional<CandidateFeatures> features =
        compute_extended_features(*region, &_rectfb_text_ents, near, *_rectfb_dtype, s);
    if (!features) return;
    const std::string purpose = _measure_purpose.empty() ? "unspecified" : _measure_purpose;
    FeedbackWrite w;
    w.entity_id = region->entity_id;
    w.label = "accept";
    w.features = *features;
    w.dxf_hash = _window_drawing_hash();
    w.purpose = purpose;
    w.source = "manual";
    w.shape_template = template_of_shape(region->points, region->area, s, purpose, 5.0, "manual");
    // Stored, or queued while another writer holds the store's lock.
    if (!_learning_writer) return;
    _learning_writer->write(w);
    emit learningRecorded(QStringLiteral("accept"), 1, QStringLiteral("manual"));
  } catch (const std::exception&) {
    // learning never stands in the way of measuring
  }
}

void DrawingView::_rect_tool_click(QPointF pos) {
  // A click for which snapping yields no point is ignored and leaves a pending first corner in
  // place.
  const std::optional<PointF> pt = _rect_snap_point(PointF{pos.x(), pos.y()});
  if (!pt) return;
  auto place = [this](const EntityPtr& region) {
    entities.push_back(region);
    try {
      if (_spatial_grid) _spatial_grid->insert(region);
    } catch (const std::exception&) {
    }
    MeasureUndoRecord rec;
    rec.tag = "corner_add";
    rec.added = {region};
    _push_measure_record(std::move(rec));
    _emit_selection_changed();
    _record_rect_feedback(region);
  };
  auto whole = [](double v) { return QString::number(static_cast<long long>(std::nearbyint(v))); };
  // A pending first corner takes precedence, so switching same-size mode on between two clicks
  // still lets the second click finish that rectangle.
  if (_rect_tile_active && _rect_tile_size && !_rect_first) {
    const auto [tw, th] = *_rect_tile_size;
    // The fitted box may differ from the remembered size, which is not updated here, so sizes do
    // not drift from one placement to the next.
    const auto box = _snap_rect_to_grid(pt->x, pt->y, tw, th);
    place(_make_rect_region({box[0], box[1]}, {box[2], box[3]}));
    _status(QStringLiteral("同サイズ連続: 配置（%1×%2）。次の位置をクリック（「同サイズ連続」OFFで通常の2点に戻る）")
                .arg(whole(tw), whole(th)),
            4000);
    update();
    return;
  }
  if (!_rect_first) {
    _rect_first = *pt;
    _status(QStringLiteral("2点で枠: 対角のもう1点をクリック（端点/交点に吸着）"), 6000);
    update();
    return;
  }
  const PointF p1 = *_rect_first;
  // The first corner is given up before the size check, so a rectangle that is too small starts
  // over with two new clicks.
  _rect_first.reset();
  if (std::abs(pt->x - p1.x) < 1e-6 || std::abs(pt->y - p1.y) < 1e-6) {
    _status(QStringLiteral("2点で枠: 矩形が小さすぎます。対角の2点を離してクリックしてください"), 4000);
    update();
    return;
  }
  place(_make_rect_region(p1, *pt));
  const double w = std::abs(pt->x - p1.x), h = std::abs(pt->y - p1.y);
  // The size is remembered even with same-size mode off, so switching it on later can place this
  // size at once.
  _rect_tile_size = std::pair{w, h};
  if (_rect_tile_active)
    _status(QStringLiteral("枠: 確定（%1×%2）。同サイズを1クリックで配置／別サイズは右クリックで測り直し").arg(whole(w), whole(h)),
            6000);
  else
    _status(QStringLiteral("枠: 確定（%1×%2）。続けて対角2点で次の枠／「□同サイズ連続」ONで1クリック配置").arg(whole(w), whole(h)),
            6000);
  update();
}

}  // namespace korvane
