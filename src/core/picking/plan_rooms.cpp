/*
 * Turns the line work's classified segments into room outlines and then into composed polygon
 * entities for the canvas. The segments are polygonized into faces, small or narrow outlines are
 * dropped, and each remaining outline is paired with the bounding lines that run along it. The
 * result sits in a shared future on the canvas's line work, filled on the spot for a blocking call
 * and by a worker otherwise. A generation counter, raised when the line work changes, decides
 * whether kept roles and rooms still fit. Roles must be at hand before rooms can be started.
 */
#include "core/picking/plan_rooms.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/area_math.h"
#include "core/platform/retired_workers.h"
#include "core/geos/geos_api.h"
#include "core/picking/click_faces.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/local_composition.h"
#include "core/picking/room_at_click.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <utility>

namespace korvane {

namespace {

// The modulus joins the last point back to the first, so the closing edge counts too. An empty
// outline gives infinity, which no tolerance accepts.
double distance_to_outline(PointF p, const PointList& outline) {
  double d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const PointF a = outline[i], b = outline[(i + 1) % outline.size()];
    d = std::min(d, CanvasModel::_point_to_segment_dist(p.x, p.y, a.x, a.y, b.x, b.y));
  }
  return d;
}

}  // namespace

std::vector<PointList> plan_room_outlines(const LineRoles& roles, double mm_per_unit,
                                          const std::set<std::string>& hidden_layers) {
  std::vector<PointList> out;
  if (!geos::available() || roles.segments().empty()) return out;
  // A scale that is not finite or not positive falls back to 1, so the divisions below stay
  // defined.
  const double mm = std::isfinite(mm_per_unit) && mm_per_unit > 0.0 ? mm_per_unit : 1.0;
  std::vector<std::pair<PointF, PointF>> pieces;
  pieces.reserve(roles.segments().size());
  for (const RoleSegment& s : roles.segments()) {
    if (!hidden_layers.empty() && hidden_layers.count(s.layer.str())) continue;
    pieces.emplace_back(s.a, s.b);
  }
  // The limits are in millimetres and the faces in drawing units, so the area limit is divided by
  // the scale twice and the width limit once.
  const double min_area = PLAN_ROOM_MIN_AREA_MM2 / (mm * mm);
  const double min_width = PLAN_ROOM_MIN_WIDTH_MM / mm;
  for (const geos::GeomPtr& face : faces_of_pairs(pieces)) {
    const geos::GeomPtr outline = room_outline_of_face(*face);
    if (!outline) continue;
    const PointList ring = geos::exterior_points(*outline, true);
    const double area = geos::area(*outline);
    double perimeter = 0.0;
    for (std::size_t i = 0; i < ring.size(); ++i) {
      const PointF a = ring[i], b = ring[(i + 1) % ring.size()];
      perimeter += std::hypot(b.x - a.x, b.y - a.y);
    }
    // Twice the area over the perimeter approaches the width of a long strip: 100 by 5000 gives
    // 1000000 / 10200, about 98. A square gives only half its side, so 1000 by 1000 measures 500.
    // The perimeter test comes before the division.
    if (area < min_area || !(perimeter > 0.0) || 2.0 * area / perimeter <= min_width) continue;
    out.push_back(ring);
  }
  // Ordered by the box's min_y, then min_x, so the room order, and the ids later given in that
  // order, does not hang on how the faces were produced.
  std::sort(out.begin(), out.end(), [](const PointList& a, const PointList& b) {
    const BBox ba = bbox_of(a), bb = bbox_of(b);
    return std::pair{ba.min_y, ba.min_x} < std::pair{bb.min_y, bb.min_x};
  });
  return out;
}

