// Measure templates: the measuring setup of one drawing (measure and manual
// groups with their settings, the output settings) carried to the next
// drawing of the same kind. Figures, coordinates and scale zones are never
// part of one. The template is kept as the JSON object the ".kvtpl" file
// holds; this module checks and normalises it, merges or replaces groups
// and picks the settings that may be applied. Reading and writing the file
// is io/project/measure_template_file.h.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct MeasureGroup;
struct ManualGroup;

inline constexpr const char* TEMPLATE_FORMAT = "Korvane-template";
inline constexpr int TEMPLATE_VERSION = 1;
inline constexpr const char* TEMPLATE_EXT = ".kvtpl";
inline constexpr std::size_t TEMPLATE_MAX_BYTES = 4'194'304;
inline constexpr double TEMPLATE_MAX_THICKNESS_MM = 1'000'000.0;
inline constexpr int TEMPLATE_FLOOR_MIN = -2;
inline constexpr int TEMPLATE_FLOOR_MAX = 99;
inline constexpr std::size_t TEMPLATE_DESCRIBE_GROUPS = 20;

inline constexpr std::array<const char*, 6> GROUP_KEYS{"name", "deduct", "thickness_mm", "slope_ratio", "repeat",
                                                       "floor"};
inline constexpr std::array<const char*, 7> SETTINGS_KEYS{"rounding_mode", "sekisan_std", "calc_method", "unit",
                                                          "manual_unit",   "preset_key",  "measure_purpose"};
// The unit choices of the output panel, index 0 to 3.
inline constexpr std::array<const char*, 4> UNIT_KEYS{"mm2", "m2", "cm2", "tsubo"};

// A template whose content cannot be used; the message is the complete
// Japanese sentence for the user.
class TemplateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using TemplateJson = nlohmann::ordered_json;

// The message for a file that is no template.
std::string not_a_template_message();

// The template normalised as a read file must be: format, version, texts,
// both group lists and the settings cleaned strictly. Throws TemplateError.
TemplateJson validate_template(const TemplateJson& tpl);

// Groups as template objects, the keys a group has in GROUP_KEYS order.
TemplateJson measure_groups_json(const std::vector<MeasureGroup>& groups);
TemplateJson manual_groups_json(const std::vector<ManualGroup>& groups);
// Group objects (with "id") back into the canvas's records; missing keys
// take the group defaults.
std::vector<MeasureGroup> measure_groups_from_json(const TemplateJson& groups);
std::vector<ManualGroup> manual_groups_from_json(const TemplateJson& groups);

// A template from the program's state: groups and settings cleaned
// leniently, today's date, the settings map's "app_version" at the top.
// `created` is the date text (YYYY-MM-DD) to write.
TemplateJson extract_template(const TemplateJson& measure_groups, const TemplateJson& manual_groups,
                              const TemplateJson& settings, std::string_view name, std::string_view note,
                              std::string_view created);

struct GroupApplyReport {
  std::vector<std::string> added, updated, kept, warnings;
};

// The new group list and what happened; `mode` "replace" or "merge". The
// inputs are left as they are.
std::pair<TemplateJson, GroupApplyReport> apply_groups(const TemplateJson& template_groups,
                                                       const TemplateJson& existing_groups,
                                                       std::string_view mode = "replace", long long id_start = 0);

// The settings that may be applied, in SETTINGS_KEYS order; the standards
// that fix the rounding fix it here too.
TemplateJson apply_settings(const TemplateJson& tpl);

// The summary lines of the confirmation box.
std::string describe(const TemplateJson& tpl);

// The serialised file: indented by 2, non-ASCII as it is, final line feed.
std::string template_file_text(const TemplateJson& tpl);

}  // namespace korvane
