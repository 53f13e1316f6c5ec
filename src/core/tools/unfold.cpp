/*
 * Builds the JSON records of a cross-section profile and of its extent along a run, and writes the
 * lines that show the arithmetic. The profile comes first: make_profile rounds and sums the
 * segments, make_unfold_calc multiplies that record's width or section area by the effective run
 * length, and calc_summary_lines reads both records back. Records are loose key-value maps, so a
 * missing or mistyped key reads as absent, and required_number turns absence into an
 * UnfoldInputError where a value is indispensable. The functions keep no changing state; new ids
 * are worked out from the lists passed in.
 */
#include "core/tools/unfold.h"

#include "core/format/number_format.h"
#include "core/scale/scale_texts.h"
#include "core/text/text_trim.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace korvane {

using nlohmann::ordered_json;

// The keys are stored in the profile segments and looked up again by make_unfold_calc, so a key
// dropped or renamed here makes stored profiles fail there. The suffix ends the element ids, and
// the last text is copied to each element as its element_kind.
const std::array<PartKind, 6> PART_KINDS{{
    {"top", "天端", "TOP", "coping"},
    {"inner", "内側立上り", "INNER", "upstand"},
    {"outer", "外側", "OUTER", "wall"},
    {"coping", "笠木", "COPING", "coping"},
    {"gutter", "側溝", "GUTTER", "gutter"},
    {"other", "その他", "OTHER", "other"},
}};

namespace {

std::string single_quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// `digits` is a minimum width: with 3, the number 7 gives "007" and 1234 stays "1234".
std::string numbered(std::string_view prefix, long long n, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*lld", digits, n);
  return std::string(prefix) + buf;
}

// Continues from the highest number in use and leaves gaps unfilled: PROF-001 and PROF-003 give
// PROF-004, an empty list gives PROF-001.
std::string next_id(const UnfoldList& list, std::string_view key, std::string_view prefix) {
  long long highest = 0;
  for (const auto& rec : list) {
    if (!rec) continue;
    const std::string id = rec->text(key);
    if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string_view digits = std::string_view(id).substr(prefix.size());
    // Eighteen digits fit into long long, so stoll cannot overflow. Longer numbers and ids with
    // other characters, such as "PROF-12a", do not take part in the numbering.
    if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    highest = std::max(highest, std::stoll(std::string(digits)));
  }
  return numbered(prefix, highest + 1, 3);
}

ordered_json number_or_null(std::optional<double> v) { return v ? ordered_json(*v) : ordered_json(nullptr); }

double required_number(const UnfoldRecord& rec, std::string_view key, std::string_view what) {
  if (auto v = rec.number(key)) return *v;
  throw UnfoldInputError(std::string(what) + "に " + std::string(key) + " がありません");
}

const ordered_json& array_at(const ordered_json& obj, const char* key) {
  // The empty array is static because a reference to it is returned; callers can loop over the
  // result without testing for the key.
  static const ordered_json kEmpty = ordered_json::array();
  auto it = obj.find(key);
  return (it != obj.end() && it->is_array()) ? *it : kEmpty;
}

std::string basis_word(std::string_view basis) {
  if (basis == "center") return "芯";
  if (basis == "inner") return "内法";
  if (basis == "outer") return "外法";
  return {};
}

// `label` filled to `width` code points with ideographic spaces.
std::string fill_ideographic(const std::string& label, std::size_t width) {
  std::string out = label;
  // Counts code points, not bytes: "天端" has two and gets four spaces, "内側立上り" has five and gets
  // one. A longer label stays as it is.
  for (std::size_t n = code_point_count(label); n < width; ++n) out += "\u3000";
  return out;
}

}  // namespace

// An absent key, a null and an empty text all give the same empty string.
std::string UnfoldRecord::text(std::string_view key) const {
  auto it = fields.find(std::string(key));
  return (it != fields.end() && it->is_string()) ? it->get<std::string>() : std::string();
}

