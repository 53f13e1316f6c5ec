// Canvas tests' common pieces: a host that records the status messages it
// is given and answers a fixed drawing path and hash, and plain LINE
// figures for line work made in code.
#pragma once

#include "core/figures/figure_model.h"
#include "ui/canvas/canvas_host.h"

#include <QString>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace korvane::testing {

class RecordingCanvasHost : public CanvasHost {
 public:
  explicit RecordingCanvasHost(QString drawing_path = {}, QString drawing_hash = {})
      : path(std::move(drawing_path)), hash(std::move(drawing_hash)) {}
  QString path;
  QString hash;
  std::vector<std::pair<QString, int>> messages;
  void canvas_status_message(const QString& text, int ms) override { messages.emplace_back(text, ms); }
  QString canvas_drawing_path() const override { return path; }
  QString canvas_drawing_hash() const override { return hash; }
  void canvas_request_mode(AppMode) override {}
};

// A LINE from a to b with the next id.
inline EntityPtr line(long long& id, const std::string& layer, PointF a, PointF b) {
  auto e = std::make_shared<DrawingEntity>("LINE", ++id);
  e->layer = layer;
  e->points = {a, b};
  return e;
}

// A closed outline (x0, y0)–(x1, y1) on the region layer, with its area and the next id.
inline EntityPtr region_outline(long long& id, double x0, double y0, double x1, double y1) {
  auto e = std::make_shared<DrawingEntity>("LWPOLYLINE", ++id);
  e->layer = "PELMORA_REGION";
  e->points = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  e->is_closed = true;
  e->area = (x1 - x0) * (y1 - y0);
  return e;
}

// The four sides of the axis-parallel rectangle (x0, y0)–(x1, y1) as LINEs.
inline void rect_lines(EntityList& out, long long& id, const std::string& layer, double x0, double y0, double x1,
                       double y1) {
  out.push_back(line(id, layer, {x0, y0}, {x1, y0}));
  out.push_back(line(id, layer, {x1, y0}, {x1, y1}));
  out.push_back(line(id, layer, {x1, y1}, {x0, y1}));
  out.push_back(line(id, layer, {x0, y1}, {x0, y0}));
}

}  // namespace korvane::testing
