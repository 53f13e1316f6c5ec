// Two plans drawn the way real CAD plans of larger buildings are drawn, not
// the way the room rules expect: a floor of a reinforced-concrete apartment
// block (two dwellings, one the mirror of the other, a stair and lift core,
// an open corridor along the front, balconies behind) and an office floor
// (an open office larger than the search box, a corridor, a core of toilets
// with cubicles, lift, stair, pantry, store, plant room and pipe shaft).
// Columns of 600 and 800 stand in the walls, the wall lines stopping at
// their faces; the grid's centre lines, dimensions, texts, hatches, floor
// boards, tiles, stair treads, fixtures, the lift car, desks placed as
// blocks and a ceiling grid lie over the rooms. Each room's outline is its
// inner wall faces (column corners cut out, openings closed at the face),
// written from the same coordinates the walls are drawn with.
#pragma once

#include "support/plan_fixture_dxf.h"

#include <algorithm>
#include <string>
#include <vector>

namespace korvane::testing {

struct CorpusRoom {
  std::string name;
  PointList outline;  // inner wall faces, openings closed at the face
  PointF click;
};

inline PointList box_outline(double x0, double y0, double x1, double y1) {
  return PointList{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// A pen on a plan that draws through a mirror x → 2·axis − x when asked
// (a dwelling drawn once and placed again mirrored).
struct PlanPen {
  PlanDxf& d;
  bool mirrored = false;
  double axis = 0.0;

  PointF at(PointF p) const { return mirrored ? PointF{2.0 * axis - p.x, p.y} : p; }
  PlanPen& line(const std::string& layer, PointF a, PointF b, const std::string& linetype = {}) {
    d.line(layer, at(a), at(b), linetype);
    return *this;
  }
  PlanPen& rect(const std::string& layer, double x0, double y0, double x1, double y1) {
    const PointF a = at({x0, y0}), b = at({x1, y1});
    d.rect(layer, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
    return *this;
  }
  // Counter-clockwise from `s` to `e` degrees (mirrored: from 180 − e to 180 − s).
  PlanPen& arc(const std::string& layer, PointF c, double r, double s, double e) {
    if (mirrored) {
      d.arc(layer, at(c), r, 180.0 - e, 180.0 - s);
    } else {
      d.arc(layer, c, r, s, e);
    }
    return *this;
  }
  PlanPen& circle(const std::string& layer, PointF c, double r) {
    d.circle(layer, at(c), r);
    return *this;
  }
  PlanPen& text(const std::string& layer, PointF p, const std::string& s) {
    d.text(layer, at(p), s);
    return *this;
  }
  PlanPen& insert(const std::string& layer, const std::string& block, PointF p, double rotation = 0.0) {
    d.insert(layer, block, at(p), mirrored ? 180.0 - rotation : rotation);
    return *this;
  }
  // A wall piece between two faces: along x from x0 to x1 with faces y0 and
  // y1 (or along y, `vertical`), with a jamb line across at each end asked.
  PlanPen& hwall(const std::string& layer, double x0, double x1, double y0, double y1, bool jamb0, bool jamb1) {
    line(layer, {x0, y0}, {x1, y0}).line(layer, {x0, y1}, {x1, y1});
    if (jamb0) line(layer, {x0, y0}, {x0, y1});
    if (jamb1) line(layer, {x1, y0}, {x1, y1});
    return *this;
  }
  PlanPen& vwall(const std::string& layer, double y0, double y1, double x0, double x1, bool jamb0, bool jamb1) {
    line(layer, {x0, y0}, {x0, y1}).line(layer, {x1, y0}, {x1, y1});
    if (jamb0) line(layer, {x0, y0}, {x1, y0});
    if (jamb1) line(layer, {x0, y1}, {x1, y1});
    return *this;
  }
  PointList outline(PointList p) const {
    for (PointF& q : p) q = at(q);
    return p;
  }
};

// A column square drawn as a closed polyline with a solid hatch.
inline void column(PlanDxf& d, const std::string& layer, PointF c, double half) {
  const PointList sq{{c.x - half, c.y - half}, {c.x + half, c.y - half}, {c.x + half, c.y + half}, {c.x - half, c.y + half}};
  d.polyline(layer, sq, true).hatch(layer, sq);
}

// Grid lines (centre lines through the layer's line type) with their
// bubbles and names, and exploded dimension lines with ticks and figures
// below the building.
inline void grid_and_dimensions(PlanDxf& d, const std::vector<double>& xs, const std::vector<double>& ys, double x_lo,
                                double x_hi, double y_lo, double y_hi) {
  for (std::size_t i = 0; i < xs.size(); ++i) {
    d.line("通り芯", {xs[i], y_lo - 1800}, {xs[i], y_hi + 1200});
    d.circle("通り芯記号", {xs[i], y_lo - 2200}, 400).text("文字", {xs[i] - 150, y_lo - 2300}, "X" + std::to_string(i + 1));
    d.line("寸法", {xs[i], y_lo - 300}, {xs[i], y_lo - 1400});
    d.line("寸法", {xs[i] - 100, y_lo - 700}, {xs[i] + 100, y_lo - 500});  // tick
  }
  for (std::size_t i = 0; i < ys.size(); ++i) {
    d.line("通り芯", {x_lo - 1800, ys[i]}, {x_hi + 1200, ys[i]});
    d.circle("通り芯記号", {x_lo - 2200, ys[i]}, 400).text("文字", {x_lo - 2350, ys[i] - 100}, "Y" + std::to_string(i + 1));
    d.line("寸法", {x_lo - 300, ys[i]}, {x_lo - 1400, ys[i]});
    d.line("寸法", {x_lo - 700, ys[i] - 100}, {x_lo - 500, ys[i] + 100});
  }
  d.line("寸法", {xs.front(), y_lo - 600}, {xs.back(), y_lo - 600});
  d.line("寸法", {xs.front(), y_lo - 1200}, {xs.back(), y_lo - 1200});
  d.line("寸法", {x_lo - 600, ys.front()}, {x_lo - 600, ys.back()});
  for (std::size_t i = 0; i + 1 < xs.size(); ++i)
    d.text("寸法", {(xs[i] + xs[i + 1]) / 2 - 300, y_lo - 550}, std::to_string(static_cast<int>(xs[i + 1] - xs[i])));
  d.text("寸法", {(xs.front() + xs.back()) / 2 - 300, y_lo - 1150},
         std::to_string(static_cast<int>(xs.back() - xs.front())));
}

// One dwelling of the apartment floor between the grid lines x = 0 and
// 6000 (front wall y = 0, back wall y = 8000, walls of 180 on the grid),
// its partitions of 120, doors, windows, fixtures and finishes; the rooms
// it holds are appended to `rooms`.
inline void apartment_dwelling(PlanPen& p, std::vector<CorpusRoom>& rooms, const std::string& suffix) {
  const std::string W = "躯体", P = "間仕切", D = "建具", F = "設備";
  // Front wall (corridor side) with the bedroom window and the front door; back wall with the balcony window.
  p.hwall(W, 300, 700, -90, 90, false, true).hwall(W, 2300, 3150, -90, 90, true, true).hwall(W, 3950, 5700, -90, 90, true, false);
  p.line(D, {700, -20}, {1550, -20}).line(D, {1450, 20}, {2300, 20});
  p.line(D, {3150, -90}, {3150, -890}).arc(D, {3150, -90}, 800, 270, 360);
  p.hwall(W, 300, 900, 7910, 8090, false, true).hwall(W, 4900, 5700, 7910, 8090, true, false);
  p.line(D, {900, 7980}, {2950, 7980}).line(D, {2850, 8020}, {4900, 8020});
  // Partitions: hall / living room, bedroom / hall, hall / wet rooms, toilet / wash room, wash room / bath.
  p.hwall(P, 90, 3120, 4500, 4620, false, true).hwall(P, 4000, 5910, 4500, 4620, true, false);
  p.vwall(P, 90, 3500, 2900, 3020, false, true).vwall(P, 4300, 4500, 2900, 3020, true, false);
  p.vwall(P, 90, 400, 4100, 4220, false, true).vwall(P, 1100, 1700, 4100, 4220, true, true);
  p.vwall(P, 2450, 4500, 4100, 4220, true, false);
  p.hwall(P, 4220, 5910, 1300, 1420, false, false);
  p.hwall(P, 4220, 4600, 2800, 2920, false, true).hwall(P, 5350, 5910, 2800, 2920, true, false);
  // Doors: bedroom and toilet hinged, wash room and living room sliding pairs, bath hinged.
  p.line(D, {2900, 3500}, {2100, 3500}).arc(D, {2900, 3500}, 800, 90, 180);
  p.line(D, {4100, 400}, {3400, 400}).arc(D, {4100, 400}, 700, 90, 180);
  p.rect(D, 4130, 1700, 4160, 2100).rect(D, 4160, 2050, 4190, 2450);
  p.rect(D, 3120, 4530, 3600, 4560).rect(D, 3520, 4560, 4000, 4590);
  p.line(D, {4600, 2920}, {4600, 3670}).arc(D, {4600, 2920}, 750, 0, 90);
  // Toilet, wash basin unit and washer pan, the bath unit with its tub and floor tiles.
  p.rect(F, 4750, 1100, 5250, 1300).circle(F, {5000, 800}, 250);
  p.rect(F, 5310, 1420, 5910, 2170).circle(F, {5610, 1800}, 200);
  p.rect(F, 4270, 2100, 4970, 2800);
  p.rect(F, 4270, 2970, 5860, 4450).rect(F, 4270, 3700, 5860, 4450).rect(F, 4330, 3760, 5800, 4390);
  for (double x = 4570; x < 5860; x += 300) p.line("仕上", {x, 2970}, {x, 3700});
  for (double y : {3270.0, 3570.0}) p.line("仕上", {4270, y}, {5860, y});
  // Kitchen counter with sink and hobs, refrigerator, dining table (a block).
  p.line(F, {90, 5270}, {2640, 5270}).line(F, {2640, 4620}, {2640, 5270});
  p.rect(F, 1100, 4720, 1850, 5170).circle(F, {450, 4950}, 120).circle(F, {750, 4950}, 120);
  p.rect(F, 2700, 4650, 3350, 5300).line(F, {2700, 4650}, {3350, 5300}).line(F, {2700, 5300}, {3350, 4650});
  p.insert("家具", "DINING", {2900, 6500});
  // Entrance step (the entrance and the hall part there) and shoe cupboard;
  // floor boards in the bedroom.
  p.line("0", {3020, 1200}, {4100, 1200});
  p.rect(F, 3020, 1250, 3370, 2250);
  for (int k = 0; k < 13; ++k) p.line("仕上", {90, 606.0 + 303.0 * k}, {2900, 606.0 + 303.0 * k});
  // Room names.
  p.text("文字", {1200, 2300}, "洋室").text("文字", {3300, 3000}, "廊下").text("文字", {3300, 600}, "玄関");
  p.text("文字", {4400, 200}, "トイレ").text("文字", {4400, 1500}, "洗面所").text("文字", {4900, 3300}, "浴室");
  p.text("文字", {4000, 7000}, "ＬＤＫ");

  const std::vector<CorpusRoom> own = {
      {"洋室", {{90, 300}, {300, 300}, {300, 90}, {2900, 90}, {2900, 4500}, {90, 4500}}, {1200, 1660}},
      {"玄関", box_outline(3020, 90, 4100, 1200), {3200, 800}},
      {"廊下", box_outline(3020, 1200, 4100, 4500), {3560, 2600}},
      {"トイレ", {{4220, 90}, {5700, 90}, {5700, 300}, {5910, 300}, {5910, 1300}, {4220, 1300}}, {4450, 700}},
      {"洗面所", box_outline(4220, 1420, 5910, 2800), {5100, 1700}},
      {"浴室", box_outline(4220, 2920, 5910, 4500), {4720, 3120}},
      {"ＬＤＫ",
       {{90, 4620}, {5910, 4620}, {5910, 7700}, {5700, 7700}, {5700, 7910}, {300, 7910}, {300, 7700}, {90, 7700}},
       {4800, 6000}},
  };
  for (const CorpusRoom& r : own) rooms.push_back({r.name + suffix, p.outline(r.outline), p.at(r.click)});
}

// The apartment floor: grid x = 0, 6000, 12000, 16000 and y = 0, 8000,
// columns of 600 at every crossing, the dwellings between x = 0 and 12000
// (the second the mirror of the first), the core between 12000 and 16000
// (lift shaft with its car, store, stair), the open corridor in front
// (y = −1610…−90 behind a parapet of 150) and balconies behind.
inline PlanDxf apartment_plan(std::vector<CorpusRoom>* rooms_out = nullptr) {
  PlanDxf d;
  d.layer("通り芯", "CENTER").layer("躯体").layer("間仕切").layer("柱").layer("建具").layer("設備").layer("寸法");
  PlanDxf table;
  table.rect("0", -750, -400, 750, 400);
  for (double x : {-450.0, 0.0})
    for (double y : {-650.0, 450.0}) table.rect("0", x, y, x + 450, y + 200);
  d.block("DINING", table);
  std::vector<CorpusRoom> rooms;
  const std::string W = "躯体", D = "建具", F = "設備";
  const std::vector<double> xs{0, 6000, 12000, 16000}, ys{0, 8000};
  for (double x : xs)
    for (double y : ys) column(d, "柱", {x, y}, 300);
  // Walls on the grid lines x between the columns, the corridor's parapet and end walls.
  for (double x : xs) d.line(W, {x - 90, 300}, {x - 90, 7700}).line(W, {x + 90, 300}, {x + 90, 7700});
  d.line(W, {-90, -1760}, {16090, -1760}).line(W, {90, -1610}, {15910, -1610});
  d.line(W, {-90, -1760}, {-90, -300}).line(W, {90, -1610}, {90, -300});
  d.line(W, {15910, -1610}, {15910, -300}).line(W, {16090, -1760}, {16090, -300});
  // Balconies: side walls, parapet, the screen between the dwellings.
  d.line(W, {-90, 8300}, {-90, 9650}).line(W, {90, 8300}, {90, 9500});
  d.line(W, {11910, 8300}, {11910, 9500}).line(W, {12090, 8300}, {12090, 9650});
  d.line(W, {-90, 9650}, {12090, 9650}).line(W, {90, 9500}, {11910, 9500});
  d.rect("0", 5985, 8300, 6015, 9500);
  PlanPen first{d};
  apartment_dwelling(first, rooms, "1");
  PlanPen second{d, true, 6000};
  apartment_dwelling(second, rooms, "2");
  // Core: front wall with the lift doors and the stair door, back wall with a window.
  PlanPen c{d};
  c.hwall(W, 12300, 12700, -90, 90, false, true).hwall(W, 13600, 14600, -90, 90, true, true);
  c.hwall(W, 15400, 15700, -90, 90, true, false);
  c.rect(D, 12700, -50, 13200, -20).rect(D, 13100, -20, 13600, 10);
  c.line(D, {15400, -90}, {15400, -890}).arc(D, {15400, -90}, 800, 180, 270);
  c.hwall(W, 12300, 14600, 7910, 8090, false, true).hwall(W, 15400, 15700, 7910, 8090, true, false);
  c.line(D, {14600, 7980}, {15050, 7980}).line(D, {14950, 8020}, {15400, 8020});
  // Shaft wall with the store's door, the wall between shaft and store.
  c.vwall(W, 90, 6000, 14090, 14270, false, true).vwall(W, 6800, 7910, 14090, 14270, true, false);
  c.hwall(W, 12090, 14090, 2200, 2380, false, false);
  c.line(D, {14090, 6000}, {13290, 6000}).arc(D, {14090, 6000}, 800, 90, 180);
  // The lift car with its cross and the counterweight.
  c.rect(F, 12400, 450, 13900, 1950).line(F, {12400, 450}, {13900, 1950}).line(F, {12400, 1950}, {13900, 450});
  c.rect(F, 12150, 800, 12350, 1700);
  // Dog-leg stair: treads of both flights, the line between them, the arrow, a break line.
  for (double y = 2500; y <= 6500; y += 250) c.line("0", {14270, y}, {15090, y}).line("0", {15090, y}, {15910, y});
  c.line("0", {15090, 2500}, {15090, 6500});
  c.line("0", {14680, 1000}, {14680, 7000}).line("0", {14680, 7000}, {15500, 7000}).line("0", {15500, 7000}, {15500, 2400});
  c.line("0", {15400, 2600}, {15500, 2400}).line("0", {15600, 2600}, {15500, 2400});
  c.line("0", {14270, 4300}, {15090, 4600});
  c.text("文字", {12600, 2600}, "ＥＶ").text("文字", {12600, 5000}, "倉庫").text("文字", {14400, 7300}, "階段");
  c.text("文字", {8000, -1000}, "開放廊下");
  grid_and_dimensions(d, xs, ys, -300, 16300, -1760, 9650);

  const std::vector<CorpusRoom> core = {
      {"ＥＶ", {{12300, 90}, {14090, 90}, {14090, 2200}, {12090, 2200}, {12090, 300}, {12300, 300}}, {13150, 700}},
      {"倉庫", {{12090, 2380}, {14090, 2380}, {14090, 7910}, {12300, 7910}, {12300, 7700}, {12090, 7700}}, {13000, 4000}},
      {"階段",
       {{14270, 90}, {15700, 90}, {15700, 300}, {15910, 300}, {15910, 7700}, {15700, 7700}, {15700, 7910}, {14270, 7910}},
       {15300, 1200}},
      {"開放廊下",
       {{90, -1610},   {15910, -1610}, {15910, -300}, {15700, -300}, {15700, -90}, {12300, -90},
        {12300, -300}, {11700, -300},  {11700, -90},  {6300, -90},   {6300, -300}, {5700, -300},
        {5700, -90},   {300, -90},     {300, -300},   {90, -300}},
       {9000, -1200}},
  };
  rooms.insert(rooms.end(), core.begin(), core.end());
  if (rooms_out) *rooms_out = std::move(rooms);
  return d;
}

inline std::vector<CorpusRoom> apartment_rooms() {
  std::vector<CorpusRoom> rooms;
  apartment_plan(&rooms);
  return rooms;
}

// The office floor: grid x = 0, 8000, 16000, 24000 and y = 0, 5000, 14000,
// columns of 800 at every crossing, outer walls of 200 on layer 壁 (windows
// on the north, a louvre in the east wall at the plant room), the core's
// walls and the dry partitions of 100 on layer 0.
inline PlanDxf office_plan(std::vector<CorpusRoom>* rooms_out = nullptr) {
  PlanDxf d;
  d.layer("通り芯", "CENTER").layer("壁").layer("柱").layer("建具").layer("衛生").layer("家具").layer("天井");
  PlanDxf desk;
  desk.rect("0", 0, 0, 1200, 700).rect("0", 350, -400, 850, 50).arc("0", {600, -400}, 250, 180, 360);
  d.block("DESK", desk);
  const std::string W = "壁", C = "0", D = "建具", F = "衛生";
  PlanPen p{d};
  const std::vector<double> xs{0, 8000, 16000, 24000}, ys{0, 5000, 14000};
  for (double x : xs)
    for (double y : ys) column(d, "柱", {x, y}, 400);
  // Outer walls: south, north with three windows, west, east with the louvre.
  for (double x0 : {400.0, 8400.0, 16400.0}) p.hwall(W, x0, x0 + 7200, -100, 100, false, false);
  for (double x0 : {400.0, 8400.0, 16400.0}) {
    p.hwall(W, x0, x0 + 600, 13900, 14100, false, true).hwall(W, x0 + 6600, x0 + 7200, 13900, 14100, true, false);
    p.line(D, {x0 + 600, 13980}, {x0 + 3650, 13980}).line(D, {x0 + 3550, 14020}, {x0 + 6600, 14020});
  }
  p.vwall(W, 400, 4600, -100, 100, false, false).vwall(W, 5400, 13600, -100, 100, false, false);
  p.vwall(W, 400, 1500, 23900, 24100, false, true).vwall(W, 2700, 4600, 23900, 24100, true, true);
  p.vwall(W, 5400, 13600, 23900, 24100, false, false);
  p.rect(D, 23960, 1500, 24040, 2700);
  for (double y = 1600; y < 2700; y += 100) p.line(D, {23960, y}, {24040, y});
  // Core wall along the corridor with its doors' openings.
  const std::vector<std::pair<double, double>> core_pieces{{100, 2500},    {3300, 4000},   {4800, 7700},
                                                           {8700, 9700},   {10600, 13500}, {14300, 17000},
                                                           {17900, 22000}, {22900, 23900}};
  for (const auto& [x0, x1] : core_pieces) p.hwall(C, x0, x1, 3200, 3400, x0 > 100, x1 < 23900);
  // Partitions between the core rooms, the plant room and the pipe shaft.
  for (const auto& [x0, x1] : std::vector<std::pair<double, double>>{
           {3500, 3600}, {7000, 7100}, {9300, 9500}, {13000, 13200}, {14900, 15000}, {21300, 21400}})
    p.vwall(C, 100, 3200, x0, x1, false, false);
  p.hwall(C, 21400, 22200, 800, 900, false, true).hwall(C, 22800, 23900, 800, 900, true, false);
  // Office front: partition between the columns with a double door and a single door.
  p.hwall(C, 400, 3000, 4950, 5050, false, true).hwall(C, 4800, 7600, 4950, 5050, true, false);
  p.hwall(C, 8400, 15600, 4950, 5050, false, false);
  p.hwall(C, 16400, 19000, 4950, 5050, false, true).hwall(C, 19900, 23600, 4950, 5050, true, false);
  // Doors.
  p.line(D, {3300, 3200}, {3300, 2400}).arc(D, {3300, 3200}, 800, 180, 270);      // men's toilet
  p.line(D, {4000, 3200}, {4000, 2400}).arc(D, {4000, 3200}, 800, 270, 360);      // women's toilet
  p.rect(D, 7700, 3260, 8250, 3290).rect(D, 8150, 3290, 8700, 3320);              // lift
  p.line(D, {9700, 3400}, {9700, 4300}).arc(D, {9700, 3400}, 900, 0, 90);         // stair
  p.rect(D, 13500, 3270, 13950, 3300).rect(D, 13850, 3300, 14300, 3330);          // pantry
  p.line(D, {17000, 3200}, {17000, 2300}).arc(D, {17000, 3200}, 900, 270, 360);   // store
  p.line(D, {22900, 3400}, {22900, 4300}).arc(D, {22900, 3400}, 900, 90, 180);    // plant room
  p.line(D, {22200, 800}, {22200, 200}).arc(D, {22200, 800}, 600, 270, 360);      // pipe shaft
  p.line(D, {3000, 5050}, {3000, 5950}).arc(D, {3000, 5050}, 900, 0, 90);         // office, double
  p.line(D, {4800, 5050}, {4800, 5950}).arc(D, {4800, 5050}, 900, 90, 180);
  p.line(D, {19000, 5050}, {19000, 5950}).arc(D, {19000, 5050}, 900, 0, 90);      // office, single
  // Men's toilet: two cubicles (panels of 30 with their doors), urinals, basin counter.
  p.vwall(F, 100, 1600, 1570, 1600, false, false).vwall(F, 100, 1600, 2485, 2515, false, false);
  p.hwall(F, 1570, 1750, 1600, 1630, true, true).hwall(F, 2350, 2700, 1600, 1630, true, true);
  p.hwall(F, 3300, 3500, 1600, 1630, true, false);
  p.line(F, {1750, 1600}, {1750, 1000}).arc(F, {1750, 1600}, 600, 270, 360);
  p.line(F, {2700, 1600}, {2700, 1000}).arc(F, {2700, 1600}, 600, 270, 360);
  p.circle(F, {2050, 600}, 200).circle(F, {3000, 600}, 200);
  p.rect(F, 100, 700, 500, 1100).rect(F, 100, 1300, 500, 1700);
  p.line(F, {100, 2600}, {2200, 2600}).line(F, {2200, 2600}, {2200, 3200});
  p.circle(F, {700, 2900}, 180).circle(F, {1500, 2900}, 180);
  // Women's toilet: three cubicles, basin counter.
  for (double x : {4570.0, 5370.0, 6170.0}) p.vwall(F, 100, 1600, x, x + 30, false, false);
  p.hwall(F, 4570, 4700, 1600, 1630, true, true).hwall(F, 5250, 5500, 1600, 1630, true, true);
  p.hwall(F, 6050, 6300, 1600, 1630, true, true).hwall(F, 6850, 7000, 1600, 1630, true, false);
  for (double x : {4700.0, 5500.0, 6300.0}) p.line(F, {x, 1600}, {x, 1050}).arc(F, {x, 1600}, 550, 270, 360);
  p.line(F, {5300, 2600}, {7000, 2600}).line(F, {5300, 2600}, {5300, 3200});
  p.circle(F, {5800, 2900}, 180).circle(F, {6500, 2900}, 180);
  // Lift car with its cross.
  p.rect(F, 7300, 700, 9100, 2900).line(F, {7300, 700}, {9100, 2900}).line(F, {7300, 2900}, {9100, 700});
  // Stair: treads of two flights, the line between them, the arrow.
  for (double x = 10800; x <= 12300; x += 250) p.line(C, {x, 100}, {x, 1650}).line(C, {x, 1650}, {x, 3200});
  p.line(C, {10800, 1650}, {12300, 1650});
  p.line(C, {10000, 875}, {12650, 875}).line(C, {12650, 875}, {12650, 2425}).line(C, {12650, 2425}, {11000, 2425});
  p.line(C, {11200, 2325}, {11000, 2425}).line(C, {11200, 2525}, {11000, 2425});
  // Pantry: counter between the walls, sink, refrigerator; store shelves; plant; pipes.
  p.line(F, {13200, 700}, {14900, 700}).rect(F, 13500, 200, 14100, 600).rect(F, 14250, 2300, 14850, 2900);
  for (double x = 16600; x < 21200; x += 900) p.rect(C, x, 100, x + 900, 550);
  p.rect(C, 21600, 1200, 23400, 2200).circle(C, {22000, 1700}, 300);
  for (double x : {21800.0, 22000.0}) p.circle(F, {x, 450}, 75);
  // Office: cabinets along the west wall, desk islands (blocks), the ceiling grid.
  for (double y = 6500; y < 9200; y += 900) p.rect("家具", 100, y, 550, y + 900);
  for (double x0 : {2000.0, 9500.0, 17000.0}) {
    for (double y0 : {7000.0, 10500.0}) {
      for (int i = 0; i < 4; ++i) {
        p.insert("家具", "DESK", {x0 + 1200.0 * i, y0});
        p.insert("家具", "DESK", {x0 + 1200.0 * (i + 1), y0 + 1400}, 180);
      }
    }
  }
  for (double x = 700; x < 23900; x += 1800) p.line("天井", {x, 5050}, {x, 13900});
  for (double y = 5900; y < 13900; y += 1800) p.line("天井", {100, y}, {23900, y});
  // Room names.
  p.text("文字", {11000, 9300}, "事務室").text("文字", {5000, 4000}, "廊下").text("文字", {600, 2000}, "男子便所");
  p.text("文字", {3900, 2000}, "女子便所").text("文字", {7400, 3000}, "ＥＶ").text("文字", {9600, 2500}, "階段");
  p.text("文字", {13300, 1500}, "給湯室").text("文字", {18500, 1500}, "倉庫").text("文字", {21600, 2500}, "機械室");
  p.text("文字", {21500, 150}, "ＰＳ");
  grid_and_dimensions(d, xs, ys, -400, 24400, -400, 14400);

  if (rooms_out) {
    *rooms_out = {
        {"事務室",
         {{400, 5050},    {7600, 5050},   {7600, 5400},   {8400, 5400},   {8400, 5050},   {15600, 5050},
          {15600, 5400},  {16400, 5400},  {16400, 5050},  {23600, 5050},  {23600, 5400},  {23900, 5400},
          {23900, 13600}, {23600, 13600}, {23600, 13900}, {16400, 13900}, {16400, 13600}, {15600, 13600},
          {15600, 13900}, {8400, 13900},  {8400, 13600},  {7600, 13600},  {7600, 13900},  {400, 13900},
          {400, 13600},   {100, 13600},   {100, 5400},    {400, 5400}},
         {12000, 9200}},
        {"廊下",
         {{100, 3400},    {23900, 3400},  {23900, 4600},  {23600, 4600}, {23600, 4950}, {16400, 4950},
          {16400, 4600},  {15600, 4600},  {15600, 4950},  {8400, 4950},  {8400, 4600},  {7600, 4600},
          {7600, 4950},   {400, 4950},    {400, 4600},    {100, 4600}},
         {6000, 4200}},
        {"男子便所", {{400, 100}, {3500, 100}, {3500, 3200}, {100, 3200}, {100, 400}, {400, 400}}, {1000, 2000}},
        {"女子便所", box_outline(3600, 100, 7000, 3200), {4300, 1200}},
        {"ＥＶ", {{7100, 100}, {7600, 100}, {7600, 400}, {8400, 400}, {8400, 100}, {9300, 100}, {9300, 3200}, {7100, 3200}},
         {8200, 1000}},
        {"階段", box_outline(9500, 100, 13000, 3200), {10000, 1500}},
        {"給湯室", box_outline(13200, 100, 14900, 3200), {14000, 1700}},
        {"倉庫",
         {{15000, 100}, {15600, 100}, {15600, 400}, {16400, 400}, {16400, 100}, {21300, 100}, {21300, 3200}, {15000, 3200}},
         {18000, 2000}},
        {"機械室", box_outline(21400, 900, 23900, 3200), {22700, 2700}},
        {"ＰＳ", {{21400, 100}, {23600, 100}, {23600, 400}, {23900, 400}, {23900, 800}, {21400, 800}}, {23200, 600}},
    };
  }
  return d;
}

inline std::vector<CorpusRoom> office_rooms() {
  std::vector<CorpusRoom> rooms;
  office_plan(&rooms);
  return rooms;
}

}  // namespace korvane::testing
