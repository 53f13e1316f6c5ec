// The generation of a canvas's line work: a number that moves on with every
// change of its lines (a drawing set; lines added, moved, deleted, restored,
// repaired or undone), so that what was worked out from the lines (their
// roles) is known to hold while it stays, without reading the lines again.
// Every road that edits lines notes it; the GUI thread's business only.
#pragma once

#include <cstdint>

namespace korvane {

struct CanvasModel;

// Moves the canvas's line work on to a new generation.
void note_line_work_changed(const CanvasModel& canvas);
// The present generation (a new one for a canvas not seen before or
// holding another drawing's figures).
std::uint64_t line_work_generation(const CanvasModel& canvas);

}  // namespace korvane
