/*
 * Works out the path and type a click is judged by, and keeps the holes of a clicked region
 * outline in step with its selection. The type is looked up from the path and the detected type,
 * and stays in the click fields until either changes. Counting and marking holes share one test of
 * what lies inside an outline, so both see the same children. Marking leaves its state on the
 * entities themselves, and a later call with the outline deselected reads those flags to release
 * the holes.
 */
#include "core/picking/drawing_context.h"

#include "core/canvas/canvas_model.h"
#include "core/figures/area_math.h"
#include "core/learning/candidate_features.h"
#include "core/picking/click_context.h"

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

// With 51 outlines in the list, or 17 holes in one outline, holes are neither marked nor released.
// The status text names the first six holes and counts the rest.
constexpr int kMaxOutlines = 50;
constexpr int kMaxChildren = 16;
constexpr int kMaxNamed = 6;

bool is_region_outline(const DrawingEntity& e) {
  return e.entity_type == "LWPOLYLINE" && e.layer == REGION_OUTLINE_LAYER && !e.is_composed && !e.deleted &&
         e.points.size() >= 3;
}

// A positive stored area wins; otherwise the area comes from the points, made absolute so that the
// winding direction does not matter.
double outline_area(const DrawingEntity& e) {
  if (e.area > 0.0) return e.area;
  return std::fabs(_precision_shoelace(e.points));
}

bool is_child(const DrawingEntity& outer, double outer_area, const BBox& ob, const DrawingEntity& c) {
  if (&c == &outer || !is_region_outline(c)) return false;
  const double a = outline_area(c);
  // The factor refuses a near copy of the outer outline: with an outer area of 1000, a child must
  // stay below 999. The negated tests also refuse NaN.
  if (!(a > 0.0) || !(a < 0.999 * outer_area)) return false;
  const BBox cb = bbox_of(c.points);
  if (cb.min_x < ob.min_x - 1.0 || cb.min_y < ob.min_y - 1.0 || cb.max_x > ob.max_x + 1.0 ||
      cb.max_y > ob.max_y + 1.0)
    return false;
  // The box alone would accept an outline sitting in the notch of an L-shaped outer one; the mean
  // of its points must lie inside the polygon too.
  const PointF m = mean_point(c.points);
  return _point_in_polygon(m.x, m.y, outer.points);
}

std::string count_text(std::size_t n) { return std::to_string(n); }

}  // namespace

std::string _current_dxf_path(const ClickCompositionFields& f, std::string_view window_path) {
  if (!f._dxf_path.empty()) return f._dxf_path;
  return std::string(window_path);
}

std::string _drawing_type_cached(ClickCompositionFields& f, const std::string& path,
                                 const std::optional<std::string>& detected_in, const DrawingTypeRule& name_rule) {
  try {
    std::optional<std::string> detected;
    if (detected_in && (*detected_in == "plan" || *detected_in == "elevation" || *detected_in == "section" ||
                        *detected_in == "detail"))
      detected = detected_in;
    f._dtype_last_path = path;
    // The detected type is part of the key, so a detection that arrives after an "unknown" answer
    // for the same path is still taken up.
    const auto key = std::pair{path, detected};
    if (f._dtype_cache_key && *f._dtype_cache_key == key && f._dtype_cache_path == path)
      return f._dtype_cache.value_or("unknown");
    std::string type = "unknown";
    if (!path.empty()) {
      try {
        type = name_rule ? name_rule(path) : detect_drawing_type_local(path);
      } catch (const std::exception&) {
        // A failing name rule counts as no answer, which leaves the detected type its chance
        // below.
        type = "unknown";
      }
      if (type == "unknown" && detected) type = *detected;
    }
    f._dtype_cache_path = path;
    f._dtype_cache_key = key;
    f._dtype_cache = type;
    return type;
  } catch (const std::exception&) {
    return "unknown";
  }
}

int _pelmora_region_child_count(const CanvasModel& canvas, const DrawingEntity& region, int cap) {
  try {
    if (region.points.size() < 3) return 0;
    const double oa = outline_area(region);
    const BBox ob = bbox_of(region.points);
    int n = 0;
    for (const EntityPtr& e : canvas.entities) {
      if (!e || !is_child(region, oa, ob, *e)) continue;
      // Stops at the cap, so with the default a result of 17 means 17 or more.
      if (++n >= cap) return n;
    }
    return n;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string _auto_subtract_region_holes(CanvasModel& canvas, const EntityPtr& outer, bool selected_now) {
  if (!outer || outer->layer != REGION_OUTLINE_LAYER) return {};
  int outlines = 0;
  for (const EntityPtr& e : canvas.entities) {
    if (e && e->layer == REGION_OUTLINE_LAYER && e->entity_type == "LWPOLYLINE" && !e->deleted && !e->is_composed)
      ++outlines;
  }
  if (outlines > kMaxOutlines) return {};
  if (outer->is_composed || outer->entity_type != "LWPOLYLINE" || outer->points.size() < 3) return {};
  const double oa = outline_area(*outer);
  if (!(oa > 0.0)) return {};
  const BBox ob = bbox_of(outer->points);
  std::vector<EntityPtr> children;
  for (const EntityPtr& e : canvas.entities) {
    if (e && is_child(*outer, oa, ob, *e)) children.push_back(e);
  }
  if (children.empty() || static_cast<int>(children.size()) > kMaxChildren) return {};

  if (!selected_now) {
    for (const EntityPtr& c : children) {
      // All three flags are needed, so a hole that was selected in another way keeps its state.
      if (c->selected && c->subtract && c->_auto_subtracted) {
        c->selected = false;
        c->subtract = false;
        c->_auto_subtracted = false;
      }
    }
    return {};
  }
  // A direct child lies inside no larger child.
  std::vector<EntityPtr> marked;
  for (const EntityPtr& c : children) {
    const PointF m = mean_point(c->points);
    const double ca = outline_area(*c);
    bool nested = false;
    for (const EntityPtr& o : children) {
      // Only a larger sibling can hide a child: in a courtyard of 100 with an island of 20 inside,
      // the courtyard alone is subtracted. Outlines of equal area never hide each other.
      if (o == c || !(outline_area(*o) > ca)) continue;
      if (_point_in_polygon(m.x, m.y, o->points)) {
        nested = true;
        break;
      }
    }
    // A hole already selected is left as it is, so repeating the call marks nothing new and gives
    // an empty text.
    if (nested || c->selected) continue;
    c->selected = true;
    c->subtract = true;
    c->_auto_subtracted = true;
    c->measure_group = outer->measure_group;
    marked.push_back(c);
  }
  if (marked.empty()) return {};
  std::string labels;
  try {
    const FigureLabelMap map = canvas.figure_labels();
    for (std::size_t i = 0; i < marked.size() && i < static_cast<std::size_t>(kMaxNamed); ++i) {
      if (i) labels += "、";
      const auto it = map.find(marked[i].get());
      labels += it != map.end() && !it->second.empty() ? it->second : std::string("✕?");
    }
  } catch (const std::exception&) {
    // Only the text is lost here; the holes marked above stay marked.
    return {};
  }
  if (marked.size() > static_cast<std::size_t>(kMaxNamed)) labels += " 他" + count_text(marked.size() - kMaxNamed) + "件";
  return "🧹 内部の穴 " + count_text(marked.size()) + "件を自動で除外(−)算入しました: " + labels +
         "（不要ならテーブルの「除外」ボタンで算入へ戻せます）";
}

}  // namespace korvane
