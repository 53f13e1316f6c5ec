/*
 * Turns the project information into a JSON object and back. Both directions walk the same field
 * list in visit_fields, so each key is spelled once and writing and reading cannot drift apart.
 * Reading starts from the default record and overwrites a field only when the stored value is of a
 * fitting kind. The text version parses first and then takes the object path.
 */
#include "core/format/project_info_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <type_traits>

namespace korvane {

namespace {

// Every field once, in the stored key order.
template <class Info, class Visitor>
void visit_fields(Info& info, Visitor&& visit) {
  // Info is deduced as const for writing and as non-const for reading, which lets one list serve
  // both. A new ProjectInfo field is stored and loaded only once it has a line here.
  visit("project_name", info.project_name);
  visit("location", info.location);
  visit("lot_number", info.lot_number);
  visit("applicant", info.applicant);
  visit("drawing_number", info.drawing_number);
  visit("surveyor", info.surveyor);
  visit("company", info.company);
  visit("registration_number", info.registration_number);
  visit("survey_date", info.survey_date);
  visit("survey_method", info.survey_method);
  visit("cad_type", info.cad_type);
  visit("coordinate_system", info.coordinate_system);
  visit("equipment", info.equipment);
  visit("source_map", info.source_map);
  visit("checker", info.checker);
  visit("approver", info.approver);
  visit("rounding", info.rounding);
  visit("site_area_m2", info.site_area_m2);
  visit("allowed_bcr", info.allowed_bcr);
  visit("allowed_far", info.allowed_far);
  visit("municipality", info.municipality);
}

}  // namespace

nlohmann::ordered_json project_info_to_json(const ProjectInfo& info) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  visit_fields(info, [&out](const char* key, const auto& value) { out[key] = value; });
  return out;
}

ProjectInfo project_info_from_json(const nlohmann::ordered_json& stored) {
  ProjectInfo info = FormatPresetManager::default_project_info();
  if (!stored.is_object()) return info;
  visit_fields(info, [&stored](const char* key, auto& field) {
    const auto it = stored.find(key);
    if (it == stored.end()) return;
    using T = std::decay_t<decltype(field)>;
    if constexpr (std::is_same_v<T, std::string>) {
      if (it->is_string()) field = it->template get<std::string>();
    } else if constexpr (std::is_same_v<T, int>) {
      if (it->is_number_integer()) {
        field = it->template get<int>();
      } else if (it->is_number_float() && std::isfinite(it->template get<double>())) {
        // A float is accepted for an int field and cut toward zero, so 2.9 becomes 2.
        field = static_cast<int>(it->template get<double>());
      }
    } else {
      if (it->is_number()) field = it->template get<double>();
    }
  });
  return info;
}

ProjectInfo project_info_from_json_text(std::string_view text) {
  // The false turns exceptions off: malformed text yields a discarded value, tested next, instead
  // of a throw.
  const auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return FormatPresetManager::default_project_info();
  return project_info_from_json(parsed);
}

}  // namespace korvane
