// What a JWW read found: the conversion's counters, the scales, the layer
// groups that hold records and what was left out as hidden.
#pragma once

#include "io/jww/jww_convert.h"
#include "io/jww/jww_records.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane::jww {

// A layer group that holds top-level records that were read.
struct JwwGroupSummary {
  int glayer = 0;  // clamped into 0-15
  std::string name;
  double scale = 1.0;
  long long entities = 0;  // a dimension counts once
  friend bool operator==(const JwwGroupSummary&, const JwwGroupSummary&) = default;
};

// What was skipped as hidden.
struct JwwHiddenSummary {
  std::vector<int> groups;                  // groups hidden as a whole, ascending
  std::vector<std::pair<int, int>> layers;  // (group, layer) of hidden layers in shown groups
  long long entities = 0;
  friend bool operator==(const JwwHiddenSummary&, const JwwHiddenSummary&) = default;
};

// The statistics record of a converted JWW drawing.
struct JwwStats {
  ConversionCounts converted;
  std::vector<std::string> warnings;  // the reader's, in the order met
  std::uint32_t version = 0;
  double scale = 1.0;                       // the write layer group's scale
  std::pair<double, double> paper{0, 0};    // mm
  std::vector<double> scales;               // ordered as for the main scale
  double main_scale = 1.0;
  std::vector<JwwGroupSummary> groups;
  std::map<std::string, long long> counts;  // class name → objects, "list_gap"
  bool respect_visibility = true;
  JwwHiddenSummary hidden;
};

// Names under which a converted document carries its extras in memory.
inline constexpr const char* JWW_STATS_ATTRIBUTE = "pelmora_jww_stats";
inline constexpr const char* JWW_PEN_ACI_ATTRIBUTE = "pelmora_jww_pen_aci";

// The layer-group summary of the drawing's top-level records, hidden ones
// left out when `respect_visibility`, in ascending group number.
std::vector<JwwGroupSummary> group_summary(const JwwDrawing& drawing, bool respect_visibility = true);

// The statistics record after `converter` has run on `drawing`.
JwwStats make_stats(const JwwDrawing& drawing, const Converter& converter, bool respect_visibility);

// The layer group (0-15) of a layer named "_G-L_name" (hexadecimal digits of
// either case), or nothing.
std::optional<int> glayer_of_layer_name(std::string_view name);

// True when the file's first 13 bytes are "jw_cad(c)data"; false for any
// other file and for one that cannot be opened.
bool looks_like_jwc(const std::string& path);

// True when the environment variable is exactly "1", "true" or "yes".
bool env_flag(const char* name);

}  // namespace korvane::jww
