#include "io/learning/learning_samples.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace korvane {

std::vector<LearningSample> learning_samples_from_json(const nlohmann::json& training_data, double scale) {
  std::vector<LearningSample> out;
  if (!training_data.is_array()) return out;
  for (const nlohmann::json& item : training_data) {
    if (!item.is_object()) continue;
    try {
      LearningSample s;
      s.scale = scale;
      if (auto it = item.find("area_mm2"); it != item.end() && !it->is_null()) s.area_mm2 = it->get<double>();
      if (auto it = item.find("vertices"); it != item.end() && !it->is_null()) {
        for (const nlohmann::json& v : *it) {
          if (!v.is_array() || v.size() < 2) throw std::invalid_argument("vertex is no pair of numbers");
          s.vertices.push_back({v[0].get<double>(), v[1].get<double>()});
        }
      }
      if (auto it = item.find("n_vertices"); it != item.end() && !it->is_null()) s.n_vertices = it->get<int>();
      if (auto it = item.find("source"); it != item.end() && it->is_string()) s.source = it->get<std::string>();
      out.push_back(std::move(s));
    } catch (const std::exception&) {
      // A damaged sample is left out; the others are still worth learning from.
    }
  }
  return out;
}

}  // namespace korvane
