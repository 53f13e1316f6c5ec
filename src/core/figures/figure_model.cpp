#include "core/figures/figure_model.h"

namespace korvane {

const std::string* param_find(const ParamList& params, const std::string& name) {
  for (const auto& [key, value] : params) {
    if (key == name) return &value;
  }
  return nullptr;
}

void param_set(ParamList& params, const std::string& name, std::string value) {
  for (auto& [key, v] : params) {
    if (key == name) {
      v = std::move(value);
      return;
    }
  }
  params.emplace_back(name, std::move(value));
}

}  // namespace korvane
