// Sizes the click composition compares faces with, and its two switches:
// the areas selected now, the areas accepted on this drawing and on all
// drawings (or the seed), clustered at 1 %; the wall-stop mode of a click
// and the sash-frame margin. All areas of a size set are drawing units².
#pragma once

#include "core/learning/learning_records.h"
#include "core/picking/face_rule_knobs.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

struct CanvasModel;
struct ClickCompositionFields;
class ClickServices;

// Fewest learned areas from which a learned size or size set is given.
inline constexpr std::size_t LEARN_TARGET_MIN_SAMPLES = 3;

// Ascending positive areas, one per cluster: a value is kept when it
// exceeds the last kept one × 1.01; the first max_n kept values.
std::vector<double> cluster_sizes(std::vector<double> areas, std::size_t max_n);

// The selected composed regions' areas rounded to one decimal (half to
// even), distinct, ascending; empty below two such regions.
std::vector<double> _session_size_set(const CanvasModel& canvas);

// From accept rows of this drawing (real mm²) and the learning scale s
// (mm per drawing unit): the median ÷ s², or none below three areas.
std::optional<double> learned_target_area_of(std::span<const AcceptRecord> rows, double s);
// The rows' areas ÷ s², clustered; empty below three areas.
std::vector<double> learned_size_set_of(std::span<const AcceptRecord> rows, double s, std::size_t max_n = 400);
// Every drawing's accept areas (real mm²), or — only when there are none —
// the seed's; ÷ s², clustered; empty below three.
std::vector<double> learned_global_set_of(std::span<const double> accept_areas,
                                          std::span<const double> seed_areas, double s,
                                          std::size_t max_n = 300);

// True for the purposes whose sizes are learned ("glass", "sash").
bool sized_purpose(std::string_view purpose);

// The mode text: override, else KORVANE_WALLSTOP (unset: "G0"); "" for
// off ("", "0", "off", "false"), "G1", else "G0".
std::string wall_stop_mode_text(const std::optional<std::string>& override_value);
// The wall-stop mode of a click: off for purposes other than
// "unspecified", by drawing type, then the mode text. Never throws.
std::string _wall_stop_mode_for_click(const CanvasModel& canvas, const ClickCompositionFields& f,
                                      const FaceRuleOverrides& o, ClickServices& svc);
// The override, else KORVANE_S4_MARGIN, else 0.25.
double _sash_frame_margin(const std::optional<double>& override_value);

}  // namespace korvane
