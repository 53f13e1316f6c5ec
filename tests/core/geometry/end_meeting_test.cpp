#include "core/geometry/end_meeting.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

EntityPtr line(long long id, PointF a, PointF b) {
  auto e = std::make_shared<DrawingEntity>("LINE", id);
  e->points = {a, b};
  return e;
}

}  // namespace

TEST(EndMeeting, ToleranceFollowsUnitAndExtent) {
  EXPECT_DOUBLE_EQ(end_meeting_tolerance(1.0, 100000.0), 0.5);      // mm: half a millimetre
  EXPECT_DOUBLE_EQ(end_meeting_tolerance(1000.0, 100.0), 0.0005);   // m: still half a millimetre
  EXPECT_DOUBLE_EQ(end_meeting_tolerance(1.0, 1000.0), 0.1);        // never above 1e-4 of the extent
  EXPECT_DOUBLE_EQ(end_meeting_tolerance(0.0, 0.0), 0.5);           // nothing known: millimetres
}

TEST(EndMeeting, LooseEndsMeetExistingEndsAndExactOnesStay) {
  // A corner exact in the file, a corner 0.3 apart, a 0.02 jog between two
  // exact corners, and an end far from everything.
  const EntityList in = {
      line(1, {0, 0}, {4000, 0}),          line(2, {4000, 0}, {4000, 1500}),   // exact corner
      line(3, {4000, 1500}, {4000.02, 1500}), line(4, {4000.02, 1500}, {4000.02, 3000}),  // jog
      line(5, {4000.3, 3000}, {0, 3000}),  // 0.3 from the end of line 4
      line(6, {0, 3000}, {0, 10}),         // its far end is loose
  };
  const EntityList out = meet_near_ends(in, 0.5);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i : {0u, 1u, 2u, 5u}) EXPECT_EQ(out[i], in[i]) << "figure " << i + 1 << " is not copied";
  // Of the two loose ends 0.3 apart one moves onto the other (an end of the
  // file, not a grid point or a midpoint); the other figure stays as it is.
  const bool fourth_moved = out[3] != in[3];
  ASSERT_NE(fourth_moved, out[4] != in[4]);
  if (fourth_moved) {
    EXPECT_EQ(out[3]->points[1], (PointF{4000.3, 3000}));
    EXPECT_EQ(out[3]->points[0], (PointF{4000.02, 1500}));
  } else {
    EXPECT_EQ(out[4]->points[0], (PointF{4000.02, 3000}));
    EXPECT_EQ(out[4]->points[1], (PointF{0, 3000}));
  }
  EXPECT_EQ(in[3]->points[1], (PointF{4000.02, 3000})) << "the figures keep the file's coordinates";
  EXPECT_EQ(in[4]->points[0], (PointF{4000.3, 3000}));
  EXPECT_EQ(out[2]->points[1].x - out[2]->points[0].x, 4000.02 - 4000.0) << "the jog keeps its length";
}

TEST(EndMeeting, ArcEndsMoveOntoLineEndsAndNoFigureShrinksToAPoint) {
  auto arc = std::make_shared<DrawingEntity>("ARC", 2);
  arc->points = {{1000.0000000001, 0}, {0, 1000.0000000002}};
  const EntityList in = {line(1, {1000, 0}, {1000, -500}), arc, line(3, {0, 1000}, {-500, 1000}),
                         line(4, {5000, 0}, {5000.1, 0})};
  const EntityList out = meet_near_ends(in, 0.5);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[2], in[2]);
  EXPECT_EQ(out[1]->points.front(), (PointF{1000, 0}));
  EXPECT_EQ(out[1]->points.back(), (PointF{0, 1000}));
  EXPECT_EQ(out[3], in[3]) << "a short line's ends are not each other's partners";
}
