/*
 * Checks that loose axis-parallel lines are completed into rectangles whose sizes come from shapes
 * traced elsewhere in the drawing. A Drawing collects both: `shapes` supplies the size templates,
 * while `all` supplies the line work and the regions that may already occupy a place. Lines and
 * traced shapes therefore have to be added before expand() is called, which reads the two lists as
 * they stand. Later cases look at the steps on their own: template merging, the sorting of lines
 * into level and upright ones, and the cover test for a single side.
 */
#include "core/geometry/manual_pattern_expander.h"

#include "candidate_test_drawing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvane;

namespace {

struct Drawing : testing_support::CandidateDrawing {
  // Two horizontal lines x 100..1900 at y 0 and 1000, two vertical ones at
  // x 0 and 2000 from y 100 to `v_top`: no two of them meet.
  void open_box(double v_top = 900) {
    // The level lines cover 1800 of the 2000 units of their sides and the upright ones 800 of
    // 1000, so the corners stay open by 100 both ways while 80 % or more of each side is drawn.
    line(100, 0, 1900, 0);
    line(1900, 1000, 100, 1000);
    line(0, 100, 0, v_top);
    line(2000, v_top, 2000, 100);
  }
  EntityList expand(std::size_t max_results = 200, std::optional<double> cap = std::nullopt) const {
    return ManualPatternExpander::expand(shapes, all, "sash", {}, cap, max_results);
  }
};

TEST(ManualPatternExpander, TemplatesMergeIntoTheFirstSizeSeen) {
  Drawing d;
  d.trace_size(0, 0, 1000, 2000);
  // Merges with the first size although its sides are swapped: 1040 is 4 % off 1000 and 2050 is
  // 2.5 % off 2000. The next one is 20 % wider than 1000 and so becomes a template of its own.
  d.trace_size(5000, 0, 2050, 1040);
  d.trace_size(9000, 0, 1200, 2000);
  d.trace_size(0, 9000, 1000, 2000, false);  // open
  d.trace_size(0, 9000, 1.0, 2000);          // side of 1.0
  EXPECT_EQ(ManualPatternExpander::extract_templates(d.shapes),
            (std::vector<SizeTemplate>{{1000, 2000}, {1200, 2000}}));

  auto region = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900000);
  // Three points are enough for a size, here the 300 by 500 extent. The second entity has an
  // extent of 700 by 900 but only two points, and gives none.
  region->points = {{0, 0}, {300, 0}, {300, 500}};
  auto line_like = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900001);
  line_like->points = {{0, 0}, {700, 900}};
  EXPECT_EQ(ManualPatternExpander::extract_templates({}, {region, line_like}),
            (std::vector<SizeTemplate>{{300, 500}}));
}

TEST(ManualPatternExpander, RectangleFromEdgesWhoseEndsDoNotMeet) {
  Drawing d;
  d.open_box();
  // Traced far from the box, so it lends its size without occupying the place. It is 1000 wide and
  // 2000 high while the box is 2000 wide and 1000 high, so a match needs the template turned.
  d.trace_size(10000, 10000, 1000, 2000);
  const EntityList found = d.expand();
  ASSERT_EQ(found.size(), 1u);
  const DrawingEntity& r = *found[0];
  EXPECT_EQ(r.entity_type, "COMPOSED");
  EXPECT_EQ(r.entity_id, 970000);
  EXPECT_EQ(r.points, (PointList{{0, 0}, {2000, 0}, {2000, 1000}, {0, 1000}, {0, 0}}));
  EXPECT_EQ(r.area, 2000.0 * 1000.0);
  EXPECT_EQ(r.centroid, (PointF{1000, 500}));
  EXPECT_TRUE(r.is_composed && r.is_pattern_expanded && r.is_loose_closure);
  EXPECT_EQ(r.extra().pattern_purpose, "sash");
  EXPECT_EQ(r.extra().loose_purpose, "sash");
  EXPECT_EQ(r.layer, "0");

  // The area cap is one unit below the rectangle's 2,000,000, which is enough to reject it.
  EXPECT_TRUE(d.expand(200, 2000.0 * 1000.0 - 1).empty());
  EXPECT_TRUE(d.expand(0).empty());
}

TEST(ManualPatternExpander, SidesCoveredTooLittleGiveNothing) {
  Drawing d;
  d.open_box(500);  // the vertical lines cover 40 % of the sides
  d.trace_size(10000, 10000, 1000, 2000);
  EXPECT_TRUE(d.expand().empty());
  // A lower cover lets them pass.
  EXPECT_EQ(ManualPatternExpander::expand_by_edges(d.shapes, d.all, "sash", {}, std::nullopt, 200, 0.35)
                .size(),
            1u);
}

