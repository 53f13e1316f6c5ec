/*
 * Draws small sets of lines, arcs and splines whose regions can be worked out by hand, and
 * compares what the connector returns with those results. Figures get the ids 1, 2, 3 and so on in
 * drawing order and regions are numbered from 900000, so the expected ids can be read off the
 * drawing calls. The rounded rectangles also bypass the loop search: pieces and steps are chained
 * by hand and passed straight to _make_entity. The note on skipped layers outlives a call, so what
 * a test reads there depends on the calls before it.
 */
#include "core/geometry/line_connector.h"

#include "line_connector_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

using namespace korvane;

namespace {

constexpr double kPi = std::numbers::pi;

using Figures = testing_support::LineDrawing;

// Signed area, positive for a counter-clockwise outline. The index wraps round, so the outline may
// be open or closed: a repeated first point adds a zero term. For (0,0), (10,0), (10,10), (0,10)
// the terms are 0, 100, 100 and 0, giving 100.
double shoelace(const PointList& p) {
  double s = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const auto& a = p[i];
    const auto& b = p[(i + 1) % p.size()];
    s += a.x * b.y - b.x * a.y;
  }
  return s / 2;
}

std::set<long long> ids_of(const EntityList& figures) {
  std::set<long long> ids;
  for (const auto& f : figures) ids.insert(f->entity_id);
  return ids;
}

std::set<long long> source_set(const DrawingEntity& region) {
  return {region.source_ids.begin(), region.source_ids.end()};
}

// Steps that chain the pieces end to end, starting with piece 0 forward.
std::vector<LoopStep> chain(const std::vector<LinePiece>& pieces) {
  // Arc ends come from cosine and sine, so they can miss the drawn line ends by rounding and must
  // not be compared exactly.
  auto near = [](PointF a, PointF b) { return std::hypot(a.x - b.x, a.y - b.y) < 1e-6; };
  // Piece 0 is taken unseen, so the list must not be empty. Each pass then adds the first untaken
  // piece that touches the free end `at`, walked backward if it touches with its own end.
  std::vector<LoopStep> steps{{0, true}};
  std::vector<bool> taken(pieces.size(), false);
  taken[0] = true;
  PointF at = pieces[0].end;
  while (steps.size() < pieces.size()) {
    bool found = false;
    for (std::size_t i = 0; i < pieces.size() && !found; ++i) {
      if (taken[i]) continue;
      if (near(pieces[i].start, at)) {
        steps.push_back({static_cast<int>(i), true});
        at = pieces[i].end;
        found = taken[i] = true;
      } else if (near(pieces[i].end, at)) {
        steps.push_back({static_cast<int>(i), false});
        at = pieces[i].start;
        found = taken[i] = true;
      }
    }
    // ADD_FAILURE records the failure and carries on, as GoogleTest's fatal assertions need a void
    // function. Without the break the while loop would never end.
    if (!found) ADD_FAILURE() << "pieces do not chain";
    if (!found) break;
  }
  return steps;
}

// The position in this list is the index a LoopStep carries: in a rounded rectangle lines are 0 to
// 3 and arcs 4 to 7. The result of make_piece is dereferenced unchecked, so the figures must be
// usable ones.
std::vector<LinePiece> pieces_of(const Figures& f) {
  std::vector<LinePiece> out;
  for (const auto& e : f.lines) out.push_back(*LineConnector::make_piece(*e, LinePiece::Kind::Line));
  for (const auto& e : f.arcs) out.push_back(*LineConnector::make_piece(*e, LinePiece::Kind::Arc));
  for (const auto& e : f.splines)
    out.push_back(*LineConnector::make_piece(*e, LinePiece::Kind::Spline));
  return out;
}

// Walking the loop the other way needs both the order and the direction of each step turned round;
// with one alone the pieces would no longer meet end to end.
std::vector<LoopStep> reversed(std::vector<LoopStep> steps) {
  std::reverse(steps.begin(), steps.end());
  for (auto& s : steps) s.forward = !s.forward;
  return steps;
}

}  // namespace

