/*
 * Ranks candidate regions by how closely their measurements match those of known rooms. In
 * suggest, learn_profile condenses the rows, overlay_profile may lay a file's keys over the
 * result, and each candidate then passes through _compute_features and score_candidate before the
 * threshold cut. profile_document uses the same learning step but returns JSON, stamped through
 * japan_time_text. The functions work on their arguments alone, so no state carries over between
 * calls.
 */
#include "core/learning/room_pattern_matcher.h"

#include "core/figures/area_math.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace korvane {

std::optional<RoomFeatures> RoomPatternMatcher::_compute_features(const DrawingEntity& ent) {
  // The negated comparison also turns away a NaN area, which `<= 0.0` would let through.
  if (ent.points.size() < 3 || !(ent.area > 0.0)) return std::nullopt;
  double x0 = ent.points[0].x, x1 = x0, y0 = ent.points[0].y, y1 = y0;
  for (const PointF& p : ent.points) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  const double w = x1 - x0, h = y1 - y0;
  // Must come before the two ratios below, which divide by these sides.
  if (w < 1.0 || h < 1.0) return std::nullopt;
  RoomFeatures f;
  f.area_mm2 = ent.area;
  f.n_vertices = static_cast<int>(ent.points.size());
  f.fill_ratio = ent.area / (w * h);
  f.aspect_ratio = std::max(w, h) / std::min(w, h);
  const double enclosed = std::abs(_precision_shoelace(ent.points));
  // Stored area against the absolute shoelace area of the points: 80 against 100 gives 0.8. An
  // enclosed area of zero or a non-finite one gives 1.0 instead of a division.
  f.convexity = (enclosed > 0.0 && std::isfinite(enclosed)) ? std::min(1.0, ent.area / enclosed) : 1.0;
  f.bb_w = w;
  f.bb_h = h;
  return f;
}

// Limits lie three sample deviations around the mean: areas 10,000,000 and 14,000,000 give mean
// 12,000,000, deviation about 2,828,427 and limits near 3,514,719 and 20,485,281.
RoomProfile RoomPatternMatcher::learn_profile(const std::vector<RoomTrainingRow>& rows) {
  if (rows.size() <= 1) return default_profile();
  std::vector<double> areas;
  for (const RoomTrainingRow& r : rows) {
    if (r.area_mm2 > 0.0) areas.push_back(r.area_mm2);
  }
  if (areas.empty()) return default_profile();
  const double n = static_cast<double>(areas.size());
  const double mean = std::accumulate(areas.begin(), areas.end(), 0.0) / n;
  // Stands when only one row has a positive area; the lower limit then falls to its floor of 1000.
  double std_dev = mean * 0.5;
  if (areas.size() >= 2) {
    double ss = 0.0;
    for (double a : areas) ss += (a - mean) * (a - mean);
    std_dev = std::sqrt(ss / (n - 1.0));
  }
  double min_fill = 1e300;
  int max_vertices = 0;
  // Covers the rows skipped above too, so their fill and vertices still widen the limits. A lowest
  // fill of 0.8 and at most 4 vertices give limits of 0.7 and 14.
  for (const RoomTrainingRow& r : rows) {
    min_fill = std::min(min_fill, r.fill_ratio.value_or(0.8));
    max_vertices = std::max(max_vertices, r.n_vertices.value_or(4));
  }
  RoomProfile p;
  p.area_min_mm2 = std::max(1000.0, mean - 3.0 * std_dev);
  p.area_max_mm2 = mean + 3.0 * std_dev;
  p.area_mean_mm2 = mean;
  p.area_std_mm2 = std_dev;
  p.fill_ratio_min = std::max(0.3, min_fill - 0.1);
  p.vertex_max = max_vertices + 10;
  p.aspect_max = 5.0;
  p.self_intersect_reject = true;
  p.n_samples = static_cast<long long>(areas.size());
  return p;
}

// The weights add up to 1, and a missed limit forfeits its own part without rejecting the
// candidate. At the mean area, with fill 1, 4 vertices of 14, aspect 1 of 5 and convexity 1, the
// score is 0.35 + 0.25 + 0.107 + 0.12 + 0.1 = 0.927.
double RoomPatternMatcher::score_candidate(const std::optional<RoomFeatures>& f, const RoomProfile& p) {
  if (!f) return 0.0;
  double area_part = 0.0;
  if (p.area_mean_mm2 && p.area_std_mm2) {
    // The floor of 1.0 prevents a division by zero when all learned areas are equal. Two
    // deviations leave 0.6 of this part, five or more leave nothing.
    const double z = std::abs(f->area_mm2 - *p.area_mean_mm2) / std::max(*p.area_std_mm2, 1.0);
    area_part = std::max(0.0, 1.0 - 0.2 * z);
  } else {
    area_part = (f->area_mm2 >= p.area_min_mm2 && f->area_mm2 <= p.area_max_mm2) ? 0.8 : 0.0;
  }
  double s = 0.35 * area_part;
  if (f->fill_ratio >= p.fill_ratio_min) s += 0.25 * std::min(f->fill_ratio, 1.0);
  if (f->n_vertices <= p.vertex_max && p.vertex_max > 0)
    s += 0.15 * std::max(0.0, 1.0 - static_cast<double>(f->n_vertices) / p.vertex_max);
  if (f->aspect_ratio <= p.aspect_max && p.aspect_max > 0.0)
    s += 0.15 * std::max(0.0, 1.0 - f->aspect_ratio / p.aspect_max);
  s += 0.1 * f->convexity.value_or(0.5);
  return std::min(s, 1.0);
}

