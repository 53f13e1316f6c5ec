/*
 * Checks the face rules on rectangles whose areas, gaps and shared edges can be worked out by
 * hand. Faces owns the geometries and hands out borrowed pointers, so each list must outlive the
 * calls that read it. Expected faces are named by the index that adding them returned, which makes
 * the order of adding part of each test. Unusable input is expected to give a zero, an empty list
 * or no result.
 */
#include "core/picking/face_measures.h"

#include "face_fixtures.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing;

namespace {

// Thickness is twice the area over the perimeter: 2 × 10,000 / 400 = 50 for the square. A hole's
// outline counts as perimeter too, hence 400 + 200 = 600 below.
TEST(FaceMeasures, ThicknessAndFill) {
  EXPECT_DOUBLE_EQ(face_thickness(*box(0, 0, 100, 100)), 50.0);
  EXPECT_NEAR(face_thickness(*box(0, 0, 10, 1000)), 2.0 * 10000 / 2020, 1e-12);  // about 9.9
  Faces f;
  const auto holed = f.add_box_with_hole(0, 0, 100, 100, 25, 25, 75, 75);
  EXPECT_DOUBLE_EQ(face_thickness(f[holed]), 25.0);  // 7,500 over 600

  // The L covers 3 of the 4 units of its 2 × 2 bounding square.
  const auto ell = geos::make_polygon(PointList{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
  EXPECT_DOUBLE_EQ(rect_fill(*ell), 0.75);
  EXPECT_DOUBLE_EQ(rect_fill(*geos::make_linestring(PointList{{0, 0}, {5, 0}})), 0.0);
}

TEST(FaceMeasures, SeedPrefersContainmentThenTheSmallestNearFace) {
  Faces overlapping;
  overlapping.add_box(0, 0, 100, 100);
  const auto small = overlapping.add_box(40, 40, 60, 60);
  overlapping.add_box(30, 30, 70, 70);
  // All three faces contain the click, so area decides: 400 against 1,600 and 10,000.
  EXPECT_EQ(seed_index(overlapping.list(), {50, 50}), small);

  // The click lies in no face: 2 from the large face, 5 from the small one.
  Faces near;
  const auto large = near.add_box(0, 0, 100, 100);
  near.add_box(107, 0, 117, 10);
  EXPECT_EQ(seed_index(near.list(), {102, 5}, 3.0), large);
  EXPECT_EQ(seed_index(near.list(), {102, 5}, 6.0), 1u);  // both near: the smaller
  // With no tolerance given, only a face containing the click qualifies.
  EXPECT_FALSE(seed_index(near.list(), {102, 5}));
  // Containment wins over a nearer, smaller face.
  EXPECT_EQ(seed_index(near.list(), {99, 5}, 10.0), large);
  EXPECT_FALSE(seed_index({}, {0, 0}, 5.0));
}

TEST(FaceMeasures, NeighboursShareMoreThanACorner) {
  Faces f;
  const auto a = f.add_box(0, 0, 10, 10);
  const auto edge = f.add_box(10, 0, 20, 4);        // shares 4 along x = 10
  const auto corner = f.add_box(10, 10, 20, 20);    // meets a at one point
  const auto sliver = f.add_box(-5, 10, 5e-8, 20);  // shares 5e-8 along y = 10
  f.add_box(50, 50, 60, 60);                        // far away
  FaceAdjacency adj(f.list());
  // Must stay ahead of the neighbours(a) call: shared lengths are known only once that query has
  // run, so even a real shared edge reads 0 here.
  EXPECT_EQ(adj.shared_length(a, edge), 0.0);  // not asked yet
  EXPECT_EQ(adj.neighbours(a), (std::vector<std::size_t>{edge}));
  EXPECT_DOUBLE_EQ(adj.shared_length(a, edge), 4.0);
  EXPECT_DOUBLE_EQ(adj.shared_length(edge, a), 4.0);
  EXPECT_EQ(adj.shared_length(a, corner), 0.0);
  EXPECT_EQ(adj.shared_length(a, sliver), 0.0);
  EXPECT_EQ(&adj.neighbours(a), &adj.neighbours(a));  // served from the cache
  EXPECT_TRUE(adj.neighbours(corner).empty());
  FaceAdjacency none({});
  EXPECT_TRUE(none.neighbours(0).empty());
}

TEST(FaceMeasures, EnclosingRingsAndHoleFilling) {
  Faces f;
  const auto ring = f.add_box_with_hole(0, 0, 100, 100, 40, 40, 60, 60);
  const auto plain = f.add_box(0, 0, 100, 100);
  // A click in the hole counts as well as one in the band; a face without a hole never encloses,
  // even when it contains the click.
  EXPECT_TRUE(_encloses(f[ring], {50, 50}));
  EXPECT_TRUE(_encloses(f[ring], {10, 10}));
  EXPECT_FALSE(_encloses(f[plain], {50, 50}));
  EXPECT_FALSE(_encloses(f[ring], {150, 50}));

  const geos::GeomPtr filled = fill_holes(&f[ring]);
  ASSERT_TRUE(filled);
  EXPECT_DOUBLE_EQ(geos::area(*filled), 10000.0);

  std::vector<geos::GeomPtr> two;
  two.push_back(box(0, 0, 10, 10));
  two.push_back(box(20, 0, 50, 30));
  const geos::GeomPtr multi = geos::make_collection(GEOS_MULTIPOLYGON, std::move(two));
  // This click lies in neither part, so size decides: 900 against 100.
  EXPECT_DOUBLE_EQ(geos::area(*fill_holes(multi.get(), PointF{100, 100})), 900.0);  // the larger
  EXPECT_DOUBLE_EQ(geos::area(*fill_holes(multi.get())), 900.0);
  EXPECT_DOUBLE_EQ(geos::area(*fill_holes(multi.get(), PointF{5, 5})), 100.0);  // the one clicked

  EXPECT_FALSE(fill_holes(nullptr));
  EXPECT_FALSE(fill_holes(geos::from_wkt("POLYGON EMPTY").get()));
  EXPECT_FALSE(fill_holes(geos::make_linestring(PointList{{0, 0}, {1, 1}}).get()));
}

TEST(FaceMeasures, WithoutGeosTheAnswersAreNeutral) {
  Faces f;
  f.add_box(0, 0, 10, 10);
  // Declared after the faces, so they are built before GEOS goes off and released after this guard
  // ends.
  geos::ScopedGeosOff off;
  EXPECT_EQ(face_thickness(f[0]), 0.0);
  EXPECT_EQ(rect_fill(f[0]), 0.0);
  EXPECT_FALSE(seed_index(f.list(), {5, 5}));
  EXPECT_FALSE(_encloses(f[0], {5, 5}));
  EXPECT_FALSE(fill_holes(&f[0]));
}

}  // namespace
