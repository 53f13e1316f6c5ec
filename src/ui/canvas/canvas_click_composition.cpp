// The canvas side of the composition at a click: the headless operations of
// core/picking bound to this canvas, its window (path, drawing hash, status
// bar) and the learning store, which is opened for each query.
#include "core/learning/global_size_seed.h"
#include "core/picking/click_sizes.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/drawing_context.h"
#include "core/picking/glass_figure.h"
#include "core/picking/oversized_subdivision.h"
#include "io/learning/learning_db.h"
#include "ui/canvas/canvas_host.h"
#include "ui/canvas/drawing_view.h"

namespace korvane {

// Takes the click in widget coordinates, not drawing coordinates. The korvane:: prefix matters in
// all these forwards: inside a member, the bare name would find the member itself and hide the
// free function.
EntityPtr DrawingView::_compose_at_click(QPointF pos) {
  return korvane::_compose_at_click(*this, *this, *this, _face_rule_overrides, PointF{pos.x(), pos.y()});
}

geos::GeomPtr DrawingView::_glass_figure(const EntityList& candidates, PointF click) {
  return korvane::_glass_figure(*this, *this, *this, candidates, click);
}

geos::GeomPtr DrawingView::_glass_figure_core(const EntityList& candidates, PointF click) {
  return korvane::_glass_figure_core(*this, *this, *this, candidates, click);
}

geos::GeomPtr DrawingView::_sash_frame_run(const GEOSGeometry& leaf,
                                           const std::vector<std::vector<geos::GeomPtr>>& layer_faces,
                                           int max_leaves) const {
  return korvane::_sash_frame_run(leaf, layer_faces, max_leaves);
}

// sizes is passed on as given, so nullopt (no list supplied) stays distinct from an empty list.
geos::GeomPtr DrawingView::_subdivide_oversized_face(const GEOSGeometry& face, const EntityList& candidates,
                                                     PointF click, std::optional<std::vector<double>> sizes) const {
  return korvane::_subdivide_oversized_face(*this, face, candidates, click, std::move(sizes));
}

std::vector<double> DrawingView::_session_size_set() const { return korvane::_session_size_set(*this); }

// Empty when the canvas has no window; the per-drawing lookups below then return nothing without
// opening the store.
std::string DrawingView::_window_drawing_hash() const {
  return _main_window_ref ? _main_window_ref->canvas_drawing_hash().toStdString() : std::string();
}

double DrawingView::_learn_scale_at(std::optional<PointF> at) const {
  if (!at) return _learn_scale();
  // The scale a figure recorded there was learned with: its zone's factor.
  DrawingEntity probe("POINT", 0);
  // Both the outline and the centroid are set, so the place is found whichever of the two the
  // scale lookup reads.
  probe.points = {*at};
  probe.centroid = *at;
  return _learn_scale(&probe);
}

// Learns from accepts recorded under this drawing's hash only. The purpose and the hash are
// checked first, so a query that can't match costs no database access.
std::optional<double> DrawingView::_learned_target_area(std::string_view purpose, std::optional<PointF> at) const {
  if (!sized_purpose(purpose)) return std::nullopt;
  const std::string hash = _window_drawing_hash();
  if (hash.empty()) return std::nullopt;
  // A store that can't be opened or read counts as nothing learned, so the click goes on without a
  // target area.
  try {
    LearningDB db;
    const std::vector<AcceptRecord> rows = db.get_accept_records_by_hash(hash, purpose, 500);
    return learned_target_area_of(rows, _learn_scale_at(at));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The list counterpart of _learned_target_area, with the same checks and the same rows; max_n is
// the limit for the resulting set. An empty list covers both no records and a failed query.
std::vector<double> DrawingView::_learned_size_set(std::string_view purpose, std::size_t max_n,
                                                   std::optional<PointF> at) const {
  if (!sized_purpose(purpose)) return {};
  const std::string hash = _window_drawing_hash();
  if (hash.empty()) return {};
  try {
    LearningDB db;
    const std::vector<AcceptRecord> rows = db.get_accept_records_by_hash(hash, purpose, 500);
    return learned_size_set_of(rows, _learn_scale_at(at), max_n);
  } catch (const std::exception&) {
    return {};
  }
}

// Asks by purpose alone, without the drawing hash, so it also works on a drawing that has no
// records or no hash yet.
std::vector<double> DrawingView::_learned_global_set(std::string_view purpose, std::size_t max_n,
                                                     std::optional<PointF> at) const {
  if (!sized_purpose(purpose)) return {};
  try {
    std::vector<double> accepted;
    {
      // The inner scope closes the store before the seed is fetched and the set is computed.
      LearningDB db;
      accepted = db.get_accept_areas(purpose);
    }
    // The seed serves only a user without a single accept of the purpose.
    const std::vector<double> seed = accepted.empty() ? get_seed_areas(purpose) : std::vector<double>{};
    // One of the two lists is always empty here: with a single accepted area the seed is left out
    // entirely, so the two are never mixed.
    return learned_global_set_of(accepted, seed, _learn_scale_at(at), max_n);
  } catch (const std::exception&) {
    return {};
  }
}

std::string DrawingView::_wall_stop_mode_for_click() {
  return korvane::_wall_stop_mode_for_click(*this, *this, _face_rule_overrides, *this);
}

double DrawingView::_sash_frame_margin() const { return korvane::_sash_frame_margin(_sash_frame_margin_value); }

// Without a window the free function gets an empty path and has only the canvas itself to go by.
std::string DrawingView::_current_dxf_path() const {
  const QString window_path = _main_window_ref ? _main_window_ref->canvas_drawing_path() : QString();
  return korvane::_current_dxf_path(*this, window_path.toStdString());
}

// The current path is worked out on every call, even when a type has already been detected.
std::string DrawingView::_drawing_type_cached() {
  return korvane::_drawing_type_cached(*this, _current_dxf_path(), _detected_drawing_type);
}

// cap need only be one above the caller's threshold: the click handler passes 17 and asks for more
// than 16, so counting further would not change its answer.
int DrawingView::_pelmora_region_child_count(const DrawingEntity& region, int cap) const {
  return korvane::_pelmora_region_child_count(*this, region, cap);
}

// Call it after the selection has been flipped, with the new state in selected_now. An exception
// from the subtraction itself reaches the caller, which the click handler catches.
void DrawingView::_auto_subtract_region_holes(const EntityPtr& outer, bool selected_now) {
  const std::string text = korvane::_auto_subtract_region_holes(*this, outer, selected_now);
  if (!text.empty() && _main_window_ref) {
    // The subtraction is already done at this point, so a status bar that fails loses only the
    // message.
    try {
      _main_window_ref->canvas_status_message(QString::fromStdString(text), 12000);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace korvane
