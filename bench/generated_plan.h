// The generated plan of 20,000 lines that the click benchmarks measure on:
// 30 × 20 rooms of 4 × 3 m inside 120 mm double walls drawn in pieces, doors
// closed by their leaves, glazed screens, room names and the outer wall face.
#pragma once

#include "core/figures/figure_model.h"

#include <memory>
#include <string>
#include <vector>

namespace bench_plan {

using namespace korvane;

struct Room {
  double x0, y0, x1, y1;
  double area() const { return (x1 - x0) * (y1 - y0); }
};

struct Plan {
  EntityList entities;
  std::vector<Room> rooms;
  double width = 0, height = 0;
};

inline long long g_id = 0;

inline void add_line(Plan& p, const std::string& layer, PointF a, PointF b, int pieces) {
  for (int k = 0; k < pieces; ++k) {
    auto e = std::make_shared<DrawingEntity>("LINE", ++g_id);
    e->layer = layer;
    const double t0 = static_cast<double>(k) / pieces, t1 = static_cast<double>(k + 1) / pieces;
    e->points = {{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0}, {a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1}};
    p.entities.push_back(e);
  }
}

// 30 × 20 rooms of 4 × 3 m inside 120 mm double walls; each room's bottom
// wall has an 800 mm door closed by its leaf; every fifth room has a window
// of 2 × 2 panes standing in it; every room carries its name.
inline Plan generated_plan() {
  Plan p;
  const int nx = 30, ny = 20;
  const double cw = 4000, ch = 3000, t = 60;
  p.width = nx * cw;
  p.height = ny * ch;
  for (int i = 0; i < nx; ++i) {
    for (int j = 0; j < ny; ++j) {
      const double x0 = i * cw + t, y0 = j * ch + t, x1 = (i + 1) * cw - t, y1 = (j + 1) * ch - t;
      const int pieces = 7;
      const double dx0 = x0 + 600, dx1 = dx0 + 800;
      add_line(p, "A-WALL", {x0, y0}, {dx0, y0}, 1);
      add_line(p, "A-WALL", {dx1, y0}, {x1, y0}, pieces);
      add_line(p, "A-DOOR", {dx0, y0}, {dx1, y0}, 1);  // the leaf closes the opening
      add_line(p, "A-WALL", {x1, y0}, {x1, y1}, pieces);
      add_line(p, "A-WALL", {x1, y1}, {x0, y1}, pieces);
      add_line(p, "A-WALL", {x0, y1}, {x0, y0}, pieces);
      Room room{x0, y0, x1, y1};
      if ((i + j) % 5 == 0) {
        // A free-standing glazed screen of 2 × 2 panes in the room.
        const double wx0 = x0 + 2400, wy0 = y0 + 1800, wx1 = wx0 + 1000, wy1 = wy0 + 800;
        add_line(p, "A-GLAZ", {wx0, wy0}, {wx1, wy0}, 1);
        add_line(p, "A-GLAZ", {wx1, wy0}, {wx1, wy1}, 1);
        add_line(p, "A-GLAZ", {wx1, wy1}, {wx0, wy1}, 1);
        add_line(p, "A-GLAZ", {wx0, wy1}, {wx0, wy0}, 1);
        add_line(p, "A-GLAZ", {(wx0 + wx1) / 2, wy0}, {(wx0 + wx1) / 2, wy1}, 1);
        add_line(p, "A-GLAZ", {wx0, (wy0 + wy1) / 2}, {wx1, (wy0 + wy1) / 2}, 1);
      }
      auto name = std::make_shared<DrawingEntity>("TEXT", ++g_id);
      name->layer = "A-TEXT";
      name->text_mut().text_content = "洋室" + std::to_string(i * ny + j + 1);
      name->points = {{x0 + 300, y0 + 1200}};
      p.entities.push_back(name);
      p.rooms.push_back(room);
    }
  }
  // The outer wall face of the building.
  add_line(p, "A-WALL", {0, 0}, {p.width, 0}, 320);
  add_line(p, "A-WALL", {p.width, 0}, {p.width, p.height}, 320);
  add_line(p, "A-WALL", {p.width, p.height}, {0, p.height}, 320);
  add_line(p, "A-WALL", {0, p.height}, {0, 0}, 320);
  return p;
}

// `copies` copies of the generated plan side by side, five to a row, with
// fresh entity ids: a drawing of a whole estate's floors.
inline korvane::EntityList repeated_plan(int copies) {
  const Plan plan = generated_plan();
  korvane::EntityList out;
  out.reserve(plan.entities.size() * static_cast<std::size_t>(copies));
  long long id = 0;
  for (int c = 0; c < copies; ++c) {
    const double dx = (c % 5) * (plan.width + 10000.0), dy = (c / 5) * (plan.height + 10000.0);
    for (const korvane::EntityPtr& e : plan.entities) {
      auto copy = std::make_shared<korvane::DrawingEntity>(*e);
      copy->entity_id = ++id;
      korvane::PointList pts;
      for (const korvane::PointF& p : e->points) pts.push_back({p.x + dx, p.y + dy});
      copy->points = pts;
      out.push_back(copy);
    }
  }
  return out;
}

}  // namespace bench_plan
