#include "core/canvas/spatial_grid.h"

#include "canvas_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace korvane {
namespace {

using testing_canvas::make_entity;
using testing_canvas::make_line;

// n short lines spread evenly over a w × h extent.
EntityList spread(int n, double w, double h) {
  EntityList out;
  const int cols = static_cast<int>(std::ceil(std::sqrt(n * w / h)));
  for (int i = 0; i < n; ++i) {
    const double x = (i % cols) * (w / cols);
    const double y = (i / cols) * (h / std::ceil(static_cast<double>(n) / cols));
    out.push_back(make_line(i, x, y, x + 0.1, y + 0.1));
  }
  // pin the extent corners exactly
  out.front()->points = {{0, 0}, {0.1, 0.1}};
  out.back()->points = {{w - 0.1, h - 0.1}, {w, h}};
  return out;
}

TEST(SpatialGrid, CellCountsFollowEntityCountAndAspect) {
  struct Case {
    int n;
    double w, h;
    int cols, rows;
  } cases[] = {
      {100, 1000, 1000, 4, 4},
      {5000, 1000, 1000, 11, 11},
      {5000, 4000, 1000, 22, 5},
      {5000, 1000, 4000, 5, 22},
      {3, 10, 10, 4, 4},
  };
  for (const Case& c : cases) {
    SpatialGrid g;
    g.build(spread(c.n, c.w, c.h));
    EXPECT_EQ(g._cells_per_x, c.cols) << c.n << " " << c.w << "x" << c.h;
    EXPECT_EQ(g._cells_per_y, c.rows) << c.n << " " << c.w << "x" << c.h;
    EXPECT_FALSE(g._dirty);
    EXPECT_EQ(g.stats().entities, c.n);
  }
}

TEST(SpatialGrid, EntitiesWithoutBoxesGiveAValidEmptyGrid) {
  EntityList ents{make_entity("TEXT", 1, {}), make_entity("LINE", 2, {{0, 0}, {0, 0}})};
  SpatialGrid g;
  g.build(ents);
  EXPECT_FALSE(g._dirty);
  EXPECT_EQ(g.cell_count(), 0);
  EXPECT_TRUE(g.query(-1e9, -1e9, 1e9, 1e9).empty());
  // The all-zero entity got the empty-box marker, yet stays out.
  EXPECT_EQ(*ents[1]->_bbox, (BBox{0, 0, 0, 0}));
}

TEST(SpatialGrid, InsertRegistersZeroBoxButBuildLeavesItOut) {
  EntityList ents{make_line(1, 10, 10, 20, 20), make_line(2, 30, 30, 40, 40)};
  SpatialGrid g;
  g.build(ents);
  auto origin_line = make_line(3, 0, 0, 0, 0);
  g.insert(origin_line);
  const EntityList found = g.query(-100, -100, 100, 100);
  EXPECT_EQ(found.size(), 3u);
  EXPECT_EQ(g.stats().entities, 3);
  // inserting the same object again keeps it distinct in answers
  g.insert(origin_line);
  EXPECT_EQ(g.query(-100, -100, 100, 100).size(), 3u);
}

TEST(SpatialGrid, VerticalLineExtentIsTallAndNarrow) {
  EntityList ents;
  for (int i = 0; i < 5000; ++i) ents.push_back(make_line(i, 5, i, 5, i + 0.5));
  SpatialGrid g;
  g.build(ents);
  EXPECT_EQ(g._cells_per_x, 4);
  EXPECT_EQ(g._cells_per_y, 256);
  EXPECT_DOUBLE_EQ(g._cell_w, 1.0 / 4);
}

TEST(SpatialGrid, QueriesOutsideBordersAndSpanningLines) {
  EntityList ents = spread(400, 1000, 1000);
  auto spanning = make_line(9999, 0, 0, 1000, 1000);
  ents.push_back(spanning);
  SpatialGrid g;
  g.build(ents);

  EXPECT_TRUE(g.query(-500, 0, -1, 1000).empty());  // wholly left
  EXPECT_TRUE(g.query(0, 1001, 1000, 2000).empty());  // wholly above
  // touching the left edge counts as inside
  EXPECT_FALSE(g.query(-500, 0, 0, 10).empty());

  const EntityList all = g.query(-1e6, -1e6, 1e6, 1e6);
  EXPECT_EQ(all.size(), ents.size());
  EXPECT_EQ(std::count(all.begin(), all.end(), spanning), 1);

  // partial overlap: the border cells' entities, which include the near ones
  const EntityList part = g.query(-50, -50, 10, 10);
  EXPECT_FALSE(part.empty());
  EXPECT_LT(part.size(), ents.size());
  EXPECT_NE(std::find(part.begin(), part.end(), ents.front()), part.end());
}

TEST(SpatialGrid, InsertOnStaleGridIsIgnoredUntilNextBuild) {
  EntityList ents = spread(100, 100, 100);
  SpatialGrid g;
  g.build(ents);
  g.invalidate();
  EXPECT_TRUE(g._dirty);
  auto extra = make_line(500, 50, 50, 51, 51);
  g.insert(extra);
  EXPECT_TRUE(g.query(0, 0, 100, 100).empty());
  ents.push_back(extra);
  g.build(ents);
  const EntityList found = g.query(49, 49, 52, 52);
  EXPECT_NE(std::find(found.begin(), found.end(), extra), found.end());
}

TEST(SpatialGrid, UnreadablePointsAreLeftOut) {
  EntityList ents{make_line(1, 0, 0, 10, 10), make_line(2, NAN, 0, 5, 5)};
  SpatialGrid g;
  g.build(ents);
  EXPECT_EQ(g.stats().entities, 1);
  EXPECT_EQ(ensure_bbox(*ents[1]), (BBox{0, 0, 0, 0}));
}

}  // namespace
}  // namespace korvane

