// Output presets (which information blocks reports carry), municipal
// presets (how coverage and floor-area ratios are rounded) and the default
// project information of a job.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

struct OutputPreset {
  std::string name;
  bool show_signature = false;
  bool show_survey_info = false;
  bool show_internal_check = false;
  int vertex_mode = 1;                    // a VertexNumberConverter mode
  std::vector<std::string> extra_fields;  // project-information fields asked for
  std::string description;
};

struct MunicipalPreset {
  std::string area_round_mode;
  std::string bcr_round_mode;
  std::string far_round_mode;
  std::string source;
  std::string updated;  // "2024-04-01", empty for the custom row
  std::string notes;    // empty where the row has none
};

// The project information of the open job. Texts are what the user typed;
// ratios are in percent, 0 meaning that no allowed value is given.
struct ProjectInfo {
  std::string project_name;
  std::string location;
  std::string lot_number;
  std::string applicant;
  std::string drawing_number;
  std::string surveyor;
  std::string company;
  std::string registration_number;
  std::string survey_date;
  std::string survey_method;
  std::string cad_type = "JW-CAD";
  std::string coordinate_system;
  std::string equipment;
  std::string source_map;
  std::string checker;
  std::string approver;
  int rounding = 2;
  double site_area_m2 = 0.0;
  double allowed_bcr = 0.0;
  double allowed_far = 0.0;
  std::string municipality = "標準（建築基準法）";
  friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

class FormatPresetManager {
 public:
  static constexpr std::string_view PRESET_KENCHIKU = "kenchiku";
  static constexpr std::string_view PRESET_KANCHO = "kancho";
  static constexpr std::string_view PRESET_MINKAN = "minkan";
  static constexpr std::string_view PRESET_SURVEY = "survey";

  // The preset of `key`; any other key gives the 建築確認 preset.
  static const OutputPreset& get_preset(std::string_view key);
  // (key, name) pairs in display order.
  static std::vector<std::pair<std::string, std::string>> preset_names();
  // The output panel's description of a preset: "<b>name</b> — description"
  // and the line of extras ("署名欄あり　測量情報あり", empty when none).
  static std::pair<std::string, std::string> preset_description_lines(const OutputPreset& preset);

  // Municipal names in display order, the standard row first, "カスタム" last.
  static const std::vector<std::string>& municipality_names();
  // The municipal preset of `name`; any other name gives the standard row.
  static const MunicipalPreset& get_municipality(std::string_view name);
  // `value` rounded by a municipal mode ("down_1decimal", …); an unknown
  // mode leaves it unchanged. Steps tolerate 1e-9 so that 1.15 held as
  // 1.1499… truncates to 1.15.
  static double apply_municipality_round(double value, std::string_view mode);
  // Texts of the project-information dialog for an area or a ratio mode;
  // an unknown mode is shown by its key.
  static std::string area_round_mode_text(std::string_view mode);
  static std::string ratio_round_mode_text(std::string_view mode);
  // The list rounding mode ("truncate", "round", "ceil") of an area mode.
  static std::string list_rounding_mode_for(std::string_view area_round_mode);

  // A new record with the defaults.
  static ProjectInfo default_project_info() { return ProjectInfo{}; }
};

}  // namespace korvane
