// Reading single values of a loaded project map: a member that is missing or
// null, or of another type, gives the caller's default.
#pragma once

#include "core/figures/geometry_types.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace korvane::project_json {

using Json = nlohmann::ordered_json;

// The member, or nullptr when it is missing or null (or `obj` is no object).
inline const Json* member(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  return it == obj.end() || it->is_null() ? nullptr : &*it;
}
inline double number_or(const Json& obj, const char* key, double fallback) {
  const Json* v = member(obj, key);
  return v && v->is_number() ? v->get<double>() : fallback;
}
inline long long integer_or(const Json& obj, const char* key, long long fallback) {
  const Json* v = member(obj, key);
  if (!v || !v->is_number()) return fallback;
  if (v->is_number_float()) {
    const double x = v->get<double>();
    return std::isfinite(x) && std::abs(x) < 9e18 ? static_cast<long long>(x) : fallback;
  }
  return v->get<long long>();
}
inline int int_or(const Json& obj, const char* key, int fallback) {
  const long long v = integer_or(obj, key, fallback);
  return static_cast<int>(std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
inline std::string text_or(const Json& obj, const char* key, const std::string& fallback) {
  const Json* v = member(obj, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}
inline bool flag_or(const Json& obj, const char* key, bool fallback) {
  const Json* v = member(obj, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}
// (cx, cy) of a record when both are numbers.
inline std::optional<PointF> centroid_of(const Json& obj) {
  const Json* cx = member(obj, "cx");
  const Json* cy = member(obj, "cy");
  if (!cx || !cy || !cx->is_number() || !cy->is_number()) return std::nullopt;
  return PointF{cx->get<double>(), cy->get<double>()};
}

}  // namespace korvane::project_json
