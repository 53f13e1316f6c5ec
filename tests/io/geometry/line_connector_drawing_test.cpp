// The line connector on a real drawing of loose lines and arcs: five
// overlapping rectangles, a loop of arcs, two loops of lines and arcs, and
// two open chains.
#include "core/geometry/line_connector.h"
#include "core/geometry/loose_closure_detector.h"
#include "io/dxf/dxf_document.h"
#include "io/dxf/dxf_entities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace korvane;

namespace {

struct LooseFigures {
  EntityList lines, arcs;
};

LooseFigures read_loose_figures(const std::string& path) {
  auto doc = dxf::Document::read_file(path);
  LooseFigures out;
  long long id = 1;
  for (const dxf::Entity* e : doc->modelspace()) {
    if (e->type() == "LINE") {
      const auto l = dxf::line_of(*e);
      auto fig = std::make_shared<DrawingEntity>("LINE", id++);
      fig->points = {{l.start.x, l.start.y}, {l.end.x, l.end.y}};
      fig->layer = e->layer();
      out.lines.push_back(fig);
    } else if (e->type() == "ARC") {
      const auto a = dxf::arc_of(*e);
      auto fig = std::make_shared<DrawingEntity>("ARC", id++);
      fig->arc_mut().arc_cx = a.center.x;
      fig->arc_mut().arc_cy = a.center.y;
      fig->arc_mut().arc_r = a.radius;
      fig->arc_mut().arc_sa = a.start_angle;
      fig->arc_mut().arc_ea = a.end_angle;
      fig->layer = e->layer();
      out.arcs.push_back(fig);
    }
  }
  return out;
}

}  // namespace

TEST(LineConnectorDrawing, EveryVisibleLoopIsFoundOnce) {
  const auto figures = read_loose_figures(std::string(KORVANE_TEST_DATA_DIR) + "/dxf/1_polylines.dxf");
  ASSERT_EQ(figures.lines.size(), 52u);
  ASSERT_EQ(figures.arcs.size(), 22u);
  std::set<long long> arc_ids;
  for (const auto& a : figures.arcs) arc_ids.insert(a->entity_id);

  for (double tol : {0.01, 1.0}) {
    SCOPED_TRACE(tol);
    const auto regions = LineConnector::connect(figures.lines, figures.arcs, {}, tol);
    ASSERT_EQ(regions.size(), 8u);

    std::multiset<std::pair<std::string, std::size_t>> kinds;
    std::set<long long> used;
    for (const auto& r : regions) {
      kinds.insert({r->entity_type, r->source_ids.size()});
      for (long long id : r->source_ids) EXPECT_TRUE(used.insert(id).second) << "piece " << id;
      EXPECT_GT(r->area, 0.0);
      ASSERT_TRUE(r->formula.has_value());
      EXPECT_EQ(r->formula->result, r->area);
    }
    // Five rectangles of four lines; a loop of ten arcs; two loops of lines
    // and arcs (six lines with three arcs, twelve lines with two arcs).
    const std::multiset<std::pair<std::string, std::size_t>> expected{
        {"POLYGON(LINE結合)", 4},      {"POLYGON(LINE結合)", 4},      {"POLYGON(LINE結合)", 4},
        {"POLYGON(LINE結合)", 4},      {"POLYGON(LINE結合)", 4},      {"POLYGON(LINE+ARC結合)", 9},
        {"POLYGON(LINE+ARC結合)", 10}, {"POLYGON(LINE+ARC結合)", 14},
    };
    EXPECT_EQ(kinds, expected);

    // The rectangles are axis-parallel: their area is width × height.
    for (const auto& r : regions) {
      if (r->source_ids.size() != 4) continue;
      double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
      for (const auto& p : r->points) {
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
      }
      EXPECT_NEAR(r->area, (x1 - x0) * (y1 - y0), 1e-6);
      EXPECT_EQ(r->formula->formula_name, "矩形面積公式（幅 x 高さ）");
    }
    // Loops with arcs: the exact area agrees with the one-degree outline.
    for (const auto& r : regions) {
      if (r->entity_type != "POLYGON(LINE+ARC結合)") continue;
      double twice = 0.0;
      for (std::size_t i = 0; i < r->points.size(); ++i) {
        const auto& a = r->points[i];
        const auto& b = r->points[(i + 1) % r->points.size()];
        twice += a.x * b.y - b.x * a.y;
      }
      EXPECT_NEAR(r->area, std::abs(twice) / 2, r->area * 1e-3) << r->source_ids.size();
    }
    // The two open chains (six lines; eight lines with seven arcs) stay out.
    EXPECT_EQ(used.size(), 4u * 5 + 9 + 10 + 14);
  }
}

// The loose-closure source reruns the connector over all layers at the
// purpose's staged tolerances: its first stage finds the drawing's closed
// loops once each; the widest stage bridges gaps between loose ends into new
// loops; no loop is returned twice, and none the strict composition knows.
TEST(LineConnectorDrawing, LooseClosureReturnsEachLoopOnceAndNothingAlreadyKnown) {
  const auto figures = read_loose_figures(std::string(KORVANE_TEST_DATA_DIR) + "/dxf/1_polylines.dxf");
  EntityList all = figures.lines;
  all.insert(all.end(), figures.arcs.begin(), figures.arcs.end());
  const EntityList strict = LineConnector::connect(figures.lines, figures.arcs, {}, 1.0, true);
  using Loop = std::set<long long>;
  const auto loop_of = [](const EntityPtr& r) { return Loop(r->source_ids.begin(), r->source_ids.end()); };
  std::set<Loop> strict_loops;
  for (const auto& r : strict) strict_loops.insert(loop_of(r));
  ASSERT_EQ(strict_loops.size(), 8u);

  const EntityList loose = LooseClosureDetector::detect(all, "structure");
  ASSERT_GT(loose.size(), 8u);
  std::set<Loop> first_stage, loops;
  for (const auto& r : loose) {
    EXPECT_TRUE(r->is_loose_closure);
    EXPECT_EQ(r->extra().loose_purpose, "structure");
    EXPECT_TRUE(loops.insert(loop_of(r)).second) << "a loop returned twice";
    if (r->extra().loose_tol_mm == 2.5) first_stage.insert(loop_of(r));
  }
  EXPECT_EQ(first_stage, strict_loops);

  const EntityList fresh = LooseClosureDetector::detect(all, "structure", strict);
  EXPECT_EQ(fresh.size(), loose.size() - 8);
  for (const auto& r : fresh) EXPECT_EQ(strict_loops.count(loop_of(r)), 0u);
}
