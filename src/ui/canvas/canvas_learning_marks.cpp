// The marks the learning puts on the canvas: the similar-shape highlights
// offered after an accept, which the user may take into the measured
// selection, and the regions the hint scorer rates as likely measurements.
#include "core/learning/composed_scorer.h"
#include "ui/canvas/drawing_view.h"

namespace korvane {

int DrawingView::select_similar_highlights() {
  if (_similar_highlights.empty()) return 0;
  measure_save_snapshot();
  int count = 0;
  for (const EntityPtr& e : _similar_highlights) {
    if (!e || e->selected) continue;
    e->selected = true;
    e->measure_group = _measure_cur_grp;
    ++count;
  }
  _similar_highlights.clear();
  _emit_selection_changed();
  emit similarHighlightsChanged(0);
  update();
  return count;
}

void DrawingView::clear_similar_highlights() {
  const bool had = !_similar_highlights.empty();
  _similar_highlights.clear();
  if (had) {
    emit similarHighlightsChanged(0);
    update();
  }
}

std::unordered_set<const DrawingEntity*> DrawingView::_candidate_hint_entities() const {
  if (!_composed_score_calc) return {};
  return _composed_score_calc->high_score_entities(HINT_SCORE_THRESHOLD);
}

}  // namespace korvane
