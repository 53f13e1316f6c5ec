/*
 * Checks simplify_collinear_points, which drops the points of a closed outline that do not form a
 * real corner. A slow reference that applies the rule literally stands beside it. Both are run
 * over one table of hand-written outlines, so the reference is itself tested before the random
 * outlines rely on it. A quarter circle in fine steps shows how small turns add up until a point
 * has to stay.
 */
#include "core/figures/effective_vertices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace korvane;

namespace {

// The rule written out directly: after every removal the scan starts again
// at the first point. Cubic on long outlines, so it serves only as the
// reference the fast version must agree with.
PointList literal_simplify(const PointList& in, double sin_tol = 0.035, double close_tol = 0.1) {
  PointList pts = in;
  // The closing point goes only if at least three points remain. An end at (0.05, 0.05) is about
  // 0.07 from the origin and is dropped; one at (0.2, 0) stays.
  if (pts.size() >= 4 && std::hypot(pts.front().x - pts.back().x, pts.front().y - pts.back().y) < close_tol) {
    pts.pop_back();
  }
  bool changed = true;
  while (pts.size() > 3 && changed) {
    changed = false;
    const std::size_t n = pts.size();
    for (std::size_t i = 0; i < n; ++i) {
      const PointF& a = pts[(i + n - 1) % n];
      const PointF& b = pts[i];
      const PointF& c = pts[(i + 1) % n];
      const double px = b.x - a.x, py = b.y - a.y, qx = c.x - b.x, qy = c.y - b.y;
      const double lp = std::hypot(px, py), lq = std::hypot(qx, qy);
      // Edges of no length are caught first, because the next line divides by both lengths.
      bool remove = lp < 1e-9 || lq < 1e-9;
      // The cross product over the lengths is the sine of the turn, and 0.035 is about 2°: 1°
      // gives 0.017 and goes, 3° gives 0.052 and stays. A spike's tip also has sine 0, but its dot
      // product is negative, which keeps it.
      if (!remove) remove = std::fabs(px * qy - py * qx) / (lp * lq) < sin_tol && px * qx + py * qy > 0;
      if (remove) {
        // After the erase, n and the neighbours are stale, so the scan must be left at once.
        pts.erase(pts.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        break;
      }
    }
  }
  return pts;
}

PointList rotate_deg_step(double step_deg, int steps, double r) {
  PointList pts = {{0, 0}};
  for (int i = 0; i <= steps; ++i) {
    const double a = i * step_deg * std::numbers::pi / 180.0;
    pts.push_back({r * std::cos(a), r * std::sin(a)});
  }
  return pts;
}

TEST(EffectiveVertices, TableOfOutlines) {
  struct Case {
    const char* name;
    PointList in;
    PointList out;
  };
  // The outline turns by 1° or 3° at (500, 0).
  const double s1 = std::tan(1.0 * std::numbers::pi / 180.0) * 500;
  const double s3 = std::tan(3.0 * std::numbers::pi / 180.0) * 500;
  const Case cases[] = {
      {"closing point within 0.1 dropped",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.05, 0.05}},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"closing point 0.2 away stays as a corner",
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.2, 0.0}},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.2, 0.0}}},
      {"point in the middle of an edge",
       {{0, 0}, {500, 0}, {1000, 0}, {1000, 800}, {0, 800}},
       {{0, 0}, {1000, 0}, {1000, 800}, {0, 800}}},
      {"1 degree turn goes", {{0, 0}, {500, 0}, {1000, -s1}, {1000, 800}, {0, 800}},
       {{0, 0}, {1000, -s1}, {1000, 800}, {0, 800}}},
      {"3 degree turn stays", {{0, 0}, {500, 0}, {1000, -s3}, {1000, 800}, {0, 800}},
       {{0, 0}, {500, 0}, {1000, -s3}, {1000, 800}, {0, 800}}},
      {"spike keeps its tip",
       {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 20}, {5, 10}, {0, 10}},
       {{0, 0}, {10, 0}, {10, 10}, {5, 10}, {5, 20}, {5, 10}, {0, 10}}},
      {"identical consecutive points leave one",
       {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}},
       {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"triangle unchanged", {{0, 0}, {10, 0}, {0, 10}}, {{0, 0}, {10, 0}, {0, 10}}},
      {"triangle with closing duplicate", {{0, 0}, {10, 0}, {0, 10}, {0, 0}}, {{0, 0}, {10, 0}, {0, 10}}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(simplify_collinear_points(c.in), c.out);
    EXPECT_EQ(literal_simplify(c.in), c.out);
  }
}

TEST(EffectiveVertices, QuarterCircleInOneDegreeSteps) {
  const PointList arc = rotate_deg_step(1.0, 90, 1000.0);
  ASSERT_EQ(arc.size(), 92u);
  PointList expected = {arc[0]};
  // The turn is measured from the last kept point. With 0° kept, the turns at 1°, 2° and 3° are
  // 1°, 1.5° and 2° and those points go; at 4° it is 2.5° and the point stays. That leaves the
  // origin, 23 points from 0° to 88°, and 90°: 25 in all.
  for (int deg = 0; deg <= 88; deg += 4) expected.push_back(arc[static_cast<std::size_t>(deg) + 1]);
  expected.push_back(arc[91]);
  const PointList got = simplify_collinear_points(arc);
  EXPECT_EQ(got.size(), 25u);
  EXPECT_EQ(got, expected);
}

TEST(EffectiveVertices, AgreesWithTheLiteralRuleOnRandomOutlines) {
  std::mt19937_64 rng(20261221);
  auto draw = [&rng](int lo, int hi) {
    return lo + static_cast<int>(rng() % static_cast<std::uint64_t>(hi - lo + 1));
  };
  for (int trial = 0; trial < 400; ++trial) {
    SCOPED_TRACE(trial);
    // A traced outline: straight runs with intermediate points, slight
    // kinks near the tolerance, repeated points, spikes and fine arcs.
    PointList pts;
    double x = 0, y = 0, heading = 0;
    const int runs = draw(3, 30);
    for (int r = 0; r < runs; ++r) {
      // Kinds 0 to 4 turn freely, 5 and 6 bend slightly, 7 is an arc, 8 starts with a spike, and 9
      // runs straight on.
      const int kind = draw(0, 9);
      const int steps = draw(1, 12);
      if (kind <= 4) {
        heading += draw(-180, 180) * std::numbers::pi / 180.0;
      } else if (kind <= 6) {
        heading += draw(-25, 25) / 10.0 * std::numbers::pi / 180.0;  // ±2.5°, around the tolerance
      }
      for (int s = 0; s < steps; ++s) {
        const double len = draw(0, 4) == 0 ? 0.0 : draw(1, 400);
        if (kind == 7) heading += 1.0 * std::numbers::pi / 180.0;  // finely stepped arc
        x += len * std::cos(heading);
        y += len * std::sin(heading);
        pts.push_back({std::round(x * 8) / 8, std::round(y * 8) / 8});
        if (kind == 8 && s == 0) {
          pts.push_back({pts.back().x + 50, pts.back().y});
          // The base of the spike now lies one place before its tip. x and y were not touched, so
          // the next step continues from the base.
          pts.push_back(pts[pts.size() - 2]);  // a spike straight back
        }
      }
    }
    if (draw(0, 2) == 0 && !pts.empty()) pts.push_back({pts.front().x + 0.05, pts.front().y});
    // Exact comparison works because both versions keep input points and compute no new ones.
    ASSERT_EQ(simplify_collinear_points(pts), literal_simplify(pts)) << "points: " << pts.size();
  }
}

}  // namespace
