// Values of scale zones: the JWW layer-group plan, the main zone of a
// real-size drawing and the values of manual zones.
#include "core/scale/scale_detector.h"

#include "core/figures/area_math.h"
#include "core/format/number_format.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace korvane {

namespace {

bool same(double a, double b) { return std::fabs(a - b) < 1e-9; }
bool usable(std::optional<double> v) { return v && std::isfinite(*v); }

bool overlaps(const BBox& a, const BBox& b) {
  // Closed rectangles: touching counts.
  return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y;
}

// Changes a to z alone, so the bytes of multi-byte characters stay intact.
std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

// Sorts the layer groups whose scale differs from the main one into frame, small, skipped and
// zoned, and gives a rectangle to the zoned ones alone. The plan stays empty when there are no
// groups or the main scale is missing, not positive or 1. Groups without usable entities are left
// out, except those at scale 1.
JwwGroupZonePlan ScaleDetector::jww_group_zone_plan(const EntityList& entities, const JwwZoneStats* stats,
                                                    const GlayerOfFn& glayer_of, std::optional<int> min_entities) {
  JwwGroupZonePlan plan;
  if (!stats || stats->groups.empty()) return plan;
  const double M = usable(stats->main_scale) ? *stats->main_scale : 1.0;
  if (M <= 0.0 || same(M, 1.0)) return plan;
  plan.main_scale = M;
  const int min_count = min_entities.value_or(JWW_ZONE_MIN_ENTITIES);

  struct GroupBoxes {
    std::vector<BBox> boxes;
    long long non_text = 0;
  };
  std::map<int, GroupBoxes> per_group;
  for (const EntityPtr& e : entities) {
    if (!e || e->deleted || e->points.empty() || !glayer_of) continue;
    const std::optional<int> g = glayer_of(e->layer);
    if (!g) continue;
    BBox b{e->points[0].x, e->points[0].y, e->points[0].x, e->points[0].y};
    bool finite = true;
    for (const PointF& p : e->points) {
      finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
      widen_bbox(b, {p.x, p.y, p.x, p.y});
    }
    // One non-finite point discards the whole entity, as its box would spoil the group's combined
    // box.
    if (!finite) continue;
    GroupBoxes& gb = per_group[*g];
    gb.boxes.push_back(b);
    const std::string type = upper_ascii(e->entity_type);
    // Texts still extend the group's boxes but do not count towards the minimum, so a group of
    // nothing but notes has a count of 0.
    if (type != "TEXT" && type != "MTEXT") ++gb.non_text;
  }

  std::vector<JwwZoneGroup> groups;
  for (const JwwZoneGroup& g : stats->groups) {
    if (std::isfinite(g.scale)) groups.push_back(g);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.glayer < b.glayer; });

  // Collected in full before the groups are classified, because each candidate zone is tested
  // against the boxes of all main-scale groups.
  std::vector<BBox> main_boxes;
  for (const JwwZoneGroup& g : groups) {
    if (!same(g.scale, M)) continue;
    auto it = per_group.find(g.glayer);
    if (it != per_group.end()) main_boxes.insert(main_boxes.end(), it->second.boxes.begin(), it->second.boxes.end());
  }

  for (const JwwZoneGroup& g : groups) {
    if (same(g.scale, M)) continue;
    if (same(g.scale, 1.0)) {
      plan.frame.push_back({g, std::nullopt, std::nullopt});
      continue;
    }
    auto it = per_group.find(g.glayer);
    if (it == per_group.end() || it->second.boxes.empty()) continue;
    // The factor is relative to the main scale: a group at 50 under a main scale of 100 gets 0.5.
    JwwGroupZoneEntry entry{g, g.scale / M, std::nullopt};
    if (it->second.non_text < min_count) {
      plan.small.push_back(entry);
      continue;
    }
    BBox u = it->second.boxes.front();
    for (const BBox& b : it->second.boxes) widen_bbox(u, b);
    // The combined box is compared with individual main-scale boxes, so touching a single one is
    // enough to skip the group.
    const bool hit = std::any_of(main_boxes.begin(), main_boxes.end(), [&](const BBox& m) { return overlaps(u, m); });
    if (hit) {
      plan.skipped.push_back(entry);
      continue;
    }
    // Margin of 2 percent per side, added after the overlap test: 4 for a width of 200. Treating
    // sizes below 1 as 1 gives even a flat box a margin of 0.02.
    const double mx = 0.02 * std::max(u.max_x - u.min_x, 1.0);
    const double my = 0.02 * std::max(u.max_y - u.min_y, 1.0);
    entry.rect = BBox{u.min_x - mx, u.min_y - my, u.max_x + mx, u.max_y + my};
    plan.zoned.push_back(entry);
  }
  return plan;
}

