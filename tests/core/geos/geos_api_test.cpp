/*
 * Tests the C++ layer over the GEOS C API. Point lists become geometries held by owning pointers,
 * which then go through predicates, noding, polygonizing, a search tree and WKT text. Failures are
 * expected as GeosError, or as GeosUnavailable while GEOS is switched off. Each thread works with
 * its own GEOS context, but the off switch acts on the whole process.
 */
#include "core/geos/geos_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace korvane;
using namespace korvane::geos;

namespace {

double sum_area(const std::vector<GeomPtr>& faces) {
  double a = 0.0;
  for (const auto& f : faces) a += area(*f);
  return a;
}

}  // namespace

TEST(GeosApi, PolygonFromPointsClosesTheRingAndKeepsHoles) {
  // The second argument lists the holes; the 2 × 2 one leaves 100 − 4 = 96.
  GeomPtr sq = make_polygon(PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {{{2, 2}, {4, 2}, {4, 4}, {2, 4}}});
  EXPECT_TRUE(is_valid(*sq));
  EXPECT_DOUBLE_EQ(area(*sq), 96.0);
  EXPECT_EQ(exterior_points(*sq).size(), 4u);
  // Passing false keeps the closing point, which repeats the first one.
  EXPECT_EQ(exterior_points(*sq, false).size(), 5u);
  EXPECT_EQ(envelope(*sq), (BBox{0, 0, 10, 10}));
  EXPECT_TRUE(contains(*sq, *make_point({1, 1})));
  EXPECT_FALSE(contains(*sq, *make_point({3, 3}))) << "a point in the hole is outside";
  EXPECT_FALSE(contains(*sq, *make_point({0, 5}))) << "a point on the border is not contained";
}

TEST(GeosApi, SelfCrossingOutlineIsBuiltButInvalid) {
  // Building does not check validity, so a caller that needs a valid polygon has to ask is_valid
  // itself.
  GeomPtr bow = make_polygon(PointList{{0, 0}, {10, 10}, {10, 0}, {0, 10}});
  EXPECT_FALSE(is_valid(*bow));
}

TEST(GeosApi, UnionNodesCrossingLinesSoPolygonizeSplitsFaces) {
  // A square crossed by a vertical and a horizontal line that end on its
  // sides without shared vertices: four faces after noding, one before.
  std::vector<GeomPtr> lines;
  lines.push_back(make_linestring(PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}}));
  lines.push_back(make_linestring(PointList{{5, 0}, {5, 10}}));
  lines.push_back(make_linestring(PointList{{0, 5}, {10, 5}}));
  GeomPtr all = make_collection(GEOS_MULTILINESTRING, std::move(lines));

  // polygonize takes borrowed pointers, so the owner `all` must stay alive during the call.
  const GEOSGeometry* raw[] = {all.get()};
  EXPECT_EQ(polygonize(raw).size(), 1u) << "without noding only the outer ring closes";

  // The union cuts the lines wherever they meet. polygonize only joins edges at shared end points,
  // so this step has to come first.
  GeomPtr noded = unary_union(*all);
  const GEOSGeometry* in[] = {noded.get()};
  auto faces = polygonize(in);
  ASSERT_EQ(faces.size(), 4u);
  EXPECT_DOUBLE_EQ(sum_area(faces), 100.0);
  for (const auto& f : faces) EXPECT_DOUBLE_EQ(area(*f), 25.0);
}

TEST(GeosApi, MinimumRotatedRectangleOfAnLShape) {
  GeomPtr l = make_polygon(PointList{{0, 0}, {10, 0}, {10, 2}, {2, 2}, {2, 10}, {0, 10}});
  GeomPtr mrr = minimum_rotated_rectangle(*l);
  // The upright 10 × 10 box is the smallest fit; turned by 45° the rectangle would need 12/√2 ×
  // 20/√2 = 120. The L itself covers 20 + 16 = 36.
  EXPECT_NEAR(area(*mrr), 100.0, 1e-9);
  EXPECT_NEAR(area(*l), 36.0, 1e-9);
}

TEST(GeosApi, PreparedPredicates) {
  GeomPtr sq = make_polygon(PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}});
  // A prepared geometry refers to its source, so sq must outlive p. Declaring p second ensures
  // that, as locals are destroyed in reverse order.
  PreparedPtr p = prepare(*sq);
  EXPECT_TRUE(prepared_contains(*p, *make_point({5, 5})));
  EXPECT_FALSE(prepared_contains(*p, *make_point({15, 5})));
  EXPECT_TRUE(prepared_intersects(*p, *make_linestring(PointList{{-5, 5}, {5, 5}})));
}

