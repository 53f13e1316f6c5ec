// The roles of the line work on a floor plan, worked out once per drawing:
// which lines can bound a room (walls and partitions), which segments close
// an opening at the wall face (added here, across door and window openings)
// and which lines never bound a room (line types that are not continuous,
// pattern families such as floor boards, tatami and tiles, fixtures and
// furniture, door leaves and swings).
// A room at a click is the face of the bounding lines and the closures
// only. Drawing units throughout; lengths of the rules are real-size
// millimetres converted with the drawing's millimetres per unit.
#pragma once

#include "core/figures/figure_model.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

enum class LineRole : std::uint8_t {
  none,      // not line work (texts, dimensions, composed regions)
  bounding,  // a wall or partition face
  never,     // line work that does not bound a room
};

struct RoleSegment {
  PointF a;
  PointF b;
  InternedString layer;
  bool closure = false;  // an opening closed at the wall face
};

class LineRoles {
 public:
  // Bounding segments and opening closures.
  const std::vector<RoleSegment>& segments() const { return segments_; }
  // The role of a figure by its id (none for ids not seen).
  LineRole role_of(long long entity_id) const;
  // True when the drawing has a wall network (plans drawn with wall bands or on wall layers).
  bool has_walls() const { return has_walls_; }
  // Indexes of the segments whose box meets the rectangle.
  std::vector<std::size_t> query(double x0, double y0, double x1, double y1) const;
  // The extent of the segments.
  const BBox& extent() const { return extent_; }
  // True when a bounding segment (not a closure) lies inside the polygon,
  // away from its outline by more than `margin`: wall line work of another
  // room inside a region.
  bool holds_wall_inside(const PointList& polygon, double margin) const;

  // Fills the roles (drawing units; mm per unit for the real-size rules).
  // Large drawings are read on up to `max_threads` threads (0: as many as
  // the machine has); the roles are the same for any number.
  static std::shared_ptr<const LineRoles> classify(const EntityList& entities, double mm_per_unit,
                                                   unsigned max_threads = 0);

  std::size_t bounding_count = 0;
  std::size_t pattern_count = 0;
  std::size_t closure_count = 0;

 private:
  void build_index();

  std::vector<RoleSegment> segments_;
  std::vector<std::pair<long long, LineRole>> roles_;  // sorted by id
  bool has_walls_ = false;
  BBox extent_{};
  double cell_ = 1.0;
  int nx_ = 0, ny_ = 0;
  std::vector<std::uint32_t> cell_starts_;  // per cell (column-major), into cell_items_
  std::vector<std::uint32_t> cell_items_;
};

// A classification running on a worker over a copy of the line work.
struct PendingLineRoles;

// The canvas's kept classification, made for one generation of the canvas's
// line work (the counter every edit of lines moves on) and one scale.
struct LineRolesCache {
  std::shared_ptr<const LineRoles> roles;
  std::uint64_t generation = 0;
  double mm_per_unit = 0.0;
  std::shared_ptr<PendingLineRoles> pending;
};

// Copies what the classification reads (on the calling thread) and
// classifies it on a worker, for the line work of `generation` (unless one
// runs for it already); a worker still running for older line work is left
// to finish on its own.
void start_line_roles(LineRolesCache& cache, const EntityList& entities, double mm_per_unit,
                      std::uint64_t generation);

// Forgets the kept roles; a worker still running is left to finish on its own.
void drop_line_roles(LineRolesCache& cache);

// The roles of the line work of `generation`: the kept ones while the
// generation and scale hold; else a worker's result, waited for. With no
// `wait` the caller waits for it (or classifies on this thread when none
// runs); with a `wait` a worker is started when none runs for this line
// work, and null comes back when it has not finished within the wait
// (counted over all calls for the same line work): the caller then goes
// without roles rather than use roles of lines that changed.
std::shared_ptr<const LineRoles> current_line_roles(LineRolesCache& cache, const EntityList& entities,
                                                    double mm_per_unit, std::uint64_t generation,
                                                    std::optional<std::chrono::milliseconds> wait = std::nullopt);

// How many classifications have run on the calling thread (a check that
// the window's thread never classifies).
std::size_t classifications_on_this_thread();

}  // namespace korvane