std::vector<long long> outline_sources(const PointList& outline, std::span<const LineEnds> lines,
                                       const LineRoles& roles, double tol) {
  std::vector<long long> out;
  if (outline.size() < 3) return out;
  const BBox b = bbox_of(outline);
  for (const LineEnds& l : lines) {
    const PointF p = l.a, q = l.b;
    // A line's middle lies inside its own box, so a box more than `tol` away from the outline's
    // box cannot pass the distance test below. This spares the role look-up and the walk round the
    // outline.
    if (std::max(p.x, q.x) < b.min_x - tol || std::min(p.x, q.x) > b.max_x + tol ||
        std::max(p.y, q.y) < b.min_y - tol || std::min(p.y, q.y) > b.max_y + tol)
      continue;
    if (roles.role_of(l.id) != LineRole::bounding) continue;
    // Only the middle is measured: a line touching the outline just at an end is left out, while
    // one reaching past a corner still counts if its middle is on the outline.
    const PointF mid{(p.x + q.x) / 2.0, (p.y + q.y) / 2.0};
    if (distance_to_outline(mid, outline) <= tol) out.push_back(l.id);
  }
  return out;
}

std::vector<PlanRoomOutline> plan_rooms_of(const LineRoles& roles, double mm_per_unit,
                                           const std::set<std::string>& hidden_layers,
                                           std::span<const LineEnds> lines) {
  const double mm = std::isfinite(mm_per_unit) && mm_per_unit > 0.0 ? mm_per_unit : 1.0;
  // Two millimetres in drawing units: at 10 mm per unit the tolerance is 0.2.
  const double tol = 2.0 / mm;
  std::vector<PlanRoomOutline> out;
  for (PointList& ring : plan_room_outlines(roles, mm, hidden_layers)) {
    // The sources are worked out before the ring is moved into the result, as they read it.
    std::vector<long long> sources = outline_sources(ring, lines, roles, tol);
    out.push_back({std::move(ring), std::move(sources)});
  }
  return out;
}

namespace {

// A worker for line work that changed since it started is kept until it ends.
void retire(std::shared_ptr<PendingPlanRooms> pending) { retire_until_done(std::move(pending), &PendingPlanRooms::outlines); }

bool measures_rooms(const CanvasModel& canvas, const std::string& drawing_type) {
  const std::string& purpose = canvas._measure_purpose;
  return (purpose.empty() || purpose == "unspecified") && (drawing_type == "plan" || drawing_type == "unknown");
}

// The roles of the present line work when they are at hand: kept, or a
// worker's finished result (taken here). Never classifies.
std::shared_ptr<const LineRoles> ready_roles(CanvasModel& canvas, double mm) {
  // Kept roles serve only if both the generation and the scale match exactly; null tells the
  // caller to wait.
  CanvasLineWork& w = canvas._line_work;
  const LineRolesCache& c = w.roles;
  if (c.roles && c.generation == w.generation && c.mm_per_unit == mm) return c.roles;
  // Only a worker started for these lines is looked at (with no time to
  // wait); none is started here.
  if (!c.pending || w.roles_started != w.generation || w.roles_started_mm != mm) return nullptr;
  return current_line_roles(w.roles, canvas.entities, mm, w.generation, std::chrono::milliseconds(0));
}

// Copies ids and end points so that a worker need not touch the entities. A line of several points
// is reduced to its first and last; composed and deleted entities are passed over.
std::vector<LineEnds> line_ends(const EntityList& entities) {
  std::vector<LineEnds> out;
  for (const EntityPtr& e : entities) {
    if (!e || e->is_composed || e->deleted || e->points.size() < 2) continue;
    out.push_back({e->entity_id, e->points.front(), e->points.back()});
  }
  return out;
}

}  // namespace

void drop_plan_rooms(CanvasLineWork& work) { retire(std::move(work.rooms)); }

// True when a classification was started for the present generation, yet no worker is pending and
// no roles of that generation are kept.
bool line_roles_failed(const CanvasLineWork& work) {
  const LineRolesCache& c = work.roles;
  return work.roles_started == work.generation && !c.pending && !(c.roles && c.generation == work.generation);
}

