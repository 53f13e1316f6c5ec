#include "core/geometry/line_connector.h"

#include "line_connector_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <set>

using namespace korvane;

namespace {

using Drawing = testing_support::LineDrawing;

}  // namespace

TEST(LineConnectorSearch, CornerMissesAgainstTolerance) {
  Drawing d;
  d.line(0.4, 0, 1000, 0);
  d.line(1000, 0.4, 1000, 1000);
  d.line(999.6, 1000, 0, 1000);
  d.line(0, 999.6, 0, 0);
  EXPECT_EQ(d.connect(0.5).size(), 1u);
  EXPECT_TRUE(d.connect(0.3).empty());
}

TEST(LineConnectorSearch, TriangleMakesNoRegion) {
  Drawing d;
  d.line(0, 0, 100, 0);
  d.line(100, 0, 50, 80);
  d.line(50, 80, 0, 0);
  EXPECT_TRUE(d.connect().empty());
}

TEST(LineConnectorSearch, RectangleWithDiagonalKeepsItsRectangle) {
  // Whatever the drawing order, the triangles closed on the way must not
  // take the rectangle's lines.
  struct Seg {
    double x1, y1, x2, y2;
  };
  const std::vector<Seg> sides{{0, 0, 400, 0}, {400, 0, 400, 300}, {400, 300, 0, 300}, {0, 300, 0, 0}};
  for (const Seg diagonal : {Seg{0, 0, 400, 300}, Seg{400, 0, 0, 300}}) {
    std::vector<Seg> segs = sides;
    segs.push_back(diagonal);
    std::vector<int> order(segs.size());
    std::iota(order.begin(), order.end(), 0);
    do {
      Drawing d;
      for (int i : order) d.line(segs[i].x1, segs[i].y1, segs[i].x2, segs[i].y2);
      const auto regions = d.connect();
      ASSERT_EQ(regions.size(), 1u) << "diagonal from " << diagonal.x1 << " order " << order[0]
                                    << order[1] << order[2] << order[3] << order[4];
      EXPECT_NEAR(regions[0]->area, 120000.0, 1e-6);
    } while (std::next_permutation(order.begin(), order.end()));
  }
}

TEST(LineConnectorSearch, TwoRoomsWithOneCommonWall) {
  Drawing d;
  d.line(0, 0, 100, 0);
  d.line(100, 0, 200, 0);
  d.line(200, 0, 200, 100);
  d.line(200, 100, 100, 100);
  d.line(100, 100, 0, 100);
  d.line(0, 100, 0, 0);
  d.line(100, 0, 100, 100);
  const auto regions = d.connect();
  ASSERT_EQ(regions.size(), 1u);
  const double a = regions[0]->area;
  EXPECT_TRUE(std::abs(a - 10000) < 1e-6 || std::abs(a - 20000) < 1e-6) << a;
}

TEST(LineConnectorSearch, SquaresSharingOneCornerAreBothFound) {
  Drawing d;
  d.square(0, 0, 100);
  d.square(100, 100, 100);
  const auto regions = d.connect();
  ASSERT_EQ(regions.size(), 2u);
  EXPECT_NE(regions[0]->source_ids, regions[1]->source_ids);
}

TEST(LineConnectorSearch, LongestLoopHas31Pieces) {
  for (int n : {31, 32}) {
    SCOPED_TRACE(n);
    Drawing d;
    for (int i = 0; i < n; ++i) {
      const double a0 = 2 * std::numbers::pi * i / n, a1 = 2 * std::numbers::pi * (i + 1) / n;
      d.line(1000 * std::cos(a0), 1000 * std::sin(a0), 1000 * std::cos(a1), 1000 * std::sin(a1));
    }
    EXPECT_EQ(d.connect().size(), n == 31 ? 1u : 0u);
  }
}

TEST(LineConnectorSearch, ComponentAboveSizeLimitIsPassedOver) {
  // Squares in a diagonal chain, each touching the next at one corner: one
  // component of 4 pieces per square.
  for (std::size_t extra : {0u, 1u}) {
    SCOPED_TRACE(extra);
    Drawing d;
    const int squares = LineConnector::MAX_COMPONENT_SIZE / 4;
    for (int k = 0; k < squares; ++k) d.square(10.0 * k, 10.0 * k, 10);
    if (extra) d.line(10.0 * squares, 10.0 * squares, 10.0 * squares + 50, 10.0 * squares);
    d.square(-1000, -1000, 10);  // a component of its own
    std::vector<ComponentSearchDiag> diag;
    LineConnectorOptions opt;
    opt.diag_comp_iters = &diag;
    const auto regions = d.connect(1.0, false, opt);
    EXPECT_EQ(regions.size(), extra ? 1u : squares + 1u);
    ASSERT_EQ(diag.size(), extra ? 1u : 2u);
    EXPECT_EQ(diag.back().pieces, 4u);
    EXPECT_FALSE(diag.back().step_cap_hit);
  }
}

TEST(LineConnectorSearch, ShortLineMergesTwoCornersIntoOneNode) {
  // A line shorter than tol whose ends lie within tol of two line ends that
  // are 2.4 apart: all four ends become one node, the loop closes through it
  // and the short line takes part in no loop.
  Drawing d;
  d.line(0, 0, 1000, 0);
  d.line(1000, 0, 1000, 1000);
  d.line(1000, 1000, 0, 1000);
  d.line(0, 1000, -2.4, 0);  // ends 2.4 left of the corner
  d.line(-0.9, 0, -1.7, 0);  // 0.8 long, each end within tol 1.0 of one side
  const auto regions = d.connect(1.0);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0]->source_ids.size(), 4u);
  EXPECT_EQ(std::count(regions[0]->source_ids.begin(), regions[0]->source_ids.end(), 5), 0);
}

TEST(LineConnectorSearch, DeadlineEndsTheGroupButNotTheNext) {
  Drawing d;
  d.square(0, 0, 100, "A");
  d.square(500, 0, 100, "A");
  d.square(0, 0, 100, "B");
  // The clock jumps far ahead right after the first group set its deadline.
  int reads = 0;
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  LineConnectorOptions opt;
  opt.clock = [&] {
    return reads++ == 0 ? t0 : t0 + std::chrono::seconds(1000);
  };
  const auto regions = d.connect(1.0, false, opt);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0]->layer, "B");
  EXPECT_EQ(regions[0]->entity_id, 900000);

  // The same drawing with a clock that stands still finds all three.
  opt.clock = [&] { return t0; };
  EXPECT_EQ(d.connect(1.0, false, opt).size(), 3u);
}

TEST(LineConnectorSearch, GridFindsDisjointLoopsOnly) {
  // Each piece belongs to at most one region of a call.
  Drawing d;
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      d.line(j * 100.0, i * 100.0, (j + 1) * 100.0, i * 100.0);
      d.line(i * 100.0, j * 100.0, i * 100.0, (j + 1) * 100.0);
    }
  }
  const auto regions = d.connect();
  ASSERT_FALSE(regions.empty());
  std::set<long long> seen;
  for (const auto& r : regions) {
    for (long long id : r->source_ids) EXPECT_TRUE(seen.insert(id).second) << id;
    EXPECT_GE(r->source_ids.size(), 4u);
    EXPECT_LE(r->source_ids.size(), 31u);
  }
  // Same input, same regions.
  const auto again = d.connect();
  ASSERT_EQ(again.size(), regions.size());
  for (std::size_t i = 0; i < regions.size(); ++i)
    EXPECT_EQ(again[i]->source_ids, regions[i]->source_ids);
}
