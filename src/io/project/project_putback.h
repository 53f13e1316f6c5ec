// Putting measured figures back after a project restore: rebuilt from the
// saved regions (current files), matched to the drawing by saved positions
// (older files) or by composed-region centroids (oldest files), then a
// rescue by position, the clean-ups and the two restore diagnostic files
// beside the project. The window's parts come in through PutBackHost, so
// the whole stage runs on a headless canvas.
#pragma once

#include "core/canvas/canvas_model.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace korvane {

struct PutBackHost {
  // Message boxes (title, text); none means not shown.
  std::function<void(const std::string&, const std::string&)> information;
  std::function<void(const std::string&, const std::string&)> warning;
  // Deselects implausibly huge selections; returns how many.
  std::function<int()> purge_huge_selections;
  // Sets the window's selection to the selected, non-deleted entities and
  // tells its listeners.
  std::function<void()> selection_changed;
};

struct PutBackResult {
  int generation = 0;         // 1 measured regions, 2 position records, 3 composed selections
  int composed_entries = 0;   // the records the status line calls composed data
  int composed_restored = 0;
  int rescued = 0;            // rescued by position
  int created = 0;            // generation 1: figures rebuilt
  int linked = 0;             // generation 1: drawing figures measured again
  int left_out_huge = 0;      // generation 1: left out as huge
  int missing = 0;            // generation 1: neither rebuilt nor left out
  int deduplicated = 0;
  int purged = 0;
  int groups_repaired = 0;    // figures whose saved group number named no group (put in the first group)
};

// File names of the two diagnostic logs of a restore, kept in the per-user
// log folder (diagnostic_log_path).
inline constexpr const char* RESTORE_DIAG_NAME = "Korvane_restore_diag.txt";
inline constexpr const char* V3_RESTORE_DIAG_NAME = "Korvane_v3_restore_diag.txt";

// Puts the measured figures of `data` back onto the canvas; the per-user log
// folder receives the diagnostic logs (their failures are ignored).
PutBackResult put_back_measured_figures(CanvasModel& view, const nlohmann::ordered_json& data,
                                        const std::string& project_path, const PutBackHost& host);

// The first section of the restore diagnostic file, written anew right
// after the restore. Throws when the file cannot be written.
void write_restore_diag_first(const CanvasModel& view, const nlohmann::ordered_json& data,
                              const std::string& project_path);

// The texts of the diagnostic files (for the writers above and tests).
std::string restore_diag_first_text(const CanvasModel& view, const nlohmann::ordered_json& data,
                                    const std::string& project_path, const std::string& diag_path);

}  // namespace korvane
