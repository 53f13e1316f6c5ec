// Section unfolding: surface areas and volumes of linear elements (parapets,
// copings, upstands, gutters, footings) as a cross-section times a length.
//   profile      the cross-section: open, a chain of tagged segments whose
//                lengths add up to the unfold width W (m); or closed, with a
//                section area A (m²);
//   run          a length L (m) measured along the element's course;
//   calculation  W × (L + adj) m², one element per segment ("unfold"), or
//                A × (L + adj) m³ as one concrete element ("section").
// Lengths and areas arrive at real size; nothing is converted here.
//
// The records are plain key-value records that the project file writes and
// reads back verbatim, so they are held as JSON objects with their keys in
// a fixed order; UnfoldRecord adds typed reads.
#pragma once

#include "core/figures/geometry_types.h"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

// Invalid input of a profile or calculation; the message is for the user.
class UnfoldInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A profile, run or calculation record.
struct UnfoldRecord {
  nlohmann::ordered_json fields = nlohmann::ordered_json::object();

  // The text under `key`; empty when missing or not text.
  std::string text(std::string_view key) const;
  // The number under `key`; nothing when missing, null or not a number.
  std::optional<double> number(std::string_view key) const;
  // The flag under `key`: true only for true or a non-zero number.
  bool flag(std::string_view key) const;
};

using UnfoldList = std::vector<std::shared_ptr<UnfoldRecord>>;

// One part kind of a profile segment.
struct PartKind {
  std::string_view key;           // "top", "inner", …
  std::string_view label;         // "天端", …
  std::string_view suffix;        // element id suffix "TOP", …
  std::string_view element_kind;  // "coping", "upstand", …
};

// The part kinds in list order (also the order of the part choices and of
// the keys 1 to 6 in the distance mode).
extern const std::array<PartKind, 6> PART_KINDS;
// The kind of `key`, or nullptr.
const PartKind* find_part_kind(std::string_view key);

// "LINESTRING(0.00 0.00, 1200.50 0.00)" (2 decimals, drawing units); empty
// for no points.
std::string polyline_wkt(const PointList& points);

// One input segment of a profile.
struct ProfileSegmentInput {
  ProfileSegmentInput(std::optional<double> length = std::nullopt, std::string kind = {}, std::string text = {},
                      nlohmann::ordered_json finish_spec = nullptr)
      : length_m(length), part_kind(std::move(kind)), label(std::move(text)), finish_spec_id(std::move(finish_spec)) {}

  std::optional<double> length_m;  // missing counts as 0
  std::string part_kind;           // empty: "other"
  std::string label;               // empty: "区間" + position
  nlohmann::ordered_json finish_spec_id;
};

struct ProfileOptions {
  std::string width_source;  // "measured" or "manual"
  std::string source_dwg;
  std::optional<double> source_scale;
  std::optional<PointList> polyline;
  std::optional<std::string> thumbnail_png_b64;
  bool closed = false;
  std::optional<double> section_area_m2;
};

// A profile record; UnfoldInputError for a bad width source, a closed
// profile without an area above 0, a bad part kind or (open profiles) a
// segment length of 0 or less.
UnfoldRecord make_profile(const std::string& profile_id, const std::string& name,
                          const std::vector<ProfileSegmentInput>& segments, const ProfileOptions& options);

struct CalcOptions {
  std::string element_id;
  std::string zone_id;
  double run_length_m = 0.0;
  std::string run_source;  // "measured" or "manual"
  std::string run_basis;   // "center", "inner" or "outer"
  double corner_adjust_m = 0.0;
  std::optional<PointList> run_polyline;
};

// A calculation of `profile` over a run; the profile is not changed.
// UnfoldInputError for a bad basis or source, L + adj of 0 or less, or a
// profile that lacks its width or area.
UnfoldRecord make_unfold_calc(const std::string& calc_id, const UnfoldRecord& profile, const CalcOptions& options);

// The next free id: the prefix and the highest number in use after it,
// plus one, with at least three digits ("PROF-001", "PROF-1000").
std::string next_profile_id(const UnfoldList& profiles);
std::string next_run_id(const UnfoldList& runs);
std::string next_calc_id(const UnfoldList& calcs);

// The profile with `profile_id` in the list, or nullptr.
const UnfoldRecord* find_profile(const UnfoldList& profiles, std::string_view profile_id);

// True when there is at least one calculation.
bool any_unfold_in_use(const UnfoldList& calcs);

// The printed lines of a calculation on its profile ("屋根1 プロファイル1
// 展開幅 0.95 m" and one line per element, or the two lines of a section).
// UnfoldInputError when quantities are missing.
std::vector<std::string> calc_summary_lines(const UnfoldRecord& calc, const UnfoldRecord& profile);

}  // namespace korvane
