/*
 * Sorts the closed manual shapes into one bucket per group, then turns each bucket into rows while
 * accumulating its subtotal. The group's sign and repetition are applied only when a finished
 * subtotal joins the table totals. Volume and slope totals come from their own row builders
 * afterwards, over the same shapes and groups. The two text functions only format the finished
 * table, so they need it fully built.
 */
#include "core/measure/manual_table.h"

#include "core/figures/area_math.h"
#include "core/figures/group_repeat.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/measure/measure_table.h"
#include "core/tools/slope.h"
#include "core/tools/volume.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace korvane {

namespace {

// Position of m² in AREA_UNITS; it has to follow that array's order, since areas in this unit take
// a separate path.
constexpr int M2_UNIT = 1;

std::string grouped(double v, int dp) { return format_fixed(v, dp, FixedStyle{.thousands = true}); }

const AreaUnit& unit_at(int index) {
  if (index < 0 || index >= static_cast<int>(AREA_UNITS.size())) return AREA_UNITS[DEFAULT_MANUAL_UNIT];
  return AREA_UNITS[static_cast<std::size_t>(index)];
}

}  // namespace

double manual_area_in_unit(const CanvasModel& canvas, const ManualShape& shape, int unit_index) {
  if (unit_index == M2_UNIT) return canvas.get_manual_shape_area_m2(shape);
  // The zone factor scales lengths, so an area takes it twice: a factor of 2 turns a drawn area of
  // 100 into 400 before unit conversion.
  const double f = canvas.get_scale_factor_for_manual(shape);
  return shape.area * f * f * unit_at(unit_index).factor;
}

