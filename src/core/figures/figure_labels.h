// Figure labels ("1-A", "1-B", …, "✕1-C" for an excluded figure), the
// letter sequence behind them and the group name a figure is listed under.
// Every exporter and dialog takes labels from build_figure_labels so that
// the same figure reads the same everywhere.
#pragma once

#include "core/figures/figure_model.h"

#include <functional>
#include <map>
#include <string>
#include <unordered_map>

namespace korvane {

// Labels keyed by the figure itself (entity ids can repeat between
// composed regions).
using FigureLabelMap = std::unordered_map<const DrawingEntity*, std::string>;

// The letter sequence of a 0-based index: 0 → "A", 25 → "Z", 26 → "AA",
// 701 → "ZZ", 702 → "AAA"; a negative index gives "".
std::string _idx_to_alpha(long long n);

// Labels for `ents`: the canvas's own labels first (from `canvas_labels`,
// typically the canvas's figure_labels; absent or throwing counts as no
// canvas), then every figure of `ents` without one, in order, numbered on
// after them ("✕" in front when excluded; excluded figures use up a number
// too). The result also holds canvas labels of figures not in `ents`.
FigureLabelMap build_figure_labels(const EntityList& ents,
                                   const std::function<FigureLabelMap()>& canvas_labels = {});

// The name a figure is listed under: its measure group's name when the
// group exists and its trimmed name is not empty, else the trimmed layer,
// else "0". `measure_groups` maps group positions to names.
std::string _resolve_group_name(const DrawingEntity& ent, const std::map<int, std::string>& measure_groups);

}  // namespace korvane
