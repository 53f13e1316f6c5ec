/*
 * Builds the rows of the add-on summaries and tells whether a summary has anything to show. The
 * walk filters measured figures first and manual shapes second, fills one row for each that
 * passes, and moves it into the caller's callback at once, so rows arrive in list order and none
 * are stored here. Canvas, group names and manual groups are optional: a null one leaves the row's
 * defaults or leads to a simpler fallback.
 */
#include "core/tools/addon_figures.h"

#include "core/figures/figure_labels.h"
#include "core/figures/group_repeat.h"
#include "core/figures/manual_shape.h"

#include <exception>
#include <optional>
#include <utility>

namespace korvane {

void walk_addon_figures(const EntityList& area_ents, const ManualShapeList& manual_shapes, CanvasModel* canvas,
                        const std::map<int, std::string>* group_names,
                        const std::vector<ManualGroup>* manual_groups, const MeasureValueFn& measure_value,
                        const ManualValueFn& manual_value, const AddonEmitFn& emit) {
  // Figure numbers are fetched once, and only when a first row needs them.
  std::optional<FigureNumberMap> numbers;
  const bool zones = canvas && !canvas->_scale_zones.empty();
  int n = 0;
  for (const EntityPtr& e : area_ents) {
    if (!e || e->subtract) continue;
    const double v = measure_value(*e);
    // Written as a negated comparison so that a NaN value is skipped as well; `v <= 0.0` would let
    // it through.
    if (!(v > 0.0)) continue;
    double sf = 1.0;
    if (zones) {
      try {
        sf = canvas->get_scale_factor_for_entity(*e);
      } catch (const std::exception&) {
        sf = 1.0;
      }
    }
    AddonFigure fig;
    fig.kind = "measure";
    // The factor applies to lengths, so the area takes it squared: an area of 4,000,000 with
    // factor 2 gives 16 m².
    fig.area_m2 = e->area * sf * sf / 1'000'000.0;
    const int g = e->measure_group;
    if (canvas && g >= 0 && static_cast<std::size_t>(g) < canvas->_measure_groups.size())
      fig.deduct = canvas->_measure_groups[static_cast<std::size_t>(g)].deduct;
    if (group_names) {
      if (auto it = group_names->find(g); it != group_names->end()) fig.group = it->second;
    }
    // Counts rows, not fallback labels: if the first two rows get letters and the third has none,
    // the third is called "計測3".
    ++n;
    if (canvas && !numbers) {
      try {
        numbers = canvas->figure_number_map();
      } catch (const std::exception&) {
        // Storing an empty map marks the lookup as done, so a failing canvas is asked once and not
        // again for each row.
        numbers = FigureNumberMap{};
      }
    }
    if (numbers) {
      if (auto it = numbers->find(e.get()); it != numbers->end()) fig.label = "1-" + _idx_to_alpha(it->second);
    }
    if (fig.label.empty()) fig.label = "計測" + std::to_string(n);
    emit(std::move(fig), v);
  }

  for (const auto& sp : manual_shapes) {
    if (!sp || sp->subtract || !sp->closed) continue;
    const double v = manual_value(*sp);
    if (!(v > 0.0)) continue;
    AddonFigure fig;
    fig.kind = "manual";
    fig.label = sp->label;
    fig.area_m2 = sp->area / 1'000'000.0;
    if (canvas) {
      try {
        fig.area_m2 = canvas->get_manual_shape_area_m2(*sp);
      } catch (const std::exception&) {
        fig.area_m2 = sp->area / 1'000'000.0;
      }
    }
    const int g = sp->group_id;
    // The group id is a position in the list; one outside it leaves the group name empty and
    // `deduct` false.
    if (manual_groups && g >= 0 && static_cast<std::size_t>(g) < manual_groups->size()) {
      fig.group = (*manual_groups)[static_cast<std::size_t>(g)].name;
      fig.deduct = (*manual_groups)[static_cast<std::size_t>(g)].deduct;
    }
    emit(std::move(fig), v);
  }
}

// The member pointers choose which field is scanned, so one function serves several add-on values.
// Zero, negative and NaN values count as not set.
bool any_addon_value_in_use(const std::vector<MeasureGroup>* measure_groups,
                            const std::vector<ManualGroup>* manual_groups, const OverrideMap* overrides,
                            const ManualShapeList* manual_shapes, double MeasureGroup::*measure_field,
                            double ManualGroup::*manual_field, double ManualShape::*shape_field) {
  if (measure_groups)
    for (const MeasureGroup& g : *measure_groups)
      if (g.*measure_field > 0.0) return true;
  if (manual_groups)
    for (const ManualGroup& g : *manual_groups)
      if (g.*manual_field > 0.0) return true;
  if (overrides)
    for (const auto& [key, v] : *overrides)
      if (v > 0.0) return true;
  if (manual_shapes)
    for (const auto& sp : *manual_shapes)
      if (sp && (*sp).*shape_field > 0.0) return true;
  return false;
}

}  // namespace korvane