std::string ScaleDetector::_fmt_scale_val(double v) {
  if (!std::isfinite(v)) return format_repr(v);
  if (v == std::floor(v) && std::fabs(v) < 1e15) return format_int(static_cast<long long>(v));
  return format_fixed_trimmed(v, 3);
}

// True when both values are usable and positive and s is within REALSIZE_MAIN_TOL of 1. Callers
// rely on this to dereference s and M without further checks.
bool ScaleDetector::_is_realsize(std::optional<double> s, std::optional<double> M) {
  return usable(s) && usable(M) && *s > 0.0 && *M > 0.0 && std::fabs(*s - 1.0) <= REALSIZE_MAIN_TOL;
}

// Looks at the zone with the largest area alone, the first on a tie, and gives nothing if its
// scale is not close to 1, even where a smaller zone would qualify. M stays unset without a usable
// printed scale.
std::optional<RealsizeMain> ScaleDetector::realsize_main(const std::vector<ScaleZone>& zones) {
  std::optional<std::size_t> best;
  // Starts below zero so that a zone of zero area can still be chosen.
  double best_area = -1.0;
  for (std::size_t i = 0; i < zones.size(); ++i) {
    const double a = std::fabs(zones[i].rect.width * zones[i].rect.height);
    if (!std::isfinite(a)) continue;
    if (a > best_area) {
      best_area = a;
      best = i;
    }
  }
  if (!best) return std::nullopt;
  const ScaleZone& z = zones[*best];
  if (!std::isfinite(z.scale) || z.scale <= 0.0 || std::fabs(z.scale - 1.0) > REALSIZE_MAIN_TOL) return std::nullopt;
  RealsizeMain r;
  r.index = *best;
  r.s = z.scale;
  if (usable(z.print_scale) && *z.print_scale > 0.0) r.M = z.print_scale;
  return r;
}

// In a real-size range the coordinates are already converted by the main scale, so the factor is
// relative: s = 1, M = 100 and denom = 50 give 0.5, with 50 as the printed scale. Otherwise the
// denominator is itself the factor.
std::optional<ManualZoneValue> ScaleDetector::manual_zone_from_denom(double denom, std::optional<double> s,
                                                                     std::optional<double> M) {
  if (!std::isfinite(denom) || denom <= 0.0) return std::nullopt;
  if (_is_realsize(s, M)) {
    if (same(denom, *M)) return std::nullopt;  // the range already converts correctly
    return ManualZoneValue{*s * denom / *M, denom};
  }
  return ManualZoneValue{denom, std::nullopt};
}

std::optional<ManualZoneValue> ScaleDetector::manual_zone_from_calibration(double f, std::optional<double> s,
                                                                           std::optional<double> M) {
  if (!std::isfinite(f) || f <= 0.0) return std::nullopt;
  if (_is_realsize(s, M)) {
    // The measured factor is converted to a denominator before snapping: f = 0.502 with s = 1 and
    // M = 100 gives 50.2. If that snaps to 50, the stored factor becomes 0.5; without a snap, f is
    // kept as measured and no printed scale is set.
    auto [n, ok] = _snap_to_standard(f * *M / *s);
    if (ok) return ManualZoneValue{*s * n / *M, static_cast<double>(n)};
    return ManualZoneValue{f, std::nullopt};
  }
  // The raw factor is never cut to a whole number, so factors below 1 survive.
  auto [n, ok] = _snap_to_standard(f);
  if (ok) return ManualZoneValue{static_cast<double>(n), std::nullopt};
  return ManualZoneValue{f, std::nullopt};
}

// Builds label and denominator pairs, using MANUAL_ZONE_DENOMS when the list is empty. The second
// value is always the denominator, not the factor in the label, so it still has to go through
// manual_zone_from_denom.
std::vector<std::pair<std::string, double>> ScaleDetector::manual_zone_items(std::optional<double> s,
                                                                             std::optional<double> M,
                                                                             const std::vector<double>& denoms) {
  std::vector<double> list = denoms;
  if (list.empty()) list.assign(MANUAL_ZONE_DENOMS.begin(), MANUAL_ZONE_DENOMS.end());
  const bool realsize = _is_realsize(s, M);
  std::vector<std::pair<std::string, double>> items;
  for (double n : list) {
    std::string label = "1/" + _fmt_scale_val(n);
    if (realsize) {
      if (same(n, *M)) {
        label += "（主縮尺と同じ＝ゾーン不要）";
      } else if (auto v = manual_zone_from_denom(n, s, M)) {
        label += "（計測の換算 ×" + _fmt_scale_val(v->scale) + "）";
      }
    }
    items.emplace_back(std::move(label), n);
  }
  return items;
}

}  // namespace korvane
