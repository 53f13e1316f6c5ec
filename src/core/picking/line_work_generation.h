// The generation of a canvas's line work: a number that moves on with every
// change of its lines (a drawing set; lines added, moved, deleted, restored,
// repaired or undone), so that what was worked out from the lines (their
// roles, the plan's rooms) is known to hold while it stays, without reading
// the lines again. Every road that edits lines notes it; the GUI thread's
// business only. The canvas keeps it together with the kept roles and the
// workers that make them and the rooms.
#pragma once

#include "core/picking/line_roles.h"

#include <cstdint>
#include <memory>

namespace korvane {

struct CanvasModel;
struct PendingPlanRooms;

// What a whole-drawing rebuild left waiting for the workers of the present
// line work.
enum class RegionsWait : std::uint8_t {
  none,
  // The plan's rooms replace the regions once they are made; on a drawing
  // that turns out to have no walls the regions stay as they are.
  rooms_only,
  // The regions were kept as they were: the rooms replace them, or the line
  // composition does on a drawing that turns out to have no walls.
  any,
};

struct CanvasLineWork {
  CanvasLineWork() = default;
  CanvasLineWork(const CanvasLineWork&) = delete;
  CanvasLineWork& operator=(const CanvasLineWork&) = delete;
  // Workers still running are left to finish on their own.
  ~CanvasLineWork();

  std::uint64_t generation = 1;
  LineRolesCache roles;
  // The generation and scale the roles' worker was last started for.
  std::uint64_t roles_started = 0;
  double roles_started_mm = 0.0;
  // The room outlines of the plan, made on a worker from the roles.
  std::shared_ptr<PendingPlanRooms> rooms;
  RegionsWait wait = RegionsWait::none;
  bool wait_forced = false;  // the waiting rebuild was a forced one
};

// Moves the canvas's line work on to a new generation.
void note_line_work_changed(CanvasModel& canvas);
// Moves it on and forgets the roles and rooms kept for it: another drawing.
void forget_line_work(CanvasModel& canvas);
// The present generation.
std::uint64_t line_work_generation(const CanvasModel& canvas);

}  // namespace korvane
