/*
 * Checks the joining of nearby line ends against hand-made cases and against a slow reference that
 * compares all pairs. The order of the list matters: the earlier end stays put and later ones
 * within the tolerance move onto it. Both walks change the lines they are given, so the random
 * test builds two equal lists, runs one walk on each and compares the move counts and the
 * resulting points.
 */
#include "core/picking/endpoint_snapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace korvane {
namespace {

EntityPtr line(long long id, PointF a, PointF b) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {a, b};
  return e;
}

// The rule written as the plain all-pairs walk.
int snap_pairwise(const EntityList& entities, double tol) {
  struct End {
    DrawingEntity* line;
    std::size_t index;
    PointF p;
  };
  std::vector<End> ends;
  for (const EntityPtr& e : entities) {
    if (e->deleted || e->entity_type != "LINE") continue;
    for (std::size_t i = 0; i < e->points.size(); ++i) ends.push_back({e.get(), i, e->points[i]});
  }
  std::vector<bool> moved(ends.size());
  int n = 0;
  for (std::size_t i = 0; i < ends.size(); ++i) {
    if (moved[i]) continue;
    for (std::size_t j = i + 1; j < ends.size(); ++j) {
      if (moved[j] || ends[j].line == ends[i].line) continue;
      const double d = std::hypot(ends[i].p.x - ends[j].p.x, ends[i].p.y - ends[j].p.y);
      // Coincident ends are not counted as moved, so they can still attract later ends or be moved
      // themselves.
      if (d > 0.0 && d <= tol) {
        ends[j].line->points.mut()[ends[j].index] = ends[i].p;
        // A moved end is finished: it neither moves again nor attracts others, so its outdated
        // copy in the list is not used.
        moved[j] = true;
        ++n;
      }
    }
  }
  for (const EntityPtr& e : entities) {
    if (e->points.empty()) continue;
    double sx = 0, sy = 0;
    for (const PointF& p : e->points) sx += p.x, sy += p.y;
    e->centroid = {sx / e->points.size(), sy / e->points.size()};
  }
  return n;
}

TEST(EndpointSnapping, JoinsNearEndsOntoTheEarlierOne) {
  struct Case {
    double gap;
    int moved;
  } cases[] = {{15, 1}, {20, 1}, {25, 0}, {0, 0}};
  for (const Case& c : cases) {
    const EntityList ents{line(1, {0, 0}, {1000, 0}), line(2, {1000 + c.gap, 0}, {1000 + c.gap, 800})};
    EXPECT_EQ(snap_line_endpoints(ents, 20.0), c.moved) << c.gap;
    EXPECT_EQ(ents[0]->points[1], (PointF{1000, 0})) << c.gap;
    if (c.moved) {
      EXPECT_EQ(ents[1]->points[0], (PointF{1000, 0}));
      // With a gap of 15 the line runs from 1000 to 1015 after the move, so its centre is at
      // 1007.5.
      EXPECT_EQ(ents[1]->centroid, (PointF{(1000 + 1000 + c.gap) / 2, 400}));
    }
  }
  // The two ends of one short line are never joined; deleted lines stay.
  const EntityList own{line(1, {0, 0}, {10, 0})};
  EXPECT_EQ(snap_line_endpoints(own, 20.0), 0);
  // The end at (5, 5) is about 7.07 from both ends of the short line, so only the deletion keeps
  // it from joining.
  auto gone = line(2, {5, 5}, {100, 100});
  gone->deleted = true;
  EXPECT_EQ(snap_line_endpoints({own[0], gone}, 20.0), 0);
}

TEST(EndpointSnapping, TheHashedWalkEqualsThePairwiseRule) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 20; ++round) {
    std::uniform_real_distribution<double> coord(0.0, 400.0);
    EntityList a, b;
    for (int i = 0; i < 300; ++i) {
      // Whole coordinates together with whole tolerances make coincident ends and distances
      // exactly on the limit possible.
      PointF p{std::floor(coord(rng)), std::floor(coord(rng))};
      PointF q{std::floor(coord(rng)), std::floor(coord(rng))};
      a.push_back(line(i, p, q));
      b.push_back(line(i, p, q));
    }
    const double tol = 5.0 + round;
    EXPECT_EQ(snap_line_endpoints(a, tol), snap_pairwise(b, tol));
    for (std::size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i]->points, b[i]->points) << round << " " << i;
    }
  }
}

}  // namespace
}  // namespace korvane