namespace korvane {
namespace {

TEST(SpatialGrid, AnswersWalkColumnsThenRowsInRegistrationOrder) {
  auto top_right = testing_canvas::make_line(0, 95, 95, 100, 100);
  auto bottom_left = testing_canvas::make_line(1, 0, 0, 5, 5);
  auto spanning = testing_canvas::make_line(2, 0, 0, 100, 100);
  auto left_top = testing_canvas::make_line(3, 0, 95, 5, 100);
  SpatialGrid g;
  g.build({top_right, bottom_left, spanning, left_top});
  ASSERT_EQ(g._cells_per_x, 4);
  EXPECT_EQ(g.query(0, 0, 100, 100), (EntityList{bottom_left, spanning, left_top, top_right}));
  const auto raw = g.query_raw(0, 0, 100, 100);
  EXPECT_EQ(raw, (std::vector<DrawingEntity*>{bottom_left.get(), spanning.get(), left_top.get(), top_right.get()}));
}

// Large grids fill their cells on several threads, and a grid built in the
// background fills them on a worker after numbering its members; the answers
// must be those of one walk either way: each cell in the order the figures
// were listed, long lines in every cell they cross, each figure once per
// answer. The whole-grid answer is asked first, while the cells may still be
// being filled.
class LargeGrid : public testing::TestWithParam<bool> {};

TEST_P(LargeGrid, AnswersAsOneWalkWould) {
  const bool background = GetParam();
  EntityList ents = spread(30000, 5000, 3000);
  for (int i = 0; i < 300; ++i) {  // long lines crossing many columns and rows
    const double x = (i * 37) % 5000, y = (i * 53) % 3000;
    ents.insert(ents.begin() + i * 97, make_line(100000 + i, x, y, 5000 - x * 0.5, 3000 - y * 0.3));
  }
  SpatialGrid g;
  if (background) g.build_in_background(ents);
  else g.build(ents);
  ASSERT_FALSE(g._dirty);
  const std::vector<DrawingEntity*> whole_at_once = g.query_raw(-1e9, -1e9, 1e9, 1e9);
  ASSERT_GT(g._cells_per_x, 8);

  const auto col = [&](double x) {
    return std::clamp(static_cast<int>(std::floor((x - g._origin_x) / g._cell_w)), 0, g._cells_per_x - 1);
  };
  const auto row = [&](double y) {
    return std::clamp(static_cast<int>(std::floor((y - g._origin_y) / g._cell_h)), 0, g._cells_per_y - 1);
  };
  std::vector<std::vector<std::size_t>> cells(static_cast<std::size_t>(g._cells_per_x) * g._cells_per_y);
  long long registrations = 0;
  for (std::size_t i = 0; i < ents.size(); ++i) {
    const PointList& p = ents[i]->points;
    const double x0 = std::min(p[0].x, p[1].x), x1 = std::max(p[0].x, p[1].x);
    const double y0 = std::min(p[0].y, p[1].y), y1 = std::max(p[0].y, p[1].y);
    for (int c = col(x0); c <= col(x1); ++c) {
      for (int r = row(y0); r <= row(y1); ++r) {
        cells[static_cast<std::size_t>(c) * g._cells_per_y + r].push_back(i);
        ++registrations;
      }
    }
  }
  const long long filled = std::count_if(cells.begin(), cells.end(), [](const auto& c) { return !c.empty(); });
  EXPECT_EQ(g.cell_count(), filled);
  EXPECT_EQ(g.stats().entities, static_cast<long long>(ents.size()));
  EXPECT_DOUBLE_EQ(g.stats().avg_per_cell, static_cast<double>(registrations) / static_cast<double>(filled));

  // Whole-grid answers as well as parts, before and after figures are
  // inserted (a new one, and a listed one moved into more cells).
  const auto check_windows = [&] {
    const double windows[][4] = {{0, 0, 5000, 3000},         {-1e9, -1e9, 1e9, 1e9}, {1200, 700, 1900, 1100},
                                 {4990, 2990, 6000, 4000}, {-50, 1500, 10, 1501}};
    for (const auto& w : windows) {
      EntityList expected;
      std::vector<char> seen(ents.size(), 0);
      for (int c = col(w[0]); c <= col(w[2]); ++c) {
        for (int r = row(w[1]); r <= row(w[3]); ++r) {
          for (std::size_t i : cells[static_cast<std::size_t>(c) * g._cells_per_y + r]) {
            if (seen[i]) continue;
            seen[i] = 1;
            expected.push_back(ents[i]);
          }
        }
      }
      EXPECT_EQ(g.query(w[0], w[1], w[2], w[3]), expected) << w[0] << "," << w[1];
      std::vector<DrawingEntity*> raw;
      for (const EntityPtr& e : expected) raw.push_back(e.get());
      EXPECT_EQ(g.query_raw(w[0], w[1], w[2], w[3]), raw) << w[0] << "," << w[1];
    }
  };
  check_windows();
  EXPECT_EQ(whole_at_once, g.query_raw(-1e9, -1e9, 1e9, 1e9));
  ents.push_back(make_line(200000, 10, 10, 4900, 2900));
  ents[5]->points = {{4000, 2000}, {4500, 2500}};
  ents[5]->_bbox.reset();
  for (const std::size_t i : {ents.size() - 1, std::size_t{5}}) {
    g.insert(ents[i]);
    const PointList& p = ents[i]->points;
    for (int c = col(p[0].x); c <= col(p[1].x); ++c) {
      for (int r = row(p[0].y); r <= row(p[1].y); ++r) cells[static_cast<std::size_t>(c) * g._cells_per_y + r].push_back(i);
    }
  }
  check_windows();
}

INSTANTIATE_TEST_SUITE_P(SpatialGrid, LargeGrid, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("CellsFilledInTheBackground") : std::string("BuiltAtOnce");
                         });

// A large list in which some entries are no members (figures without
// points, empty entries) numbers its members as the list of the members
// alone does, also when the caller hands the boxes over; a member whose box
// holds no number leaves the extent of the others as it is.
TEST(SpatialGrid, LargeListWithoutSomeFiguresAnswersAsTheRestAlone) {
  const EntityList members = [] {
    EntityList ents = spread(30000, 5000, 3000);
    for (const EntityPtr& e : ents) ensure_bbox(*e);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t k = 1; k < 48; ++k) {
      DrawingEntity& e = *ents[ents.size() * k / 48];
      e._bbox = BBox{nan, e._bbox->min_y, e._bbox->max_x, nan};
    }
    return ents;
  }();
  EntityList listed;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i % 97 == 0) listed.push_back(make_entity("TEXT", 600000 + static_cast<long long>(i), {}));
    if (i % 1009 == 0) listed.push_back(nullptr);
    listed.push_back(members[i]);
  }
  std::vector<BBox> boxes;
  for (const EntityPtr& e : listed) boxes.push_back(e ? ensure_bbox(*e) : BBox{0, 0, 0, 0});

  SpatialGrid alone, with_gaps, handed_over;
  alone.build(members);
  with_gaps.build(listed);
  handed_over.build_in_background(listed, boxes);
  EXPECT_EQ(alone._origin_x, 0.0);
  EXPECT_EQ(alone._origin_y, 0.0);
  EXPECT_DOUBLE_EQ(alone._origin_x + alone._cells_per_x * alone._cell_w, 5000.0);
  EXPECT_DOUBLE_EQ(alone._origin_y + alone._cells_per_y * alone._cell_h, 3000.0);
  for (const SpatialGrid* g : {&with_gaps, &handed_over}) {
    EXPECT_EQ(g->_origin_x, alone._origin_x);
    EXPECT_EQ(g->_origin_y, alone._origin_y);
    EXPECT_EQ(g->_cells_per_x, alone._cells_per_x);
    EXPECT_EQ(g->_cells_per_y, alone._cells_per_y);
    EXPECT_EQ(g->_cell_w, alone._cell_w);
    EXPECT_EQ(g->_cell_h, alone._cell_h);
    EXPECT_EQ(g->stats().entities, static_cast<long long>(members.size()));
    EXPECT_EQ(g->cell_count(), alone.cell_count());
    EXPECT_EQ(g->stats().avg_per_cell, alone.stats().avg_per_cell);
    EXPECT_EQ(g->query_raw(-1e9, -1e9, 1e9, 1e9), alone.query_raw(-1e9, -1e9, 1e9, 1e9));
    EXPECT_EQ(g->query(1200, 700, 1900, 1100), alone.query(1200, 700, 1900, 1100));
  }
}

// A grid rebuilt, invalidated or given a figure while its cells are still
// being filled waits for them first; afterwards it answers as a fresh build.
TEST(SpatialGrid, ChangesWhileCellsAreFilledWaitForThem) {
  const EntityList first = spread(25000, 4000, 4000);
  const EntityList second = spread(22000, 3000, 1000);
  SpatialGrid g, fresh;
  g.build_in_background(first);
  g.build_in_background(second);
  fresh.build(second);
  EXPECT_EQ(g.query(100, 100, 900, 700), fresh.query(100, 100, 900, 700));
  EXPECT_EQ(g.stats().avg_per_cell, fresh.stats().avg_per_cell);
  EXPECT_EQ(g.cell_count(), fresh.cell_count());

  const EntityPtr extra = make_line(900000, 10, 10, 2900, 900);
  g.build_in_background(second);
  g.insert(extra);
  fresh.insert(extra);
  EXPECT_EQ(g.query(0, 0, 3000, 1000), fresh.query(0, 0, 3000, 1000));

  g.build_in_background(first);
  g.invalidate();
  EXPECT_TRUE(g._dirty);
  EXPECT_TRUE(g.query(0, 0, 4000, 4000).empty());
}

}  // namespace
}  // namespace korvane
