// Areas of the regions the load composes, against values known by
// construction: the ends of the line work meet without moving the corners
// that are exact in the file, through both composition engines.
#include "io/reader/dxf_parser.h"

#include "core/figures/area_math.h"
#include "support/scoped_env.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

namespace korvane {
namespace {

namespace fs = std::filesystem;
constexpr double kPi = std::numbers::pi;

// Coordinates written with 17 significant digits: the file holds exactly
// the doubles the test computes with.
std::string num(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v;
  return s.str();
}
std::string line(double x1, double y1, double x2, double y2) {
  return "0\nLINE\n8\nWALL\n10\n" + num(x1) + "\n20\n" + num(y1) + "\n11\n" + num(x2) + "\n21\n" + num(y2) + "\n";
}
std::string arc(double cx, double cy, double r, double sa, double ea) {
  return "0\nARC\n8\nWALL\n10\n" + num(cx) + "\n20\n" + num(cy) + "\n40\n" + num(r) + "\n50\n" + num(sa) + "\n51\n" +
         num(ea) + "\n";
}
std::string drawing(const std::string& entities, int insunits = 4) {
  return "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n9\n$INSUNITS\n70\n" + std::to_string(insunits) +
         "\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n" + entities + "0\nENDSEC\n0\nEOF\n";
}
std::string polygon(const PointList& p) {
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) out += line(p[i].x, p[i].y, p[(i + 1) % p.size()].x, p[(i + 1) % p.size()].y);
  return out;
}

class LoadExactAreas : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    env.set("TMPDIR", tmp.path().toStdString());
    env.set("KORVANE_GEOMETRY_ENGINE", GetParam());
  }
  DxfLoadResult load(const std::string& name, const std::string& bytes) {
    const fs::path p = fs::path(dir.path().toStdString()) / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return DXFParser::load(p.string());
  }
  // The composed region around (x, y): the smallest one whose box holds it.
  static const DrawingEntity* region_at(const DxfLoadResult& r, double x, double y) {
    const DrawingEntity* best = nullptr;
    for (const EntityPtr& e : r.entities) {
      if (!e->is_composed || e->points.empty()) continue;
      const BBox b = bbox_of(e->points);
      if (x < b.min_x || x > b.max_x || y < b.min_y || y > b.max_y) continue;
      if (!best || e->area < best->area) best = e.get();
    }
    return best;
  }

  korvane::testing::TempSettingsHome settings;
  korvane::testing::ScopedEnv env;
  QTemporaryDir dir;
  QTemporaryDir tmp;
};

void expect_relative(double actual, double expected) {
  EXPECT_NEAR(actual, expected, 1e-9 * std::abs(expected)) << "relative error " << (actual - expected) / expected;
}

TEST_P(LoadExactAreas, RoomsComposeToTheirExactAreas) {
  struct Case {
    const char* name;
    std::string entities;
    int insunits;
    PointF inside;
    double area;
  };
  // The metre room off the origin: 12.34 × 8.76 m.
  const double mx = 123.456, my = 78.901;
  const std::string metre_room =
      polygon({{mx, my}, {mx + 12.34, my}, {mx + 12.34, my + 8.76}, {mx, my + 8.76}}) + line(200, 200, 200.5, 200);
  // The millimetre room of 4000 × 3000 with one corner rounded by a 500 arc,
  // its origin off the millimetre grid.
  const double ox = 1000.013, oy = 2000.027;
  const std::string arc_room = line(ox, oy, ox + 4000, oy) + line(ox + 4000, oy, ox + 4000, oy + 2500) +
                               arc(ox + 3500, oy + 2500, 500, 0, 90) + line(ox + 3500, oy + 3000, ox, oy + 3000) +
                               line(ox, oy + 3000, ox, oy) + line(ox + 9000, oy + 9000, ox + 9100, oy + 9000);
  // A room with a 0.02 jog in a drawing millions of units wide.
  const std::string wide_room = polygon({{0, 0}, {4000, 0}, {4000, 1500}, {4000.02, 1500}, {4000.02, 3000}, {0, 3000}}) +
                                line(5e6, 5e6, 5e6 + 100, 5e6);
  const Case cases[] = {
      {"metre room", metre_room, 6, {mx + 6, my + 4}, 12.34 * 8.76},
      {"arc corner", arc_room, 4, {ox + 2000, oy + 1500}, 4000.0 * 3000.0 - 500.0 * 500.0 + kPi * 500.0 * 500.0 / 4.0},
      {"wide drawing", wide_room, 4, {2000, 1500}, 4000.0 * 1500.0 + 4000.02 * 1500.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DxfLoadResult r = load(std::string(c.name) + ".dxf", drawing(c.entities, c.insunits));
    const DrawingEntity* room = region_at(r, c.inside.x, c.inside.y);
    ASSERT_NE(room, nullptr);
    expect_relative(room->area, c.area);
    // The figures keep the file's coordinates.
    for (const EntityPtr& e : r.entities) {
      if (e->entity_type != "LINE") continue;
      EXPECT_GT(std::hypot(e->points[1].x - e->points[0].x, e->points[1].y - e->points[0].y), 0.01);
    }
  }
  EXPECT_DOUBLE_EQ(12.34 * 8.76, 108.0984);
}

TEST_P(LoadExactAreas, CornersAHairApartMeetOnAnEndOfTheFile) {
  // Each wall stops 0.3 short of the next one's start.
  const PointList corners = {{0, 0}, {4000, 0}, {4000, 3000}, {0, 3000}};
  std::string walls;
  std::vector<std::pair<PointF, PointF>> ends;  // (this wall's end, the next wall's start) per corner
  for (std::size_t i = 0; i < 4; ++i) {
    const PointF a = corners[i], b = corners[(i + 1) % 4];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    const PointF short_end{b.x - (b.x - a.x) / len * 0.3, b.y - (b.y - a.y) / len * 0.3};
    walls += line(a.x, a.y, short_end.x, short_end.y);
    ends.push_back({short_end, b});
  }
  walls += line(9000, 9000, 9100, 9000);
  const DxfLoadResult r = load("gaps.dxf", drawing(walls));
  const DrawingEntity* room = region_at(r, 2000, 1500);
  ASSERT_NE(room, nullptr) << "the gaps close";
  // The area is that of the outline through one of the two ends that met at
  // each corner (no grid point, no midpoint): one of the 16 choices.
  bool matched = false;
  for (int choice = 0; choice < 16 && !matched; ++choice) {
    PointList outline;
    for (std::size_t i = 0; i < 4; ++i) {
      // Corner i + 1 is where wall i ends and wall i + 1 starts.
      const auto& [a, b] = ends[(i + 3) % 4];
      outline.push_back((choice >> i) & 1 ? a : b);
    }
    const double area = std::abs(_precision_shoelace(outline));
    matched = std::abs(room->area - area) <= 1e-9 * area;
  }
  EXPECT_TRUE(matched) << "area " << room->area;
  if (std::string(GetParam()) == "topology") {
    // The outline itself runs through ends of the file.
    for (const auto& [a, b] : ends) {
      const auto on = [&](PointF q) {
        return std::any_of(room->points.begin(), room->points.end(), [&](PointF p) { return p == q; });
      };
      EXPECT_TRUE(on(a) != on(b)) << "corner near (" << b.x << ", " << b.y << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothEngines, LoadExactAreas, ::testing::Values("legacy", "topology"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace korvane
