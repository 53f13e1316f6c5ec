// Tuning knobs of the click composition's face rules and the canvas side of
// the wall stop: real millimetres per drawing unit at the click, knob and
// policy lookup (override value, then environment variable, then constant)
// and the rule called at real sizes.
#pragma once

#include "core/geos/geos_api.h"
#include "core/picking/wall_stop.h"

#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvane {

struct CanvasModel;

// Override points of the canvas for the knobs. Nothing in the program sets
// them; while they are empty the environment and then the constants apply.
struct FaceRuleOverrides {
  std::optional<double> _wall_stop_room_ratio_value;
  std::optional<double> _wall_stop_edge_alpha_value;
  std::optional<double> _wall_stop_wall_frac_value;
  std::optional<double> _wall_stop_small_edge_value;
  std::optional<double> _wall_stop_ratio_exc_beta_value;
  std::optional<double> _wall_stop_ratio_exc_gamma_value;
  std::optional<double> _wall_stop_enclose_value;
  std::optional<std::string> _wall_stop_detail_value;
  std::optional<std::string> _wall_stop_over_agree_value;
};

// A numeric knob: the override when set; else the environment variable,
// trimmed (empty or unreadable: the default); else the default. 0 switches
// the knob's rule off.
double _wall_stop_knob(const std::optional<double>& override_value, const char* env_name, double fallback);

// The override when set, else the environment variable (empty when unset);
// trimmed and lower-cased.
std::string _knob_text(const std::optional<std::string>& override_value, const char* env_name);

// A policy string: the override when set, else the environment variable,
// else the default; trimmed and lower-cased. "0", "off", "false", "no",
// an empty value or one outside `allowed` give "" (off).
std::string _wall_stop_policy(const std::optional<std::string>& override_value, const char* env_name,
                              std::string_view fallback, std::span<const std::string_view> allowed);

// "on" or "" (KORVANE_WS_DETAIL).
std::string _wall_stop_detail_policy(const FaceRuleOverrides& o);
// "used", "n2", "room", "bigger" or "" (KORVANE_WS_OVER_AGREE).
std::string _wall_stop_over_agree(const FaceRuleOverrides& o);
// The neighbour-ratio knob (KORVANE_WS_ROOM_RATIO).
double _wall_stop_room_ratio(const FaceRuleOverrides& o);

// The plain class name of a failure ("GeosError"), for the rules' records.
std::string failure_class_name(const std::exception& e);

// Real millimetres per drawing unit at a drawing point: the base scale (50
// when unset or 0) × the zone factor there (1.0 without zones, on failure or
// when not positive); 1.0 when the product is not positive.
double _real_mm_per_unit_at(const CanvasModel& canvas, double x, double y);

// The wall stop at real sizes for a click at drawing point (x, y): a 250 mm
// band, 1 m² room seeds, the knobs, the enclose step in m², 4000 faces at
// most. Any failure gives no region and why "error:" plus the failure's kind.
WallStopResult canvas_wall_stop_face(const CanvasModel& canvas, const FaceRuleOverrides& o,
                                     std::span<const GEOSGeometry* const> faces, PointF click, double x, double y,
                                     double box_area = 0.0, double tol = 0.0);

}  // namespace korvane
