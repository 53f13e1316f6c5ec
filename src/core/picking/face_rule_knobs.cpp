/*
 * Settles the settings of the wall-stop rule and runs the rule for a canvas. Each setting comes
 * from an explicit override first, then an environment variable, then a built-in default. Numbers
 * and policy words have separate readers, which differ in how they treat text they do not accept.
 * The canvas entry point works out the scale at the click, converts millimetre sizes to drawing
 * units with it and hands everything to wall_stop_face. Nothing is cached, so a changed variable
 * counts from the next call.
 */
#include "core/picking/face_rule_knobs.h"

#include "core/canvas/canvas_model.h"
#include "core/text/text_trim.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

namespace korvane {

namespace {

// Keeps an unset variable apart from one set to blank text, and copies the value because a later
// change to the environment may invalidate the pointer.
std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string lower_trimmed(std::string_view s) {
  std::string out(trim_space(s));
  // The unsigned char parameter matters: std::tolower is undefined for negative char values, which
  // non-ASCII bytes can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A decimal number of the whole text, as a settings value is written.
std::optional<double> read_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // Rejects trailing text, so "0.4x" is no number instead of 0.4.
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return v;
}

}  // namespace

// Uses the dynamic type of the exception and drops its namespaces: std::out_of_range gives
// "out_of_range". The demangled buffer comes from malloc, hence std::free. If demangling fails,
// the raw type name is used.
std::string failure_class_name(const std::exception& e) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> full(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status),
                                              std::free);
  std::string name = status == 0 && full ? full.get() : typeid(e).name();
  const std::size_t cut = name.rfind("::");
  return cut == std::string::npos ? name : name.substr(cut + 2);
}

// An override is returned unchecked. Text that does not parse gives the fallback, not zero.
double _wall_stop_knob(const std::optional<double>& override_value, const char* env_name, double fallback) {
  if (override_value) return *override_value;
  const std::optional<std::string> raw = env_text(env_name);
  if (!raw) return fallback;
  return read_number(std::string(trim_space(*raw))).value_or(fallback);
}

std::string _knob_text(const std::optional<std::string>& override_value, const char* env_name) {
  return lower_trimmed(override_value ? *override_value : env_text(env_name).value_or(""));
}

// An empty result means the policy is off. A blank value takes the fallback, so switching off
// needs a word such as "off" or "0"; an unknown word also ends as off, not as the fallback.
// Entries in `allowed` must be lower case, because the value is lowered before the comparison.
std::string _wall_stop_policy(const std::optional<std::string>& override_value, const char* env_name,
                              std::string_view fallback, std::span<const std::string_view> allowed) {
  std::string value = _knob_text(override_value, env_name);
  if (value.empty()) value = lower_trimmed(fallback);
  if (value.empty() || value == "0" || value == "off" || value == "false" || value == "no") return {};
  return std::find(allowed.begin(), allowed.end(), value) != allowed.end() ? value : std::string();
}

std::string _wall_stop_detail_policy(const FaceRuleOverrides& o) {
  // Only "on" enables this; "true" or "1" leaves it off.
  static constexpr std::string_view allowed[] = {"on"};
  return _wall_stop_policy(o._wall_stop_detail_value, "KORVANE_WS_DETAIL", WS_DETAIL_POLICY, allowed);
}

std::string _wall_stop_over_agree(const FaceRuleOverrides& o) {
  static constexpr std::string_view allowed[] = {"used", "n2", "room", "bigger"};
  return _wall_stop_policy(o._wall_stop_over_agree_value, "KORVANE_WS_OVER_AGREE", WS_OVER_AGREE_POLICY, allowed);
}

double _wall_stop_room_ratio(const FaceRuleOverrides& o) {
  return _wall_stop_knob(o._wall_stop_room_ratio_value, "KORVANE_WS_ROOM_RATIO", ROOM_NEIGHBOUR_RATIO);
}

// The result is finite and above zero, so callers may divide by it. A base of 50 in a zone of
// factor 2 gives 100; a negative base passes the first check but ends as 1.0 at the last.
double _real_mm_per_unit_at(const CanvasModel& canvas, double x, double y) {
  const double base = std::isfinite(canvas._base_scale) && canvas._base_scale != 0.0 ? canvas._base_scale : 50.0;
  double zone = 1.0;
  if (!canvas._scale_zones.empty()) {
    zone = canvas.get_scale_factor(x, y);
    if (!std::isfinite(zone) || zone <= 0.0) zone = 1.0;
  }
  const double mm = base * zone;
  return std::isfinite(mm) && mm > 0.0 ? mm : 1.0;
}

WallStopResult canvas_wall_stop_face(const CanvasModel& canvas, const FaceRuleOverrides& o,
                                     std::span<const GEOSGeometry* const> faces, PointF click, double x, double y,
                                     double box_area, double tol) {
  try {
    const double mm = _real_mm_per_unit_at(canvas, x, y);
    WallStopParams p;
    p.box_area = box_area;
    p.tol = tol;
    p.max_faces = 4000;
    // Areas are divided by mm squared and lengths by mm: at 50 mm per unit, one square metre is
    // 1,000,000 / 2,500 = 400 square units.
    p.room_area = ROOM_SEED_MM2 / (mm * mm);
    p.room_nb_ratio = _wall_stop_room_ratio(o);
    p.edge_alpha = _wall_stop_knob(o._wall_stop_edge_alpha_value, "KORVANE_WS_EDGE_ALPHA", ROOM_EDGE_ALPHA);
    p.wall_frac = _wall_stop_knob(o._wall_stop_wall_frac_value, "KORVANE_WS_WALL_FRAC", ROOM_WALL_FRAC);
    p.edge_small = _wall_stop_knob(o._wall_stop_small_edge_value, "KORVANE_WS_SMALL_EDGE", SMALL_EDGE_ALPHA);
    p.ratio_exc_beta = _wall_stop_knob(o._wall_stop_ratio_exc_beta_value, "KORVANE_WS_RX_BETA", ROOM_RATIO_EXC_BETA);
    p.ratio_exc_gamma =
        _wall_stop_knob(o._wall_stop_ratio_exc_gamma_value, "KORVANE_WS_RX_GAMMA", ROOM_RATIO_EXC_GAMMA);
    p.enclose_min =
        _wall_stop_knob(o._wall_stop_enclose_value, "KORVANE_WS_ENCLOSE", ENCLOSE_STEP_M2) * 1000000.0 / (mm * mm);
    return wall_stop_face(faces, click, WALL_BAND_MM / mm, p);
  } catch (const std::exception& e) {
    // A standard exception becomes a result whose record names it, such as "error:out_of_range",
    // so the caller gets a reason instead of a throw.
    WallStopResult out;
    out.record.why = "error:" + failure_class_name(e);
    return out;
  }
}

}  // namespace korvane
