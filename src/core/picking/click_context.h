// What one composition at a click shares between its steps: the values
// derived from the click, the canvas fields the composition keeps, and the
// services that reach beyond the canvas model (drawing type, learned sizes).
#pragma once

#include "core/figures/figure_model.h"
#include "core/geos/geos_api.h"
#include "core/picking/face_rule_knobs.h"
#include "core/picking/sash_frame.h"
#include "core/picking/wall_stop.h"

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvane {

struct CanvasModel;

// Values derived once per click (drawing units).
struct ClickContext {
  PointF click;
  double view_scale = 1.0;
  double half_w = 0.0;
  double half_h = 0.0;
  double box_area = 0.0;
  double tol = 0.0;  // three pixels
  bool usable_grid = false;
  double grow_threshold = std::numeric_limits<double>::infinity();
  int widget_w = 800;
  int widget_h = 600;
  EntityList candidates;
  std::vector<double> profile;  // areas of the selected composed regions, list order
};

// The click context of a widget point on the canvas (search box of 90 % of
// the view, candidates from the grid when it is current).
ClickContext make_click_context(const CanvasModel& canvas, PointF widget_pos);

// Areas (> 0) of the selected composed regions, in list order.
std::vector<double> selection_profile(const CanvasModel& canvas);

// Canvas fields of the click composition and its override points. Nothing
// in the program sets the overrides; while they are empty the environment
// and then the constants apply.
struct ClickCompositionFields {
  // The wall-stop record of the latest click (none before the first).
  std::optional<WallStopRecord> _last_wall_stop;
  // Face lists of the last glass or sash forming, per layer.
  std::vector<std::vector<geos::GeomPtr>> _gf_last_layer_faces;
  std::optional<SashFrameRecord> _last_sash_frame;
  std::optional<std::string> _wall_stop_mode;
  std::optional<double> _sash_frame_margin_value;
  bool _sash_frame_candidate_enabled = true;
  // A path that, when set, wins over the window's.
  std::string _dxf_path;
  // Drawing-type lookup cache.
  std::string _dtype_cache_path;
  std::optional<std::pair<std::string, std::optional<std::string>>> _dtype_cache_key;
  std::optional<std::string> _dtype_cache;
  // The path the last drawing-type lookup used.
  std::string _dtype_last_path;
};

// What the composition asks of the world outside the canvas model.
class ClickServices {
 public:
  virtual ~ClickServices() = default;
  // "plan", "elevation", "section", "detail" or "unknown".
  virtual std::string click_drawing_type() { return "unknown"; }
  // The drawing path the last type lookup used (empty without a drawing).
  virtual std::string click_drawing_path() { return {}; }
  // This drawing's learned sizes and every drawing's (or the seed), in
  // drawing units² at the drawing point `at` (its scale zone there).
  virtual std::vector<double> click_learned_size_set(std::string_view purpose, PointF at) { return {}; }
  virtual std::vector<double> click_learned_global_set(std::string_view purpose, PointF at) { return {}; }
  // The sash-frame participation policy ("badbase" unless overridden).
  virtual std::string click_sash_frame_policy() { return _sash_frame_policy(); }
  // The over-agree policy of the wall stop ("" by default).
  virtual std::string click_over_agree_policy() { return _wall_stop_over_agree(FaceRuleOverrides{}); }
};

}  // namespace korvane