// Absent keys and values of another type leave their field unchanged, so a partial object is
// enough.
RoomProfile RoomPatternMatcher::overlay_profile(RoomProfile p, const nlohmann::json& o) {
  if (!o.is_object()) return p;
  auto num = [&](const char* key) -> std::optional<double> {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
  };
  if (auto v = num("area_min_mm2")) p.area_min_mm2 = *v;
  if (auto v = num("area_max_mm2")) p.area_max_mm2 = *v;
  if (auto v = num("area_mean_mm2")) p.area_mean_mm2 = *v;
  if (auto v = num("area_std_mm2")) p.area_std_mm2 = *v;
  if (auto v = num("fill_ratio_min")) p.fill_ratio_min = *v;
  if (auto v = num("vertex_max")) p.vertex_max = static_cast<int>(*v);
  if (auto v = num("aspect_max")) p.aspect_max = *v;
  if (auto v = num("n_samples")) p.n_samples = static_cast<long long>(*v);
  if (const auto it = o.find("self_intersect_reject"); it != o.end() && it->is_boolean())
    p.self_intersect_reject = it->get<bool>();
  return p;
}

std::vector<std::size_t> RoomPatternMatcher::suggest(const std::vector<RoomTrainingRow>& rows,
                                                     const EntityList& candidates, double threshold,
                                                     const std::optional<nlohmann::json>& file_profile) {
  RoomProfile profile = learn_profile(rows);
  if (file_profile && file_profile->is_object()) {
    long long file_n = 0;
    if (const auto it = file_profile->find("n_samples"); it != file_profile->end() && it->is_number())
      file_n = static_cast<long long>(it->get<double>());
    // A default profile has no n_samples and counts as 0, so a file with one sample already
    // overrides it. A tie keeps the learned profile.
    if (file_n > profile.n_samples.value_or(0)) profile = overlay_profile(profile, *file_profile);
  }
  std::vector<std::pair<std::size_t, double>> kept;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (!candidates[i]) continue;
    const double s = score_candidate(_compute_features(*candidates[i]), profile);
    if (s >= threshold) kept.emplace_back(i, s);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::size_t> out;
  out.reserve(kept.size());
  for (const auto& k : kept) out.push_back(k.first);
  return out;
}

std::string japan_time_text(long long utc_seconds) {
  // Civil date of the shifted day count (Howard Hinnant's algorithm).
  const long long t = utc_seconds + 9 * 3600;
  // Division truncates towards zero, so t = -1 first gives day 0, second -1; the correction makes
  // it day -1, second 86399, or 23:59:59.
  long long days = t / 86400;
  long long secs = t % 86400;
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  // Counts days from 0000-03-01, which puts the leap day at the end of a year. Input 0 gives era
  // 4, yoe 369, doy 306 and mp 10: 1 January of March-based year 1969, hence the later step to
  // 1970.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld+09:00", y, m, d, secs / 3600,
                (secs / 60) % 60, secs % 60);
  return buf;
}

nlohmann::ordered_json RoomPatternMatcher::profile_document(const std::vector<RoomTrainingRow>& rows,
                                                            const nlohmann::json& metadata,
                                                            long long now_utc_seconds) {
  const RoomProfile p = learn_profile(rows);
  nlohmann::ordered_json meta;
  meta["version"] = "v5.23.0";
  meta["generated_at"] = japan_time_text(now_utc_seconds);
  // Counts all rows, while n_samples counts positive areas and is absent for a default profile.
  meta["data_points"] = static_cast<long long>(rows.size());
  meta["sources"] = nlohmann::ordered_json::array({"manual_shapes", "composed_selections"});
  meta["contributors"] = "Abrinto（Phase 1: 社内データのみ）";
  meta["phase"] = "Phase 1 (local aggregation)";
  meta["next_update"] = "Phase 2稼働後は月次更新（2026年7月以降予定）";
  if (metadata.is_object()) {
    for (const auto& [k, v] : metadata.items()) meta[k] = v;
  }
  nlohmann::ordered_json doc;
  doc["_metadata"] = std::move(meta);
  doc["area_min_mm2"] = p.area_min_mm2;
  doc["area_max_mm2"] = p.area_max_mm2;
  if (p.area_mean_mm2) doc["area_mean_mm2"] = *p.area_mean_mm2;
  if (p.area_std_mm2) doc["area_std_mm2"] = *p.area_std_mm2;
  doc["fill_ratio_min"] = p.fill_ratio_min;
  doc["vertex_max"] = p.vertex_max;
  doc["aspect_max"] = p.aspect_max;
  doc["self_intersect_reject"] = p.self_intersect_reject;
  if (p.n_samples) doc["n_samples"] = *p.n_samples;
  return doc;
}

}  // namespace korvane
