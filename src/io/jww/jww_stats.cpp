/*
 * Condenses a finished conversion into one record: make_stats copies figures from the drawing and
 * the converter, takes the per-group counts from group_summary and sorts the hidden pairs into
 * whole groups and single layers. The converter must have run first, since its counters are read
 * as they stand. The other functions stand alone and keep no state.
 */
#include "io/jww/jww_stats.h"

#include "io/reader/drawing_kind.h"

#include <cstdlib>

namespace korvane::jww {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::vector<JwwGroupSummary> group_summary(const JwwDrawing& drawing, bool respect_visibility) {
  std::map<int, long long> per_group;
  for (const Record& r : drawing.entities) {
    if (respect_visibility && is_hidden_record(drawing, r)) {
      continue;
    }
    // Numbers above 15 count under group 15 (17 becomes 15), which keeps the lookups by g below
    // within the sixteen groups.
    const int g = std::min<int>(base_of(r).glayer, 15);
    ++per_group[g];
  }
  std::vector<JwwGroupSummary> out;
  for (const auto& [g, n] : per_group) {
    out.push_back({g, drawing.groups[static_cast<std::size_t>(g)].name, drawing.scale_of(g), n});
  }
  return out;
}

JwwStats make_stats(const JwwDrawing& drawing, const Converter& converter, bool respect_visibility) {
  JwwStats s;
  s.converted = converter.stats();
  s.warnings = drawing.warnings;
  s.version = drawing.version;
  s.scale = drawing.scale_of(drawing.write_glay);
  s.paper = drawing.paper();
  s.scales = converter.scales();
  s.main_scale = converter.main_scale();
  s.groups = group_summary(drawing, respect_visibility);
  s.counts = drawing.counts;
  s.respect_visibility = respect_visibility;
  std::set<int> groups;
  std::set<std::pair<int, int>> layers;
  for (const auto& [g, l] : converter.hidden_pairs()) {
    // The range test must come before the lookup. If group 3 has state 0, its pairs (3,1) and
    // (3,2) give the single group entry 3; in a shown group they stay two layer entries.
    if (g >= 0 && g <= 15 && drawing.groups[static_cast<std::size_t>(g)].state == 0) {
      groups.insert(g);
    } else {
      layers.emplace(g, l);
    }
  }
  s.hidden.groups.assign(groups.begin(), groups.end());
  s.hidden.layers.assign(layers.begin(), layers.end());
  s.hidden.entities = converter.stats().hidden_skipped;
  return s;
}

std::optional<int> glayer_of_layer_name(std::string_view name) {
  // The length test comes first because the others index up to name[4]. "_a-3_" with nothing after
  // it still passes and gives 10.
  if (name.size() < 5 || name[0] != '_' || name[2] != '-' || name[4] != '_') {
    return std::nullopt;
  }
  const int g = hex_value(name[1]);
  if (g < 0 || hex_value(name[3]) < 0) {
    return std::nullopt;
  }
  return g;
}

bool looks_like_jwc(const std::string& path) { return file_begins_with(path, JWC_MAGIC); }

bool env_flag(const char* name) {
  const char* v = std::getenv(name);
  // A string_view must not be built from a null pointer, so an unset variable is answered here.
  if (v == nullptr) {
    return false;
  }
  const std::string_view s(v);
  return s == "1" || s == "true" || s == "yes";
}

}  // namespace korvane::jww
