// Figure numbering: every selected, undeleted figure with an area gets a
// measure sequence the first time it is seen and keeps it for the life of the
// object, so figures keep their numbers through exclusion and reselection.
#include "core/canvas/canvas_model.h"
#include "core/figures/figure_labels.h"

#include <algorithm>

namespace korvane {

EntityList CanvasModel::figure_all_order() {
  EntityList figures;
  for (const EntityPtr& e : kept_figures().selected()) {
    if (!e->deleted && e->area > 0.0) figures.push_back(e);
  }
  long long counter = _measure_seq_counter;
  for (const EntityPtr& e : figures) {
    if (!e->extra()._measure_seq) e->extra_mut()._measure_seq = counter++;
  }
  _measure_seq_counter = counter;
  std::stable_sort(figures.begin(), figures.end(),
                   [](const EntityPtr& a, const EntityPtr& b) { return *a->extra()._measure_seq < *b->extra()._measure_seq; });
  return figures;
}

FigureNumberMap CanvasModel::figure_number_map() {
  FigureNumberMap out;
  int i = 0;
  for (const EntityPtr& e : figure_all_order()) out.emplace(e.get(), i++);
  return out;
}

FigureLabelMap CanvasModel::figure_labels() {
  FigureLabelMap out;
  int i = 0;
  for (const EntityPtr& e : figure_all_order()) {
    std::string label = "1-" + _idx_to_alpha(i++);
    out.emplace(e.get(), e->subtract ? "✕" + label : label);
  }
  return out;
}

EntityList CanvasModel::excluded_figures() {
  EntityList out;
  for (const EntityPtr& e : figure_all_order()) {
    if (e->subtract) out.push_back(e);
  }
  return out;
}

FigureNumberMap CanvasModel::excluded_number_map() {
  FigureNumberMap out;
  int i = 0;
  for (const EntityPtr& e : excluded_figures()) out.emplace(e.get(), i++);
  return out;
}

EntityList CanvasModel::figure_plus_order() {
  EntityList out;
  for (const EntityPtr& e : figure_all_order()) {
    if (!e->subtract) out.push_back(e);
  }
  return out;
}

void CanvasModel::deselect_entity(DrawingEntity& ent) {
  ent.selected = false;
  _emit_selection_changed();
  _request_repaint();
}

}  // namespace korvane
