// The canvas's face rules and local composition: the headless operations of
// core/picking bound to this canvas's scale, entity list and override points.
#include "ui/canvas/drawing_view.h"

namespace korvane {

// The korvane:: prefix is needed here and below: inside the class the bare name finds this method
// first and hides the free function of the same name.
double DrawingView::_real_mm_per_unit_at(double x, double y) const {
  return korvane::_real_mm_per_unit_at(*this, x, y);
}

double DrawingView::_wall_stop_room_ratio() const { return korvane::_wall_stop_room_ratio(_face_rule_overrides); }

std::string DrawingView::_wall_stop_detail_policy() const {
  return korvane::_wall_stop_detail_policy(_face_rule_overrides);
}

std::string DrawingView::_wall_stop_over_agree() const { return korvane::_wall_stop_over_agree(_face_rule_overrides); }

// Reads its own field, _sash_frame_policy_value, and not _face_rule_overrides as the wall-stop
// rules do.
std::string DrawingView::_sash_frame_policy() const { return korvane::_sash_frame_policy(_sash_frame_policy_value); }

// The overrides go in as the second argument, so the wall-stop rules set on this canvas also hold
// for this face search.
WallStopResult DrawingView::_wall_stop_face(std::span<const GEOSGeometry* const> faces, PointF click, double x,
                                            double y, double box_area, double tol) const {
  return canvas_wall_stop_face(*this, _face_rule_overrides, faces, click, x, y, box_area, tol);
}

// Takes no wall-stop overrides; info is handed on as the pointer it is.
geos::GeomPtr DrawingView::_sash_leaf_frame_candidate(std::span<const GEOSGeometry* const> faces, PointF click,
                                                      double x, double y, double tol, double max_area,
                                                      SashFrameRecord* info, bool band_seed_only) const {
  return canvas_sash_leaf_frame_candidate(*this, faces, click, x, y, tol, max_area, info, band_seed_only);
}

EntityList DrawingView::_collect_local_segments(const EntityPtr& seed, double tol, std::size_t cap) const {
  return korvane::_collect_local_segments(*this, seed, tol, cap);
}

// Not const, unlike the collecting and polygon methods: the composition gets this canvas as a
// mutable object.
int DrawingView::_compose_connected(const EntityPtr& seed) { return korvane::_compose_connected(*this, seed); }

int DrawingView::_compose_shortest(const EntityPtr& seed, const EntityList& segments, double tol) {
  return korvane::_compose_shortest(*this, seed, segments, tol);
}

// source_ids is taken by value, so this method owns the list and can move it on without touching
// the caller's.
EntityPtr DrawingView::_make_composed_polygon(const PointList& vertices, std::vector<long long> source_ids) const {
  return korvane::_make_composed_polygon(*this, vertices, std::move(source_ids));
}

}  // namespace korvane
