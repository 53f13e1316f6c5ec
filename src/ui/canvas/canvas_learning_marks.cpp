// The regions the hint scorer rates as likely measurements, which the
// canvas marks over the drawing.
#include "core/learning/composed_scorer.h"
#include "ui/canvas/canvas_overlays.h"
#include "ui/canvas/drawing_view.h"

namespace korvane {

std::unordered_set<const DrawingEntity*> CanvasOverlays::candidate_hint_entities() const {
  if (!view_._composed_score_calc) return {};
  return view_._composed_score_calc->high_score_entities(HINT_SCORE_THRESHOLD);
}

}  // namespace korvane
