/*
 * Reads repetition counts and builds the per-group rows that multiply a group's area by its count.
 * Text is stripped down to a number and checked by count_of, while stored counts go through the
 * integer parse_repeat. The ManualShape overload of build_repeat_rows reduces shapes to plain
 * records and hands them to the other overload, which sums figures per group position. append_rows
 * then turns the sums into rows, measure before manual, both adding to one grand total.
 */
#include "core/figures/group_repeat.h"

#include "core/figures/area_math.h"
#include "core/canvas/canvas_model.h"
#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/text/unicode_text.h"

#include <cmath>
#include <exception>

namespace korvane {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool ends_with(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

std::optional<int> count_of(double v) {
  if (!std::isfinite(v) || v != std::floor(v)) return std::nullopt;
  if (v < 1.0 || v > static_cast<double>(REPEAT_MAX)) return std::nullopt;
  return static_cast<int>(v);
}

template <class Group>
int repeat_at(const std::vector<Group>& groups, long long index) {
  // The negative test must come first, since the unsigned cast would turn -1 into a huge position.
  if (index < 0 || static_cast<unsigned long long>(index) >= groups.size()) return 1;
  return parse_repeat(static_cast<long long>(groups[static_cast<std::size_t>(index)].repeat)).value_or(1);
}

// Running sum of one group: the figures counted and their area for a single occurrence, in m²
// rounded per figure.
struct GroupSum {
  int count = 0;
  double once = 0.0;
};

// One row per group with counted figures, in ascending position; the
// grand total gains once × N, or loses it for a deducting group.
template <class Group>
void append_rows(RepeatRows& out, const char* kind, const std::map<long long, GroupSum>& sums,
                 const std::vector<Group>& groups, const std::map<int, std::string>* names) {
  for (const auto& [g, sum] : sums) {
    // A group whose figures are all subtracted still has an entry, with a count of 0, and gets no
    // row.
    if (sum.count == 0) continue;
    RepeatRow row;
    row.kind = kind;
    row.count = sum.count;
    row.once_m2 = sum.once;
    row.repeat = repeat_at(groups, g);
    // The total stays positive even for a deducting group; only the grand total takes the sign.
    // With once 10.5 and repeat 3, a deducting row shows 31.5 and lowers the grand total by 31.5.
    row.total_m2 = sum.once * row.repeat;
    // Figures fall back to position 0 even when the group list is empty, so the position needs
    // this test before indexing.
    const bool inside = g < static_cast<long long>(groups.size());
    row.deduct = inside && groups[static_cast<std::size_t>(g)].deduct;
    if (names) {
      if (auto it = names->find(static_cast<int>(g)); it != names->end()) row.group = it->second;
    }
    // An empty name from the map also falls back to the group's own name.
    if (row.group.empty() && inside) row.group = groups[static_cast<std::size_t>(g)].name;
    out.grand_total_m2 += row.deduct ? -row.total_m2 : row.total_m2;
    out.rows.push_back(std::move(row));
  }
}

}  // namespace

std::optional<int> parse_repeat(std::string_view value) {
  std::string s = text::trim(value);
  // Full-width digits become ASCII digits (U+FF10..U+FF19 are EF BC 90..99).
  std::string ascii;
  ascii.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // The bytes are compared as unsigned because a plain char may be signed, and 0xEF would then
    // never match.
    if (i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBC &&
        static_cast<unsigned char>(s[i + 2]) >= 0x90 && static_cast<unsigned char>(s[i + 2]) <= 0x99) {
      // "３" is EF BC 93, and 0x93 - 0x90 gives '3'. The two extra bytes are skipped below, the
      // third by the loop itself.
      ascii.push_back(static_cast<char>('0' + (static_cast<unsigned char>(s[i + 2]) - 0x90)));
      i += 2;
    } else {
      ascii.push_back(s[i]);
    }
  }
  // A view into `ascii`, which must stay unchanged while markers are cut off either end.
  std::string_view v = ascii;
  bool changed = true;
  // Runs until a full pass removes nothing, so mixed or repeated markers go in whatever order they
  // stand.
  while (changed) {
    changed = false;
    for (std::string_view p : {"×", "x", "X", "*"}) {
      if (starts_with(v, p)) {
        v.remove_prefix(p.size());
        changed = true;
      }
    }
  }
  changed = true;
  while (changed) {
    changed = false;
    for (std::string_view p : {"回", "倍"}) {
      if (ends_with(v, p)) {
        v.remove_suffix(p.size());
        changed = true;
      }
    }
  }
  // Trimmed again because cutting a marker can expose a space, as in "× 3" or "3 回".
  const std::optional<double> number = parse_float(text::trim(v));
  if (!number) return std::nullopt;
  return count_of(*number);
}

std::optional<int> parse_repeat(double value) { return count_of(value); }

std::optional<int> parse_repeat(long long value) {
  // Checked at full width, so a large value cannot wrap into the valid range when narrowed.
  if (value < 1 || value > REPEAT_MAX) return std::nullopt;
  return static_cast<int>(value);
}

std::string fmt_repeat(long long n) { return n >= 2 ? "×" + std::to_string(n) : std::string(); }

