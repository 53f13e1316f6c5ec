/*
 * Decides whether a figure is large enough to measure and picks a usable one among the hits. A
 * line or arc is judged by the composed region it maps to.
 */
#include "core/measure/measurable_figure.h"

#include "core/measure/measure_table.h"

namespace korvane {

namespace {

// The figure itself, or the composed region a LINE or ARC of it bounds.
const DrawingEntity* measured_by(const CanvasModel& canvas, const EntityPtr& e) {
  if (!e) return nullptr;
  if (!e->is_composed && (e->entity_type == "LINE" || e->entity_type == "ARC")) {
    const auto it = canvas._source_to_composed.find(e->entity_id);
    if (it != canvas._source_to_composed.end() && it->second) return it->second.get();
  }
  return e.get();
}

}  // namespace

bool is_measurable_figure(const CanvasModel& canvas, const DrawingEntity& e) {
  // Written as a negation, the area test also rejects NaN.
  if (e.deleted || e.points.size() < 3 || !(e.area > 0.0)) return false;
  return measure_real_area(canvas, e, 1e-6) >= MEASURABLE_MIN_M2;
}

EntityPtr measurable_choice(const CanvasModel& canvas, const EntityList& hits, const EntityPtr& chosen) {
  const auto ok = [&](const EntityPtr& e) {
    const DrawingEntity* m = measured_by(canvas, e);
    return m && is_measurable_figure(canvas, *m);
  };
  // The existing choice wins if it qualifies; otherwise the first qualifying hit does. The hit
  // itself is returned, not its composed region.
  if (ok(chosen)) return chosen;
  for (const EntityPtr& h : hits) {
    if (h != chosen && ok(h)) return h;
  }
  return nullptr;
}

}  // namespace korvane
