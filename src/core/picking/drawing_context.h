// The drawing context of a click: the open drawing's path and type (from
// the file name, else the background detection; cached per path), and the
// region outlines that the drawing converter writes on the layer
// PELMORA_REGION, whose holes (courtyards, voids) are outlines of their own.
#pragma once

#include "core/figures/figure_model.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct CanvasModel;
struct ClickCompositionFields;

inline constexpr const char* REGION_OUTLINE_LAYER = "PELMORA_REGION";

// The canvas's own path when set, else the window's.
std::string _current_dxf_path(const ClickCompositionFields& f, std::string_view window_path);

// The type by file name (`name_rule`, the local file-name rule by
// default), else the detected type; "unknown" without a path. Cached in
// the fields by (path, detected). Never throws.
using DrawingTypeRule = std::function<std::string(std::string_view path)>;
std::string _drawing_type_cached(ClickCompositionFields& f, const std::string& path,
                                 const std::optional<std::string>& detected, const DrawingTypeRule& name_rule = {});

// The number of region outlines inside `region`, counted up to `cap`; 0 on failure.
int _pelmora_region_child_count(const CanvasModel& canvas, const DrawingEntity& region, int cap = 17);

// After the click toggle set `outer` to `selected_now`: its direct holes are
// subtracted (selected, flagged, in its group) or released again. Answers
// the status text when holes were marked, else an empty text.
std::string _auto_subtract_region_holes(CanvasModel& canvas, const EntityPtr& outer, bool selected_now);

}  // namespace korvane
