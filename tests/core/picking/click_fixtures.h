// Line work built in code for the click-composition tests: rectangles of
// LINEs or closed polylines on a layer, a headless canvas whose view puts a
// drawing point at a known widget pixel, and services with fixed answers.
#pragma once

#include "core/canvas/canvas_model.h"
#include "core/picking/click_context.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvane::testing {

inline EntityPtr seg(long long& id, const std::string& layer, PointF a, PointF b) {
  auto e = std::make_shared<DrawingEntity>("LINE", ++id);
  e->layer = layer;
  e->points = {a, b};
  return e;
}

// The four sides of a rectangle as LINEs.
inline void add_rect(EntityList& out, long long& id, const std::string& layer, double x0, double y0, double x1,
                     double y1) {
  out.push_back(seg(id, layer, {x0, y0}, {x1, y0}));
  out.push_back(seg(id, layer, {x1, y0}, {x1, y1}));
  out.push_back(seg(id, layer, {x1, y1}, {x0, y1}));
  out.push_back(seg(id, layer, {x0, y1}, {x0, y0}));
}

// A closed LWPOLYLINE through the rectangle's corners (the closing edge from
// the fourth corner back to the first is only in the record).
inline EntityPtr closed_rect_polyline(long long& id, const std::string& layer, double x0, double y0, double x1,
                                      double y1) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", ++id);
  e->layer = layer;
  e->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  e->is_closed = true;
  e->area = (x1 - x0) * (y1 - y0);
  return e;
}

// A selected composed region of the given rectangle (a size measured before).
inline EntityPtr selected_region(long long id, double x0, double y0, double x1, double y1) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", id);
  e->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  e->area = (x1 - x0) * (y1 - y0);
  e->is_composed = true;
  e->selected = true;
  return e;
}

// A selected composed region of a given area far from the line work.
inline EntityPtr selected_area(long long id, double area) {
  const double s = std::sqrt(area);
  return selected_region(id, -1e7, -1e7, -1e7 + s, -1e7 + s);
}

// Shows the drawing box `view` (x0, y0, x1, y1) in an 800 × 600 canvas.
inline void look_at(CanvasModel& c, double x0, double y0, double x1, double y1) {
  const double s = std::min(800.0 / (x1 - x0), 600.0 / (y1 - y0));
  c._scale = s;
  c._offset = {400.0 - s * (x0 + x1) / 2.0, 300.0 + s * (y0 + y1) / 2.0};
}

// The widget point of a drawing point.
inline PointF widget_of(const CanvasModel& c, PointF p) {
  return {p.x * c._scale + c._offset.x, -p.y * c._scale + c._offset.y};
}

struct FakeServices : ClickServices {
  std::string type = "unknown";
  std::string path;
  std::vector<double> drawing_sizes;
  std::vector<double> global_sizes;
  std::string over_agree;
  std::optional<std::string> sash_policy;
  int glass_calls = 0;
  std::string click_drawing_type() override { return type; }
  std::string click_drawing_path() override { return path; }
  std::vector<double> click_learned_size_set(std::string_view, PointF) override { return drawing_sizes; }
  std::vector<double> click_learned_global_set(std::string_view, PointF) override { return global_sizes; }
  std::string click_over_agree_policy() override { return over_agree; }
  std::string click_sash_frame_policy() override {
    return sash_policy ? *sash_policy : ClickServices::click_sash_frame_policy();
  }
};

// An environment variable set (or unset) for one scope.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvVar() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace korvane::testing
