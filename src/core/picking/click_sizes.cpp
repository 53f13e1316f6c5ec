/*
 * Prepares the area lists that faces are compared with and reads the two switches of the click
 * composition. Learned areas go from real mm² to drawing units² through division by the squared
 * scale, are sorted and then clustered; too few samples give no result rather than a weak one. The
 * switches prefer an override to the environment and that to a constant.
 */
#include "core/picking/click_sizes.h"

#include "core/canvas/canvas_model.h"
#include "core/picking/click_context.h"
#include "core/text/text_trim.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace korvane {

namespace {

std::string lower_no_blanks(std::string_view s) {
  std::string out;
  // Unsigned, because isspace and tolower are undefined for negative char values. Inner blanks go
  // too, so "o f f" reads as "off".
  for (unsigned char c : s) {
    if (!std::isspace(c)) out.push_back(static_cast<char>(std::tolower(c)));
  }
  return out;
}

std::vector<double> scaled_positive(std::vector<double> areas, double s) {
  std::vector<double> out;
  out.reserve(areas.size());
  for (double a : areas) {
    if (!(a > 0.0) || !std::isfinite(a)) continue;
    // Areas scale with the square: 40000 mm² at s = 2 gives 10000. The result is tested again
    // since the division can underflow or overflow.
    const double v = a / (s * s);
    if (v > 0.0 && std::isfinite(v)) out.push_back(v);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<double> row_areas(std::span<const AcceptRecord> rows) {
  std::vector<double> out;
  out.reserve(rows.size());
  for (const AcceptRecord& r : rows) out.push_back(r.area_mm2);
  return out;
}

}  // namespace

std::vector<double> cluster_sizes(std::vector<double> areas, std::size_t max_n) {
  std::erase_if(areas, [](double a) { return !(a > 0.0) || !std::isfinite(a); });
  std::sort(areas.begin(), areas.end());
  std::vector<double> kept;
  for (double a : areas) {
    if (kept.size() >= max_n) break;
    // Measured from the last kept value, not the previous one: of 100, 100.5 and 101.5 the second
    // is dropped and the third kept, being above 101. Ascending order is required, and max_n
    // therefore keeps the smallest.
    if (kept.empty() || a > kept.back() * 1.01) kept.push_back(a);
  }
  return kept;
}

std::vector<double> _session_size_set(const CanvasModel& canvas) {
  std::vector<double> areas;
  for (const EntityPtr& e : canvas.entities) {
    if (e && e->is_composed && e->selected && e->area > 0.0 && std::isfinite(e->area)) areas.push_back(e->area);
  }
  // Counts regions before duplicates go, so two selected regions of equal area still give a set of
  // one value.
  if (areas.size() < 2) return {};
  for (double& a : areas) a = std::nearbyint(a * 10.0) / 10.0;  // half to even
  std::sort(areas.begin(), areas.end());
  areas.erase(std::unique(areas.begin(), areas.end()), areas.end());
  return areas;
}

std::optional<double> learned_target_area_of(std::span<const AcceptRecord> rows, double s) {
  std::vector<double> areas = row_areas(rows);
  std::erase_if(areas, [](double a) { return !(a > 0.0); });
  std::sort(areas.begin(), areas.end());
  if (areas.size() < LEARN_TARGET_MIN_SAMPLES) return std::nullopt;
  // With an even count this is the upper middle value: 10, 20, 30, 40 gives 30, which at s = 2
  // becomes 7.5.
  const double median = areas[areas.size() / 2];
  if (!(s > 0.0) || !(median > 0.0)) return std::nullopt;
  const double v = median / (s * s);
  if (!(v > 0.0)) return std::nullopt;
  return v;
}

std::vector<double> learned_size_set_of(std::span<const AcceptRecord> rows, double s, std::size_t max_n) {
  if (!(s > 0.0)) return {};
  const std::vector<double> areas = scaled_positive(row_areas(rows), s);
  // Counted before clustering: three accepted areas of the same size are enough and yield one
  // entry.
  if (areas.size() < LEARN_TARGET_MIN_SAMPLES) return {};
  return cluster_sizes(areas, max_n);
}

std::vector<double> learned_global_set_of(std::span<const double> accept_areas, std::span<const double> seed_areas,
                                          double s, std::size_t max_n) {
  if (!(s > 0.0)) return {};
  // The seed never mixes with the user's own sizes.
  const std::span<const double> source = accept_areas.empty() ? seed_areas : accept_areas;
  // The source was chosen by emptiness alone, so one or two accepted areas give an empty set and
  // do not bring the seed back.
  const std::vector<double> areas = scaled_positive({source.begin(), source.end()}, s);
  if (areas.size() < LEARN_TARGET_MIN_SAMPLES) return {};
  return cluster_sizes(areas, max_n);
}

bool sized_purpose(std::string_view purpose) { return purpose == "glass" || purpose == "sash"; }

std::string wall_stop_mode_text(const std::optional<std::string>& override_value) {
  std::string raw;
  // An override or variable that is present but blank means off; only a missing one falls through
  // to the next source.
  if (override_value) {
    raw = *override_value;
  } else if (const char* env = std::getenv("KORVANE_WALLSTOP")) {
    raw = env;
  } else {
    raw = "G0";
  }
  const std::string v = lower_no_blanks(raw);
  if (v.empty() || v == "0" || v == "off" || v == "false") return "";
  if (v == "g1") return "G1";
  return "G0";
}

std::string _wall_stop_mode_for_click(const CanvasModel& canvas, const ClickCompositionFields& f,
                                      const FaceRuleOverrides& o, ClickServices& svc) {
  try {
    const std::string purpose = canvas._measure_purpose.empty() ? "unspecified" : canvas._measure_purpose;
    if (purpose != "unspecified") return "";
    // Asked before the path, which is the one the last type lookup used. An unknown type goes on
    // only with a drawing path, a detail only by policy, a plan directly.
    const std::string t = svc.click_drawing_type();
    if (t == "unknown") {
      if (svc.click_drawing_path().empty()) return "";
    } else if (t == "detail") {
      if (_wall_stop_detail_policy(o) != "on") return "";
    } else if (t != "plan") {
      return "";
    }
    return wall_stop_mode_text(f._wall_stop_mode);
  } catch (const std::exception&) {
    return "";
  }
}

double _sash_frame_margin(const std::optional<double>& override_value) {
  // Returned as given; the checks below apply to the environment text alone.
  if (override_value) return *override_value;
  const char* env = std::getenv("KORVANE_S4_MARGIN");
  if (!env) return SASH_FRAME_MARGIN;
  const std::string v = lower_no_blanks(env);
  if (v.empty()) return SASH_FRAME_MARGIN;
  char* end = nullptr;
  const double d = std::strtod(v.c_str(), &end);
  // The whole text must be a finite number: "0.3" is taken, while "0.3mm", "abc" and "inf" fall
  // back to the constant.
  if (end == v.c_str() || *end != '\0' || !std::isfinite(d)) return SASH_FRAME_MARGIN;
  return d;
}

}  // namespace korvane