std::optional<double> UnfoldRecord::number(std::string_view key) const {
  auto it = fields.find(std::string(key));
  // A JSON null is not a number, so the fields written through number_or_null read back as absent.
  if (it == fields.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

bool UnfoldRecord::flag(std::string_view key) const {
  auto it = fields.find(std::string(key));
  if (it == fields.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  // Numbers are accepted as flags, 0 being false. A text such as "true" is not and gives false.
  if (it->is_number()) return it->get<double>() != 0.0;
  return false;
}

// The pointer leads into the constant table and stays valid; null means an unknown key.
const PartKind* find_part_kind(std::string_view key) {
  for (const PartKind& k : PART_KINDS)
    if (k.key == key) return &k;
  return nullptr;
}

std::string polyline_wkt(const PointList& points) {
  if (points.empty()) return {};
  std::string out = "LINESTRING(";
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i) out += ", ";
    out += format_fixed(points[i].x, 2) + " " + format_fixed(points[i].y, 2);
  }
  return out + ")";
}

UnfoldRecord make_profile(const std::string& profile_id, const std::string& name,
                          const std::vector<ProfileSegmentInput>& segments, const ProfileOptions& options) {
  if (options.width_source != "measured" && options.width_source != "manual")
    throw UnfoldInputError("width_source が不正: " + single_quoted(options.width_source));
  // A closed profile is calculated from its section area instead of its width, so the area must be
  // present here. The negated comparison refuses NaN as well.
  if (options.closed && !(options.section_area_m2 && *options.section_area_m2 > 0.0))
    throw UnfoldInputError("閉断面プロファイルには section_area_m2（>0）が必要");

  ordered_json segs = ordered_json::array();
  double width = 0.0;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const ProfileSegmentInput& in = segments[i];
    const int seq = static_cast<int>(i + 1);
    const std::string kind = in.part_kind.empty() ? "other" : in.part_kind;
    if (!find_part_kind(kind)) throw UnfoldInputError("part_kind が不正: " + single_quoted(kind));
    const double length = in.length_m.value_or(0.0);
    // Closed profiles may leave lengths out, as their quantity does not depend on them; a missing
    // length is then stored as 0.
    if (!options.closed && !(length > 0.0))
      throw UnfoldInputError("区間" + std::to_string(seq) + "の length_m が0以下");
    const double rounded = round_to_decimals(length, 4);
    // Adds the rounded lengths so that the total equals the sum of the stored segments: twice
    // 0.12344 gives 0.1234 + 0.1234 = 0.2468, where the raw sum would round to 0.2469.
    width += rounded;
    ordered_json seg;
    // The ids follow the order of the segments from 1: "PROF-001-S01", "PROF-001-S02".
    seg["segment_id"] = profile_id + numbered("-S", seq, 2);
    seg["profile_id"] = profile_id;
    seg["seq"] = seq;
    seg["length_m"] = rounded;
    seg["part_kind"] = kind;
    seg["label"] = in.label.empty() ? "区間" + std::to_string(seq) : in.label;
    seg["finish_spec_id"] = in.finish_spec_id;
    segs.push_back(std::move(seg));
  }

  UnfoldRecord rec;
  ordered_json& f = rec.fields;
  f["profile_id"] = profile_id;
  f["name"] = name;
  f["source_dwg"] = options.source_dwg;
  // A scale of 0 is stored as null, the same as no scale.
  f["source_scale"] = (options.source_scale && *options.source_scale != 0.0) ? ordered_json(*options.source_scale)
                                                                              : ordered_json(nullptr);
  // Rounded once more to clear the float noise of the additions.
  f["total_width_m"] = round_to_decimals(width, 4);
  f["width_source"] = options.width_source;
  f["thumbnail_png"] = options.thumbnail_png_b64 ? ordered_json(*options.thumbnail_png_b64) : ordered_json(nullptr);
  f["polyline_wkt"] = options.polyline ? polyline_wkt(*options.polyline) : std::string();
  f["closed"] = options.closed;
  f["section_area_m2"] = options.section_area_m2 ? ordered_json(round_to_decimals(*options.section_area_m2, 4))
                                                 : ordered_json(nullptr);
  f["segments"] = std::move(segs);
  return rec;
}