// Neighbouring ends are at most 0.5 apart, inside the tolerance of 1.0. At the top left (-0.2,
// 2000.1) and (0.2, 1999.8) share the node centre (0, 1999.95).
TEST(LineConnector, RectangleWithMissedCornersIsSnapped) {
  Figures f;
  f.line(0.1, -0.2, 1000.2, 0.1);
  f.line(999.8, -0.1, 1000.1, 2000.3);
  f.line(1000.3, 1999.9, -0.2, 2000.1);
  f.line(0.2, 1999.8, -0.1, 0.2);
  const auto regions = f.connect(1.0);
  ASSERT_EQ(regions.size(), 1u);
  const auto& r = *regions[0];
  EXPECT_EQ(r.entity_type, "POLYGON(LINE結合)");
  EXPECT_EQ(r.entity_id, 900000);
  EXPECT_EQ(r.layer, "0");
  EXPECT_EQ(r.color, (Color{80, 200, 80}));
  EXPECT_TRUE(r.is_composed);
  EXPECT_EQ(source_set(r), (std::set<long long>{1, 2, 3, 4}));
  ASSERT_EQ(r.points.size(), 5u);
  EXPECT_EQ(r.points.front(), r.points.back());
  // Corners averaged from the node centres: left 0, right 1000.1,
  // bottom 0, top 2000.025.
  std::set<std::pair<double, double>> corners;
  // The right side is the mean of the node centres 1000 and 1000.2, the top that of 2000.1 and
  // 1999.95. The fifth point repeats the first and is left out.
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& p = r.points[i];
    EXPECT_TRUE(std::abs(p.x - 0.0) < 1e-9 || std::abs(p.x - 1000.1) < 1e-9) << p.x;
    EXPECT_TRUE(std::abs(p.y - 0.0) < 1e-9 || std::abs(p.y - 2000.025) < 1e-9) << p.y;
    corners.insert({std::round(p.x), std::round(p.y)});
  }
  EXPECT_EQ(corners.size(), 4u);
  // The area is that of the drawn lines, not of the snapped box.
  EXPECT_NEAR(r.area, 2e6, 1500.0);
  // The bound above would let the box pass too: 1000.1 × 2000.025 is 2000225.0025, just 225 above
  // 2e6. This check tells the two apart.
  EXPECT_NE(r.area, 1000.1 * 2000.025);
  // The snapped box differs from the drawn area by far more than the
  // rectangle tolerance, so the basis is the coordinate method.
  ASSERT_TRUE(r.formula.has_value());
  EXPECT_EQ(r.formula->formula_name, "LINE自動接続ポリゴン（シューレース公式）");
  EXPECT_EQ(r.formula->result, r.area);
  EXPECT_FALSE(r._bbox.has_value());
}

