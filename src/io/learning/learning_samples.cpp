/*
 * Turns the training entries of a project's JSON into LearningSample values that carry a scale.
 * The project path settles a base scale first, builds the samples with it, and only then overrides
 * the scale of samples whose vertex mean falls in a zone. Scales are only attached here; areas and
 * vertices stay as they were read.
 */
#include "io/learning/learning_samples.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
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
          // The throw lands in the catch of this same loop, so one bad vertex drops the whole
          // sample and not just the point.
          if (!v.is_array() || v.size() < 2) throw std::invalid_argument("vertex is no pair of numbers");
          s.vertices.push_back({v[0].get<double>(), v[1].get<double>()});
        }
      }
      if (auto it = item.find("n_vertices"); it != item.end() && !it->is_null()) s.n_vertices = it->get<int>();
      // A source of another type is ignored and the sample kept, while a wrong type in the numeric
      // fields throws and drops it.
      if (auto it = item.find("source"); it != item.end() && it->is_string()) s.source = it->get<std::string>();
      out.push_back(std::move(s));
    } catch (const std::exception&) {
      // A damaged sample is left out; the others are still worth learning from.
    }
  }
  return out;
}

namespace {

struct ZoneRect {
  double x0, y0, x1, y1, scale;
  double area() const { return (x1 - x0) * (y1 - y0); }
};

double number_or(const nlohmann::json& j, double fallback) {
  return j.is_number() && std::isfinite(j.get<double>()) ? j.get<double>() : fallback;
}

std::vector<ZoneRect> zones_of(const nlohmann::json& project) {
  std::vector<ZoneRect> zones;
  const auto it = project.find("scale_zones");
  if (it == project.end() || !it->is_array()) return zones;
  for (const nlohmann::json& z : *it) {
    if (!z.is_object()) continue;
    const auto rect = z.find("rect");
    const auto scale = z.find("scale");
    if (rect == z.end() || !rect->is_array() || rect->size() < 4 || scale == z.end()) continue;
    // The fallback of 0 makes a zone without a usable scale fail the next test.
    const double s = number_or(*scale, 0.0);
    if (!(s > 0.0)) continue;
    bool ok = true;
    double v[4];
    for (int k = 0; k < 4; ++k) {
      // Once one entry is no number, ok stays false and the rest are not read, because
      // get<double>() would throw on them.
      ok = ok && (*rect)[k].is_number();
      v[k] = ok ? (*rect)[k].get<double>() : 0.0;
    }
    if (!ok) continue;
    // The corners may come in any order: [10, 8, 2, 3] becomes x0=2, y0=3, x1=10, y1=8 with an
    // area of 40, so area() is never negative.
    zones.push_back({std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3]), s});
  }
  return zones;
}

}  // namespace

std::vector<LearningSample> learning_samples_from_project(const nlohmann::json& project) {
  if (!project.is_object()) return {};
  const auto data = project.find("training_data");
  if (data == project.end()) return {};
  double base = 50.0;
  if (const auto it = project.find("base_scale"); it != project.end()) base = number_or(*it, 50.0);
  if (!(base > 0.0)) base = 50.0;
  const std::vector<ZoneRect> zones = zones_of(project);
  std::vector<LearningSample> samples = learning_samples_from_json(*data, base);
  if (zones.empty()) return samples;
  for (LearningSample& s : samples) {
    if (s.vertices.empty()) continue;
    double mx = 0.0, my = 0.0;
    for (const PointF& p : s.vertices) {
      mx += p.x;
      my += p.y;
    }
    mx /= static_cast<double>(s.vertices.size());
    my /= static_cast<double>(s.vertices.size());
    double best_area = std::numeric_limits<double>::infinity();
    for (const ZoneRect& z : zones) {
      // Borders count as inside. With a 100 by 100 zone of scale 50 around a 20 by 20 zone of
      // scale 10, a mean inside both gets 10. For equal areas the strict comparison keeps the zone
      // listed first.
      if (mx >= z.x0 && mx <= z.x1 && my >= z.y0 && my <= z.y1 && z.area() < best_area) {
        best_area = z.area();
        s.scale = z.scale;
      }
    }
  }
  return samples;
}

}  // namespace korvane