UnfoldRecord make_unfold_calc(const std::string& calc_id, const UnfoldRecord& profile, const CalcOptions& o) {
  if (o.run_basis != "center" && o.run_basis != "inner" && o.run_basis != "outer")
    throw UnfoldInputError("run_basis が不正: " + single_quoted(o.run_basis));
  if (o.run_source != "measured" && o.run_source != "manual")
    throw UnfoldInputError("run_source が不正: " + single_quoted(o.run_source));
  // The correction may be negative: a run of 10.0 m with -0.4 gives 9.6 m. What counts is that the
  // sum is above 0 and finite.
  const double l_eff = o.run_length_m + o.corner_adjust_m;
  if (!(l_eff > 0.0) || !std::isfinite(l_eff)) throw UnfoldInputError("延長（L + 出隅入隅補正）が0以下");

  // The closed flag selects one of two results: a volume with a single concrete element, or an
  // area with one element per segment. The quantity not calculated is stored as null.
  const bool section = profile.flag("closed");
  const std::string base = o.element_id;
  ordered_json elements = ordered_json::array();
  std::optional<double> area;
  std::optional<double> volume;
  if (section) {
    const double a = required_number(profile, "section_area_m2", "プロファイル");
    // A section of 0.25 m² over 9.6 m gives 2.4 m³.
    volume = round_to_decimals(a * l_eff, 3);
    ordered_json el;
    el["element_id"] = base + "-CN";
    el["part_kind"] = "section";
    el["part_label"] = "閉断面";
    el["width_m"] = nullptr;
    el["section_area_m2"] = round_to_decimals(a, 4);
    el["qty_value"] = *volume;
    el["unit"] = "m3";
    el["qty_source"] = "unfold";
    el["excluded_from_auto"] = 1;
    el["element_kind"] = "concrete";
    elements.push_back(std::move(el));
  } else {
    const double w = required_number(profile, "total_width_m", "プロファイル");
    // The area comes from the total width, not from the elements below, which are rounded one by
    // one. Two widths of 0.3333 over 1.0 m give elements of 0.333 each, but an area of 0.667.
    area = round_to_decimals(w * l_eff, 3);
    for (const ordered_json& seg : array_at(profile.fields, "segments")) {
      // A segment without a kind counts as "other"; a kind unknown to the table stops the whole
      // calculation.
      const std::string key = seg.value("part_kind", std::string("other"));
      const PartKind* kind = find_part_kind(key);
      if (!kind) throw UnfoldInputError("part_kind が不正: " + single_quoted(key));
      const auto len_it = seg.find("length_m");
      const double len = (len_it != seg.end() && len_it->is_number()) ? len_it->get<double>() : 0.0;
      ordered_json el;
      el["element_id"] = base + "-" + std::string(kind->suffix);
      el["part_kind"] = key;
      el["part_label"] = kind->label;
      el["width_m"] = len;
      el["section_area_m2"] = nullptr;
      el["qty_value"] = round_to_decimals(len * l_eff, 3);
      el["unit"] = "m2";
      el["qty_source"] = "unfold";
      el["excluded_from_auto"] = 1;
      el["element_kind"] = kind->element_kind;
      elements.push_back(std::move(el));
    }
  }

  UnfoldRecord rec;
  ordered_json& f = rec.fields;
  f["calc_id"] = calc_id;
  f["element_id"] = base;
  f["zone_id"] = o.zone_id;
  f["profile_id"] = profile.text("profile_id");
  // Run and correction are stored apart, without their sum, so a reader has to add them again as
  // calc_summary_lines does.
  f["run_length_m"] = round_to_decimals(o.run_length_m, 4);
  f["run_source"] = o.run_source;
  f["run_polyline_wkt"] = o.run_polyline ? polyline_wkt(*o.run_polyline) : std::string();
  f["run_basis"] = o.run_basis;
  f["corner_adjust_m"] = round_to_decimals(o.corner_adjust_m, 4);
  // calc_summary_lines chooses its layout by this word and refuses a record that has neither of
  // the two.
  f["calc_mode"] = section ? "section" : "unfold";
  f["area_m2"] = number_or_null(area);
  f["volume_m3"] = number_or_null(volume);
  f["elements"] = std::move(elements);
  return rec;
}

