/*
 * Works out volumes from areas and thicknesses, and lists them as rows with a total.
 * build_volume_rows drives the rest: it gives the figure walk two resolvers, which choose between
 * a figure's own thickness and its group's default, and a sink that turns a figure and its
 * thickness into a row. The functions keep no state of their own, and a missing group list counts
 * as thickness 0.
 */
#include "core/tools/volume.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/tools/addon_figures.h"

#include <cmath>
#include <exception>
#include <utility>

namespace korvane {

namespace {

double finite_or_zero(double v) { return std::isfinite(v) ? v : 0.0; }

template <class Group>
double thickness_at(const std::vector<Group>* groups, long long index) {
  if (!groups || index < 0 || static_cast<unsigned long long>(index) >= groups->size()) return 0.0;
  return finite_or_zero((*groups)[static_cast<std::size_t>(index)].thickness_mm);
}

}  // namespace

double volume_m3(double area_m2, double thickness_mm) {
  // The negated test also catches a NaN thickness, which a plain <= 0 would let through.
  if (area_m2 == 0.0 || !(thickness_mm > 0.0)) return 0.0;
  return area_m2 * thickness_mm / 1000.0;
}

double listed_volume_m3(double area_m2, double thickness_mm, std::string_view mode) {
  if (volume_m3(area_m2, thickness_mm) == 0.0) return 0.0;
  try {
    // Under "truncate" an area of 8.559 is first cut to 8.55; times 150 ÷ 1000 that is 1.2825,
    // listed as 1.282. Decimals keep the product exact, where a float a hair below a step would be
    // cut one unit lower.
    const Decimal v = area_decimal(area_m2, AREA_LIST_DP, mode) * Decimal::from_double(thickness_mm) / Decimal::from_int(1000);
    return v.quantize(VOLUME_LIST_DP, area_decimal_rounding(mode)).to_double();
  } catch (const std::exception&) {
    // Beyond exact decimals (no finite number, 60 digits): the float product.
    return _truncate_area(_truncate_area(area_m2, AREA_LIST_DP, mode) * thickness_mm / 1000.0, VOLUME_LIST_DP, mode);
  }
}

double group_thickness_mm(const std::vector<MeasureGroup>* groups, long long index) {
  return thickness_at(groups, index);
}
double group_thickness_mm(const std::vector<ManualGroup>* groups, long long index) {
  return thickness_at(groups, index);
}

double effective_thickness_mm(double override_mm, double group_mm) {
  const double o = finite_or_zero(override_mm);
  // An override of 0 or less cannot switch a group's thickness off: override 0 with group 150
  // gives 150.
  return o > 0.0 ? o : finite_or_zero(group_mm);
}

double resolve_manual_thickness(const std::vector<ManualGroup>* manual_groups, const ManualShape& shape) {
  return effective_thickness_mm(shape.thickness_mm, group_thickness_mm(manual_groups, shape.group_id));
}

double resolve_measure_thickness(const std::vector<MeasureGroup>* measure_groups, const OverrideMap* overrides,
                                 const DrawingEntity& ent) {
  return effective_thickness_mm(lookup_override(overrides, ent),
                                group_thickness_mm(measure_groups, ent.measure_group));
}

bool any_thickness_in_use(const std::vector<MeasureGroup>* measure_groups,
                          const std::vector<ManualGroup>* manual_groups, const OverrideMap* overrides,
                          const ManualShapeList* manual_shapes) {
  return any_addon_value_in_use(measure_groups, manual_groups, overrides, manual_shapes, &MeasureGroup::thickness_mm,
                                &ManualGroup::thickness_mm, &ManualShape::thickness_mm);
}

VolumeRows build_volume_rows(const EntityList& area_ents, const ManualShapeList& manual_shapes, CanvasModel* canvas,
                             const std::map<int, std::string>* group_names,
                             const std::vector<ManualGroup>* manual_groups, std::string_view mode) {
  const std::vector<MeasureGroup>* mgroups = canvas ? &canvas->_measure_groups : nullptr;
  const OverrideMap* overrides = canvas ? &canvas->_measure_thickness_overrides : nullptr;
  VolumeRows out;
  walk_addon_figures(
      area_ents, manual_shapes, canvas, group_names, manual_groups,
      [&](const DrawingEntity& e) { return resolve_measure_thickness(mgroups, overrides, e); },
      [&](const ManualShape& s) { return resolve_manual_thickness(manual_groups, s); },
      [&](AddonFigure&& f, double t) {
        const double v = listed_volume_m3(f.area_m2, t, mode);
        const double listed = _truncate_area(f.area_m2, AREA_LIST_DP, mode);
        out.rows.push_back(VolumeRow{f.kind, std::move(f.label), std::move(f.group), f.area_m2, listed, t, v, f.deduct});
        // The row keeps its positive volume and only the sum takes the sign: 1.282 and a deducting
        // 0.200 total 1.082.
        out.total_m3 += f.deduct ? -v : v;
      });
  // The rows carry three places: their sum does too, without the float
  // noise of the additions.
  out.total_m3 = round_to_decimals(out.total_m3, VOLUME_LIST_DP);
  return out;
}

std::string fmt_thickness(double thickness_mm) {
  // NaN and infinity also give empty text.
  if (!std::isfinite(thickness_mm) || thickness_mm <= 0.0) return {};
  return format_general(thickness_mm, 6) + "mm";
}

}  // namespace korvane
