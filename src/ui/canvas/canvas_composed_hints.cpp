// Hint scoring of the visible composed regions: a chain of single-shot
// timers on the GUI thread, 20 regions a tick, that marks the regions the
// scorer rates as likely measurements for the active purpose.
#include "core/learning/composed_scorer.h"
#include "io/learning/learned_queries_db.h"
#include "ui/canvas/canvas_overlays.h"
#include "ui/canvas/drawing_view.h"

#include <QTimer>

namespace korvane {

std::shared_ptr<OwnedScoringContext> DrawingView::_build_composed_score_context() {
  auto owned = std::make_shared<OwnedScoringContext>();
  owned->all_entities = entities;
  for (const EntityPtr& e : entities)
    if (e && (e->entity_type == "TEXT" || e->entity_type == "MTEXT")) owned->text_entities.push_back(e);
  try {
    owned->standard_specs = _get_standard_specs();
  } catch (...) {
    owned->standard_specs.reset();
  }
  // Sizes are compared in real millimetres: the base scale, and for each
  // region its own scale zone, as learning records are written.
  owned->context.scale_denom = _base_scale > 0.0 ? _base_scale : 50.0;
  owned->context.scale_for = [this](const DrawingEntity& e) { return _learn_scale(&e); };
  owned->context.open_store = _hint_store_opener ? _hint_store_opener : learning_db_opener();
  owned->bind();
  return owned;
}

void DrawingView::_schedule_composed_score_calc(int delay_ms) {
  if (!_composed_score_calc || app_mode != AppMode::MEASURE || _composed_score_timer_active) return;
  try {
    if (should_skip(entities)) {
      // The scores of an earlier pass belong to regions that may be gone.
      _composed_score_calc->reset();
      return;
    }
    const EntityList candidates = filter_visible_composed(entities, _viewport_dxf_rect(), 200);
    if (candidates.empty()) return;
    _composed_score_calc->reset(candidates, _measure_purpose, _build_composed_score_context());
  } catch (...) {
    return;
  }
  if (_composed_score_calc->remaining() == 0) return;
  _composed_score_timer_active = true;
  QTimer::singleShot(delay_ms, this, [this] { _run_composed_score_chunk(); });
}

void DrawingView::_run_composed_score_chunk() {
  if (!_composed_score_calc) {
    _composed_score_timer_active = false;
    return;
  }
  std::size_t taken = 0;
  bool ended = false;
  try {
    taken = _composed_score_calc->score_next_chunk();
  } catch (...) {
    taken = 0;
    ended = true;
  }
  if (taken > 0) update();
  if (ended || _composed_score_calc->is_completed()) {
    _composed_score_timer_active = false;
    return;
  }
  QTimer::singleShot(30, this, [this] { _run_composed_score_chunk(); });
}

std::unordered_set<const DrawingEntity*> CanvasOverlays::candidate_hint_entities() const {
  if (!view_._composed_score_calc) return {};
  return view_._composed_score_calc->high_score_entities(HINT_SCORE_THRESHOLD);
}

}  // namespace korvane