std::string next_profile_id(const UnfoldList& profiles) { return next_id(profiles, "profile_id", "PROF-"); }
std::string next_run_id(const UnfoldList& runs) { return next_id(runs, "run_id", "RUN-"); }
std::string next_calc_id(const UnfoldList& calcs) { return next_id(calcs, "calc_id", "UC-"); }

// The record still belongs to the list, so the pointer is good only as long as the list keeps that
// record. The first match wins, and null entries are passed over.
const UnfoldRecord* find_profile(const UnfoldList& profiles, std::string_view profile_id) {
  for (const auto& p : profiles)
    if (p && p->text("profile_id") == profile_id) return p.get();
  return nullptr;
}

bool any_unfold_in_use(const UnfoldList& calcs) { return !calcs.empty(); }

std::vector<std::string> calc_summary_lines(const UnfoldRecord& calc, const UnfoldRecord& profile) {
  const double adj = calc.number("corner_adjust_m").value_or(0.0);
  // Rebuilds the effective length from the two stored parts; a missing correction counts as 0, a
  // missing run is an error.
  const double l_eff = required_number(calc, "run_length_m", "展開計算") + adj;
  const std::string basis = basis_word(calc.text("run_basis"));
  const std::string adj_note = adj != 0.0 ? "（出隅入隅補正 " + format_fixed(adj, 2, {.sign = true}) + "m 込み）" : "";

  std::vector<std::string> sources;
  // Drawing name and scale are both optional. Whichever is present goes into one bracket, and with
  // neither the bracket is left out.
  if (const std::string dwg = profile.text("source_dwg"); !dwg.empty()) sources.push_back(dwg);
  if (auto s = profile.number("source_scale"); s && *s != 0.0) sources.push_back("1/" + format_scale_denom(*s));
  std::string source_note;
  if (!sources.empty()) {
    source_note = "（";
    for (std::size_t i = 0; i < sources.size(); ++i) source_note += (i ? " ・" : "") + sources[i];
    source_note += " より）";
  }

  const std::string head = calc.text("zone_id") + " " + profile.text("name") + "  ";
  // Shared by both layouts. A centre-line run of 10.0 m corrected by -0.4 reads " × 延長(芯) 9.60
  // m（出隅入隅補正 -0.40m 込み） = ".
  const std::string run = " × 延長(" + basis + ") " + format_fixed(l_eff, 2) + " m" + adj_note + " = ";
  std::vector<std::string> lines;
  if (calc.text("calc_mode") == "section") {
    const std::string a = format_fixed(required_number(profile, "section_area_m2", "プロファイル"), 2);
    const double v = required_number(calc, "volume_m3", "展開計算");
    lines.push_back(head + "断面積 " + a + " ㎡" + source_note);
    lines.push_back("  断面積 " + a + " ㎡" + run + format_fixed(v, 2) + " ㎥");
    return lines;
  }
  if (calc.text("calc_mode") != "unfold") throw UnfoldInputError("展開計算に calc_mode がありません");
  const double w = required_number(profile, "total_width_m", "プロファイル");
  lines.push_back(head + "展開幅 " + format_fixed(w, 2) + " m" + source_note);
  for (const ordered_json& el : array_at(calc.fields, "elements")) {
    // Wraps a copy of the element so that the tolerant readers of UnfoldRecord work on it as on a
    // whole record.
    const UnfoldRecord e{el};
    // The quantity is printed as stored, not recalculated from the printed width: 0.3333 m over
    // 9.6 m shows 0.33 m and 3.20 ㎡.
    lines.push_back("  " + fill_ideographic(e.text("part_label"), 6) + " " +
                    format_fixed(required_number(e, "width_m", "展開要素"), 2) + " m" + run +
                    format_fixed(required_number(e, "qty_value", "展開要素"), 2) + " ㎡");
  }
  return lines;
}

}  // namespace korvane
