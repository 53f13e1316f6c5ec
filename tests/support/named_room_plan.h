// A floor plan of dwelling units with room names, drawn in LINEs on the
// wall layer "壁" at real size (1 unit = 1 mm): each 7280 × 5460 unit holds
// an LDK of 4550 × 5460, a 洋室 of 2730 × 3640 and a 浴室 of 2730 × 1820,
// with 600 mm door openings in the wall between the LDK and the two others
// (or that wall closed).
// Dimension lines on "寸法", a title, and optionally an elevation of the
// building beside the plan (its outline and windows on "立面", its name
// below it) make it look like a sheet. Every room's area is known by
// construction.
#pragma once

#include "core/figures/figure_model.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace korvane::testing {

struct NamedRoom {
  double x0, y0, x1, y1;
  std::string name;
  double area() const { return (x1 - x0) * (y1 - y0); }
};

struct NamedRoomPlan {
  struct Segment {
    double x1, y1, x2, y2;
    std::string layer;
  };
  struct Label {
    double x, y;
    std::string text;
    std::string layer;
  };
  std::vector<Segment> segments;
  std::vector<Label> labels;
  std::vector<NamedRoom> rooms;
  // The box around the plan and the elevation's box (when drawn).
  std::array<double, 4> plan_box{}, elevation_box{};

  EntityList entities() const {
    EntityList out;
    long long id = 1;
    for (const Segment& s : segments) {
      auto e = std::make_shared<DrawingEntity>("LINE", id++);
      e->points = {{s.x1, s.y1}, {s.x2, s.y2}};
      e->centroid = {(s.x1 + s.x2) / 2, (s.y1 + s.y2) / 2};
      e->layer = s.layer;
      out.push_back(e);
    }
    for (const Label& l : labels) {
      auto t = std::make_shared<DrawingEntity>("TEXT", id++);
      t->points = {{l.x, l.y}};
      t->centroid = {l.x, l.y};
      t->text_mut().text_content = l.text;
      t->text_mut().text_height = 250;
      t->layer = l.layer;
      out.push_back(t);
    }
    return out;
  }

  QByteArray dxf() const {
    auto n = [](double v) { return QByteArray::number(v, 'f', 3); };
    QByteArray out = "  0\nSECTION\n  2\nENTITIES\n";
    for (const Segment& s : segments) {
      out += "  0\nLINE\n  8\n" + QByteArray::fromStdString(s.layer) + "\n 10\n" + n(s.x1) + "\n 20\n" + n(s.y1) +
             "\n 11\n" + n(s.x2) + "\n 21\n" + n(s.y2) + "\n";
    }
    for (const Label& l : labels) {
      out += "  0\nTEXT\n  8\n" + QByteArray::fromStdString(l.layer) + "\n 10\n" + n(l.x) + "\n 20\n" + n(l.y) +
             "\n 40\n250\n  1\n" + QByteArray::fromStdString(l.text) + "\n";
    }
    out += "  0\nENDSEC\n  0\nEOF\n";
    return out;
  }
};

inline NamedRoomPlan named_room_plan(int cols, int rows, bool with_elevation = false, bool doors = true) {
  constexpr double W = 7280, H = 5460, SPLIT_X = 4550, SPLIT_Y = 1820, DOOR = 600;
  NamedRoomPlan plan;
  auto wall = [&](double x1, double y1, double x2, double y2) { plan.segments.push_back({x1, y1, x2, y2, "壁"}); };
  const double total_w = cols * W, total_h = rows * H;
  // Unit boundaries: solid walls, drawn unit by unit as plans are.
  for (int j = 0; j <= rows; ++j) {
    for (int i = 0; i <= cols; ++i) {
      if (j < rows) wall(i * W, j * H, i * W, (j + 1) * H);
      if (i < cols) wall(i * W, j * H, (i + 1) * W, j * H);
    }
  }
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < cols; ++i) {
      const double ox = i * W, oy = j * H;
      const double x = ox + SPLIT_X;
      // The wall between the LDK and the 浴室 (door at 600..1200) and the 洋室 (door at 3000..3600).
      if (doors) {
        wall(x, oy, x, oy + 600);
        wall(x, oy + 600 + DOOR, x, oy + 3000);
        wall(x, oy + 3000 + DOOR, x, oy + H);
      } else {
        wall(x, oy, x, oy + SPLIT_Y);
        wall(x, oy + SPLIT_Y, x, oy + H);
      }
      wall(x, oy + SPLIT_Y, ox + W, oy + SPLIT_Y);
      plan.rooms.push_back({ox, oy, x, oy + H, "LDK"});
      plan.rooms.push_back({x, oy + SPLIT_Y, ox + W, oy + H, "洋室"});
      plan.rooms.push_back({x, oy, ox + W, oy + SPLIT_Y, "浴室"});
    }
  }
  for (const NamedRoom& r : plan.rooms)
    plan.labels.push_back({(r.x0 + r.x1) / 2 - 300, (r.y0 + r.y1) / 2 - 125, r.name, "室名"});
  // Dimension lines below and left of the block, with their figures.
  for (int i = 0; i < cols; ++i) {
    plan.segments.push_back({i * W, -1500, (i + 1) * W, -1500, "寸法"});
    plan.segments.push_back({i * W, -1700, i * W, -1300, "寸法"});
    plan.labels.push_back({i * W + W / 2 - 300, -1400, "7,280", "寸法"});
  }
  for (int j = 0; j < rows; ++j) {
    plan.segments.push_back({-1500, j * H, -1500, (j + 1) * H, "寸法"});
    plan.labels.push_back({-2300, j * H + H / 2, "5,460", "寸法"});
  }
  plan.labels.push_back({0, -3000, "1階平面図 S=1/100", "表題"});
  plan.plan_box = {-2500, -3200, total_w + 500, total_h + 500};
  if (with_elevation) {
    const double ex = total_w + 6000, eh = 6000;
    auto line = [&](double x1, double y1, double x2, double y2) {
      plan.segments.push_back({x1, y1, x2, y2, "立面"});
    };
    line(ex, 0, ex + total_w, 0);
    line(ex + total_w, 0, ex + total_w, eh);
    line(ex + total_w, eh, ex, eh);
    line(ex, eh, ex, 0);
    for (int i = 0; i < cols; ++i) {
      const double wx = ex + i * W + 1500, wy = 2000;
      line(wx, wy, wx + 1690, wy);
      line(wx + 1690, wy, wx + 1690, wy + 1100);
      line(wx + 1690, wy + 1100, wx, wy + 1100);
      line(wx, wy + 1100, wx, wy);
    }
    plan.labels.push_back({ex, -1000, "南立面図", "表題"});
    plan.elevation_box = {ex - 500, -1500, ex + total_w + 500, eh + 500};
  }
  return plan;
}

}  // namespace korvane::testing
