// The plans whose rooms a click must give whole: small plans drawn in code
// (each one the shape of a fault seen on real drawings), the apartment and
// office floors of building_plans.h and the house plan of tests/data, each
// room with the outline of its inner wall faces and a point inside it. The outlines come from the coordinates the plans are drawn
// with (for the house plan: read off its wall-face lines), never from what
// the program finds.
#pragma once

#include "core/figures/geometry_types.h"
#include "support/building_plans.h"

#include <cmath>
#include <string>
#include <vector>

namespace korvane::testing {

struct CorpusPlan {
  std::string name;
  PlanDxf dxf;       // drawn in code, or
  std::string file;  // a drawing of tests/data (relative path)
  std::vector<CorpusRoom> rooms;
};

inline double outline_area(const PointList& p) {
  double s = 0.0;
  for (std::size_t i = 0; i < p.size(); ++i) s += p[i].x * p[(i + 1) % p.size()].y - p[(i + 1) % p.size()].x * p[i].y;
  return std::abs(s) / 2.0;
}

// Exterior wall as two rectangles 0,0–4500,1900 and 100,100–4400,1800, a
// partition x = 2000…2100 with or without an opening y = 500…1300, with or
// without a drawn door (leaf and swing hinged at (2000, 500)).
inline PlanDxf door_plan(bool opening, bool door) {
  PlanDxf d;
  d.rect("0", 0, 0, 4500, 1900).rect("0", 100, 100, 4400, 1800);
  if (opening) {
    for (double x : {2000.0, 2100.0}) {
      d.line("0", {x, 100}, {x, 500});
      d.line("0", {x, 1300}, {x, 1800});
    }
    d.line("0", {2000, 500}, {2100, 500}).line("0", {2000, 1300}, {2100, 1300});
  } else {
    d.line("0", {2000, 100}, {2000, 1800}).line("0", {2100, 100}, {2100, 1800});
  }
  if (door) d.line("0", {2000, 500}, {1200, 500}).arc("0", {2000, 500}, 800, 90, 180);
  return d;
}

// Two rooms under one roof: the north wall a double line (faces y = 1900 and
// 2000) in pieces between column squares, the corridor wall y = −100…0 a
// double line, a partition x = 2950…3050 stopping at the inner faces and a
// corridor y = −1600…−100 in front of both rooms.
inline PlanDxf two_rooms_plan() {
  PlanDxf d;
  for (double x0 : {-100.0, 2950.0, 6000.0}) d.rect("0", x0, 1900, x0 + 100, 2000);  // column squares
  for (double y : {1900.0, 2000.0}) d.line("0", {0, y}, {2950, y}).line("0", {3050, y}, {6000, y});
  d.line("0", {-100, -1700}, {-100, 1900}).line("0", {0, -1600}, {0, -100}).line("0", {0, 0}, {0, 1900});
  d.line("0", {6100, -1700}, {6100, 1900}).line("0", {6000, -1600}, {6000, -100}).line("0", {6000, 0}, {6000, 1900});
  d.line("0", {2950, 0}, {2950, 1900}).line("0", {3050, 0}, {3050, 1900});
  d.line("0", {0, 0}, {2950, 0}).line("0", {2950, 0}, {3050, 0}).line("0", {3050, 0}, {6000, 0});
  d.line("0", {0, -100}, {6000, -100});
  d.line("0", {0, -1600}, {6000, -1600}).line("0", {-100, -1700}, {6100, -1700});
  return d;
}

// Walls as rectangles 0,0–3200,3200 and 100,100–3100,3100 on layer WALL and
// 14 floor-board lines y = 300 … 2900 from x = 100 to 3100 on layer FINISH.
inline PlanDxf boards_plan() {
  PlanDxf d;
  d.rect("WALL", 0, 0, 3200, 3200).rect("WALL", 100, 100, 3100, 3100);
  for (int k = 0; k < 14; ++k) d.line("FINISH", {100, 300.0 + 200.0 * k}, {3100, 300.0 + 200.0 * k});
  return d;
}

// Six tatami mats of 910 × 1820 in a room of 2730 × 3640 inside walls of 120.
inline PlanDxf tatami_plan() {
  PlanDxf d;
  d.rect("0", -120, -120, 2850, 3760).rect("0", 0, 0, 2730, 3640);
  d.line("0", {910, 0}, {910, 3640}).line("0", {1820, 0}, {1820, 3640}).line("0", {0, 1820}, {2730, 1820});
  return d;
}

// A dining kitchen of 3500 × 2600 inside walls of 100: a counter touching the
// north and west walls with a sink in it, a bath tub of 1600 × 800 with a rim
// of 60 against the east and south walls, a diagonal door leaf and its swing
// sector in an opening x = 1000…1800 of the south wall.
inline PlanDxf kitchen_plan() {
  PlanDxf d;
  d.line("0", {0, 0}, {1000, 0}).line("0", {1800, 0}, {3700, 0});
  d.line("0", {3700, 0}, {3700, 2800}).line("0", {3700, 2800}, {0, 2800}).line("0", {0, 2800}, {0, 0});
  d.line("0", {100, 100}, {1000, 100}).line("0", {1800, 100}, {3600, 100});
  d.line("0", {3600, 100}, {3600, 2700}).line("0", {3600, 2700}, {100, 2700}).line("0", {100, 2700}, {100, 100});
  d.line("0", {1000, 0}, {1000, 100}).line("0", {1800, 0}, {1800, 100});  // jambs of the opening
  d.line("FIXTURE", {100, 2050}, {2650, 2050}).line("FIXTURE", {2650, 2050}, {2650, 2700});  // counter
  d.rect("FIXTURE", 1200, 2200, 1800, 2600);                                                   // sink
  d.rect("FIXTURE", 2000, 100, 3600, 900).rect("FIXTURE", 2060, 160, 3540, 840);               // bath tub
  d.line("DOOR", {1000, 100}, {1565.685, 665.685}).arc("DOOR", {1000, 100}, 800, 0, 45);       // leaf and swing
  return d;
}

// A corridor of 10 m × 1.5 m inside walls of 100 with a centre line at
// x = 5 m and a Jw_cad auxiliary line at x = 8 m across it.
inline PlanDxf corridor_plan() {
  PlanDxf d;
  d.rect("0", 0, 0, 10200, 1700).rect("0", 100, 100, 10100, 1600);
  d.line("0", {5100, 100}, {5100, 1600}, "CENTER").line("0", {8100, 100}, {8100, 1600}, "JWW_HOJO");
  return d;
}

// The rooms of the house plan, read off its inner wall faces (walls of 100
// between column squares of 100). The entrance and the corridor part at
// the entrance step, a single line from the west wall along y = 9050 that
// turns at x = 12550 and runs to the column at y = 9850. The passage
// x = 16150…16250 has no door: the hall beyond it, in front of the tatami
// room's and the closet's doors, is corridor too.
inline std::vector<CorpusRoom> house_rooms() {
  return {
      {"ＤＫ", box_outline(9950, 4550, 12550, 8050), {11300, 6900}},
      {"リビングルーム", box_outline(12650, 4550, 16150, 8050), {14000, 6310}},
      {"和室", box_outline(16250, 4550, 18850, 8050), {17500, 6000}},
      {"押入", box_outline(17150, 8150, 18850, 8950), {17700, 8300}},
      {"洗面所", box_outline(15350, 9050, 17050, 10750), {16600, 9400}},
      {"浴室", box_outline(17150, 9050, 18850, 10750), {17500, 9600}},
      {"トイレ", box_outline(13550, 9050, 15250, 9850), {14250, 9700}},
      {"階段", box_outline(12650, 9950, 15250, 10750), {14100, 10600}},
      {"玄関", box_outline(11750, 9050, 12550, 10750), {12250, 9650}},
      {"廊下",
       {{11750, 8150}, {17050, 8150}, {17050, 8950}, {13450, 8950}, {13450, 9850}, {12550, 9850}, {12550, 9050},
        {11750, 9050}},
       {14500, 8500}},
  };
}

inline std::vector<CorpusPlan> plan_corpus() {
  std::vector<CorpusPlan> out;
  out.push_back({"door", door_plan(true, true), {},
                 {{"west", box_outline(100, 100, 2000, 1800), {600, 1200}},
                  {"east", box_outline(2100, 100, 4400, 1800), {3000, 900}}}});
  out.push_back({"two rooms", two_rooms_plan(), {},
                 {{"west", box_outline(0, 0, 2950, 1900), {1000, 1000}},
                  {"east", box_outline(3050, 0, 6000, 1900), {4500, 800}},
                  {"corridor", box_outline(0, -1600, 6000, -100), {3000, -800}}}});
  out.push_back({"boards", boards_plan(), {}, {{"room", box_outline(100, 100, 3100, 3100), {1650, 1600}}}});
  out.push_back({"tatami", tatami_plan(), {}, {{"room", box_outline(0, 0, 2730, 3640), {400, 400}}}});
  out.push_back({"kitchen", kitchen_plan(), {},
                 {{"room", box_outline(100, 100, 3600, 2700), {600, 1000}}}});
  out.push_back({"corridor", corridor_plan(), {}, {{"corridor", box_outline(100, 100, 10100, 1600), {2000, 800}}}});
  out.push_back({"house", {}, "jww/plans/wooden_house_plan.jww", house_rooms()});
  out.push_back({"apartment", apartment_plan(), {}, apartment_rooms()});
  out.push_back({"office", office_plan(), {}, office_rooms()});
  return out;
}

}  // namespace korvane::testing
