// The recovery file: the hand-traced shapes and distance groups of the
// canvas, written now and then so that a crash loses little.
#pragma once

#include <string>

namespace korvane {

struct CanvasModel;

// Beside the drawing as "<name without extension>.dxfprj_recovery", or
// "Korvane_recovery.json" in the temporary folder when no drawing is open.
std::string recovery_file_path(const std::string& drawing_path);

// The recovery record as JSON text; `local_time` as "%Y-%m-%d %H:%M:%S".
std::string recovery_json(const CanvasModel& view, const std::string& local_time);

// Writes the recovery file for the canvas in one step (AtomicFile); every
// error is swallowed.
// True when the file was written.
bool save_recovery_file(const CanvasModel& view, const std::string& drawing_path) noexcept;

}  // namespace korvane
