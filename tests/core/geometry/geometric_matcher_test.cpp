#include "core/geometry/geometric_matcher.h"

#include "candidate_test_drawing.h"

#include <gtest/gtest.h>

#include <vector>

using namespace korvane;

namespace {

struct Drawing : testing_support::CandidateDrawing {
  // Line work of a 1000 × 1500 window with its lower left corner at (x, y):
  // frame, mullion, transom and two glass strokes.
  std::vector<EntityPtr> window(double x, double y) {
    return {line(x, y, x + 1000, y),           line(x, y + 1500, x + 1000, y + 1500),
            line(x, y, x, y + 1500),           line(x + 1000, y, x + 1000, y + 1500),
            line(x + 500, y, x + 500, y + 1500), line(x, y + 750, x + 1000, y + 750),
            line(x + 100, y + 100, x + 400, y + 400), line(x + 600, y + 100, x + 900, y + 400)};
  }
  EntityList copies(std::size_t max_results = 300, std::optional<double> cap = std::nullopt) const {
    return GeometricMatcher::find_copies(shapes, all, "glass", cap, max_results);
  }
};

// A traced window and six copies of its line work every 2000 along x.
Drawing six_copies() {
  Drawing d;
  d.window(0, 0);
  for (int k = 1; k <= 6; ++k) d.window(2000.0 * k, 0);
  d.trace(0, 0, 1000, 1500);
  return d;
}

TEST(GeometricMatcher, SixCopiesOfATracedWindow) {
  const Drawing d = six_copies();
  const EntityList copies = d.copies();
  ASSERT_EQ(copies.size(), 6u);
  for (std::size_t k = 0; k < copies.size(); ++k) {
    SCOPED_TRACE(k);
    const DrawingEntity& c = *copies[k];
    const double x = 2000.0 * static_cast<double>(k + 1);
    EXPECT_EQ(c.entity_type, "COMPOSED");
    EXPECT_EQ(c.entity_id, 980000 + static_cast<long long>(k));
    EXPECT_EQ(c.points, (PointList{{x, 0}, {x + 1000, 0}, {x + 1000, 1500}, {x, 1500}, {x, 0}}));
    EXPECT_EQ(c.area, 1000.0 * 1500.0);
    EXPECT_EQ(c.centroid, (PointF{x + 500, 750}));
    EXPECT_TRUE(c.is_composed && c.is_pattern_expanded && c.is_loose_closure);
    EXPECT_EQ(c.extra().pattern_purpose, "glass");
    EXPECT_EQ(c.extra().loose_purpose, "glass");
    EXPECT_EQ(c.layer, "0");
    EXPECT_FALSE(c.formula.has_value());
  }
  EXPECT_EQ(d.copies(3).size(), 3u);
  EXPECT_TRUE(d.copies(300, 1000.0 * 1500.0 - 1).empty());
  EXPECT_EQ(d.copies(300, 1000.0 * 1500.0).size(), 6u);
}

TEST(GeometricMatcher, PlacesNearTracedShapesAndEarlierCopiesAreLeftOut) {
  Drawing d = six_copies();
  // A traced shape at the third copy: within 0.8 × 1000 of its centre.
  d.trace(6000 + 700, 700, 6000 + 1300, 1300);
  EXPECT_EQ(d.copies().size(), 5u);

  Drawing overlap;
  overlap.window(0, 0);
  overlap.window(2000, 0);
  overlap.window(2000 + 790, 790);  // centre 790 from the copy at 2000, on both axes
  overlap.window(2000 + 810, 0);    // centre 810 from it along x
  overlap.trace(0, 0, 1000, 1500);
  const EntityList copies = overlap.copies();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0]->centroid, (PointF{2500, 750}));
  EXPECT_EQ(copies[1]->centroid, (PointF{2500 + 810, 750}));
}

