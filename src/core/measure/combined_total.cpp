/*
 * Adds up the areas and lengths of selected figures, closed manual shapes and distance groups, and
 * writes the sums as two HTML texts. compute_combined_totals fills one CombinedTotals, which the
 * text functions only read and format. Areas are rounded row by row before they are summed, so
 * totals agree with the listed rows; unrounded sums are kept beside them. An item's subtract flag
 * leaves it out of the sums, while a group's deduct flag makes its areas or distances count as
 * negative. Floor sums and the legal check come last because they build on the area total.
 */
#include "core/measure/combined_total.h"

#include "core/conversion/hatch_rings.h"
#include "core/figures/area_math.h"
#include "core/figures/group_repeat.h"
#include "core/figures/manual_shape.h"
#include "core/format/html_escape.h"
#include "core/format/number_format.h"
#include "core/measure/manual_table.h"
#include "core/measure/measure_table.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace korvane {

namespace {

constexpr double RATIO_TOLERANCE = 1e-9;
// Both texts leave out a manual length of 1 mm or less; it still counts in the total length.
constexpr double MANUAL_LENGTH_MIN_M = 0.001;

// Used by the totals and the floor sums alike, so both start from the same figures; a deleted
// figure may still be in the selection.
bool is_measured(const DrawingEntity& e) { return e.area > 0.0 && !e.deleted; }

double segment_factor(const CanvasModel& canvas, const DistanceSegment& s) {
  if (canvas._scale_zones.empty()) return 1.0;
  return canvas.get_scale_factor_for_segment(s.p1, s.p2);
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

std::string n2(double v) { return _fmt_round(v, 2, true); }

// Tsubo as the workbooks and the dialogs give them: the shown m² converted
// and list-rounded by the same mode.
// A 坪 value already list-rounded, written as the panel writes areas.
std::string tsubo_text(double tsubo, std::string_view mode) { return format_area(tsubo, AREA_LIST_DP, mode, true); }
std::string tsubo(double m2, std::string_view mode) { return tsubo_text(tsubo_of(m2), mode); }
constexpr int kTsuboUnit = 3;  // position of 坪 in AREA_UNITS

std::string span(std::string_view style, std::string_view text) {
  return "<span style='" + std::string(style) + "'>" + std::string(text) + "</span>";
}

// The verdict comes from r.ok, which rests on the unrounded ratio, so a line can show 60% against
// a limit of 60% and still say NG. The limit is printed only when one is set.
std::string ratio_line(const char* name, const RatioCheck& r, bool bold) {
  const char* colour = r.ok ? "#4CAF50" : "#f44336";
  std::string text = std::string(name) + ": " + _fmt_round(r.shown, 2) + "%";
  if (r.allowed > 0.0) text += " (指定" + _fmt_round(r.allowed, 0) + "%)";
  text += r.ok ? " OK" : " NG";
  return span(std::string("color:") + colour + (bold ? "; font-weight:bold;" : ";"), text);
}

}  // namespace

// An index outside the list means the figure has no group, and such a figure counts as positive.
bool measure_group_deducts(const CanvasModel& canvas, int g) {
  return g >= 0 && static_cast<std::size_t>(g) < canvas._measure_groups.size() && canvas._measure_groups[g].deduct;
}

bool manual_group_deducts(const CanvasModel& canvas, int g) {
  return g >= 0 && static_cast<std::size_t>(g) < canvas._manual_groups.size() && canvas._manual_groups[g].deduct;
}

double tsubo_of(double m2) { return m2 / M2_PER_TSUBO; }

// -1 gives "B1F" and 2 gives "2F"; 0 is not treated specially and gives "0F".
std::string floor_label(int floor) {
  if (floor < 0) return "B" + std::to_string(-floor) + "F";
  return std::to_string(floor) + "F";
}

// The pointer leads into `floors` and is good only until that vector changes.
const FloorRecord* FloorSummary::find(int floor) const {
  for (const FloorRecord& r : floors) {
    if (r.floor == floor) return &r;
  }
  return nullptr;
}

// Sorts a copy; `floors` itself stays in the order in which the groups first named each floor.
std::vector<FloorRecord> FloorSummary::sorted() const {
  std::vector<FloorRecord> out = floors;
  std::stable_sort(out.begin(), out.end(), [](const FloorRecord& a, const FloorRecord& b) { return a.floor < b.floor; });
  return out;
}

double FloorSummary::total_floor_area_m2() const {
  double sum = 0.0;
  for (const FloorRecord& r : floors) sum += r.area_m2;
  // The parts are already rounded; rounding the sum again removes binary residue such as 0.1 + 0.2
  // giving 0.30000000000000004.
  return round_to_decimals(sum, AREA_LIST_DP);
}

// Sums figures by group first, then groups by floor, since the floor and the deduct flag belong to
// the group. Manual shapes and distances take no part.
FloorSummary calc_floor_summary(const EntityList& selected, const CanvasModel& canvas, std::string_view rounding_mode) {
  FloorSummary summary;
  const auto& groups = canvas._measure_groups;
  std::vector<double> area(groups.size(), 0.0);
  std::vector<int> members(groups.size(), 0);
  for (const EntityPtr& e : selected) {
    if (!e || !is_measured(*e) || e->subtract) continue;
    const int g = e->measure_group;
    // A figure without a valid group has no floor, so it is missing here although the overall
    // total includes it.
    if (g < 0 || static_cast<std::size_t>(g) >= groups.size()) continue;
    const double f = measure_scale_factor(canvas, *e);
    // The scale factor is squared for an area, and 1e-6 turns mm² into m²: 5,000,000 mm² at factor
    // 2 is 20 m². Each figure is rounded on its own, as in the rows of compute_combined_totals.
    area[g] += _truncate_area(e->area * f * f * 1e-6, AREA_LIST_DP, rounding_mode);
    ++members[g];
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    // Groups without a counted figure add no record, so a floor with only such groups does not
    // appear.
    if (members[g] == 0) continue;
    FloorRecord* rec = nullptr;
    for (FloorRecord& r : summary.floors) {
      if (r.floor == groups[g].floor) rec = &r;
    }
    if (!rec) {
      summary.floors.push_back(FloorRecord{groups[g].floor, 0.0, {}});
      // This pointer lasts only until the next push_back, which is why it is found afresh for each
      // group.
      rec = &summary.floors.back();
    }
    const double sign = groups[g].deduct ? -1.0 : 1.0;
    const double group_m2 = round_to_decimals(sign * area[g], AREA_LIST_DP);
    // A deducting group lowers its floor: 50 m² and a deducting 8 m² on the same floor leave 42
    // m². Nothing stops the result from going below zero.
    rec->area_m2 = round_to_decimals(rec->area_m2 + group_m2, AREA_LIST_DP);
    rec->groups.emplace_back(groups[g].name, group_m2);
  }
  return summary;
}

std::optional<LegalCheck> legal_check(const FloorSummary& summary, double total_area_m2, const ProjectInfo& info) {
  // No site area, no check. This also keeps the divisor in `make` above zero, and the negated form
  // refuses NaN.
  if (!(info.site_area_m2 > 0.0)) return std::nullopt;
  LegalCheck check;
  check.site_area_m2 = info.site_area_m2;
  const FloorRecord* first = summary.find(1);
  // The area of floor 1 stands for the building area. Without a record for floor 1 the whole total
  // is used, which includes manual shapes and figures without a group.
  check.building_area_m2 = first ? first->area_m2 : total_area_m2;
  check.floor_area_m2 = summary.floors.empty() ? total_area_m2 : summary.total_floor_area_m2();
  const MunicipalPreset& preset = FormatPresetManager::get_municipality(info.municipality);
  auto make = [&](double area, double allowed, std::string_view mode) {
    RatioCheck r;
    r.ratio = area / info.site_area_m2 * 100.0;
    r.shown = FormatPresetManager::apply_municipality_round(r.ratio, mode);
    r.allowed = allowed;
    // A limit of zero or less means none is set, and the check passes. Otherwise the unrounded
    // ratio decides: 121 m² on a 200 m² site is 60.5% and fails a limit of 60, however it is
    // rounded for display.
    r.ok = allowed <= 0.0 || r.ratio <= allowed + RATIO_TOLERANCE;
    return r;
  };
  // Each ratio has its own limit and its own rounding mode from the municipality's preset.
  check.coverage = make(check.building_area_m2, info.allowed_bcr, preset.bcr_round_mode);
  check.floor_area_ratio = make(check.floor_area_m2, info.allowed_far, preset.far_round_mode);
  return check;
}

CombinedTotals compute_combined_totals(const EntityList& selected, const CanvasModel& canvas, const ProjectInfo& info,
                                       std::string_view rounding_mode) {
  CombinedTotals t;
  // The later tsubo conversions see only the struct, so an empty mode is stored under a definite
  // name.
  t.rounding_mode = rounding_mode.empty() ? std::string("truncate") : std::string(rounding_mode);
  // All defined groups count, used or not; the breakdown picks its layout by this number.
  t.measure_group_count = canvas._measure_groups.size();
  t.manual_group_count = canvas._manual_groups.size();
  t.has_distance_groups = !canvas._dist_groups.empty();

  // Measured figures.
  EntityList measured;
  // One line per group, at the group's own index, so figures can be added directly. Unused lines
  // are dropped at the end, and `position` then still tells the original index.
  std::vector<CombinedGroupLine> mg(canvas._measure_groups.size());
  for (std::size_t g = 0; g < mg.size(); ++g) {
    mg[g].name = canvas._measure_groups[g].name;
    mg[g].position = static_cast<int>(g);
    mg[g].deduct = canvas._measure_groups[g].deduct;
  }
  double measured_unrounded = 0.0;
  double measured_length_mm = 0.0;
  for (const EntityPtr& e : selected) {
    if (!e || !is_measured(*e)) continue;
    // Taken before the subtract test, so measured_count and the repeat rows' input include
    // excluded figures.
    measured.push_back(e);
    const double f = measure_scale_factor(canvas, *e);
    const double real_m2 = e->area * f * f * 1e-6;
    const double row = _truncate_area(real_m2, AREA_LIST_DP, rounding_mode);
    const bool deducts = measure_group_deducts(canvas, e->measure_group);
    // Excluded figures get a row too, with their flag; only the sums below pass them over.
    t.measured_rows.push_back(CombinedAreaRow{e, nullptr, e->measure_group, f, real_m2, row, e->subtract, deducts});
    if (e->subtract) continue;
    const double sign = deducts ? -1.0 : 1.0;
    t.measured_area_m2 += sign * row;
    // Each figure is rounded in tsubo here, so this sum can differ from the converted m² total.
    // Truncating to two decimals, two figures of 1.239 give 2.46, while 2.478 converted at once
    // gives 2.47.
    t.measured_tsubo_rows +=
        sign * _truncate_area(measure_real_area(*e, f, AREA_UNITS[kTsuboUnit].factor), AREA_LIST_DP, rounding_mode);
    measured_unrounded += sign * real_m2;
    // A length takes the factor once, not squared. The sign is not applied: the edges of a
    // deducting group still add to the length.
    measured_length_mm += entity_perimeter_mm(*e) * f;
    const int g = e->measure_group;
    if (g >= 0 && static_cast<std::size_t>(g) < mg.size()) {
      // The group's own sum stays positive; `deduct` on the line carries the direction.
      mg[g].area_m2 += row;
      ++mg[g].count;
    }
  }
  t.measured_count = static_cast<int>(measured.size());

  // Closed manual shapes.
  std::vector<CombinedGroupLine> cg(canvas._manual_groups.size());
  for (std::size_t g = 0; g < cg.size(); ++g) {
    cg[g].name = canvas._manual_groups[g].name;
    cg[g].position = static_cast<int>(g);
    cg[g].deduct = canvas._manual_groups[g].deduct;
  }
  double manual_unrounded = 0.0;
  double manual_length_mm = 0.0;
  for (const auto& s : canvas._manual_shapes) {
    // An open shape adds neither area nor edge length.
    if (!s || !s->closed) continue;
    ++t.manual_count;
    // This value is already in m², so unlike the figures above it is not multiplied by the scale
    // factor here.
    const double real_m2 = canvas.get_manual_shape_area_m2(*s);
    const double row = _truncate_area(real_m2, AREA_LIST_DP, rounding_mode);
    const bool deducts = manual_group_deducts(canvas, s->group_id);
    t.manual_rows.push_back(
        CombinedAreaRow{nullptr, s, s->group_id, canvas.get_scale_factor_for_manual(*s), real_m2, row, s->subtract, deducts});
    if (s->subtract) continue;
    const double sign = deducts ? -1.0 : 1.0;
    t.manual_area_m2 += sign * row;
    t.manual_tsubo_rows +=
        sign * _truncate_area(manual_area_in_unit(canvas, *s, kTsuboUnit), AREA_LIST_DP, rounding_mode);
    manual_unrounded += sign * real_m2;
    manual_length_mm += s->outline_length() * canvas.get_scale_factor_for_manual(*s);
    const int g = s->group_id;
    if (g >= 0 && static_cast<std::size_t>(g) < cg.size()) {
      cg[g].area_m2 += row;
      ++cg[g].count;
    }
  }

  // Distance groups.
  double distance_mm = 0.0;
  for (std::size_t gi = 0; gi < canvas._dist_groups.size(); ++gi) {
    const auto& grp = canvas._dist_groups[gi];
    if (!grp) continue;
    // A group without segments gets no entry in the list, but the counters below still include it.
    if (!grp->segments.empty()) {
      CombinedDistanceGroup dg;
      dg.position = static_cast<int>(gi);
      dg.name = grp->name;
      dg.excluded = grp->subtract;
      // The flag is optional; unset means the group adds.
      dg.deduct = grp->deduct.value_or(false);
      for (const DistanceSegment& s : grp->segments) {
        const double m = s.dist_mm * segment_factor(canvas, s) / 1000.0;
        dg.segment_m.push_back(m);
        dg.segment_labels.push_back(s.label);
        dg.segment_excluded.push_back(s.subtract);
        // counted_m leaves out excluded segments but is not negated for a deducting group. The
        // sign enters only in the overall sum below.
        if (!s.subtract) dg.counted_m += m;
      }
      t.distance_groups.push_back(std::move(dg));
    }
    if (grp->subtract) {
      ++t.distance_groups_excluded;
      continue;
    }
    ++t.distance_groups_counted;
    const double sign = grp->deduct.value_or(false) ? -1.0 : 1.0;
    for (const DistanceSegment& s : grp->segments) {
      // Distances are summed in mm with their sign: a 5 m group and a deducting 2 m group give 3
      // m.
      if (!s.subtract) distance_mm += sign * s.dist_mm * segment_factor(canvas, s);
    }
  }

  t.total_area_m2 = t.measured_area_m2 + t.manual_area_m2;
  t.total_area_unrounded_m2 = measured_unrounded + manual_unrounded;
  t.measured_length_m = measured_length_mm / 1000.0;
  t.manual_length_m = manual_length_mm / 1000.0;
  t.distance_m = distance_mm / 1000.0;
  // distance_m may be negative when deducting groups outweigh the others, and it then lowers this
  // total.
  t.total_length_m = t.measured_length_m + t.manual_length_m + t.distance_m;

  for (CombinedGroupLine& l : mg) {
    // Excluded figures never raised `count`, so a group holding nothing else disappears here as
    // well.
    if (l.count > 0) t.measure_groups.push_back(std::move(l));
  }
  for (CombinedGroupLine& l : cg) {
    if (l.count > 0) t.manual_groups.push_back(std::move(l));
  }

  // The repeat total is an extra: if building it throws, it is left unset and the other totals
  // stand. It is also unset when there are no rows, and the summary then omits its line.
  try {
    const RepeatRows rr = build_repeat_rows(measured, canvas._manual_shapes, &canvas, nullptr, nullptr, rounding_mode,
                                            AREA_LIST_DP);
    if (!rr.rows.empty()) t.repeat_total_m2 = rr.grand_total_m2;
  } catch (const std::exception&) {
    t.repeat_total_m2.reset();
  }

  t.floors = calc_floor_summary(selected, canvas, rounding_mode);
  // Must follow the floor sums and the area total, as it reads both.
  t.floors.legal = legal_check(t.floors, t.total_area_m2, info);
  return t;
}

// Follows the way the rows are listed: the sum of rows rounded in tsubo, or else the m² total
// converted once.
double combined_measured_tsubo(const CombinedTotals& t) {
  if (t.measured_listed_in_tsubo) return t.measured_tsubo_rows;
  return _truncate_area(tsubo_of(t.measured_area_m2), AREA_LIST_DP, t.rounding_mode);
}

double combined_manual_tsubo(const CombinedTotals& t) {
  if (t.manual_listed_in_tsubo) return t.manual_tsubo_rows;
  return _truncate_area(tsubo_of(t.manual_area_m2), AREA_LIST_DP, t.rounding_mode);
}

double combined_total_tsubo(const CombinedTotals& t) {
  // If either part is listed in tsubo, the total is built from the two tsubo parts so that it
  // agrees with them; otherwise the m² total is converted in one step.
  if (t.measured_listed_in_tsubo || t.manual_listed_in_tsubo) {
    return _truncate_area(combined_measured_tsubo(t) + combined_manual_tsubo(t), AREA_LIST_DP, t.rounding_mode);
  }
  return _truncate_area(tsubo_of(t.total_area_m2), AREA_LIST_DP, t.rounding_mode);
}

std::string combined_summed_text(const CombinedTotals& t) {
  // A distance group counts as data even when it is empty. In that case, with no site area set, no
  // line is added below and the result is an empty string.
  if (t.measured_count == 0 && t.manual_count == 0 && !t.has_distance_groups) {
    return span("color:#888;", "計測データなし");
  }
  std::vector<std::string> lines;
  // The area leads: it is what the panel is read for; the lengths follow.
  if (t.total_area_m2 != 0.0) {
    // The condition is "not zero", so a total made negative by deducting groups is still shown.
    lines.push_back(span("font-weight:bold; font-size:14px;", "面積: " + n2(t.total_area_m2) + " m²　(" +
                                                                 tsubo_text(combined_total_tsubo(t), t.rounding_mode) + " 坪)"));
  }
  if (t.total_length_m > 0.0) {
    lines.push_back(span("font-weight:bold; color:#00BFFF;", "m合計: " + n2(t.total_length_m) + " m"));
    std::vector<std::string> sources;
    if (t.measured_length_m > 0.0) sources.push_back("計測辺 " + n2(t.measured_length_m) + "m");
    if (t.manual_length_m > MANUAL_LENGTH_MIN_M) sources.push_back("手動辺 " + n2(t.manual_length_m) + "m");
    // A negative distance is not named as a source, though it has already lowered the total above.
    if (t.distance_m > 0.0) sources.push_back("距離 " + n2(t.distance_m) + "m");
    if (!sources.empty()) {
      lines.push_back(span("color:#aaa; font-size:10px;", "(" + join(sources, " + ") + ")"));
    }
  }
  if (t.repeat_total_m2) lines.push_back("繰り返し込み: " + n2(*t.repeat_total_m2) + " m²");
  if (const auto& lc = t.floors.legal) {
    lines.push_back(span("color:#aaa; font-size:10px;", "─── 法規チェック ───"));
    lines.push_back("敷地面積: " + n2(lc->site_area_m2) + " m²");
    lines.push_back(ratio_line("建蔽率", lc->coverage, true));
    lines.push_back(ratio_line("容積率", lc->floor_area_ratio, true));
    std::vector<std::string> over;
    // The warning gives the unrounded ratio to one decimal, not the municipality's rounded figure
    // on the line above.
    if (!lc->coverage.ok) over.push_back("建蔽率" + _fmt_round(lc->coverage.ratio, 1) + "%超過");
    if (!lc->floor_area_ratio.ok) over.push_back("容積率" + _fmt_round(lc->floor_area_ratio.ratio, 1) + "%超過");
    if (!over.empty()) {
      lines.push_back(span("color:white; font-weight:bold; background-color:#f44336; padding:2px 6px; border-radius:3px;",
                           "⚠ " + join(over, " / ")));
    }
  }
  return join(lines, "<br>");
}

std::string combined_breakdown_text(const CombinedTotals& t) {
  std::vector<std::string> lines;
  const auto grey = [](const std::string& s) { return span("color:#aaa;", s); };
  if (t.measured_length_m > 0.0) {
    lines.push_back("📐 辺合計: " + n2(t.measured_length_m) + " m　" + grey("(" + std::to_string(t.measured_count) + "個)"));
  }
  if (t.manual_length_m > MANUAL_LENGTH_MIN_M) {
    lines.push_back(span("color:#ff69b4;", "✨ 手動辺合計: " + n2(t.manual_length_m) + " m　") +
                    grey("(" + std::to_string(t.manual_count) + "個)"));
  }
  if (t.distance_m > 0.0) {
    std::string note;
    // Excluded groups are mentioned only beside a positive distance, since the note belongs to
    // this line.
    if (t.distance_groups_excluded > 0) note = "  除外" + std::to_string(t.distance_groups_excluded);
    lines.push_back("📏 距離: " + n2(t.distance_m) + " m　" +
                    grey("(" + std::to_string(t.distance_groups_counted) + "グループ" + note + ")"));
  }
  if (t.total_length_m > 0.0) lines.push_back(span("font-weight:bold; color:#00BFFF;", "m合計: " + n2(t.total_length_m) + " m"));
  if (t.measured_count > 0) {
    // With several groups defined each used one gets its own line, without tsubo; otherwise one
    // line gives the signed sum with its tsubo value.
    if (t.measure_group_count > 1) {
      for (const CombinedGroupLine& g : t.measure_groups) {
        // The name goes into markup, so it is escaped: a "<" in it would otherwise be read as a
        // tag.
        lines.push_back(span("color:#64b5f6;", "　📐 " + escape_html(g.name) + ": " + n2(g.area_m2) + " m² (" +
                                                   std::to_string(g.count) + "個)"));
      }
    } else {
      lines.push_back("📐 計測面積: " + n2(t.measured_area_m2) + " m²　" +
                      grey("(" + tsubo_text(combined_measured_tsubo(t), t.rounding_mode) + " 坪)"));
    }
  }
  if (t.manual_count > 0) {
    if (t.manual_group_count > 1) {
      for (const CombinedGroupLine& g : t.manual_groups) {
        lines.push_back(span("color:#ffd54f;", "　📌 " + escape_html(g.name) + ": " + n2(g.area_m2) + " m² (" +
                                                   std::to_string(g.count) + "個)"));
      }
    } else {
      // As for the figures, the single line shows the signed sum, while the group lines above show
      // unsigned ones.
      lines.push_back("📌 手動面積: " + n2(t.manual_area_m2) + " m²　" +
                      grey("(" + tsubo_text(combined_manual_tsubo(t), t.rounding_mode) + " 坪)"));
    }
  }
  if (!t.floors.floors.empty()) {
    lines.push_back(span("color:#aaa; font-size:10px;", "─── 階別集計 ───"));
    // Sorted for reading from the lowest floor up, for example B1F, 1F, 2F.
    for (const FloorRecord& r : t.floors.sorted()) {
      lines.push_back(span("color:#81d4fa;", "　🏢 " + floor_label(r.floor) + ": " + n2(r.area_m2) + " m²"));
    }
    // With a single floor the sum would only repeat the line above.
    if (t.floors.floors.size() > 1) {
      const double sum = t.floors.total_floor_area_m2();
      lines.push_back(span("font-weight:bold; color:#ffab40;",
                           "延べ面積: " + n2(sum) + " m² (" + tsubo(sum, t.rounding_mode) + " 坪)"));
    }
  }
  if (const auto& lc = t.floors.legal) {
    lines.push_back(span("color:#aaa; font-size:10px;", "─── 法規チェック ───"));
    lines.push_back("敷地: " + n2(lc->site_area_m2) + " m²");
    lines.push_back(ratio_line("建蔽率", lc->coverage, false));
    lines.push_back(ratio_line("容積率", lc->floor_area_ratio, false));
  }
  if (t.total_area_m2 != 0.0) {
    lines.push_back(span("font-weight:bold; color:#4ECDC4;", "面積合計: " + n2(t.total_area_m2) + " m²　(" +
                                                                 tsubo_text(combined_total_tsubo(t), t.rounding_mode) + " 坪)"));
  }
  // Data may exist and still yield no line, for example only an empty distance group, so the
  // message depends on the lines and not on the counts.
  if (lines.empty()) lines.push_back(span("color:#888;", "計測データなし"));
  return join(lines, "<br>");
}

}  // namespace korvane