TEST(LineConnector, RotatedRectangleKeepsItsOutlineAndArea) {
  // A rotated rectangle is a perfect rectangle by every score; squaring it
  // onto the axes would change both its outline and its box.
  for (double deg : {30.0, 3.0, 0.5}) {
    SCOPED_TRACE(deg);
    const double a = deg * kPi / 180;
    const auto rot = [&](double x, double y) {
      return PointF{x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
    };
    const PointList corners{rot(0, 0), rot(3000, 0), rot(3000, 2000), rot(0, 2000)};
    Figures f;
    f.polygon(corners);
    const auto regions = f.connect(1.0);
    ASSERT_EQ(regions.size(), 1u);
    const auto& r = *regions[0];
    EXPECT_NEAR(r.area, 6e6, 1e-6);
    for (const auto& p : r.points) {
      // The outline may start at any corner. Squaring it would show even at 0.5 degrees, where the
      // far end of the long side is about 26 off the axis.
      const bool on_corner = std::any_of(corners.begin(), corners.end(), [&](PointF c) {
        return std::hypot(c.x - p.x, c.y - p.y) < 1e-9;
      });
      EXPECT_TRUE(on_corner) << p.x << "," << p.y;
    }
  }
}

// The joint at (400, 0) leaves the outline, yet both halves stay among the source ids. With a
// point dropped, the outline also comes back without the closing repeat of its first point, hence
// 4 points and not 5.
TEST(LineConnector, SideDrawnAsTwoLinesGivesFourCorners) {
  Figures f;
  f.line(0, 0, 400, 0);
  f.line(400, 0, 1000, 0);
  f.line(1000, 0, 1000, 2000);
  f.line(1000, 2000, 0, 2000);
  f.line(0, 2000, 0, 0);
  const auto regions = f.connect(1.0);
  ASSERT_EQ(regions.size(), 1u);
  const auto& r = *regions[0];
  ASSERT_EQ(r.points.size(), 4u);
  for (const auto& p : r.points) EXPECT_NE(p, (PointF{400, 0}));
  EXPECT_NEAR(std::abs(shoelace(r.points)), 2e6, 1e-6);
  EXPECT_NEAR(r.area, 2e6, 1e-6);
  EXPECT_EQ(r.source_ids.size(), 5u);
}

// Two sides cross at (500, 250), so the shoelace terms 0, -500000, 500000 and 0 cancel to zero.
// The region is expected to be the bounding box instead, 1000 × 500.
TEST(LineConnector, BowTieBecomesItsBox) {
  Figures f;
  f.line(0, 0, 1000, 500);
  f.line(1000, 500, 1000, 0);
  f.line(1000, 0, 0, 500);
  f.line(0, 500, 0, 0);
  const auto regions = f.connect(1.0);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0]->points, (PointList{{0, 0}, {1000, 0}, {1000, 500}, {0, 500}}));
  EXPECT_DOUBLE_EQ(regions[0]->area, 500000.0);
}

namespace {

// 3000 x 2000 with quarter arcs of radius 100 at the corners.
Figures rounded_rectangle(bool outward) {
  Figures f;
  f.line(100, 0, 2900, 0);
  f.line(3000, 100, 3000, 1900);
  f.line(2900, 2000, 100, 2000);
  f.line(0, 1900, 0, 100);
  // Outward arcs carry on in the direction of the lines. The first passes the 360 degree mark on
  // its way from (2900, 0) to (3000, 100).
  if (outward) {
    f.arc(2900, 100, 100, 270, 0);
    f.arc(2900, 1900, 100, 0, 90);
    f.arc(100, 1900, 100, 90, 180);
    f.arc(100, 100, 100, 180, 270);
  } else {
    // Inward arcs are centred on the corner points and run against the lines: the second goes from
    // (3000, 100) to (2900, 0), so chain has to take it backward.
    f.arc(0, 0, 100, 0, 90);
    f.arc(3000, 0, 100, 90, 180);
    f.arc(3000, 2000, 100, 180, 270);
    f.arc(0, 2000, 100, 270, 360);
  }
  return f;
}

}  // namespace

TEST(LineConnector, RoundedRectanglesInBothTravelDirections) {
  struct Case {
    const char* name;
    bool outward;
    double area;
  };
  // Outward, the four corners lose four 100 × 100 squares less one full disc, about 8584. Inward,
  // they lose four quarter discs, about 31416.
  const Case cases[] = {
      {"outward arcs", true, 6e6 - (4 - kPi) * 1e4},
      {"inward arcs", false, 6e6 - kPi * 1e4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Figures f = rounded_rectangle(c.outward);
    const auto pieces = pieces_of(f);
    const auto loop = chain(pieces);
    // The travel direction decides on which side of the path an arc bulges, so both directions
    // must give the same area.
    for (const auto& steps : {loop, reversed(loop)}) {
      const auto r = LineConnector::_make_entity(pieces, steps, "0", 900000);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->entity_type, "POLYGON(LINE+ARC結合)");
      // This tolerance asks for the true arc area: a circle of radius 100 drawn as 360 chords
      // comes out about 1.6 too small.
      EXPECT_NEAR(r->area, c.area, 1e-6);
      // The outline follows the arcs at one-degree steps: 4 x 91 arc points
      // plus 4 lines, sharing their end points, closed.
      EXPECT_EQ(r->points.size(), 4u * 91u + 1u);
    }
    const auto regions = f.connect(1.0);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_NEAR(regions[0]->area, c.area, 1e-6);
    EXPECT_EQ(regions[0]->source_ids.size(), 8u);
  }
}