TEST(GeometricMatcher, ShapesAndLinesThatFormNoTemplate) {
  {
    SCOPED_TRACE("open shape, thin shapes");
    Drawing d = six_copies();
    d.shapes.clear();
    d.trace(0, 0, 1000, 1500, false);
    d.trace(0, 0, 1000, 1.0);
    d.trace(0, 0, 1.0, 1500);
    EXPECT_TRUE(d.copies().empty());
  }
  {
    SCOPED_TRACE("only two lines of shared keys");
    Drawing d;
    d.line(0, 0, 1000, 0);
    d.line(0, 100, 0, 700);
    d.line(10, 10, 333, 400);  // keys held by this line alone
    d.line(20, 800, 777, 900);
    d.line(3000, 0, 4000, 0);
    d.line(3000, 100, 3000, 700);
    d.trace(0, 0, 1000, 1000);
    EXPECT_TRUE(d.copies().empty());
  }
  for (const char* what : {"user-added", "dashed", "composed"}) {
    SCOPED_TRACE(what);
    Drawing d = six_copies();
    for (std::size_t i = 8; i < d.all.size(); ++i) {  // every copy's line work
      DrawingEntity& e = *d.all[i];
      if (std::string(what) == "user-added") e.is_user_added = true;
      if (std::string(what) == "dashed") e.linetype = "DASHED";
      if (std::string(what) == "composed") e.is_composed = true;
    }
    EXPECT_TRUE(d.copies().empty());
  }
}

TEST(GeometricMatcher, EachTemplateLineVotesOncePerOffset) {
  // Template of ten horizontal lines of lengths 100 … 1000. At x + 3000 seven
  // of them are repeated; three more keys are held by spare lines far off.
  auto build = [](int repeated, int doubled_first) {
    Drawing d;
    for (int i = 0; i < 10; ++i) d.line(0, 100.0 * i, 100.0 * (i + 1), 100.0 * i);
    for (int i = 0; i < repeated; ++i) d.line(3000, 100.0 * i, 3000 + 100.0 * (i + 1), 100.0 * i);
    for (int i = 0; i < doubled_first; ++i) d.line(3000, 0, 3100, 0);
    for (int i = repeated; i < 10; ++i) d.line(0, 50000 + 100.0 * i, 100.0 * (i + 1), 50000 + 100.0 * i);
    d.trace(0, 0, 1000, 1000);
    return d;
  };
  EXPECT_EQ(build(7, 0).copies().size(), 1u);
  EXPECT_TRUE(build(6, 0).copies().empty());
  // Six lines of the template and the first one drawn twice more: still only
  // six of ten template lines agree on the place.
  EXPECT_TRUE(build(6, 2).copies().empty());
}

TEST(GeometricMatcher, KeysRoundHalvesToEven) {
  EXPECT_EQ(GeometricMatcher::_seg_key(0.0, 5.0), std::make_pair(0LL, 2LL));
  EXPECT_EQ(GeometricMatcher::_seg_key(0.0, 7.0), std::make_pair(0LL, 4LL));
  EXPECT_EQ(GeometricMatcher::_seg_key(179.5, 10.0), std::make_pair(90LL, 5LL));
  EXPECT_EQ(GeometricMatcher::_seg_key(0.5, 10.0), std::make_pair(0LL, 5LL));
  EXPECT_EQ(GeometricMatcher::_seg_key(3.0, 10.0), std::make_pair(2LL, 5LL));

  Drawing d;
  d.line(100, 0, 0, 0);       // reversed: 0 degrees
  d.line(0, 0, 0.5, 0.5);     // shorter than 1.0
  d.line(0, 0, 0, -100);      // 90 degrees
  const auto segs = GeometricMatcher::_collect_segments(d.all);
  ASSERT_EQ(segs.size(), 2u);
  EXPECT_EQ(segs[0].angle, 0.0);
  EXPECT_EQ(segs[0].mx, 50.0);
  EXPECT_EQ(segs[1].angle, 90.0);
}

}  // namespace