std::string fmt_repeat(double n) {
  // The upper bound lies below the largest long long (about 9.22e18), which keeps the cast
  // defined.
  if (!std::isfinite(n) || n != std::floor(n) || n < 2.0 || n > 9.0e18) return {};
  return fmt_repeat(static_cast<long long>(n));
}

int group_repeat(const std::vector<MeasureGroup>& groups, long long index) { return repeat_at(groups, index); }
int group_repeat(const std::vector<ManualGroup>& groups, long long index) { return repeat_at(groups, index); }

bool any_repeat_in_use(const std::vector<MeasureGroup>& measure_groups,
                       const std::vector<ManualGroup>& manual_groups) {
  for (const MeasureGroup& g : measure_groups) {
    // An invalid stored count reads as 1, so 1000 does not switch repetition on.
    if (parse_repeat(static_cast<long long>(g.repeat)).value_or(1) >= 2) return true;
  }
  for (const ManualGroup& g : manual_groups) {
    if (parse_repeat(static_cast<long long>(g.repeat)).value_or(1) >= 2) return true;
  }
  return false;
}

RepeatRows build_repeat_rows(const EntityList& area_ents, const std::vector<RepeatManualShape>& manual_shapes,
                             const CanvasModel* drawing_view, const std::map<int, std::string>* measure_groups_map,
                             const std::vector<ManualGroup>* manual_groups, std::string_view rounding_mode, int dp) {
  // Static, so that the references below have something lasting to bind to when there is no view.
  static const std::vector<MeasureGroup> kNoMeasureGroups;
  static const std::vector<ManualGroup> kNoManualGroups;
  const std::vector<MeasureGroup>& mgroups = drawing_view ? drawing_view->_measure_groups : kNoMeasureGroups;
  const std::vector<ManualGroup>& hgroups =
      manual_groups ? *manual_groups : (drawing_view ? drawing_view->_manual_groups : kNoManualGroups);

  RepeatRows out;
  if (!any_repeat_in_use(mgroups, hgroups)) return out;

  const bool zones = drawing_view && !drawing_view->_scale_zones.empty();
  std::map<long long, GroupSum> measure;
  for (const EntityPtr& e : area_ents) {
    // Written as a negated comparison so that a NaN area is skipped too; `area <= 0.0` would let
    // it through.
    if (!e || e->deleted || !(e->area > 0.0)) continue;
    long long g = e->measure_group;
    // A position outside the list counts under the first group, so the figure is not lost from the
    // totals.
    if (g < 0 || g >= static_cast<long long>(mgroups.size())) g = 0;
    GroupSum& sum = measure[g];
    if (e->subtract) continue;
    double f = 1.0;
    if (zones) {
      try {
        f = drawing_view->get_scale_factor_for_entity(*e);
      } catch (const std::exception&) {
        f = 1.0;
      }
    }
    ++sum.count;
    // The factor applies to lengths, hence squared: an area of 2,000,000 at 0.5 becomes 0.5 m².
    // Rounding comes before summing, so two figures of 1.239 truncated to 2 places add up to 2.46,
    // not 2.47.
    sum.once += _truncate_area(e->area * f * f / 1'000'000.0, dp, rounding_mode);
  }
  append_rows(out, "measure", measure, mgroups, measure_groups_map);

  std::map<long long, GroupSum> manual;
  for (const RepeatManualShape& s : manual_shapes) {
    if (!s.closed) continue;
    long long g = s.group_id;
    if (g < 0 || g >= static_cast<long long>(hgroups.size())) g = 0;
    GroupSum& sum = manual[g];
    if (s.subtract) continue;
    // A supplied real area is taken as it is; zone factors are not applied to manual shapes here.
    const double real = s.real_area_m2 ? *s.real_area_m2 : s.area / 1'000'000.0;
    ++sum.count;
    sum.once += _truncate_area(real, dp, rounding_mode);
  }
  // No name map is passed, because its positions refer to measure groups and would misname manual
  // ones.
  append_rows(out, "manual", manual, hgroups, nullptr);
  return out;
}

RepeatRows build_repeat_rows(const EntityList& area_ents, const std::vector<std::shared_ptr<ManualShape>>& manual_shapes,
                             const CanvasModel* drawing_view, const std::map<int, std::string>* measure_groups_map,
                             const std::vector<ManualGroup>* manual_groups, std::string_view rounding_mode, int dp,
                             const ManualAreaFn& real_area) {
  std::vector<RepeatManualShape> shapes;
  shapes.reserve(manual_shapes.size());
  for (const auto& sp : manual_shapes) {
    if (!sp) continue;
    // The real area starts absent, so with neither a callback nor a view the plain area ÷
    // 1,000,000 is used.
    RepeatManualShape r{sp->closed, sp->subtract, sp->group_id, sp->area, std::nullopt};
    try {
      // The callback wins over the view when both are given.
      if (real_area) {
        r.real_area_m2 = real_area(*sp);
      } else if (drawing_view) {
        r.real_area_m2 = drawing_view->get_manual_shape_area_m2(*sp);
      }
    } catch (const std::exception&) {
      r.real_area_m2.reset();  // a failing call counts as no view: area ÷ 1,000,000
    }
    shapes.push_back(r);
  }
  return build_repeat_rows(area_ents, shapes, drawing_view, measure_groups_map, manual_groups, rounding_mode, dp);
}

}  // namespace korvane
