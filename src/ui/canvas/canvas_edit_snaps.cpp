// Two point lookups of edit mode: the end of a drawn line near a point, and the
// centre of a region the user accepted before.
#include "io/learning/learning_db.h"
#include "ui/canvas/drawing_view.h"

#include <cmath>
#include <limits>

namespace korvane {

// Scans both ends of each live LINE entity and lets best_d shrink from snap_tol, so the nearest
// end wins: with a tolerance of 10 and ends 6 and 4 away, the second is taken. The test is strict,
// so an end exactly at the tolerance does not count, and without a hit p comes back unchanged.
PointF DrawingView::_snap_user_endpoint(PointF p, const DrawingEntity* exclude, double snap_tol) const {
  PointF best = p;
  double best_d = snap_tol;
  for (const EntityPtr& e : entities) {
    if (!e || e.get() == exclude || e->deleted || e->is_composed || e->entity_type != "LINE" || e->points.size() < 2)
      continue;
    for (const PointF& end : {e->points.front(), e->points.back()}) {
      const double d = std::hypot(end.x - p.x, end.y - p.y);
      if (d < best_d) {
        best_d = d;
        best = end;
      }
    }
  }
  return best;
}

std::optional<PointF> DrawingView::_learned_endpoint_snap(double x, double y, std::optional<double> tol) const {
  try {
    const double radius = tol.value_or(30.0);
    const std::string purpose = _measure_purpose;
    std::vector<PointF> centres;
    {
      // The inner block closes the database before the search below starts. Opening it lies inside
      // the try, so a database that throws means no snap instead of a failed click.
      LearningDB db;
      centres = db.get_learned_endpoints(purpose == "unspecified" || purpose.empty()
                                             ? std::nullopt
                                             : std::optional<std::string_view>(purpose),
                                         200);
    }
    std::optional<PointF> best;
    double best_d = radius;
    for (const PointF& c : centres) {
      const double d = std::hypot(c.x - x, c.y - y);
      if (d < best_d) {
        best_d = d;
        best = c;
      }
    }
    return best;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace korvane
