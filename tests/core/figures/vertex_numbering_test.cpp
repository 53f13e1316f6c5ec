/*
 * Checks that points are numbered from P1 in list order, with survey names attached by position,
 * and that labels fall back to the number when there is no survey name.
 */
#include "core/figures/vertex_numbering.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

using V = VertexNumberConverter;

TEST(VertexNumbering, NumbersAndSurveyNames) {
  const PointList pts = {{0, 0}, {1, 0}, {1, 1}};
  const auto plain = V::assign_vertex_numbers(pts);
  ASSERT_EQ(plain.size(), 3u);
  EXPECT_EQ(plain[2].vertex, "P3");
  EXPECT_EQ(plain[2].x, 1.0);
  for (const auto& e : plain) EXPECT_TRUE(e.survey.empty());
  // A name list shorter than the points is allowed; the remaining points get an empty survey name.
  const auto named = V::assign_vertex_numbers(pts, {"S-101"});
  EXPECT_EQ(named[0].survey, "S-101");
  EXPECT_TRUE(named[1].survey.empty());
}

TEST(VertexNumbering, LabelByMode) {
  const VertexEntry with{"P1", "S-101", 0, 0};
  const VertexEntry without{"P1", "", 0, 0};
  // Mode 3 gives the plain number, like mode 1.
  const std::pair<int, const char*> cases[] = {{0, "S-101"}, {1, "P1"}, {2, "P1(S-101)"}, {3, "P1"}};
  for (const auto& [mode, label] : cases) {
    EXPECT_EQ(V::format_label(with, mode), label) << mode;
    EXPECT_EQ(V::format_label(without, mode), "P1") << mode;
  }
  EXPECT_EQ(V::format_label(with), "P1");
}

}  // namespace
