// The recipes of the loaded figures' calculation bases: each makes, when
// read, exactly the record its eager builder makes from the same inputs, and
// keeps its inputs whatever happens to the figure's points meanwhile.
#include "core/conversion/entity_shapes.h"
#include "core/formula/formula_builder.h"

#include <gtest/gtest.h>

#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace korvane {
namespace {

constexpr double kPi = std::numbers::pi;

TEST(LazyFormulas, PolylineRecipeMakesTheRecordOfItsInputsAndSharesOnlyIdenticalPoints) {
  struct Case {
    const char* what;
    PointList vertices;
    std::vector<double> bulges;
    double rect_tol;
    bool shares;  // the figure's list, as the loader makes it, serves as the vertices
    // Overrides the figure's list (else the loader's display points).
    std::optional<PointList> figure_points = std::nullopt;
  };
  const PointList room{{0, 0}, {3640, 0}, {3640, 2730}, {0, 2730}};
  const PointList room_m{{0, 0}, {3.64, 0}, {3.64, 2.73}, {0, 2.73}};
  const Case cases[] = {
      {"rectangle", room, {0, 0, 0, 0}, 1.0, true},
      {"rectangle in metres, tolerance of 1 mm²", room_m, {0, 0, 0, 0}, 1e-6, true},
      // W × H misses the area by 0.04: a rectangle under a tolerance of 1,
      // an outline under 1 mm² in metres.
      {"near rectangle, tolerance of 1", {{0, 0}, {4, 0}, {4.3, 2.5}, {0, 2.5}}, {0, 0, 0, 0}, 1.0, true},
      {"near rectangle in metres", {{0, 0}, {4, 0}, {4.3, 2.5}, {0, 2.5}}, {0, 0, 0, 0}, 1e-6, true},
      {"rectangle with a bulged side", room, {0, 0.5, 0, 0}, 1.0, false},
      {"bulge too small to count", room, {1e-11, 0, 0, 0}, 1.0, true},
      {"fewer bulges than vertices", {{0, 0}, {100, 0}, {150, 80}, {100, 160}, {0, 160}}, {0.3}, 1.0, false},
      {"closing vertex repeated", {{0, 0}, {910, 0}, {910, 455}, {0, 455}, {0, 0}}, {}, 1.0, true},
      {"two half arcs", {{0, 0}, {500, 0}}, {1.0, 1.0}, 1.0, false},
      {"L shape", {{0, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}, {1000, 2000}, {0, 2000}}, {}, 1.0, true},
      // 0 and -0 compare equal but print apart: the recipe keeps its own list.
      {"signed zero", {{-0.0, 0}, {100, 0}, {100, 50}, {-0.0, 50}}, {}, 1.0, false,
       PointList{{0, 0}, {100, 0}, {100, 50}, {0, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PolylineShape shape = polyline_shape(c.vertices, c.bulges, true);
    ASSERT_TRUE(shape.closed_figure);
    const FormulaRecord eager = polyline_formula(c.vertices, c.bulges, shape.area, shape.bulge_area, c.rect_tol);

    EntityPoints figure = c.figure_points ? *c.figure_points : shape.display_points;
    LazyBoxed<FormulaRecord> lazy =
        lazy_polyline_formula(figure, c.vertices, c.bulges, shape.area, shape.bulge_area, c.rect_tol);
    EXPECT_TRUE(lazy.unmade());
    EXPECT_EQ(figure.use_count(), c.shares ? 2 : 1);

    // The figure's points change after load (an edit, an undo step): the
    // record is still that of the points it was loaded with.
    figure.mut().front() = {-123.0, 456.0};
    figure.push_back({7, 7});
    EXPECT_TRUE(*std::as_const(lazy) == eager) << lazy->formula_name;
    EXPECT_EQ(lazy->result, shape.area);
    if (std::string(c.what).starts_with("near rectangle")) {
      EXPECT_EQ(eager.formula_expr == "S = W * H", c.rect_tol == 1.0) << eager.formula_name;
    }
  }
  // The signed zero shows in the record's coordinates.
  const PointList v{{-0.0, 0}, {100, 0}, {100, 50}, {-0.0, 50}, {50, 25}};
  const EntityPoints unsigned_zero = PointList{{0, 0}, {100, 0}, {100, 50}, {0, 50}, {50, 25}};
  const LazyBoxed<FormulaRecord> lazy = lazy_polyline_formula(unsigned_zero, v, {}, 5000, 0);
  EXPECT_NE(lazy->params[1].second.find("P1(-0.000,0.000)"), std::string::npos) << lazy->params[1].second;
}

TEST(LazyFormulas, CircleAndPolygonRecipesMakeTheirBuildersRecords) {
  const double circles[][3] = {{0, 0, 1}, {-1e5, 2.5e4, 0.001}, {1e7, -1e7, 12345.678}, {3.5, 4.25, 910}};
  for (const auto& c : circles) {
    const double area = kPi * c[2] * c[2];
    const LazyBoxed<FormulaRecord> lazy = lazy_circle_formula(c[0], c[1], c[2], area);
    EXPECT_TRUE(lazy.unmade());
    EXPECT_TRUE(*lazy == FormulaBuilder::for_circle(c[0], c[1], c[2], area)) << c[0] << "," << c[1] << " r" << c[2];
  }

  // A placed circle under a non-uniform scale takes the coordinate method on
  // its points; the recipe shares them and works out none of them before it
  // is read.
  const EntityPoints pts = circle_point_list(300, 400, 50);
  ASSERT_TRUE(pts.unmade());
  const double area = kPi * 50 * 50;
  const LazyBoxed<FormulaRecord> lazy = lazy_polygon_formula(pts, area);
  EXPECT_TRUE(pts.unmade());
  EXPECT_EQ(pts.use_count(), 2);
  EXPECT_TRUE(*lazy == FormulaBuilder::for_polygon(circle_points(300, 400, 50), area));
}

}  // namespace
}  // namespace korvane
