#include "core/geometry/standard_specs.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <optional>
#include <system_error>

namespace korvane {

namespace {

using nlohmann::ordered_json;

// Thrown inside the reader only, to end it at a malformed value while keeping
// what was gathered.
struct MalformedValue {};

double number_of(const ordered_json& v) {
  if (!v.is_number()) throw MalformedValue{};
  return v.get<double>();
}

// The list under `list_key` when it is present and not empty, else the
// single value under the first present of `single_keys`; empty when none.
std::vector<double> dimension_values(const ordered_json& item, const char* list_key,
                                     std::initializer_list<const char*> single_keys) {
  std::vector<double> out;
  auto it = item.find(list_key);
  if (it != item.end() && !it->is_null()) {
    if (!it->is_array()) throw MalformedValue{};
    for (const auto& v : *it) out.push_back(number_of(v));
    if (!out.empty()) return out;
  }
  for (const char* key : single_keys) {
    auto s = item.find(key);
    if (s != item.end() && !s->is_null()) {
      out.push_back(number_of(*s));
      return out;
    }
  }
  return out;
}

}  // namespace

std::vector<StandardSize> read_standard_specs(const std::filesystem::path& file) {
  std::vector<StandardSize> sizes;
  std::ifstream in(file, std::ios::binary);
  if (!in) return sizes;
  ordered_json root = ordered_json::parse(in, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return sizes;
  try {
    for (const auto& [category, items] : root.items()) {
      if (category.starts_with("_") || category == "dimension_standards") continue;
      if (!items.is_object()) continue;
      for (const auto& [item_name, item] : items.items()) {
        if (!item.is_object()) continue;
        const auto widths = dimension_values(item, "typical_width", {"width_mm", "width"});
        const auto heights = dimension_values(item, "typical_height", {"height_mm", "height"});
        for (double w : widths) {
          for (double h : heights) {
            if (w > 0 && h > 0) sizes.push_back({category + "." + item_name, w, h});
          }
        }
      }
    }
  } catch (const MalformedValue&) {
    // Keep the sizes read so far.
  }
  return sizes;
}

std::vector<StandardSize> get_standard_specs(const std::vector<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    const auto file = folder / kStandardSymbolsFileName;
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) return read_standard_specs(file);
  }
  return {};
}

}  // namespace korvane