PlanRoomsNow canvas_plan_rooms(CanvasModel& canvas, const std::string& drawing_type, bool block) {
  PlanRoomsNow out;
  if (!measures_rooms(canvas, drawing_type) || !geos::available()) return out;
  const std::optional<BBox> ext = canvas.drawing_extent();
  if (!ext) return out;
  const PointF mid{(ext->min_x + ext->max_x) / 2.0, (ext->min_y + ext->max_y) / 2.0};
  const double mm = canvas_roles_mm_per_unit(canvas, mid);
  CanvasLineWork& w = canvas._line_work;
  const std::shared_ptr<const LineRoles> roles = block ? canvas_line_roles(canvas, mid) : ready_roles(canvas, mm);
  if (!roles) {
    out.state = PlanRoomsState::waiting;
    // The kept roles may belong to an earlier generation, so their walls are only a hint while the
    // new ones are awaited.
    out.walls_likely = w.roles.roles && w.roles.roles->has_walls();
    return out;
  }
  if (!roles->has_walls() || roles->segments().size() > PLAN_ROOMS_MAX_SEGMENTS) return out;

  const std::set<std::string>& hidden = canvas._hidden_layers;
  // Roles are compared by pointer, so newly made roles cause the rooms to be made again even at
  // the same generation and scale.
  const bool fits = w.rooms && w.rooms->generation == w.generation && w.rooms->mm_per_unit == mm &&
                    w.rooms->roles == roles && w.rooms->hidden_layers == hidden && w.rooms->outlines.valid();
  if (!fits) {
    auto pending = std::make_shared<PendingPlanRooms>();
    pending->generation = w.generation;
    pending->mm_per_unit = mm;
    pending->hidden_layers = hidden;
    pending->roles = roles;
    if (block) {
      std::promise<std::vector<PlanRoomOutline>> made;
      made.set_value(plan_rooms_of(*roles, mm, hidden, line_ends(canvas.entities)));
      pending->outlines = made.get_future().share();
    } else {
      // The worker reads copies and the roles, which never change. The
      // copy of the lines goes with the work: the kept future holds its
      // task until the rooms are made again.
      pending->outlines = std::async(std::launch::async,
                                     [roles, mm, hidden, lines = line_ends(canvas.entities)]() mutable {
                                       const std::vector<LineEnds> mine = std::move(lines);
                                       return plan_rooms_of(*roles, mm, hidden, mine);
                                     })
                              .share();
    }
    // The last future of a std::async task blocks in its destructor until the task ends, so the
    // old one is handed over before being replaced.
    retire(std::move(w.rooms));
    w.rooms = std::move(pending);
  }
  // A blocking call skips this test and waits in get() if it finds a worker's unfinished rooms
  // that fit.
  if (!block && w.rooms->outlines.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    out.state = PlanRoomsState::waiting;
    out.walls_likely = true;
    return out;
  }
  std::vector<PlanRoomOutline> outlines;
  // get() rethrows what the worker threw; the shared future stays valid, so later calls with the
  // same inputs meet the same exception without starting the work again.
  try {
    outlines = w.rooms->outlines.get();
  } catch (const std::exception&) {
    // The line composition serves.
    return out;
  }
  long long next_id = 0;
  for (const PlanRoomOutline& room : outlines) {
    EntityPtr e = _make_composed_polygon(canvas, room.ring, room.sources);
    if (!(e->area > 0.0)) continue;
    // Numbered on from the first: the list does not hold them yet.
    if (next_id == 0) next_id = e->entity_id;
    // If the first kept room comes with id 41, the next ones get 42 and 43; polygons without area
    // use up no number.
    e->entity_id = next_id++;
    e->is_user_added = false;  // the next rebuild makes them again
    out.rooms.push_back(std::move(e));
  }
  out.state = PlanRoomsState::ready;
  return out;
}

// ---- the line work's generation ---------------------------------------------

CanvasLineWork::~CanvasLineWork() {
  // An exception leaving a destructor would end the program, so it is swallowed here.
  try {
    drop_line_roles(roles);
    drop_plan_rooms(*this);
  } catch (...) {
  }
}

// Nothing is dropped here: the raised counter makes kept roles and rooms fail their generation
// tests, and the old rooms are retired when new ones replace them.
void note_line_work_changed(CanvasModel& canvas) { ++canvas._line_work.generation; }

// Unlike a plain change, this also lets go of the kept roles and rooms at once and resets the wait
// state.
void forget_line_work(CanvasModel& canvas) {
  CanvasLineWork& w = canvas._line_work;
  ++w.generation;
  drop_line_roles(w.roles);
  drop_plan_rooms(w);
  w.wait = RegionsWait::none;
  w.wait_forced = false;
}

std::uint64_t line_work_generation(const CanvasModel& canvas) { return canvas._line_work.generation; }

}  // namespace korvane