ManualTable build_manual_table(CanvasModel& canvas, const ManualTableOptions& options) {
  ManualTable table;
  const std::string mode = options.rounding_mode.empty() ? std::string("truncate") : options.rounding_mode;
  const int unit_index =
      options.unit_index >= 0 && options.unit_index < static_cast<int>(AREA_UNITS.size()) ? options.unit_index
                                                                                           : DEFAULT_MANUAL_UNIT;
  const AreaUnit& unit = AREA_UNITS[static_cast<std::size_t>(unit_index)];
  table.unit_name = unit.name;

  const std::vector<ManualGroup>& groups = canvas._manual_groups;
  const bool several = groups.size() > 1;
  // At least one bucket exists, so shapes are still listed when the canvas has no groups.
  const std::size_t n_buckets = std::max<std::size_t>(groups.size(), 1);
  std::vector<std::vector<std::shared_ptr<ManualShape>>> buckets(n_buckets);
  for (const auto& s : canvas._manual_shapes) {
    if (!s || !s->closed) continue;
    ++table.closed;
    const int g = s->group_id;
    // A group id outside the list falls back to the first bucket instead of dropping the shape:
    // with three groups, ids −1 and 7 both land in slot 0.
    const std::size_t slot = g >= 0 && static_cast<std::size_t>(g) < groups.size() ? static_cast<std::size_t>(g) : 0;
    buckets[slot].push_back(s);
  }

  table.rows.reserve(static_cast<std::size_t>(table.closed) + (several ? 2 * n_buckets : 0));
  for (std::size_t g = 0; g < n_buckets; ++g) {
    const auto& shapes = buckets[g];
    // Among several groups an empty one keeps its header, showing a count of 0, but gets no
    // subtotal.
    if (shapes.empty() && !several) continue;
    const std::string name = g < groups.size() ? groups[g].name : "グループ" + std::to_string(g + 1);
    const bool deduct = g < groups.size() && groups[g].deduct;
    const int repeat = group_repeat(groups, static_cast<long long>(g));
    if (several) {
      ManualTableRow head;
      head.kind = ManualRowKind::Header;
      head.text = "▼ " + name + (deduct ? "  【差引−】" : "") + (repeat >= 2 ? "  【" + fmt_repeat(static_cast<long long>(repeat)) + "】" : "") +
                  " (" + std::to_string(shapes.size()) + "個)";
      table.rows.push_back(std::move(head));
    }
    double sum = 0.0;
    int included = 0;
    for (const auto& s : shapes) {
      const double f = canvas.get_scale_factor_for_manual(*s);
      ManualTableRow row;
      row.kind = ManualRowKind::Shape;
      row.shape = s;
      row.label = s->label + "(" + std::to_string(s->shape_id + 1) + ")";
      row.vertex_count = static_cast<int>(s->vertices.size());
      // Rounding comes before summing. Truncated to two decimals, 1.239 and 2.349 list as 1.23 and
      // 2.34 and total 3.57, not the 3.58 that truncating the raw sum would give.
      row.area = _truncate_area(manual_area_in_unit(canvas, *s, unit_index), AREA_LIST_DP, mode);
      row.area_text = grouped(row.area, AREA_LIST_DP) + " " + unit.name;
      row.excluded = s->subtract;
      if (!s->subtract) {
        sum += row.area;
        ++included;
        // Edges are lengths, so the factor applies once. Neither deduction nor repetition affects
        // this sum.
        table.edge_sum_mm += s->outline_length() * f;
        // The area is already counted at this point, so a failing slope note costs only the
        // tooltip and the label mark, not the row or its share of the total.
        try {
          const double r = resolve_manual_slope(&groups, *s);
          if (r > 0.0) {
            // The numbers as the slope rows list them, so the line multiplies out.
            const double a = canvas.get_manual_shape_area_m2(*s);
            row.tooltip = "勾配補正: " + format_area(a, AREA_LIST_DP, mode) + "㎡ × " +
                          _fmt_round(slope_factor(r), SLOPE_FACTOR_DP) + "（" + fmt_slope(r) + "）= " +
                          format_fixed(listed_slope_area_m2(a, r, mode), AREA_LIST_DP) + "㎡";
            row.label += " 📐";
          }
        } catch (const std::exception&) {
          row.tooltip.clear();
        }
      }
      table.rows.push_back(std::move(row));
    }
    if (several && !shapes.empty()) {
      ManualTableRow sub;
      sub.kind = ManualRowKind::Subtotal;
      sub.text = "  小計: " + grouped(sum, AREA_LIST_DP) + " " + unit.name + "  (" + std::to_string(included) + "個)";
      if (repeat >= 2) {
        sub.text += "  " + fmt_repeat(static_cast<long long>(repeat)) + " = " + grouped(sum * repeat, AREA_LIST_DP) + " " + unit.name;
      }
      table.rows.push_back(std::move(sub));
    }
    // The subtotal row shows a positive sum; the sign enters only here. A counted 20.00 repeated 3
    // times and a deducting 5.00 used once give a total of 15.00 and a repeat total of 55.00.
    const double sign = deduct ? -1.0 : 1.0;
    table.total += sign * sum;
    table.repeat_total += sign * sum * repeat;
  }

  table.repeat_in_use = table.closed > 0 && any_repeat_in_use({}, groups);
  // The optional stays unset when there are no rows or the builder throws, and the total text then
  // omits that part. Separate try blocks keep a volume failure from losing the slope total.
  try {
    const VolumeRows v = build_volume_rows({}, canvas._manual_shapes, &canvas, nullptr, &groups, mode);
    if (!v.rows.empty()) table.volume_m3 = v.total_m3;
  } catch (const std::exception&) {
  }
  try {
    const SlopeRows s = build_slope_rows({}, canvas._manual_shapes, &canvas, nullptr, &groups, mode);
    if (!s.rows.empty()) table.slope_area_m2 = s.total_m2;
  } catch (const std::exception&) {
  }
  return table;
}

std::string manual_total_text(const ManualTable& table) {
  std::string out = "合計面積: " + grouped(table.total, AREA_LIST_DP) + " " + table.unit_name;
  if (table.repeat_in_use) out += " ／ 繰り返し込み: " + grouped(table.repeat_total, AREA_LIST_DP) + " " + table.unit_name;
  if (table.volume_m3) out += " ／ 体積: " + grouped(*table.volume_m3, 3) + " m³";
  if (table.slope_area_m2) out += " ／ 勾配補正後: " + grouped(*table.slope_area_m2, 2) + " m²";
  return out;
}

std::string manual_edge_text(const ManualTable& table) {
  // The dash depends on closed shapes, not counted ones: if all of them are excluded, the text
  // shows 0.00 m.
  if (table.closed == 0) return "辺合計: ―";
  return "辺合計: " + grouped(table.edge_sum_mm / 1000.0, 2) + " m";
}

}  // namespace korvane
