/*
 * Turns typed slope text into a ratio of rise to run, decides which ratio applies to a figure, and
 * multiplies plan areas by the matching factor. parse_slope first brings the text to plain ASCII
 * signs without blanks and then tries one notation after another. For a listing, build_slope_rows
 * hands two resolvers to walk_addon_figures, and its last callback turns each figure and ratio it
 * receives into a row and a share of the total. A ratio of 0.0 stands for "no slope" throughout:
 * negative and non-finite values end up there or at the factor 1.0. Nothing is kept between calls.
 */
#include "core/tools/slope.h"

#include "core/figures/manual_shape.h"
#include "core/format/number_format.h"
#include "core/tools/addon_figures.h"

#include <cmath>
#include <exception>
#include <numbers>
#include <utility>

namespace korvane {

namespace {

// Full-width digits and signs to ASCII, the ideographic space to a blank;
// then trimmed and without inner blanks.
std::string normalise_slope_text(std::string_view in) {
  // Each of these signs takes three bytes in UTF-8 and shrinks to one ASCII byte, so the output
  // never outgrows the reserved size.
  static const std::pair<std::string_view, char> kMap[] = {
      {"．", '.'}, {"／", '/'}, {"：", ':'}, {"％", '%'}, {"\u3000", ' '}};
  std::string s;
  s.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    // "０".."９" are EF BC 90..99.
    if (i + 2 < in.size() && static_cast<unsigned char>(in[i]) == 0xEF &&
        static_cast<unsigned char>(in[i + 1]) == 0xBC && static_cast<unsigned char>(in[i + 2]) >= 0x90 &&
        static_cast<unsigned char>(in[i + 2]) <= 0x99) {
      // "４" is EF BC 94, and 0x94 - 0x90 = 4 gives '4'.
      s.push_back(static_cast<char>('0' + (static_cast<unsigned char>(in[i + 2]) - 0x90)));
      i += 3;
      continue;
    }
    bool mapped = false;
    for (const auto& [from, to] : kMap) {
      if (in.substr(i, from.size()) == from) {
        s.push_back(to);
        i += from.size();
        mapped = true;
        break;
      }
    }
    // Other bytes are copied one at a time, which leaves multi-byte units such as "寸" and "°"
    // intact for the suffix comparisons.
    if (!mapped) s.push_back(in[i++]);
  }
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out.push_back(c);
  return out;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A number "12" or "12.5" at the start of `s`: its length, or 0.
std::size_t number_length(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_digit(s[i])) ++i;
  if (i == 0) return 0;
  // A point counts only with a digit behind it: "12.5" gives 4, "12." gives 2 and leaves the point
  // for the caller to reject, ".5" gives 0.
  if (i + 1 < s.size() && s[i] == '.' && is_digit(s[i + 1])) {
    i += 1;
    while (i < s.size() && is_digit(s[i])) ++i;
  }
  return i;
}

// `s` as a number followed by exactly `suffix`.
std::optional<double> number_then(std::string_view s, std::string_view suffix) {
  const std::size_t n = number_length(s);
  // The whole remainder must equal the suffix. "4寸5分" leaves "寸5分" after the number and so matches
  // no notation.
  if (n == 0 || s.substr(n) != suffix) return std::nullopt;
  return parse_float(s.substr(0, n));
}

// `s` as number, `sep`, number.
std::optional<std::pair<double, double>> number_pair(std::string_view s, char sep) {
  const std::size_t n = number_length(s);
  if (n == 0 || n >= s.size() || s[n] != sep) return std::nullopt;
  const std::string_view rest = s.substr(n + 1);
  const std::size_t m = number_length(rest);
  // The second number must reach the end of the text, so "1/2/3" and "4/10寸" are refused.
  if (m == 0 || m != rest.size()) return std::nullopt;
  return std::pair{*parse_float(s.substr(0, n)), *parse_float(rest)};
}

// One body serves both group types, which share the member slope_ratio. A null list reads like an
// index outside it.
template <class Group>
double slope_at(const std::vector<Group>* groups, long long index) {
  if (!groups || index < 0 || static_cast<unsigned long long>(index) >= groups->size()) return 0.0;
  const double v = (*groups)[static_cast<std::size_t>(index)].slope_ratio;
  return std::isfinite(v) ? v : 0.0;
}

}  // namespace

std::optional<double> parse_slope(std::string_view text) {
  const std::string s = normalise_slope_text(text);
  for (std::string_view zero : {"", "0", "0寸", "0°", "0度", "0%"})
    if (s == zero) return 0.0;
  // Bare numbers and 寸 are rise per 10 of run: "4" gives 0.4. Since number_then compares the full
  // remainder, "4寸勾配" fails the 寸 test and reaches its own.
  if (auto v = number_then(s, "")) return *v / 10.0;
  if (auto v = number_then(s, "寸")) return *v / 10.0;
  if (auto v = number_then(s, "寸勾配")) return *v / 10.0;
  for (char sep : {'/', ':'}) {
    if (auto p = number_pair(s, sep)) {
      // A zero run has no ratio, and the text is refused here instead of being tried as another
      // notation. "1:1.5" gives 0.667.
      if (p->second == 0.0) return std::nullopt;
      return p->first / p->second;
    }
  }
  for (std::string_view deg : {"°", "度"}) {
    if (auto a = number_then(s, deg)) {
      // The upper bound is exclusive because the tangent has no finite value at 90°. "21.8°" gives
      // about 0.4.
      if (!(*a >= 0.0 && *a < 90.0)) return std::nullopt;
      return std::tan(*a * (std::numbers::pi / 180.0));
    }
  }
  if (auto v = number_then(s, "%")) return *v / 100.0;
  return std::nullopt;
}