TEST(LineConnector, LoopWithOpenSpline) {
  Figures f;
  f.line(0, 0, 1000, 0);
  f.line(1000, 0, 1000, 1000);
  f.line(1000, 1000, 0, 1000);
  const PointList bulge{{0, 1000}, {-100, 750}, {-150, 500}, {-100, 250}, {0, 0}};
  f.spline(bulge);
  const auto regions = f.connect(1.0);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0]->entity_type, "POLYGON(LINE結合)");
  // The spline's end points are corners already, so its three inner points complete the outline.
  // The bulge adds 87500 to the square, 1087500 in all.
  const PointList outline{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000},
                          {-100, 750}, {-150, 500}, {-100, 250}};
  EXPECT_NEAR(regions[0]->area, std::abs(shoelace(outline)), 1e-6);
}

TEST(LineConnector, LoopOfLinesArcAndSplineGetsARecord) {
  Figures f;
  f.line(0, 0, 1000, 0);
  f.arc(1000, 500, 500, 270, 90);  // right half circle from (1000,0) to (1000,1000)
  f.line(1000, 1000, 0, 1000);
  f.spline({{0, 1000}, {-50, 500}, {0, 0}});
  const auto regions = f.connect(1.0);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0]->entity_type, "POLYGON(LINE+ARC結合)");
  // Square, half disc and the triangle under the spline: 1000000 + 392699.08 + 25000.
  const double expected = 1e6 + kPi * 500 * 500 / 2 + 50.0 * 1000 / 2;
  EXPECT_NEAR(regions[0]->area, expected, 1e-6);
  ASSERT_TRUE(regions[0]->formula.has_value());
  // The spline piece is listed but counted neither as a line nor as an arc.
  EXPECT_EQ(regions[0]->formula->formula_name,
            "混合閉図形面積（LINE×2+ARC×1）1°近似＋シューレース公式");
}

TEST(LineConnector, LayersBypassAndIds) {
  // Layer A gets the figure ids 1 to 4 and layer B 5 to 8. Region ids run on from one layer to the
  // next within a call.
  Figures f;
  f.polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "A");
  f.polygon({{500, 0}, {600, 0}, {600, 100}, {500, 100}}, "B");
  {
    SCOPED_TRACE("one group per layer");
    const auto regions = f.connect(1.0);
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[0]->layer, "A");
    EXPECT_EQ(regions[0]->entity_id, 900000);
    EXPECT_EQ(source_set(*regions[0]), (std::set<long long>{1, 2, 3, 4}));
    EXPECT_EQ(regions[1]->layer, "B");
    EXPECT_EQ(regions[1]->entity_id, 900001);
    // A second call on the same figures starts the ids afresh.
    const auto again = f.connect(1.0);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0]->entity_id, 900000);
    EXPECT_EQ(again[1]->entity_id, 900001);
    EXPECT_EQ(source_set(*again[1]), source_set(*regions[1]));
  }
  {
    SCOPED_TRACE("bypass");
    const auto regions = f.connect(1.0, true);
    ASSERT_EQ(regions.size(), 2u);
    for (const auto& r : regions) EXPECT_EQ(r->layer, "_BYPASS_ALL_");
    EXPECT_EQ(ids_of(regions), (std::set<long long>{900000, 900001}));
  }
}

