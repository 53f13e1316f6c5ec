// Range selection in measure mode: a drag adds the figures it covers to the
// measurement (Shift takes them out), one undo step, batch feedback for the
// composed regions that changed, and no place measured twice afterwards.
#include "core/figures/selection_dedup.h"
#include "core/figures/selection_places.h"
#include "ui/canvas/drawing_view.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace korvane {

namespace {

// Turns a dragged screen rectangle into selection changes. One pass over a copy of the entity list
// tests each figure's points or centroid in screen pixels and records each figure whose state
// really changed. In measure mode an undo snapshot comes before the pass, and the recorded changes
// feed the learning feedback after it. The duplicate clean-up runs last, after the selection
// signal, and sends a second signal only if it took something out.
bool inside(const RectF& r, PointF p) {
  return p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;
}

bool is_line_or_arc(const DrawingEntity& e) { return e.entity_type == "LINE" || e.entity_type == "ARC"; }

}  // namespace

void DrawingView::_apply_range_selection(const RectF& screen_rect, bool ctrl, bool shift) {
  const bool measure = app_mode == AppMode::MEASURE;
  if (measure) measure_save_snapshot();
  // Shift wins when both keys are held. Ctrl changes only the status text, since a plain drag does
  // not clear the earlier selection either.
  if (ctrl && shift) ctrl = false;
  // A drag up or to the left gives negative sizes, which inside() could not handle: x 300 with
  // width -100 becomes x 200 with width 100.
  const RectF r{std::min(screen_rect.x, screen_rect.x + screen_rect.width),
                std::min(screen_rect.y, screen_rect.y + screen_rect.height), std::abs(screen_rect.width),
                std::abs(screen_rect.height)};

  std::vector<std::pair<EntityPtr, bool>> changes;
  std::unordered_set<const DrawingEntity*> changed;
  auto set_state = [&](const EntityPtr& e, bool selected) {
    if (selected) {
      const bool was = e->selected;
      e->selected = true;
      // The group is written even if the figure was already selected, so it moves to the current
      // group without counting as a change.
      e->measure_group = _measure_cur_grp;
      if (!was && changed.insert(e.get()).second) changes.emplace_back(e, true);
    } else if (e->selected) {
      e->selected = false;
      if (changed.insert(e.get()).second) changes.emplace_back(e, false);
    }
  };
  // A figure covered twice in one drag (a line and its region) changes once.
  auto record_once = [&](const EntityPtr& e, bool selected) {
    if (changed.count(e.get())) {
      e->selected = selected;
      if (selected) e->measure_group = _measure_cur_grp;
      return;
    }
    set_state(e, selected);
  };

  const EntityList snapshot = entities;  // the AI step may take candidates off the list
  for (const EntityPtr& e : snapshot) {
    if (!e || e->points.empty() || e->deleted) continue;
    if (!_hidden_layers.empty() && _hidden_layers.count(e->layer)) continue;
    if (measure && e->is_solid_fill) continue;
    const PointF c = _to_screen(e->centroid.x, e->centroid.y);
    // The true start of all is harmless because figures without points were skipped above.
    bool any = false, all = true;
    for (const PointF& p : e->points) {
      const bool in = inside(r, _to_screen(p.x, p.y));
      any = any || in;
      all = all && in;
    }
    bool covered = false;
    // Shift is the most lenient test: one point or the centroid is enough, whatever the select
    // mode. Only points are tested, so a line crossing the rectangle with both ends outside is not
    // covered by them.
    if (shift) covered = any || inside(r, c);
    else if (select_mode == MODE_INTERSECT) covered = any;
    else if (select_mode == MODE_CONTAIN) covered = all;
    else covered = inside(r, c);
    if (!covered) continue;

    // Shift over a highlighted but unselected region dismisses the highlight instead of
    // deselecting. The colour is saved with the figure before it is cleared.
    if (measure && shift && _ai_highlight_active && e->is_composed && !e->selected && e->extra()._highlight_color) {
      _ai_removed_highlights.emplace_back(e, e->extra()._highlight_color);
      e->clear_highlight_color();
      if (e->is_loose_closure || e->is_pattern_expanded) std::erase(entities, e);
      continue;
    }
    if (measure && is_line_or_arc(*e) && !e->is_composed) {
      // A plain line or arc stands for the composed region built from it, so the region changes
      // and the line itself stays untouched.
      const auto it = _source_to_composed.find(e->entity_id);
      if (it != _source_to_composed.end() && it->second) {
        record_once(it->second, !shift);
        continue;
      }
    }
    record_once(e, !shift);
  }

  if (measure) {
    EntityList accepted, rejected;
    for (const auto& [e, now] : changes) {
      // Only composed regions still in their recorded state are reported as feedback.
      if (!e->is_composed || e->selected != now) continue;
      (now ? accepted : rejected).push_back(e);
    }
    if (!accepted.empty()) click_learning().record_entity_feedback(accepted, "accept");
    if (!rejected.empty()) click_learning().record_entity_feedback(rejected, "reject");
  }
  if (ctrl || shift) {
    const QString action = shift ? QStringLiteral("解除") : QStringLiteral("追加選択");
    const QString gesture = shift ? QStringLiteral("Shift＋ドラッグ") : QStringLiteral("Ctrl＋ドラッグ");
    _status(QStringLiteral("範囲") + action + QStringLiteral("（") + gesture + QStringLiteral("）: ") +
                QString::number(changes.size()) + QStringLiteral(" 件"),
            3000);
  }
  _emit_selection_changed();
  if (measure && !shift) {
    const int dups = _dedup_overlapping_selection(entities);
    const int dims = deselect_dimension_regions(entities);
    // The sum does not short-circuit, so all three clean-up steps run, with the one-per-place step
    // last.
    if (dups + dims + _keep_one_figure_per_place() > 0) _emit_selection_changed();
  }
  update();
}

}  // namespace korvane
