// The recovery file: the hand-traced shapes and distance groups of the
// canvas, written now and then so that a crash loses little.
#pragma once

#include <string>

namespace korvane {

struct CanvasModel;

// Beside the drawing as "<name without extension>.dxfprj_recovery"; with no
// drawing path "Korvane_recovery.json" in the user's own application-data
// folder (made readable by the user only), never in the shared temporary
// folder.
std::string recovery_file_path(const std::string& drawing_path);

// The recovery record as one line of JSON ("," + blank and ":" + blank
// between members, non-ASCII as is); `local_time` as "%Y-%m-%d %H:%M:%S".
std::string recovery_json(const CanvasModel& view, const std::string& local_time);

// Writes the recovery file for the canvas in one step (temporary file
// ".recovery_*.tmp" beside it, then a rename; no sync); every error is
// swallowed and an earlier file stays as it was. True when written.
bool save_recovery_file(const CanvasModel& view, const std::string& drawing_path) noexcept;

}  // namespace korvane