// Each layer holds two opposite sides that share no end point, so neither closes by itself.
TEST(LineConnector, RectangleSplitOverTwoLayersNeedsBypass) {
  Figures f;
  f.line(0, 0, 100, 0, "A");
  f.line(100, 0, 100, 100, "B");
  f.line(100, 100, 0, 100, "A");
  f.line(0, 100, 0, 0, "B");
  EXPECT_TRUE(f.connect(1.0).empty());
  EXPECT_EQ(f.connect(1.0, true).size(), 1u);
}

TEST(LineConnector, UnusableFiguresArePassedOver) {
  Figures f;
  f.polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}});
  // The entity is shared with the drawing, so the flag opens the loop and clearing it closes it
  // again, now beside a line with a NaN coordinate and one cut to a single point.
  f.lines[2]->deleted = true;
  EXPECT_TRUE(f.connect().empty());
  f.lines[2]->deleted = false;
  f.line(NAN, 0, 5, 5);
  auto short_line = f.line(0, 0, 0, 0);
  short_line->points.resize(1);
  EXPECT_EQ(f.connect().size(), 1u);
}

TEST(LineConnector, OverfullLayerIsSkippedAndNoted) {
  // A layer exactly at the limit is still searched; one line more drops it whole, with the square
  // that would have closed.
  for (std::size_t dense : {LineConnector::MAX_SEGS_PER_LAYER, LineConnector::MAX_SEGS_PER_LAYER + 1}) {
    SCOPED_TRACE(dense);
    Figures f;
    f.polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "dense");
    // Counting starts at 4 because the square has put four lines on the layer. The fillers are 5
    // long and start every 10, so their ends stay 5 apart and join nothing.
    for (std::size_t i = 4; i < dense; ++i) f.line(i * 10.0, 5000, i * 10.0 + 5, 5000, "dense");
    f.polygon({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, "walls");
    const auto regions = f.connect(1.0);
    const bool skipped = dense > LineConnector::MAX_SEGS_PER_LAYER;
    ASSERT_EQ(regions.size(), skipped ? 1u : 2u);
    EXPECT_EQ(regions.back()->layer, "walls");
    EXPECT_EQ(skipped_layers_info(),
              skipped ? "自動接続: 線が非常に多いレイヤー 1 件をスキップしました"
                        "（クリックでの区画検出は通常どおり可能です）"
                      : "");
  }
}

// An empty call leaves the note as it was, while a call with a single line resets it although it
// finds no region.
TEST(LineConnector, CallWithoutPiecesLeavesTheNote) {
  set_skipped_layers_info("earlier note");
  EXPECT_TRUE(LineConnector::connect({}, {}, {}).empty());
  EXPECT_EQ(skipped_layers_info(), "earlier note");
  Figures f;
  f.line(0, 0, 1, 1);
  LineConnector::connect(f.lines, {});
  EXPECT_EQ(skipped_layers_info(), "");
}

