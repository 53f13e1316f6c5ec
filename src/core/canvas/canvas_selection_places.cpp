/*
 * Hands the canvas's figures to the shared one-per-place routine with a test for deductions.
 */
#include "core/canvas/canvas_model.h"
#include "core/figures/selection_places.h"

namespace korvane {

int CanvasModel::_keep_one_figure_per_place() {
  const std::vector<MeasureGroup>& groups = _measure_groups;
  return keep_one_figure_per_place(entities, [&groups](const DrawingEntity& e) {
    const int g = e.measure_group;
    // A group index outside the list leaves the figure's own flag to decide.
    return e.subtract || (g >= 0 && static_cast<std::size_t>(g) < groups.size() && groups[g].deduct);
  });
}

}  // namespace korvane
