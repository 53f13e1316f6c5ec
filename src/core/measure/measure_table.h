// The measure table as data: the selected figures in figure-number order,
// grouped by measure group with header and subtotal rows, each row's area
// at real size in the chosen unit rounded by the rounding mode, and the
// signed totals with their add-ons (exclusions, repetition, volume,
// slope-corrected area, perimeter). The window's table only shows it.
//
// The total is the sum of the rounded row areas as shown, deducting groups
// subtracted; the repetition total multiplies each group's shown subtotal.
#pragma once

#include "core/canvas/canvas_model.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// One entry of the area unit list: its text, the factor per real mm² and
// the name shown in the totals.
struct AreaUnit {
  const char* text;
  double factor;
  const char* name;
};

// mm², m² (the default, position 1), cm², 坪. The 坪 factor is this fixed
// constant, not 1 ÷ 3,305,785.
inline constexpr std::array<AreaUnit, 4> AREA_UNITS{{
    {"mm2（そのまま）", 1.0, "mm2"},
    {"m2（÷1,000,000）", 1e-06, "m2"},
    {"cm2（÷100）", 0.01, "cm2"},
    {"坪（÷3,305,785）", 3.02500000363e-07, "坪"},
}};
inline constexpr int DEFAULT_AREA_UNIT = 1;
inline constexpr int UNNUMBERED_FIGURE_KEY = 1'000'000'000;

// `figures` sorted by (figure number in `numbers`, else UNNUMBERED_FIGURE_KEY;
// position in `figures`): numbered figures in number order, the others
// last in their given order. Nothing is filtered.
EntityList sort_by_figure_number(const EntityList& figures, const FigureNumberMap& numbers);

enum class MeasureRowKind { Header, Figure, Subtotal };

struct MeasureTableRow {
  MeasureRowKind kind = MeasureRowKind::Figure;
  std::string text;  // header and subtotal rows
  // Figure rows.
  EntityPtr figure;
  int number = 0;           // running number over the whole table, from 1
  std::string label;        // "1-A", "✕1-B", "---"; then " ▦", " 📐" and " ⚠" marks
  std::string group;        // the group name the figure is listed under
  double area = 0.0;        // rounded, in the chosen unit
  std::string area_text;    // comma-grouped, 2 decimals
  std::string formula;      // formula name or "―"
  std::string tooltip;      // of the label cell; empty for none
  bool excluded = false;
  bool composed = false;
  bool rounds_to_zero = false;  // the area shows as 0.00: marked " ⚠" with a tooltip
};

struct MeasureTable {
  std::vector<MeasureTableRow> rows;
  int listed = 0;    // figures with an area above 0, not deleted
  int excluded = 0;  // listed figures that are excluded
  double total = 0.0;         // signed sum of the included rounded rows
  double repeat_total = 0.0;  // the same with each group's subtotal × its repetition
  bool repeat_in_use = false;
  std::optional<double> volume_m3;       // present when a thickness applies somewhere
  std::optional<double> slope_area_m2;   // present when a slope applies somewhere
  double perimeter_mm = 0.0;             // included listed figures, real size
};

struct MeasureTableOptions {
  double unit_factor = 1e-06;
  std::string rounding_mode = "truncate";  // empty counts as "truncate"
};

// The real-size factor the table applies to `fig` on `canvas`: the zone
// factor at the figure when the drawing has scale zones, else 1 (also when
// the look-up fails).
double measure_scale_factor(const CanvasModel& canvas, const DrawingEntity& fig);
// `fig`'s area at real size in the unit of `unit_factor` (per real mm²),
// not rounded: the value a table row rounds. The second form looks the
// factor up as above.
double measure_real_area(const DrawingEntity& fig, double sf, double unit_factor);
double measure_real_area(const CanvasModel& canvas, const DrawingEntity& fig,
                         double unit_factor = AREA_UNITS[DEFAULT_AREA_UNIT].factor);

// Builds the table of `entities` (normally the selection) on `canvas`.
// Failures of the numbering keep the given order; failures of an add-on
// mark or total leave only that mark or total out.
MeasureTable build_measure_table(const EntityList& entities, CanvasModel& canvas, const MeasureTableOptions& options);

// Texts of the totals below the table. `unit_name` is the unit's name.
// Rich text: the excluded count in a grey span.
std::string measure_total_text(const MeasureTable& table, std::string_view unit_name);
std::string measure_perimeter_text(const MeasureTable& table);

}  // namespace korvane