TEST(ManualPatternExpander, KnownPlacesAreNotMadeAgain) {
  {
    SCOPED_TRACE("traced shape of about the same size at the place");
    Drawing d;
    d.open_box();
    // This shape is both the only source of a template and the occupant of the place: 1990 by 1020
    // fits the box, but the rectangle would repeat it.
    d.trace_size(10, -10, 1990, 1020);
    EXPECT_TRUE(d.expand().empty());
  }
  {
    SCOPED_TRACE("composed region at the place");
    Drawing d;
    d.open_box();
    d.trace_size(10000, 10000, 1000, 2000);
    auto region = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900000);
    region->is_composed = true;
    region->points = {{5, 5}, {1995, 5}, {1995, 995}, {5, 995}};
    d.all.push_back(region);
    EXPECT_TRUE(d.expand().empty());
    // The list holds the same shared entity, so changing its points here changes what the next
    // expand() sees.
    region->points = {{5, 5}, {1000, 5}, {1000, 995}, {5, 995}};  // half as wide: another place
    EXPECT_EQ(d.expand().size(), 1u);
  }
  {
    SCOPED_TRACE("a second left edge 5 away makes the same rectangle again");
    Drawing d;
    d.open_box();
    // Counted from this line the width is 1995, still close enough to the template's 2000 to match
    // a second time.
    d.line(5, 100, 5, 900);
    d.trace_size(10000, 10000, 1000, 2000);
    EXPECT_EQ(d.expand().size(), 1u);
  }
  {
    SCOPED_TRACE("a square template is tried in both orientations but made once");
    Drawing d;
    d.line(0, 0, 1000, 0);
    d.line(0, 1000, 1000, 1000);
    d.line(0, 0, 0, 1000);
    d.line(1000, 0, 1000, 1000);
    d.trace_size(10000, 10000, 1000, 1000);
    EXPECT_EQ(d.expand().size(), 1u);
  }
}

TEST(ManualPatternExpander, ResultLimitAndAxisLines) {
  Drawing d;
  // The boxes are 1000 wide and start 3000 apart, which leaves 2000 between neighbours. No pair of
  // uprights from different boxes is 1000 apart, so exactly five rectangles can arise.
  for (int k = 0; k < 5; ++k) {
    const double x = 3000.0 * k;
    d.line(x, 0, x + 1000, 0);
    d.line(x, 600, x + 1000, 600);
    d.line(x, 0, x, 600);
    d.line(x + 1000, 0, x + 1000, 600);
  }
  d.trace_size(-5000, -5000, 600, 1000);
  const EntityList all = d.expand();
  ASSERT_EQ(all.size(), 5u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->entity_id, 970000 + static_cast<long long>(i));
  EXPECT_EQ(d.expand(2).size(), 2u);

  Drawing lines;
  lines.line(0, 0, 100, 0.9);    // horizontal, at y 0.45
  lines.line(50, 0, 50.9, 100);  // vertical, at x 50.45
  lines.line(0, 0, 100, 100);    // neither
  lines.line(0, 0, 0.9, 0.9);    // too short
  // This line and the next are level and long enough; they are left out for the user-added flag
  // and the line type alone.
  lines.line(0, 0, 100, 0)->is_user_added = true;
  lines.line(0, 0, 100, 0)->linetype = "HIDDEN";
  const AxisSegments axis = ManualPatternExpander::_collect_axis_segments(lines.all);
  ASSERT_EQ(axis.horizontal.size(), 1u);
  ASSERT_EQ(axis.vertical.size(), 1u);
  EXPECT_DOUBLE_EQ(axis.horizontal[0].at, 0.45);
  EXPECT_DOUBLE_EQ(axis.vertical[0].at, 50.45);
  EXPECT_EQ(axis.vertical[0].lo, 0.0);
  EXPECT_EQ(axis.vertical[0].hi, 100.0);
}

TEST(ManualPatternExpander, DenseLineFieldEndsAtTheStepBudgetWithTheCandidatesSoFar) {
  // Exploded board hatching: every line pairs with almost every other.
  Drawing d;
  for (int i = 0; i <= 60; ++i) {
    d.line(0, 50.0 * i, 3000, 50.0 * i);
    d.line(50.0 * i, 0, 50.0 * i, 3000);
  }
  d.trace_size(-9000, -9000, 1000, 1000);
  const EntityList full = d.expand();
  ASSERT_GT(full.size(), 3u);
  // Same cover for both runs is not asserted here, only the outcome: a budget of 3000 steps must
  // stop early, and what it returns must be the beginning of the full result in the same order.
  const EntityList cut =
      ManualPatternExpander::expand_by_edges(d.shapes, d.all, "sash", {}, std::nullopt, 200, 0.6, 3000);
  ASSERT_LT(cut.size(), full.size());
  EXPECT_GT(cut.size(), 0u);
  for (std::size_t i = 0; i < cut.size(); ++i) EXPECT_EQ(cut[i]->points, full[i]->points) << i;
}

TEST(ManualPatternExpander, CoverTest) {
  struct Case {
    double lo, hi, a, b, cover;
    bool covers;
  };
  // Only the part inside a..b counts, so -50..500 covers 0..100 once, not five times. With a
  // required cover of 0, touching at 100 passes while a gap from 100 to 150 fails, and a side of
  // no length is never covered.
  for (const Case& c : std::vector<Case>{{0, 60, 0, 100, 0.6, true},
                                         {0, 59.9, 0, 100, 0.6, false},
                                         {-50, 500, 0, 100, 0.6, true},
                                         {100, 200, 0, 100, 0.0, true},
                                         {150, 200, 0, 100, 0.0, false},
                                         {0, 100, 5, 5, 0.6, false}}) {
    SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " over " << c.a << ".." << c.b);
    EXPECT_EQ(_covers(c.lo, c.hi, c.a, c.b, c.cover), c.covers);
  }
}

}  // namespace
