// The composition at a measure click and the face rules it follows: the
// headless operations of core/picking bound to the canvas's model, its
// scale, its window (drawing path and hash, status bar) and the learning
// store, which is opened for each query of learned sizes. The composer is
// also what the composition asks of the world beyond the canvas model.
#pragma once

#include "core/figures/figure_model.h"
#include "core/geos/geos_api.h"
#include "core/picking/click_context.h"
#include "core/picking/face_rule_knobs.h"
#include "core/picking/sash_frame.h"
#include "core/picking/wall_stop.h"
#include "ui/canvas/tools/canvas_tool.h"

#include <QPointF>

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

class ClickComposer : public ClickServices {
 public:
  explicit ClickComposer(ToolCanvas canvas) : canvas_(canvas) {}
  ClickComposer(const ClickComposer&) = delete;
  ClickComposer& operator=(const ClickComposer&) = delete;

  // What one click's composition keeps between clicks (the last wall stop,
  // the drawing-type cache, the canvas's own path …).
  ClickCompositionFields& fields() { return _fields; }
  const ClickCompositionFields& fields() const { return _fields; }
  // Override points of the face-rule knobs; nothing in the program sets them.
  FaceRuleOverrides& face_rule_overrides() { return _face_rule_overrides; }
  void set_sash_frame_policy_value(std::optional<std::string> value) { _sash_frame_policy_value = std::move(value); }

  // ---- face rules and local composition ----
  // Real millimetres per drawing unit at a drawing point (base scale × zone factor).
  double real_mm_per_unit_at(double x, double y) const;
  double wall_stop_room_ratio() const;
  std::string wall_stop_detail_policy() const;
  std::string wall_stop_over_agree() const;
  std::string sash_frame_policy() const;
  // The wall stop at real sizes for a click at drawing point (x, y).
  WallStopResult wall_stop_face(std::span<const GEOSGeometry* const> faces, PointF click, double x, double y,
                                double box_area = 0.0, double tol = 0.0) const;
  // The sash leaf frame candidate with a 150 mm band at (x, y).
  geos::GeomPtr sash_leaf_frame_candidate(std::span<const GEOSGeometry* const> faces, PointF click, double x,
                                          double y, double tol = 0.0, double max_area = 0.0,
                                          SashFrameRecord* info = nullptr, bool band_seed_only = false) const;
  EntityList collect_local_segments(const EntityPtr& seed, double tol, std::size_t cap = 1500) const;
  // After a line edit: the room the edited line closed, as a composed polygon.
  int compose_connected(const EntityPtr& seed);
  int compose_shortest(const EntityPtr& seed, const EntityList& segments, double tol);
  EntityPtr make_composed_polygon(const PointList& vertices, std::vector<long long> source_ids = {}) const;

  // ---- composition at a click ----
  // The closed region around a widget point as a composed entity (an
  // existing equal one, or one appended), or null.
  EntityPtr compose_at_click(QPointF pos);
  // The glass or sash forming under the measure purpose (for the sash unit
  // "frame" widened to its run of leaves), and the forming proper alone.
  geos::GeomPtr glass_figure(const EntityList& candidates, PointF click);
  geos::GeomPtr glass_figure_core(const EntityList& candidates, PointF click);
  // The leaf widened to the run of equal-height leaves in its frame; null
  // when there is none.
  geos::GeomPtr sash_frame_run(const GEOSGeometry& leaf, const std::vector<std::vector<geos::GeomPtr>>& layer_faces,
                               int max_leaves = 4) const;
  // The sub-face of an oversized face fitted to the sizes (the selection's
  // size set by default), or null: the face is kept.
  geos::GeomPtr subdivide_oversized_face(const GEOSGeometry& face, const EntityList& candidates, PointF click,
                                         std::optional<std::vector<double>> sizes = std::nullopt) const;
  // The selected composed regions' distinct areas, ascending; empty below two.
  std::vector<double> session_size_set() const;
  // Learned real sizes brought to drawing units² with the learning scale at
  // `at` (a drawing point; without one, the base scale alone), the scale
  // they were recorded with in that zone.
  std::optional<double> learned_target_area(std::string_view purpose, std::optional<PointF> at = std::nullopt) const;
  std::vector<double> learned_size_set(std::string_view purpose, std::size_t max_n = 400,
                                       std::optional<PointF> at = std::nullopt) const;
  std::vector<double> learned_global_set(std::string_view purpose, std::size_t max_n = 300,
                                         std::optional<PointF> at = std::nullopt) const;
  double learn_scale_at(std::optional<PointF> at) const;
  // The wall-stop mode of a click ("", "G0" or "G1"): by purpose, drawing
  // type and the mode setting. Never throws.
  std::string wall_stop_mode_for_click();
  double sash_frame_margin() const;
  // The canvas's own path when set, else the window's.
  std::string current_dxf_path() const;
  // "plan", "elevation", … of the drawing at that path, cached by path and
  // detected type; "unknown" without a path.
  std::string drawing_type_cached();
  // The region outlines inside `region`, counted up to `cap`.
  int pelmora_region_child_count(const DrawingEntity& region, int cap = 17) const;
  // Subtracts or releases the direct holes of a region outline after a
  // toggle and reports the holes it subtracted in the status bar.
  void auto_subtract_region_holes(const EntityPtr& outer, bool selected_now);
  // The open drawing's hash in learning records (empty without a window).
  std::string window_drawing_hash() const;

  // ---- what the composition asks beyond the canvas model ----
  std::string click_drawing_type() override { return drawing_type_cached(); }
  std::string click_drawing_path() override { return _fields._dtype_last_path; }
  std::vector<double> click_learned_size_set(std::string_view purpose, PointF at) override {
    return learned_size_set(purpose, 400, at);
  }
  std::vector<double> click_learned_global_set(std::string_view purpose, PointF at) override {
    return learned_global_set(purpose, 300, at);
  }
  std::string click_sash_frame_policy() override { return sash_frame_policy(); }
  std::string click_over_agree_policy() override { return wall_stop_over_agree(); }

 private:
  ToolCanvas canvas_;
  ClickCompositionFields _fields;
  FaceRuleOverrides _face_rule_overrides;
  std::optional<std::string> _sash_frame_policy_value;
};

}  // namespace korvane