TEST(LineConnector, ArcPointsAndHelpers) {
  const auto quarter = LineConnector::_arc_pts(0, 0, 10, 0, 90, 1.0);
  EXPECT_EQ(quarter.size(), 91u);
  EXPECT_NEAR(quarter.back().x, 0.0, 1e-12);
  EXPECT_NEAR(quarter.back().y, 10.0, 1e-12);
  const auto back = LineConnector::_arc_pts(0, 0, 10, 90, -0.5, -1.0);
  EXPECT_EQ(back.size(), 92u);  // 90 .. 0 by steps, then the exact end at -0.5
  EXPECT_NEAR(back.back().y, 10 * std::sin(-0.5 * kPi / 180), 1e-12);
  // A zero step would never reach another end angle; with equal angles the single start point must
  // come back.
  EXPECT_EQ(LineConnector::_arc_pts(0, 0, 10, 0, 0, 0.0).size(), 1u);

  struct DropCase {
    const char* name;
    PointList in;
    PointList out;
  };
  // Three points stay even on one straight line. In the spike both the tip (10, 20) and one of the
  // two equal points (10, 10) have to go.
  const DropCase drops[] = {
      {"three points unchanged", {{0, 0}, {1, 0}, {2, 0}}, {{0, 0}, {1, 0}, {2, 0}}},
      {"straight run", {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"duplicate point", {{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"spike", {{0, 0}, {10, 0}, {10, 10}, {10, 20}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
      {"square kept", {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}},
  };
  for (const auto& c : drops) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LineConnector::_drop_collinear(c.in), c.out);
  }

  struct CrossCase {
    const char* name;
    PointF a, b, c, d;
    bool crosses;
  };
  // A crossing has to lie inside both segments, as at (5, 5) in the X. Neighbouring sides share an
  // end point, so if touches counted, each simple outline would cross itself.
  const CrossCase crosses[] = {
      {"X", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
      {"touch at end point", {0, 0}, {10, 0}, {10, 0}, {10, 10}, false},
      {"T touch", {0, 0}, {10, 0}, {5, 0}, {5, 10}, false},
      {"collinear overlap", {0, 0}, {10, 0}, {5, 0}, {15, 0}, false},
      {"apart", {0, 0}, {1, 0}, {5, 5}, {6, 6}, false},
  };
  for (const auto& c : crosses) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LineConnector::_segments_intersect_strict(c.a, c.b, c.c, c.d), c.crosses);
  }
}

TEST(LineConnector, CalculationBasisOfComposedRegions) {
  struct Case {
    const char* name;
    Figures figures;
    std::string formula_name;
    std::size_t corner_count;
  };
  std::vector<Case> cases;
  {
    Figures f;
    f.line(0, 0, 400, 0);
    f.line(400, 0, 1000, 0);
    f.polygon({{1000, 0}, {1000, 2000}, {0, 2000}, {0, 0}});
    f.lines.pop_back();  // the closing side of polygon() would repeat the bottom
    cases.push_back({"rectangle with a split side", f, "矩形面積公式（幅 x 高さ）", 4});
  }
  {
    Figures f;
    const double a = 30 * kPi / 180;
    const auto rot = [&](double x, double y) {
      return PointF{x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
    };
    // Rotation keeps the rectangle formula. No point is dropped, so the four corners and the
    // closing repeat make five.
    f.polygon({rot(0, 0), rot(3000, 0), rot(3000, 2000), rot(0, 2000)});
    cases.push_back({"rotated rectangle", f, "矩形面積公式（幅 x 高さ）", 5});
  }
  {
    Figures f;
    // Splitting the base gives the loop four pieces, and dropping (500, 0) leaves three points.
    f.polygon({{0, 0}, {500, 0}, {1000, 0}, {500, 800}});
    cases.push_back({"triangle with a split side", f, "LINE自動接続ポリゴン（シューレース公式）", 3});
  }
  {
    Figures f;
    f.polygon({{0, 0}, {1000, 0}, {1000, 500}, {500, 500}, {500, 1000}, {0, 1000}});
    cases.push_back({"L-shaped room", f, "LINE自動接続ポリゴン（シューレース公式）", 7});
  }
  cases.push_back({"rounded rectangle", rounded_rectangle(true),
                   "混合閉図形面積（LINE×4+ARC×4）1°近似＋シューレース公式", 4 * 91 + 1});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto regions = c.figures.connect(1.0);
    ASSERT_EQ(regions.size(), 1u);
    const auto& r = *regions[0];
    ASSERT_TRUE(r.formula.has_value());
    EXPECT_EQ(r.formula->formula_name, c.formula_name);
    EXPECT_EQ(r.formula->result, r.area);
    EXPECT_EQ(r.points.size(), c.corner_count);
  }
}