TEST(GeosApi, StrTreeQueryFindsTouchingBoxesOnly) {
  StrTree tree;
  for (std::size_t i = 0; i < 100; ++i) {
    double x = static_cast<double>(i) * 10.0;
    tree.insert({x, 0, x + 5, 5}, i);
  }
  tree.insert({500, 50, 500, 50}, 100);  // a point-sized box
  // Box i spans x from 10·i to 10·i + 5, so 12 to 31 reaches boxes 1, 2 and 3. The hits are sorted
  // because the tree promises no order.
  auto hits = tree.query({12, 1, 31, 2});
  std::sort(hits.begin(), hits.end());
  EXPECT_EQ(hits, (std::vector<std::size_t>{1, 2, 3}));
  // This query only touches the corner of box 0, which counts as a hit.
  hits = tree.query({0, 0, 0, 0});
  EXPECT_EQ(hits, (std::vector<std::size_t>{0})) << "item 0 survives the round trip";
  EXPECT_EQ(tree.query({499, 49, 501, 51}), (std::vector<std::size_t>{100}));
  // The tree is built by the first query and takes no more items after that.
  EXPECT_THROW(tree.insert({0, 0, 1, 1}, 7), GeosError);
}

TEST(GeosApi, ErrorsComeBackAsExceptionsWithTheGeosMessage) {
  GeomPtr line = make_linestring(PointList{{0, 0}, {1, 1}});
  try {
    (void)exterior_points(*line);
    FAIL() << "a line has no exterior ring";
  } catch (const GeosError& e) {
    EXPECT_NE(std::string(e.what()).find("GEOSGetExteriorRing"), std::string::npos) << e.what();
  }
  EXPECT_THROW(make_linestring(PointList{{0, 0}}), GeosError);
  EXPECT_THROW(make_polygon(PointList{{0, 0}, {1, 1}}), GeosError);
}

TEST(GeosApi, SwitchOffMakesGeosUnavailableUntilTheScopeEnds) {
  ASSERT_TRUE(available());
  {
    ScopedGeosOff off;
    EXPECT_FALSE(available());
    EXPECT_THROW(make_point({0, 0}), GeosUnavailable);
    // The thread is started and joined inside the scope, so it looks while the switch is still
    // off.
    std::thread t([] { EXPECT_FALSE(available()) << "the switch is process-wide"; });
    t.join();
  }
  EXPECT_TRUE(available());
  EXPECT_NO_THROW(make_point({0, 0}));
}

TEST(GeosApi, EachThreadHasItsOwnContext) {
  GEOSContextHandle_t here = Context::current().handle();
  GEOSContextHandle_t there = nullptr;
  double a = 0.0;
  // The polygon is created, measured and freed within the thread, so it never leaves that thread's
  // context. The join makes both results readable here.
  std::thread t([&] {
    there = Context::current().handle();
    a = area(*make_polygon(PointList{{0, 0}, {3, 0}, {3, 3}}));
  });
  t.join();
  EXPECT_NE(here, there);
  EXPECT_DOUBLE_EQ(a, 4.5);
}

TEST(GeosApi, MinimumRotatedRectangleOfATurnedSquareAndOfALine) {
  GeomPtr diamond = make_polygon(PointList{{0, -5}, {5, 0}, {0, 5}, {-5, 0}});
  // The sides are √50 long, giving 50. An axis-parallel box would give 100, so this shows that the
  // rectangle really turns.
  EXPECT_NEAR(area(*minimum_rotated_rectangle(*diamond)), 50.0, 1e-9);
  GeomPtr line = make_linestring(PointList{{0, 0}, {3, 4}});
  EXPECT_DOUBLE_EQ(area(*minimum_rotated_rectangle(*line)), 0.0);
}

TEST(GeosApi, SnapNodeAndPolygonizeWithWhatCouldNotBeUsed) {
  std::vector<GeomPtr> lines;
  // A square whose last corner misses by a hair, a cross line through it,
  // and a dangling stub.
  lines.push_back(make_linestring(PointList{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0.0004, 0.0003}}));
  lines.push_back(make_linestring(PointList{{5, -2}, {5, 12}}));
  lines.push_back(make_linestring(PointList{{10, 10}, {13, 13}}));
  GeomPtr multi = make_collection(GEOS_MULTILINESTRING, std::move(lines));
  // Snapping to the 0.01 grid moves (0.0004, 0.0003) onto (0, 0) and closes the square. Without it
  // only the right half would become a face. Noding must follow, since it splits the square where
  // the cross line passes.
  GeomPtr snapped = set_precision(*multi, 0.01);
  GeomPtr noded = node(*snapped);
  const PolygonizeResult r = polygonize_full(*noded);
  ASSERT_EQ(r.faces.size(), 2u);
  EXPECT_NEAR(area(*r.faces[0]) + area(*r.faces[1]), 100.0, 1e-9);
  EXPECT_EQ(r.n_dangles, 3u);  // the stub and the two ends of the cross line
  EXPECT_EQ(r.n_cut_edges, 0u);
  EXPECT_EQ(r.n_invalid_rings, 0u);
}

TEST(GeosApi, WellKnownTextRoundTrip) {
  GeomPtr g = from_wkt("POLYGON ((0 0, 4 0, 4 3, 0 3, 0 0))");
  EXPECT_DOUBLE_EQ(area(*g), 12.0);
  // Numbers are written without trailing zeros, and the ring keeps its closing point in the text.
  EXPECT_EQ(to_wkt(*g), "POLYGON ((0 0, 4 0, 4 3, 0 3, 0 0))");
  EXPECT_EQ(to_wkt(*make_point({0.5, 1.25})), "POINT (0.5 1.25)");
  EXPECT_THROW(from_wkt("POLYGON ((0 0, 1"), GeosError);
}
