// The composition at a click: the headless operations of core/picking bound
// to the canvas, its window (path, drawing hash, status bar) and the
// learning store, which is opened for each query.
#include "ui/canvas/click_composer.h"

#include "core/canvas/canvas_model.h"
#include "core/learning/global_size_seed.h"
#include "core/picking/click_sizes.h"
#include "core/picking/compose_at_click.h"
#include "core/picking/drawing_context.h"
#include "core/picking/glass_figure.h"
#include "core/picking/local_composition.h"
#include "core/picking/oversized_subdivision.h"
#include "io/learning/learning_db.h"
#include "ui/canvas/canvas_host.h"

namespace korvane {

// ---- face rules and local composition ----

double ClickComposer::real_mm_per_unit_at(double x, double y) const {
  return korvane::_real_mm_per_unit_at(canvas_.model(), x, y);
}

// The result rests on the override set alone, not on the model. It is worked out afresh at each
// call, so a value changed through face_rule_overrides() counts from the next click on.
double ClickComposer::wall_stop_room_ratio() const { return korvane::_wall_stop_room_ratio(_face_rule_overrides); }

std::string ClickComposer::wall_stop_detail_policy() const {
  return korvane::_wall_stop_detail_policy(_face_rule_overrides);
}

std::string ClickComposer::wall_stop_over_agree() const {
  return korvane::_wall_stop_over_agree(_face_rule_overrides);
}

// Reads the composer's own optional value, not the FaceRuleOverrides that the wall-stop rules
// above use. Setting one has no effect on the other.
std::string ClickComposer::sash_frame_policy() const { return korvane::_sash_frame_policy(_sash_frame_policy_value); }

WallStopResult ClickComposer::wall_stop_face(std::span<const GEOSGeometry* const> faces, PointF click, double x,
                                             double y, double box_area, double tol) const {
  return canvas_wall_stop_face(canvas_.model(), _face_rule_overrides, faces, click, x, y, box_area, tol);
}

// Unlike wall_stop_face, this passes no face-rule overrides on: the candidate depends on the model
// and the arguments only.
geos::GeomPtr ClickComposer::sash_leaf_frame_candidate(std::span<const GEOSGeometry* const> faces, PointF click,
                                                       double x, double y, double tol, double max_area,
                                                       SashFrameRecord* info, bool band_seed_only) const {
  return canvas_sash_leaf_frame_candidate(canvas_.model(), faces, click, x, y, tol, max_area, info, band_seed_only);
}

EntityList ClickComposer::collect_local_segments(const EntityPtr& seed, double tol, std::size_t cap) const {
  return korvane::_collect_local_segments(canvas_.model(), seed, tol, cap);
}

int ClickComposer::compose_connected(const EntityPtr& seed) { return korvane::_compose_connected(canvas_.model(), seed); }

int ClickComposer::compose_shortest(const EntityPtr& seed, const EntityList& segments, double tol) {
  return korvane::_compose_shortest(canvas_.model(), seed, segments, tol);
}

EntityPtr ClickComposer::make_composed_polygon(const PointList& vertices, std::vector<long long> source_ids) const {
  return korvane::_make_composed_polygon(canvas_.model(), vertices, std::move(source_ids));
}

// ---- composition at a click ----

EntityPtr ClickComposer::compose_at_click(QPointF pos) {
  // The composer passes itself as the ClickServices, so the composition can call back into it for
  // the drawing type, the learned sizes and the policies while it runs. _fields goes in by the
  // same call and carries state from one click to the next; the Qt point is turned into a plain
  // PointF here.
  return korvane::_compose_at_click(canvas_.model(), _fields, *this, _face_rule_overrides, PointF{pos.x(), pos.y()});
}

geos::GeomPtr ClickComposer::glass_figure(const EntityList& candidates, PointF click) {
  return korvane::_glass_figure(canvas_.model(), _fields, *this, candidates, click);
}

geos::GeomPtr ClickComposer::glass_figure_core(const EntityList& candidates, PointF click) {
  return korvane::_glass_figure_core(canvas_.model(), _fields, *this, candidates, click);
}

geos::GeomPtr ClickComposer::sash_frame_run(const GEOSGeometry& leaf,
                                            const std::vector<std::vector<geos::GeomPtr>>& layer_faces,
                                            int max_leaves) const {
  return korvane::_sash_frame_run(leaf, layer_faces, max_leaves);
}

geos::GeomPtr ClickComposer::subdivide_oversized_face(const GEOSGeometry& face, const EntityList& candidates,
                                                      PointF click, std::optional<std::vector<double>> sizes) const {
  // An empty vector is not the same as nullopt here: it still counts as a given set of sizes, so a
  // caller that wants the default must leave the argument out.
  return korvane::_subdivide_oversized_face(canvas_.model(), face, candidates, click, std::move(sizes));
}

std::vector<double> ClickComposer::session_size_set() const { return korvane::_session_size_set(canvas_.model()); }

// Without a host the hash is empty. The per-drawing queries below take that as "no drawing" and
// return before they open the store.
std::string ClickComposer::window_drawing_hash() const {
  CanvasHost* host = canvas_.host();
  return host ? host->canvas_drawing_hash().toStdString() : std::string();
}

double ClickComposer::learn_scale_at(std::optional<PointF> at) const {
  if (!at) return canvas_.model()._learn_scale();
  // The scale a figure recorded there was learned with: its zone's factor.
  DrawingEntity probe("POINT", 0);
  // A throwaway entity stands in for a figure at this place. Points and centroid both get the
  // position, so the zone lookup finds it by either; the probe is never added to the model.
  probe.points = {*at};
  probe.centroid = *at;
  return canvas_.model()._learn_scale(&probe);
}

// The cheap tests come first: a purpose without sizes or an empty hash ends the query before the
// store is opened. A store that fails gives nullopt as well, so the caller cannot tell "nothing
// learned" from "store not readable" and simply goes on without a target.
std::optional<double> ClickComposer::learned_target_area(std::string_view purpose, std::optional<PointF> at) const {
  if (!sized_purpose(purpose)) return std::nullopt;
  const std::string hash = window_drawing_hash();
  if (hash.empty()) return std::nullopt;
  try {
    // The connection is local to the query and ends with this block, on the exception path too.
    LearningDB db;
    const std::vector<AcceptRecord> rows = db.get_accept_records_by_hash(hash, purpose, 500);
    return learned_target_area_of(rows, learn_scale_at(at));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Goes through the same gates and the same records of this drawing as learned_target_area, but
// yields a set of up to max_n sizes, with an empty set in place of nullopt.
std::vector<double> ClickComposer::learned_size_set(std::string_view purpose, std::size_t max_n,
                                                    std::optional<PointF> at) const {
  if (!sized_purpose(purpose)) return {};
  const std::string hash = window_drawing_hash();
  if (hash.empty()) return {};
  try {
    LearningDB db;
    const std::vector<AcceptRecord> rows = db.get_accept_records_by_hash(hash, purpose, 500);
    return learned_size_set_of(rows, learn_scale_at(at), max_n);
  } catch (const std::exception&) {
    return {};
  }
}

// Needs no drawing hash, since it asks for the accepted areas of the purpose whatever the drawing.
// It can therefore answer where learned_size_set returns empty for lack of a window.
std::vector<double> ClickComposer::learned_global_set(std::string_view purpose, std::size_t max_n,
                                                      std::optional<PointF> at) const {
  if (!sized_purpose(purpose)) return {};
  try {
    // Declared outside the inner block so that the areas outlive the connection, which is closed
    // before the seed is looked up and the sizes are scaled.
    std::vector<double> accepted;
    {
      LearningDB db;
      accepted = db.get_accept_areas(purpose);
    }
    // The seed serves only a user without a single accept of the purpose.
    const std::vector<double> seed = accepted.empty() ? get_seed_areas(purpose) : std::vector<double>{};
    // At most one of the two lists has entries: a single accepted area leaves the seed empty, so
    // seed sizes are never mixed with the user's own.
    return learned_global_set_of(accepted, seed, learn_scale_at(at), max_n);
  } catch (const std::exception&) {
    return {};
  }
}

std::string ClickComposer::wall_stop_mode_for_click() {
  return korvane::_wall_stop_mode_for_click(canvas_.model(), _fields, _face_rule_overrides, *this);
}

// This knob lives in _fields, not in the override set or the composer's own policy value.
double ClickComposer::sash_frame_margin() const { return korvane::_sash_frame_margin(_fields._sash_frame_margin_value); }

std::string ClickComposer::current_dxf_path() const {
  CanvasHost* host = canvas_.host();
  // Without a host the path is a null QString, which becomes an empty std::string below.
  const QString window_path = host ? host->canvas_drawing_path() : QString();
  return korvane::_current_dxf_path(_fields, window_path.toStdString());
}

std::string ClickComposer::drawing_type_cached() {
  // Path and detected type are read again at each call and handed to the cached lookup, so no
  // caller has to reset anything after another drawing is opened.
  return korvane::_drawing_type_cached(_fields, current_dxf_path(), canvas_.model()._detected_drawing_type);
}

int ClickComposer::pelmora_region_child_count(const DrawingEntity& region, int cap) const {
  return korvane::_pelmora_region_child_count(canvas_.model(), region, cap);
}

void ClickComposer::auto_subtract_region_holes(const EntityPtr& outer, bool selected_now) {
  const std::string text = korvane::_auto_subtract_region_holes(canvas_.model(), outer, selected_now);
  CanvasHost* host = canvas_.host();
  if (!text.empty() && host) {
    try {
      // The holes are already handled when the message goes out, so a status bar that throws must
      // not make the toggle look failed; the exception is dropped.
      host->canvas_status_message(QString::fromStdString(text), 12000);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace korvane
