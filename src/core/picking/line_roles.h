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

#include <cstdint>
#include <memory>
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
  // Large drawings are read on up to `max_threads` threads (0: as the
  // machine allows, at most 8); the roles are the same for any number.
  static std::shared_ptr<const LineRoles> classify(const EntityList& entities, double mm_per_unit,
                                                   unsigned max_threads = 0);

  // A cheap fingerprint of the line work a classification read: equal
  // while no line is added, deleted, moved or hidden by its line type.
  static std::uint64_t fingerprint(const EntityList& entities);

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

// The canvas's kept classification: started on a worker once a drawing is
// installed, made on demand for the current line work otherwise, and again
// after line edits.
struct LineRolesCache {
  std::shared_ptr<const LineRoles> roles;
  std::uint64_t fingerprint = 0;
  double mm_per_unit = 0.0;
  std::shared_ptr<PendingLineRoles> pending;
};

// Copies what the classification reads (on the calling thread) and
// classifies it on a worker; the next current_line_roles takes the result.
void start_line_roles(LineRolesCache& cache, const EntityList& entities, double mm_per_unit);

// The current roles of the entity list (reused while the fingerprint and
// scale hold; a worker's result for the same line work is waited for).
std::shared_ptr<const LineRoles> current_line_roles(LineRolesCache& cache, const EntityList& entities,
                                                    double mm_per_unit);

}  // namespace korvane
