// The measure-mode click: picks the figure meant under the cursor (composing
// a room on the spot where the drawing has none), flips its selection so
// that no place is measured twice, warns about doubtful outlines and hands
// the decision to the learning store.
#include "core/canvas/hit_tester.h"
#include "core/figures/area_math.h"
#include "core/figures/selection_dedup.h"
#include "core/formula/formula_builder.h"
#include "core/geos/geos_api.h"
#include "core/learning/candidate_features.h"
#include "core/measure/measurable_figure.h"
#include "core/picking/compose_at_click.h"
#include "io/learning/learning_db.h"
#include "ui/canvas/drawing_view.h"
#include "ui/window/prompter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace korvane {

namespace {

constexpr const char* kRegionLayer = "PELMORA_REGION";

bool precise_purpose(const std::string& purpose) { return purpose == "glass" || purpose == "sash"; }

bool is_line_or_arc(const DrawingEntity& e) { return e.entity_type == "LINE" || e.entity_type == "ARC"; }

bool is_region_outline(const DrawingEntity& e) {
  return e.entity_type == "LWPOLYLINE" && e.layer == kRegionLayer;
}

bool is_region_hit(const DrawingEntity& e) {
  return (e.is_composed || is_region_outline(e)) && e.points.size() >= 3 && e.area > 0.0;
}

// Intersection over union of two outlines; nullopt when either is invalid or
// GEOS fails. An empty union counts as full agreement.
std::optional<double> outline_iou(const DrawingEntity& a, const DrawingEntity& b) {
  try {
    const geos::GeomPtr pa = geos::make_polygon(a.points);
    const geos::GeomPtr pb = geos::make_polygon(b.points);
    if (!geos::is_valid(*pa) || !geos::is_valid(*pb)) return std::nullopt;
    const double inter = geos::area(*geos::intersection(*pa, *pb));
    const double uni = geos::area(*pa) + geos::area(*pb) - inter;
    if (!(uni > 0.0)) return 1.0;
    return inter / uni;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool outline_valid(const DrawingEntity& e) {
  if (e.points.size() < 3) return false;
  try {
    return geos::is_valid(*geos::make_polygon(e.points));
  } catch (const std::exception&) {
    return false;
  }
}

// Area of the box around every point of every figure still in the drawing
// (composed regions included); 0.0 without points. A figure's kept box
// stands for its points (the empty box marks one without usable points,
// whose points are read).
double all_points_box_area(const EntityList& list) {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  for (const EntityPtr& e : list) {
    if (!e || e->deleted) continue;
    if (e->_bbox && !(e->_bbox->min_x == 0.0 && e->_bbox->min_y == 0.0 && e->_bbox->max_x == 0.0 &&
                      e->_bbox->max_y == 0.0)) {
      const BBox& b = *e->_bbox;
      x0 = std::min(x0, b.min_x);
      y0 = std::min(y0, b.min_y);
      x1 = std::max(x1, b.max_x);
      y1 = std::max(y1, b.max_y);
      continue;
    }
    for (const PointF& p : e->points) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
  }
  const double a = (x1 - x0) * (y1 - y0);
  return std::isfinite(a) && a > 0.0 ? a : 0.0;
}

}  // namespace

void DrawingView::_apply_click_toggle(QPointF pos, bool ctrl, bool alt) {
  // 1. Per-click fields.
  _perclick_cc_last.reset();
  _deselect_container_hint.reset();

  // 2. Click tools.
  if (_tools.delete_mode.active() && !ctrl && !alt) return _tools.delete_mode.click(pos);
  if (_tools.rect.active() && !ctrl && !alt) return _tools.rect.click(pos);
  if (ctrl) return _tools.corner_repair.connect_click(pos);
  if (alt) return _tools.corner_repair.cut_click(pos);

  // 3. One undo step for the whole click.
  measure_save_snapshot();

  // 4. Click point (snapped when a snap point is active).
  const QPointF raw = pos;
  QPointF click = pos;
  if (_snap_enabled && _active_snap) {
    const PointF s = _to_screen(_active_snap->x, _active_snap->y);
    if (std::isfinite(s.x) && std::isfinite(s.y)) click = QPointF(s.x, s.y);
  }

  // 5. Hit test.
  EntityList hits = HitTester::hit_entities(
      PointF{click.x(), click.y()}, entities, [this](double x, double y) { return _to_screen(x, y); },
      _hidden_layers, true, _spatial_grid.get(), [this](double x, double y) { return _to_dxf(x, y); },
      &kept_figures().selected());
  std::erase_if(hits, [](const EntityPtr& e) { return !e || e->deleted; });
  // AI candidates the user took off the list may still sit in the spatial grid until it is rebuilt.
  for (const auto& [removed, colour] : _ai_removed_highlights) {
    if (!removed || std::find(hits.begin(), hits.end(), removed) == hits.end()) continue;
    if (std::find(entities.begin(), entities.end(), removed) == entities.end()) std::erase(hits, removed);
  }
  const std::string purpose = _measure_purpose;

  // 6. Frame filter: a composed title frame or sheet border is not what a click means.
  if (!hits.empty()) {
    if (!_cached_bounds_area) {
      _cached_bounds_area = all_points_box_area(entities);
    }
    if (*_cached_bounds_area > 0.0) {
      const double limit = *_cached_bounds_area * (precise_purpose(purpose) ? 0.08 : 0.30);
      EntityList kept;
      for (const EntityPtr& h : hits) {
        if (h->is_composed && !h->selected && h->area > limit) continue;
        kept.push_back(h);
      }
      if (!kept.empty()) hits = std::move(kept);
    }
  }

  // 7. Region-layer blocks (an outline around many smaller region outlines).
  EntityList blocks;
  double smallest_block = std::numeric_limits<double>::infinity();
  if (!hits.empty()) {
    const double bounds = _cached_bounds_area.value_or(0.0);
    EntityList kept;
    for (const EntityPtr& h : hits) {
      const bool block = is_region_outline(*h) && !h->is_composed && h->points.size() >= 3 &&
                         h->area > 0.05 * bounds && _pelmora_region_child_count(*h, 17) > 16;
      if (block) {
        blocks.push_back(h);
        smallest_block = std::min(smallest_block, h->area);
      } else {
        kept.push_back(h);
      }
    }
    if (!blocks.empty() && smallest_block > 0.0) {
      std::erase_if(kept, [&](const EntityPtr& h) {
        return h->is_composed && !h->selected && h->area >= 0.8 * smallest_block;
      });
    }
    hits = std::move(kept);
  }

  // 8. AI suggestions: a click on a highlighted candidate only drops its highlight.
  if (_ai_highlight_active && !hits.empty()) {
    auto drop_highlight = [this](const EntityPtr& e, bool remove_from_list) {
      _ai_removed_highlights.emplace_back(e, e->extra()._highlight_color);
      e->clear_highlight_color();
      if (remove_from_list) std::erase(entities, e);
      update();
    };
    const EntityPtr& top = hits.front();
    if (top->is_room_closure && top->is_composed && !top->selected && top->extra()._highlight_color) {
      drop_highlight(top, false);
      return;
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(5, hits.size()); ++i) {
      const EntityPtr& h = hits[i];
      if (h->is_composed && !h->selected && h->extra()._highlight_color && !h->is_room_closure) {
        drop_highlight(h, h->is_loose_closure || h->is_pattern_expanded);
        return;
      }
    }
  }

  // 9. The selected room around the raw point.
  if (!precise_purpose(purpose)) {
    EntityList around;
    EntityPtr container;
    try {
      const PointF p = _to_dxf(raw.x(), raw.y());
      for (const EntityPtr& e : kept_figures().selected()) {
        if (!e->is_composed || e->deleted || e->points.size() < 3 || !(e->area > 0.0)) continue;
        if (e->_bbox) {
          const BBox& b = *e->_bbox;
          if (p.x < b.min_x || p.x > b.max_x || p.y < b.min_y || p.y > b.max_y) continue;
        }
        if (!_point_in_polygon(p.x, p.y, e->points)) continue;
        around.push_back(e);
        if (!container || e->area < container->area) container = e;
      }
    } catch (const std::exception&) {
      container.reset();
    }
    if (container && hits.empty()) {
      container->selected = false;
      for (const EntityPtr& e : around) {
        if (e != container && e->selected && _bbox_overlap_frac(*e, *container) >= 0.6) e->selected = false;
      }
      _emit_selection_changed();
      update();
      return;
    }
    _deselect_container_hint = container;
  }

  // 10. Composition at the click where no usable region lies under it.
  {
    EntityList region_hits;
    double smallest_hit = std::numeric_limits<double>::infinity();
    EntityPtr smallest_region;
    for (const EntityPtr& h : hits) {
      if (!is_region_hit(*h)) continue;
      region_hits.push_back(h);
      if (h->area < smallest_hit) {
        smallest_hit = h->area;
        smallest_region = h;
      }
    }
    const double sc = std::max(_scale, 1e-9);
    const double vw = width() > 0 ? width() : 800;
    const double vh = height() > 0 ? height() : 600;
    const double visible = vw / sc * (vh / sc);
    const bool precise = precise_purpose(purpose) && !region_hits.empty();
    // On a plan with walls the room at the click is composed from the walls
    // and openings every time: a region composed over the whole drawing that
    // holds another room's wall line work crosses walls and is no room.
    std::shared_ptr<const LineRoles> roles;
    if (purpose.empty() || purpose == "unspecified") {
      try {
        const std::string type = _drawing_type_cached();
        if (type == "plan" || type == "unknown") {
          const PointF p = _to_dxf(raw.x(), raw.y());
          roles = click_line_roles(*this, p);
          if (roles && (!roles->has_walls() || !within_walls(*roles, p))) roles.reset();
        }
      } catch (const std::exception&) {
        roles.reset();
      }
    }
    if (roles) {
      const double margin = 3.0 / sc;
      EntityList crossing;
      for (const EntityPtr& h : region_hits) {
        if (h->is_composed && !h->selected && !h->is_user_added && roles->holds_wall_inside(h->points, margin))
          crossing.push_back(h);
      }
      for (const EntityPtr& h : crossing) {
        std::erase(region_hits, h);
        std::erase(hits, h);
      }
      smallest_hit = std::numeric_limits<double>::infinity();
      smallest_region.reset();
      for (const EntityPtr& h : region_hits) {
        if (h->area < smallest_hit) {
          smallest_hit = h->area;
          smallest_region = h;
        }
      }
    }
    if (roles || region_hits.empty() || smallest_hit > 0.3 * visible || precise) {
      EntityPtr region;
      try {
        region = _compose_at_click(raw);
      } catch (const std::exception&) {
        region.reset();
      }
      if (!region && (std::abs(click.x() - raw.x()) > 0.5 || std::abs(click.y() - raw.y()) > 0.5)) {
        try {
          region = _compose_at_click(click);
        } catch (const std::exception&) {
          region.reset();
        }
      }
      if (region && !blocks.empty() && smallest_block > 0.0 && region->area >= 0.8 * smallest_block) {
        if (region->is_composed && !region->selected && !region->is_measured_region) region->deleted = true;
        region.reset();
      }
      if (!region && !blocks.empty() && region_hits.empty()) {
        _status(QStringLiteral("⛔ この場所は枠が閉じておらず自動検出できません。『□ 2点で枠』（対角2点クリック）または手動計測モードをお試しください"),
                7000);
      }
      if (roles && !region && region_hits.empty()) {
        _status(QStringLiteral("閉じた領域が見つかりません…"), 5000);
        // Nothing closes here: no figure is measured for the click.
        std::erase_if(hits, [this](const EntityPtr& h) {
          if (!is_line_or_arc(*h) || h->is_composed) return false;
          const auto it = _source_to_composed.find(h->entity_id);
          return it == _source_to_composed.end() || !it->second;
        });
      }
      if (region) {
        bool take = roles || region->area < smallest_hit;
        if (!take && precise && smallest_region) {
          const std::optional<double> iou = outline_iou(*region, *smallest_region);
          take = iou && *iou < 0.85;
        }
        if (take) {
          _perclick_cc_last = region;
          if (outline_valid(*region)) {
            for (const EntityPtr& e : kept_figures().selected()) {
              if (e == region || !e->is_composed || e->points.size() < 3) continue;
              if (_bbox_overlap_frac(*e, *region) < 0.6) continue;
              const std::optional<double> iou = outline_iou(*e, *region);
              if (iou && *iou >= 0.85) {
                region = e;
                break;
              }
            }
          }
          std::erase(hits, region);
          hits.insert(hits.begin(), region);
        }
      }
    }
  }

  // 11. Learned ranking of nested candidates.
  if (hits.size() > 1 && (purpose == "sash" || purpose == "structure")) {
    try {
      long long accepts = 0;
      {
        LearningDB db;
        accepts = db.get_purpose_count(purpose, "accept");
      }
      if (accepts >= 10) hits = _reorder_hits_by_learning(hits);
    } catch (const std::exception&) {
    }
  }

  // 12. Toggle.
  if (!hits.empty()) {
    EntityPtr chosen = hits.front();
    {
      EntityPtr best;
      for (const EntityPtr& h : hits) {
        if (!h->is_user_added || !h->is_composed || h->points.size() < 3) continue;
        const double a = h->area > 0.0 ? h->area : std::numeric_limits<double>::infinity();
        const double b = !best ? std::numeric_limits<double>::infinity()
                               : (best->area > 0.0 ? best->area : std::numeric_limits<double>::infinity());
        if (!best || a < b) best = h;
      }
      if (best) chosen = best;
    }

    // A click on a small detail inside a measured room takes the room out.
    const EntityPtr container = _deselect_container_hint;
    if (container && container->selected) {
      EntityPtr target = chosen;
      if (is_line_or_arc(*chosen)) {
        const auto it = _source_to_composed.find(chosen->entity_id);
        if (it != _source_to_composed.end() && it->second) target = it->second;
      }
      const double ratio = container->area > 0.0 ? target->area / container->area : 0.0;
      const bool same_grade = ratio >= 0.5 && ratio <= 2.0;
      const bool own_region = target == _perclick_cc_last;
      if (target != container && !target->selected && !(target->is_user_added && !own_region) &&
          !is_region_outline(*target) && !same_grade) {
        if (own_region && target->is_composed && !target->is_measured_region) {
          target->deleted = true;
          std::erase(hits, target);
        }
        chosen = container;
      }
    }

    // A click measures only figures of area: a line, an open curve or a
    // sliver gives way to the next figure under the click, or to nothing.
    if (!chosen->selected) chosen = measurable_choice(*this, hits, chosen);
    if (!chosen) {
      _status(QStringLiteral("⚠ 面積のない図形（線・細片）は計測できません — 部屋の内側をクリックしてください"), 5000);
      _emit_selection_changed();
      update();
      return;
    }

    EntityPtr toggled = chosen;
    const auto composed_of = [this](const EntityPtr& e) -> EntityPtr {
      if (!is_line_or_arc(*e) || e->is_composed) return nullptr;
      const auto it = _source_to_composed.find(e->entity_id);
      return it != _source_to_composed.end() ? it->second : nullptr;
    };
    if (const EntityPtr region = composed_of(chosen)) {
      toggled = region;
      region->selected = !region->selected;
      if (region->selected) {
        region->measure_group = _measure_cur_grp;
      } else {
        for (const EntityPtr& h : hits) {
          if (h != region && h->selected && _bbox_overlap_frac(*h, *region) >= 0.6) h->selected = false;
        }
      }
    } else {
      chosen->selected = !chosen->selected;
      if (chosen->selected) {
        chosen->measure_group = _measure_cur_grp;
        if (chosen->area > 0.0) {
          for (const EntityPtr& h : hits) {
            if (h == chosen || !h->selected || !(h->area > 0.0)) continue;
            const double similar = std::min(h->area, chosen->area) / std::max(h->area, chosen->area);
            if (similar > 0.8 && _bbox_overlap_frac(*h, *chosen) >= 0.6) h->selected = false;
          }
        }
      } else {
        for (const EntityPtr& h : hits) {
          if (h != chosen && h->selected && _bbox_overlap_frac(*h, *chosen) >= 0.6) h->selected = false;
        }
      }
    }
    try {
      _auto_subtract_region_holes(chosen, chosen->selected);
    } catch (const std::exception&) {
    }
    (void)toggled;
    // The warning and the feedback below are about the figure the click
    // flipped: a user-added region or a container chosen over the top hit is
    // what the user decided on, and the top hit itself was left as it was.
    if (hits.front() != chosen) {
      std::erase(hits, chosen);
      hits.insert(hits.begin(), chosen);
    }
  }

  // 13. No place measured twice (only selected figures take part).
  {
    EntityList selected = kept_figures().selected();
    _dedup_overlapping_selection(selected);
  }

  // 14. Doubtful outlines.
  if (!hits.empty()) {
    const EntityPtr& top = hits.front();
    if (top->selected && top->is_composed && !top->points.empty()) {
      QString message;
      if (top->points.size() >= 4) {
        const std::size_t n = std::min<std::size_t>(200, top->points.size());
        const auto crossings =
            FormulaBuilder::check_self_intersection(std::span<const PointF>(top->points.data(), n));
        if (crossings.size() > 2) {
          message = QStringLiteral("この図形は自己交差が%1箇所あります。\n正確な面積計算ができない可能性があります。\n\n"
                                   "平面図の部屋計測は「手動計測モード」を推奨します。")
                        .arg(crossings.size());
        }
      }
      if (message.isEmpty() && top->points.size() > 30) {
        const BBox b = bbox_of(top->points);
        const double box = (b.max_x - b.min_x) * (b.max_y - b.min_y);
        if (box > 0.0) {
          const double fill = top->area / box;
          if (fill < 0.4) {
            message = QStringLiteral("この図形は複雑な形状（頂点%1個、充填率%2%）です。\n壁線以外の線が含まれている可能性があります。\n\n"
                                     "平面図の部屋計測は「手動計測モード」を推奨します。")
                          .arg(top->points.size())
                          .arg(static_cast<long long>(std::lround(fill * 100.0)));
          }
        }
      }
      if (!message.isEmpty()) prompter().warning(this, QStringLiteral("形状品質警告"), message);
    }
  }

  // 15. Learning: the decision about a composed region.
  if (!hits.empty()) {
    const EntityPtr top = hits.front();
    if (top->is_composed && top->points.size() >= 3) {
      const std::string label = top->selected ? "accept" : "reject";
      bool written = false;
      try {
        LearningDB db;
        const EntityList texts = _feedback_texts();
        written = _record_region_feedback(db, top, label, texts, detect_drawing_type_kept(_current_dxf_path(), texts),
                                          _window_drawing_hash());
      } catch (const std::exception&) {
        written = false;
      }
      if (written) {
        emit learningRecorded(QString::fromStdString(label), 1, QStringLiteral("click"));
        if (label == "accept") _detect_similar_shapes(top, purpose);
      }
    }
  }

  // 16.
  _emit_selection_changed();
  update();
}

}  // namespace korvane
