/*
 * Turns the selected figures and the canvas data into one CSV text, appended section by section to
 * a single string. The figures are first split into included and excluded ones, and their labels
 * are built over both together. Each area is brought to two decimals before it is added, so the
 * printed rows add up to the printed total. The optional sections follow, each with its own
 * heading and only if it has rows, and the scale note and disclaimer close the text. Look-ups that
 * may throw are caught one by one, so a failure costs a field or a factor and not the export.
 */
#include "io/export/measurement_csv.h"

#include "core/figures/figure_labels.h"
#include "core/format/csv_table.h"
#include "core/figures/group_repeat.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/formula/formula_builder.h"
#include "core/tools/slope.h"
#include "core/tools/volume.h"
#include "io/export/excel_exporter.h"

#include <map>

namespace korvane {

std::string csv_line(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // The comma goes before every field but the first, so empty fields keep their column: {"",
    // "x"} becomes ",x". An empty list gives a bare line end, the same as the blank lines between
    // sections.
    if (i) out += ',';
    out += csv_field(fields[i]);
  }
  out += "\r\n";
  return out;
}

std::string build_measurement_csv(const EntityList& targets, CanvasModel& canvas, std::string_view rounding_mode) {
  const std::string mode(rounding_mode);
  const bool zones = !canvas._scale_zones.empty();
  auto sf_of = [&](const DrawingEntity& e) {
    // Without zones the canvas is not asked at all. A look-up that fails also gives 1, which
    // leaves the figure at its stored size.
    if (!zones) return 1.0;
    try {
      return canvas.get_scale_factor_for_entity(e);
    } catch (...) {
      return 1.0;
    }
  };
  auto area_of = [&](const DrawingEntity& e) {
    const double sf = sf_of(e);
    // Cutting happens per figure. If the mode truncates, two areas of 1.239 are listed as 1.23
    // each and add up to 2.46, not to the 2.47 that their exact sum would give.
    return _truncate_area(e.area * sf * sf / 1'000'000.0, 2, mode);
  };
  std::map<int, std::string> names;
  for (std::size_t i = 0; i < canvas._measure_groups.size(); ++i) names[static_cast<int>(i)] = canvas._measure_groups[i].name;
  auto measure_deduct = [&](const DrawingEntity& e) {
    const auto& g = canvas._measure_groups;
    // The index is checked at both ends, so a figure without a group, or with an index past the
    // list, counts as an ordinary addition.
    return e.measure_group >= 0 && static_cast<std::size_t>(e.measure_group) < g.size() && g[e.measure_group].deduct;
  };

  EntityList area_ents, included, excluded;
  for (const EntityPtr& e : targets) {
    if (!e || e->deleted || !(e->area > 0)) continue;
    area_ents.push_back(e);
    (e->subtract ? excluded : included).push_back(e);
  }
  const FigureLabelMap labels = build_figure_labels(area_ents, [&canvas] { return canvas.figure_labels(); });
  auto label_of = [&](const DrawingEntity& e) {
    const auto it = labels.find(&e);
    return it == labels.end() ? std::string() : it->second;
  };

  // The byte-order mark has to be the very first bytes; spreadsheets use it to recognise the text
  // as UTF-8.
  std::string out = "\xEF\xBB\xBF";
  out += csv_line({"No.", "図形No.", "グループ", "面積(m²)", "±", "周長(m)", "形状", "重心X", "重心Y"});
  double total = 0.0;
  int no = 0;
  for (const EntityPtr& e : included) {
    const double sf = sf_of(*e);
    const double a = area_of(*e);
    // A figure of a deducting group lowers the total, though its area is printed without a sign.
    total += measure_deduct(*e) ? -a : a;
    std::string perim;
    // A perimeter that is missing or zero leaves the field empty, so it is not mistaken for a
    // measured 0.000.
    if (const auto p = ExcelExporter::_shape_perim(*e, sf); p && *p != 0.0) perim = format_fixed(*p, 3);
    std::string shape;
    if (e->formula) {
      try {
        shape = FormulaBuilder::display_formula_name(*e, sf, mode);
      } catch (...) {
      }
    }
    out += csv_line({std::to_string(++no), label_of(*e), formula_guarded(_resolve_group_name(*e, names)),
                     format_fixed(a, 2), "+", perim, formula_guarded(shape), format_fixed(e->centroid.x, 1),
                     format_fixed(e->centroid.y, 1)});
  }
  out += "\r\n";
  out += csv_line({"", "", "合計", format_fixed(_truncate_area(total, 2, mode), 2), "", "", "", "", ""});

  // These rows come after the total has been written and do not enter it. A figure without a label
  // is marked ✕.
  if (!excluded.empty()) {
    out += "\r\n";
    out += csv_line({"--- 除外(−) " + std::to_string(excluded.size()) + "件・合計に含まず ---"});
    for (const EntityPtr& e : excluded) {
      std::string label = label_of(*e);
      if (label.empty()) label = "✕";
      out += csv_line({"", label, formula_guarded(_resolve_group_name(*e, names)), format_fixed(area_of(*e), 2), "−", "",
                       "", "", ""});
    }
  }

  ManualShapeList closed;
  for (const auto& s : canvas._manual_shapes) {
    if (s && s->closed) closed.push_back(s);
  }
  if (!closed.empty()) {
    out += "\r\n";
    out += csv_line({"--- 手動計測 ---"});
    out += csv_line({"No.", "図形", "グループ", "面積(m²)", "±", "頂点数"});
    const auto& mg = canvas._manual_groups;
    double manual_total = 0.0;
    for (std::size_t i = 0; i < closed.size(); ++i) {
      const ManualShape& s = *closed[i];
      // Guards both uses of the group below: without a valid index the name stays empty and the
      // area is added.
      const bool in_list = s.group_id >= 0 && static_cast<std::size_t>(s.group_id) < mg.size();
      const double a = _truncate_area(canvas.get_manual_shape_area_m2(s), 2, mode);
      // A subtracted shape is listed but left out of the sum altogether, while a shape in a
      // deducting group is taken off. Areas of 10 and 4 with the second in such a group give 6; if
      // the second is itself subtracted, the sum stays 10.
      if (!s.subtract) manual_total += in_list && mg[s.group_id].deduct ? -a : a;
      out += csv_line({std::to_string(i + 1), s.label.empty() ? "M" + std::to_string(i + 1) : formula_guarded(s.label),
                       in_list ? formula_guarded(mg[s.group_id].name) : std::string(), format_fixed(a, 2), s.subtract ? "−" : "+",
                       std::to_string(s.vertices.size())});
    }
    out += "\r\n";
    out += csv_line({"", "手動合計", "", format_fixed(manual_total, 2)});
  }

  const std::vector<ManualGroup>* mg = &canvas._manual_groups;
  // The volume, slope and repetition builders get the same figures, shapes and group names. They
  // return positive amounts with a deduct flag, so the sign is set while writing, and the section
  // totals are taken from the builders as they are.
  const VolumeRows volumes = build_volume_rows(area_ents, canvas._manual_shapes, &canvas, &names, mg, mode);
  if (!volumes.rows.empty()) {
    out += "\r\n";
    out += csv_line({"--- 体積（立米）---"});
    out += csv_line({"図形", "グループ", "面積(m²)", "厚み(mm)", "体積(m³)"});
    for (const VolumeRow& v : volumes.rows) {
      out += csv_line({formula_guarded(v.label), formula_guarded(v.group), format_area(v.area_m2, 2, mode), format_general(v.thickness_mm),
                       format_fixed(v.deduct ? -v.volume_m3 : v.volume_m3, 3)});
    }
    out += "\r\n";
    out += csv_line({"", "", "", "総体積(m³)", format_fixed(volumes.total_m3, 3)});
  }
  const SlopeRows slopes = build_slope_rows(area_ents, canvas._manual_shapes, &canvas, &names, mg, mode);
  if (!slopes.rows.empty()) {
    out += "\r\n";
    out += csv_line({"--- 勾配補正（実面積）--- 実面積 = 水平面積 × √(1 + 勾配²)"});
    out += csv_line({"図形", "グループ", "水平面積(m²)", "勾配", "係数", "実面積(m²)"});
    for (const SlopeRow& s : slopes.rows) {
      out += csv_line({formula_guarded(s.label), formula_guarded(s.group), format_area(s.area_m2, 2, mode), fmt_slope(s.slope), format_fixed(s.factor, 4),
                       format_fixed(s.deduct ? -s.slope_area_m2 : s.slope_area_m2, 2)});
    }
    out += "\r\n";
    out += csv_line({"", "", "", "", "実面積 計(m²)", format_fixed(slopes.total_m2, 2)});
  }
  const RepeatRows repeats = build_repeat_rows(area_ents, canvas._manual_shapes, &canvas, &names, mg, mode);
  if (!repeats.rows.empty()) {
    out += "\r\n";
    out += csv_line({"--- 繰り返し（×N）--- 繰り返し込み = グループ小計 × 回数（上の合計は 1 回分）"});
    out += csv_line({"区分", "グループ", "図形数", "1回分(m²)", "回数", "繰り返し込み(m²)"});
    for (const RepeatRow& r : repeats.rows) {
      // One sign serves both amounts: a deducting group of 10 m² repeated 3 times reads -10.00, 3,
      // -30.00.
      const double sign = r.deduct ? -1.0 : 1.0;
      out += csv_line({r.kind == "manual" ? "手動計測" : "計測", formula_guarded(r.group), std::to_string(r.count),
                       format_fixed(sign * r.once_m2, 2), std::to_string(r.repeat), format_fixed(sign * r.total_m2, 2)});
    }
    out += "\r\n";
    out += csv_line({"", "", "", "", "繰り返し込み 計(m²)", format_fixed(repeats.grand_total_m2, 2)});
  }

  bool any_segment = false;
  // Groups can exist without segments, so the heading waits until at least one segment is found.
  for (const auto& g : canvas._dist_groups) any_segment = any_segment || (g && !g->segments.empty());
  if (any_segment) {
    out += "\r\n";
    out += csv_line({"--- 距離計測 ---"});
    out += csv_line({"グループ", "区間", "距離(m)"});
    for (const auto& g : canvas._dist_groups) {
      if (!g || g->segments.empty()) continue;
      // The mark in front means that the field no longer begins with the user's own text, so only
      // the other branch needs the guard.
      const std::string name = g->subtract ? "【除外】" + g->name : formula_guarded(g->name);
      double subtotal = 0.0;
      for (const DistanceSegment& s : g->segments) {
        double factor = 1.0;
        if (zones) {
          try {
            factor = canvas.get_scale_factor_for_segment(s.p1, s.p2);
          } catch (...) {
          }
        }
        // A distance takes the factor once, where an area takes its square: 2500 mm at a factor of
        // 2 is 5.000 m.
        const double m = s.dist_mm * factor / 1000.0;
        // An excluded segment stays listed but is left out of its group's
        // subtotal, as in the distance table and the workbook.
        if (!s.subtract) subtotal += m;
        out += csv_line({name, formula_guarded(s.label), format_fixed(m, 3)});
      }
      // The subtotal adds the unrounded metres, so its last digit may differ from the sum of the
      // rows shown.
      out += csv_line({"", formula_guarded(g->name + " 小計"), format_fixed(subtotal, 3)});
    }
  }

  std::string note;
  try {
    note = canvas.scale_reading_note();
  } catch (...) {
  }
  // The note is left out together with its blank line when it is empty or could not be read.
  if (!note.empty()) {
    out += "\r\n";
    out += csv_line({note});
  }
  out += "\r\n";
  out += csv_line({CSV_DISCLAIMER});
  return out;
}

}  // namespace korvane