double slope_factor(double r) {
  // NaN compares false with everything, so r <= 0.0 alone would let it through to the root.
  if (!std::isfinite(r) || r <= 0.0) return 1.0;
  return std::sqrt(1.0 + r * r);
}

double listed_slope_area_m2(double area_m2, double r, std::string_view mode) {
  const double k = slope_factor(r);
  try {
    // Both operands are rounded before they are multiplied. With a truncating mode, 12.349 m² at r
    // = 0.4 becomes 12.34 × 1.0770 = 13.29018 and is listed as 13.29; the unrounded product would
    // give 13.30.
    const Decimal a = area_decimal(area_m2, AREA_LIST_DP, mode) * _round_half_up(k, SLOPE_FACTOR_DP);
    return a.quantize(AREA_LIST_DP, area_decimal_rounding(mode)).to_double();
  } catch (const std::exception&) {
    // Beyond exact decimals (no finite number, 60 digits): the float product.
    return _truncate_area(_truncate_area(area_m2, AREA_LIST_DP, mode) * round_to_decimals(k, SLOPE_FACTOR_DP),
                          AREA_LIST_DP, mode);
  }
}

std::string fmt_slope(double r) {
  if (!std::isfinite(r) || r <= 0.0) return {};
  const double sun = round_to_decimals(10.0 * r, 2);
  // The angle comes from r itself, not from the rounded sun value, so the two roundings do not add
  // up.
  const double angle = std::atan(r) * (180.0 / std::numbers::pi);
  return format_general(sun, 6) + "寸勾配（" + format_fixed(angle, 1) + "°）";
}

double group_slope(const std::vector<MeasureGroup>* groups, long long index) { return slope_at(groups, index); }
double group_slope(const std::vector<ManualGroup>* groups, long long index) { return slope_at(groups, index); }

double effective_slope(double override_r, double group_r) {
  // An override of 0 or below, or one that is not finite, reads as "not set": 0.0 over a group
  // value of 0.4 gives 0.4, while 0.5 over 0.4 gives 0.5.
  if (override_r > 0.0 && std::isfinite(override_r)) return override_r;
  return (group_r > 0.0 && std::isfinite(group_r)) ? group_r : 0.0;
}

double resolve_manual_slope(const std::vector<ManualGroup>* manual_groups, const ManualShape& shape) {
  // A manual shape carries its own ratio, which takes the place of the override; its group_id is
  // used as an index into the group list.
  return effective_slope(shape.slope_ratio, group_slope(manual_groups, shape.group_id));
}

double resolve_measure_slope(const std::vector<MeasureGroup>* measure_groups, const OverrideMap* overrides,
                             const DrawingEntity& ent) {
  return effective_slope(lookup_override(overrides, ent), group_slope(measure_groups, ent.measure_group));
}

bool any_slope_in_use(const std::vector<MeasureGroup>* measure_groups, const std::vector<ManualGroup>* manual_groups,
                      const OverrideMap* overrides, const ManualShapeList* manual_shapes) {
  return any_addon_value_in_use(measure_groups, manual_groups, overrides, manual_shapes, &MeasureGroup::slope_ratio,
                                &ManualGroup::slope_ratio, &ManualShape::slope_ratio);
}

SlopeRows build_slope_rows(const EntityList& area_ents, const ManualShapeList& manual_shapes, CanvasModel* canvas,
                           const std::map<int, std::string>* group_names,
                           const std::vector<ManualGroup>* manual_groups, std::string_view mode) {
  // Without a canvas both pointers are null, and the group defaults of measured figures then read
  // as 0.0.
  const std::vector<MeasureGroup>* mgroups = canvas ? &canvas->_measure_groups : nullptr;
  const OverrideMap* overrides = canvas ? &canvas->_measure_slope_overrides : nullptr;
  SlopeRows out;
  walk_addon_figures(
      area_ents, manual_shapes, canvas, group_names, manual_groups,
      [&](const DrawingEntity& e) { return resolve_measure_slope(mgroups, overrides, e); },
      [&](const ManualShape& s) { return resolve_manual_slope(manual_groups, s); },
      [&](AddonFigure&& f, double r) {
        const double a = listed_slope_area_m2(f.area_m2, r, mode);
        const double listed = _truncate_area(f.area_m2, AREA_LIST_DP, mode);
        // Only label and group are moved out of f, so its area and deduct flag can still be read
        // here and below.
        out.rows.push_back(
            SlopeRow{f.kind, std::move(f.label), std::move(f.group), f.area_m2, listed, r, slope_factor(r), a, f.deduct});
        // The sign appears in the total alone: a row of 13.29 and a deducting row of 2.10 give
        // 11.19, with both rows positive.
        out.total_m2 += f.deduct ? -a : a;
      });
  // The rows carry two places: their sum does too, without the float noise
  // of the additions.
  out.total_m2 = round_to_decimals(out.total_m2, AREA_LIST_DP);
  return out;
}

}  // namespace korvane
