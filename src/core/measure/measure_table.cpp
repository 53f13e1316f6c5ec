/*
 * Turns a list of figures into the rows and totals of the measure table. build_measure_table drops
 * deleted figures and those without area, sorts the rest by figure number, deals them into one
 * bucket per measure group, then walks the buckets, making rows and adding up the rounded areas.
 * Volume and slope sums travel alongside in a single AddonSums, which add_addon_marks fills figure
 * by figure and which is rounded once at the end. The two text functions work from the finished
 * table alone.
 */
#include "core/measure/measure_table.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/figure_labels.h"
#include "core/figures/group_repeat.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"
#include "core/tools/slope.h"
#include "core/tools/volume.h"

#include <algorithm>
#include <exception>
#include <numeric>

namespace korvane {

namespace {

std::string grouped(double v, int dp) { return format_fixed(v, dp, FixedStyle{.thousands = true}); }

const char* const kAutoHoleTip =
    "内部の穴として自動で除外(−)算入された図形です（「除外」ボタンで算入へ戻せます）";
const char* const kManualExcludeTip = "手動で除外(−)に設定した図形です（「除外」ボタンで算入へ戻せます）";
const char* const kRoundsToZeroTip =
    "⚠ 面積が 0.00 に丸められる図形です（線・細片・壁の隙間の可能性）。選択を確認し、不要なら「解除」してください";

// The signed volume and slope-corrected sums of the included figures, as
// build_volume_rows and build_slope_rows add them (deducting groups
// subtracted), gathered while the rows are made.
struct AddonSums {
  double volume_m3 = 0.0;
  double slope_m2 = 0.0;
  // The flags, not the sums, decide whether a total is given: deducting figures can bring a sum
  // that is in use back to exactly 0.
  bool volume_used = false;
  bool slope_used = false;
  // The texts of the last thickness and slope seen: a group's figures share
  // them, so each is written once per group rather than once per row.
  double text_t = 0.0;
  std::string t_text;
  double text_r = 0.0;
  std::string k_text, slope_text;
};

// The label marks and tooltip of the add-on quantities of one included
// figure, added to the sums; a failing mark is left out. The tooltip's
// numbers are the listed ones (list rounding `mode`), so each line
// multiplies out as printed.
void add_addon_marks(MeasureTableRow& row, const DrawingEntity& fig, const CanvasModel& canvas, double sf,
                     bool deduct, std::string_view mode, AddonSums& sums) {
  // Volume and slope work in m² whatever unit the rows show. The scale factor is a length ratio,
  // so it enters squared: 2,000,000 mm² drawn at sf 2 gives 8 m².
  const double a = fig.area * sf * sf / 1'000'000.0;
  const double sign = deduct ? -1.0 : 1.0;
  std::string tip;
  try {
    const double t = resolve_measure_thickness(&canvas._measure_groups, &canvas._measure_thickness_overrides, fig);
    if (t > 0.0) {
      const double v = listed_volume_m3(a, t, mode);
      sums.volume_m3 += sign * v;
      sums.volume_used = true;
      row.label += " ▦";
      // The empty check covers the first figure, when text_t holds its initial 0.0 and no text has
      // been written yet.
      if (sums.t_text.empty() || sums.text_t != t) {
        sums.text_t = t;
        sums.t_text = format_general(t, 6);
      }
      tip = "体積: " + format_area(a, AREA_LIST_DP, mode) + "㎡ × " + sums.t_text + "mm = " +
            format_fixed(v, VOLUME_LIST_DP) + "㎥";
    }
  } catch (const std::exception&) {
  }
  // A separate try block, so a failed thickness look-up still lets the slope mark through.
  try {
    const double r = resolve_measure_slope(&canvas._measure_groups, &canvas._measure_slope_overrides, fig);
    if (r > 0.0) {
      const double corrected = listed_slope_area_m2(a, r, mode);
      sums.slope_m2 += sign * corrected;
      sums.slope_used = true;
      if (sums.k_text.empty() || sums.text_r != r) {
        sums.text_r = r;
        sums.k_text = _fmt_round(slope_factor(r), SLOPE_FACTOR_DP);
        sums.slope_text = fmt_slope(r);
      }
      std::string line = "勾配補正: " + format_area(a, AREA_LIST_DP, mode) + "㎡ × " + sums.k_text + "（" +
                         sums.slope_text + "）= " + format_fixed(corrected, AREA_LIST_DP) + "㎡";
      row.label += " 📐";
      tip = tip.empty() ? line : tip + "\n" + line;
    }
  } catch (const std::exception&) {
  }
  // Replaces whatever tooltip the row had, so the 0.00 warning must be appended after this call,
  // as build_measure_table does.
  row.tooltip = std::move(tip);
}

}  // namespace

EntityList sort_by_figure_number(const EntityList& figures, const FigureNumberMap& numbers) {
  // The position is the second part of the key, so figures with equal or missing numbers keep
  // their given order although std::sort is not stable.
  std::vector<std::pair<int, std::size_t>> keys;
  keys.reserve(figures.size());
  for (std::size_t i = 0; i < figures.size(); ++i) {
    const auto it = numbers.find(figures[i].get());
    keys.emplace_back(it != numbers.end() ? it->second : UNNUMBERED_FIGURE_KEY, i);
  }
  std::sort(keys.begin(), keys.end());
  EntityList out;
  out.reserve(figures.size());
  for (const auto& [num, i] : keys) out.push_back(figures[i]);
  return out;
}

double measure_scale_factor(const CanvasModel& canvas, const DrawingEntity& fig) {
  if (canvas._scale_zones.empty()) return 1.0;
  try {
    return canvas.get_scale_factor_for_entity(fig);
  } catch (const std::exception&) {
    return 1.0;
  }
}

double measure_real_area(const DrawingEntity& fig, double sf, double unit_factor) {
  return fig.area * sf * sf * unit_factor;
}

double measure_real_area(const CanvasModel& canvas, const DrawingEntity& fig, double unit_factor) {
  return measure_real_area(fig, measure_scale_factor(canvas, fig), unit_factor);
}

MeasureTable build_measure_table(const EntityList& entities, CanvasModel& canvas, const MeasureTableOptions& options) {
  MeasureTable table;
  const std::string mode = options.rounding_mode.empty() ? std::string("truncate") : options.rounding_mode;

  EntityList listed;
  for (const EntityPtr& e : entities) {
    if (e && e->area > 0.0 && !e->deleted) listed.push_back(e);
  }
  table.listed = static_cast<int>(listed.size());

  FigureNumberMap numbers;
  try {
    numbers = canvas.figure_number_map();
    listed = sort_by_figure_number(listed, numbers);
  } catch (const std::exception&) {
    // With the map empty, each row gets the label "---" instead of a number that may not match the
    // order.
    numbers.clear();
  }

  const std::vector<MeasureGroup>& groups = canvas._measure_groups;
  const std::map<int, std::string> names = canvas._measure_group_names();
  const bool several = groups.size() > 1;
  // At least one bucket, so figures still have a place when the canvas has no groups; code below
  // therefore checks g against groups.size() before reading groups[g].
  const std::size_t n_groups = std::max<std::size_t>(groups.size(), 1);
  std::vector<EntityList> buckets(n_groups);
  for (const EntityPtr& e : listed) {
    const int g = e->measure_group;
    // A negative or out-of-range group index falls back to the first bucket, so no listed figure
    // is lost from the table.
    const std::size_t slot = (g >= 0 && static_cast<std::size_t>(g) < groups.size()) ? static_cast<std::size_t>(g) : 0;
    buckets[slot].push_back(e);
  }

  table.rows.reserve(listed.size() + (several ? 2 * n_groups : 0));
  int running = 0;
  AddonSums addons;
  for (std::size_t g = 0; g < n_groups; ++g) {
    const EntityList& figs = buckets[g];
    // With several groups an empty one still gets its header, but no subtotal; a lone group gets
    // neither.
    if (figs.empty() && !several) continue;
    const bool deduct = g < groups.size() && groups[g].deduct;
    const int r = group_repeat(groups, static_cast<long long>(g));
    if (several) {
      MeasureTableRow head;
      head.kind = MeasureRowKind::Header;
      head.text = "▼ " + (g < groups.size() ? groups[g].name : std::string()) + (deduct ? "  【差引−】" : "") +
                  (r >= 2 ? "  【×" + std::to_string(r) + "】" : "") + " (" + std::to_string(figs.size()) + "個)";
      table.rows.push_back(std::move(head));
    }
    double subtotal = 0.0;
    int included = 0;
    for (const EntityPtr& e : figs) {
      const double sf = measure_scale_factor(canvas, *e);
      MeasureTableRow row;
      row.kind = MeasureRowKind::Figure;
      row.figure = e;
      row.number = ++running;
      row.excluded = e->subtract;
      row.composed = e->is_composed;
      if (auto it = numbers.find(e.get()); it != numbers.end()) {
        row.label = (e->subtract ? "✕1-" : "1-") + _idx_to_alpha(it->second);
      } else {
        row.label = "---";
      }
      row.group = _resolve_group_name(*e, names);
      // Rounded per row, before adding, so the column adds up as printed: truncated rows 1.239 and
      // 2.349 show 1.23 and 2.34 and give 3.57, not the 3.58 of their exact sum.
      row.area = _truncate_area(measure_real_area(*e, sf, options.unit_factor), AREA_LIST_DP, mode);
      row.area_text = grouped(row.area, AREA_LIST_DP);
      row.formula = "―";
      if (e->formula) {
        try {
          row.formula = FormulaBuilder::display_formula_name(*e, sf, mode);
        } catch (const std::exception&) {
          row.formula = e->formula->formula_name;
        }
      }
      // An excluded figure keeps its row and running number but adds nothing to the subtotal, the
      // included count, the perimeter or the add-on sums.
      if (e->subtract) {
        row.tooltip = e->_auto_subtracted ? kAutoHoleTip : kManualExcludeTip;
        ++table.excluded;
      } else {
        // A figure's deduct follows its own group position, as in the add-on rows.
        const int own = e->measure_group;
        const bool own_deduct = own >= 0 && static_cast<std::size_t>(own) < groups.size() && groups[own].deduct;
        add_addon_marks(row, *e, canvas, sf, own_deduct, mode, addons);
        subtotal += row.area;
        ++included;
        // Perimeters are added without a sign, also in deducting groups, and take sf once because
        // they are lengths.
        table.perimeter_mm += entity_perimeter_mm(*e) * sf;
      }
      // A figure whose row shows 0.00 is no room: a line, a sliver or a wall gap picked by mistake.
      if (row.area == 0.0) {
        row.rounds_to_zero = true;
        row.label += " ⚠";
        row.tooltip = row.tooltip.empty() ? std::string(kRoundsToZeroTip) : row.tooltip + "\n" + kRoundsToZeroTip;
      }
      table.rows.push_back(std::move(row));
    }
    if (several && !figs.empty()) {
      MeasureTableRow sub;
      sub.kind = MeasureRowKind::Subtotal;
      sub.text = "  小計: " + grouped(subtotal, AREA_LIST_DP) + "  (" + std::to_string(included) + "個)";
      if (r >= 2) sub.text += "  ×" + std::to_string(r) + " = " + grouped(subtotal * r, AREA_LIST_DP);
      table.rows.push_back(std::move(sub));
    }
    const double sign = deduct ? -1.0 : 1.0;
    // The subtotal itself stays positive and gets its sign only here. With 10.00 repeated 3 times
    // and a deducting 2.50 not repeated, total is 7.50 and repeat_total 27.50.
    table.total += sign * subtotal;
    table.repeat_total += sign * subtotal * r;
  }

  table.repeat_in_use = any_repeat_in_use(groups, {});
  // Group repetition is not applied to volume or slope area. Rounding the finished sum removes the
  // binary remainders left by adding decimal values.
  if (addons.volume_used) table.volume_m3 = round_to_decimals(addons.volume_m3, VOLUME_LIST_DP);
  if (addons.slope_used) table.slope_area_m2 = round_to_decimals(addons.slope_m2, AREA_LIST_DP);
  return table;
}

std::string measure_total_text(const MeasureTable& table, std::string_view unit_name) {
  const std::string unit(unit_name);
  // The dash means nothing was listed; when figures are listed but all are excluded, the text
  // shows a total of 0.00 with the count.
  if (table.listed == 0) return "合計面積: ―";
  std::string out = "合計面積: " + grouped(table.total, AREA_LIST_DP) + " " + unit;
  if (table.excluded > 0) {
    out += "  <span style='color:#888; font-size:10px;'>(除外: " + std::to_string(table.excluded) + "件)</span>";
  }
  if (table.repeat_in_use) out += "  ／ 繰り返し込み: " + grouped(table.repeat_total, AREA_LIST_DP) + " " + unit;
  // Volume and slope area carry fixed units, since they are computed in m³ and m² and do not
  // follow unit_name.
  if (table.volume_m3) out += "  ／ 体積: " + grouped(*table.volume_m3, 3) + " m³";
  if (table.slope_area_m2) out += "  ／ 勾配補正後: " + grouped(*table.slope_area_m2, 2) + " m²";
  return out;
}

std::string measure_perimeter_text(const MeasureTable& table) {
  if (table.listed == 0) return "選択図形 辺合計: ―";
  return "選択図形 辺合計: " + grouped(table.perimeter_mm / 1000.0, AREA_LIST_DP) + " m";
}

}  // namespace korvane
