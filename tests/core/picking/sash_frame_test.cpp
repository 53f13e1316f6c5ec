// The sash leaf frame rule on a two-leaf sliding sash built in code (real
// millimetres: frames 50 wide, a mullion 80 wide, leaves 960 × 1100).
#include "core/picking/sash_frame.h"

#include "core/canvas/canvas_model.h"
#include "face_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace korvane;
using namespace korvane::testing;

namespace {

// The five boxes tile 2000 × 1200 without gaps: 960 + 80 + 960 across and 50 + 1100 + 50 upwards.
// The whole sash is therefore an exact rectangle, which the area checks below rely on.
Faces two_leaf_sash() {
  Faces f;
  f.add_box(0, 0, 2000, 50);        // sill band
  f.add_box(0, 1150, 2000, 1200);   // head band
  f.add_box(0, 50, 960, 1150);      // left leaf
  f.add_box(960, 50, 1040, 1150);   // mullion band
  f.add_box(1040, 50, 2000, 1150);  // right leaf
  return f;
}

// The click at x = 1000 lies in the mullion, between 960 and 1040. Its width of 80 is under the
// threshold of 150, so the search starts from a band.
TEST(SashFrame, MullionClickGivesTheWholeSash) {
  const Faces f = two_leaf_sash();
  SashFrameRecord rec;
  const geos::GeomPtr c = sash_leaf_frame_candidate(f.list(), {1000, 600}, 150.0, {}, &rec);
  ASSERT_TRUE(c) << rec.why;
  EXPECT_EQ(rec.why, "");
  EXPECT_EQ(rec.seed_band, true);
  // The seed is the mullion face alone, 80 × 1100 = 88,000, although the result covers all five
  // faces.
  EXPECT_DOUBLE_EQ(*rec.seed_area, 80.0 * 1100);
  EXPECT_EQ(rec.n, 5);
  EXPECT_DOUBLE_EQ(geos::area(*c), 2000.0 * 1200);
  EXPECT_DOUBLE_EQ(geos::envelope(*c).max_y, 1200.0);
}

TEST(SashFrame, LeafClickChainsTheRun) {
  const Faces f = two_leaf_sash();
  SashFrameRecord rec;
  // Starting from the left leaf must reach the same five faces as starting from the mullion.
  const geos::GeomPtr c = sash_leaf_frame_candidate(f.list(), {500, 600}, 150.0, {}, &rec);
  ASSERT_TRUE(c) << rec.why;
  EXPECT_EQ(rec.seed_band, false);
  EXPECT_EQ(rec.n, 5);
  EXPECT_DOUBLE_EQ(geos::area(*c), 2000.0 * 1200);

  // The same click is refused once only bands may act as seed, and the record names the seed as
  // the reason.
  SashFrameParams band_only;
  band_only.band_seed_only = true;
  EXPECT_FALSE(sash_leaf_frame_candidate(f.list(), {500, 600}, 150.0, band_only, &rec));
  EXPECT_EQ(rec.why, "leaf_seed");

  SashFrameParams small;
  // The full sash measures 2,400,000, so a limit of 1,000,000 turns the mullion click that
  // succeeded above into a refusal.
  small.max_area = 1e6;
  EXPECT_FALSE(sash_leaf_frame_candidate(f.list(), {1000, 600}, 150.0, small, &rec));
  EXPECT_EQ(rec.why, "leak");
}

TEST(SashFrame, Refusals) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 4>> boxes;
    PointF click;
    int max_faces;
    const char* why;
    int n;
  };
  // A case with n = 0 expects no candidate. The long sill makes the joint box 3000 × 1150 while
  // the faces cover only about 35 % of it. With the 0.5 % taller neighbour the faces cover
  // 2,005,000 of 2,010,000, so the union need not be an exact rectangle, but a 2 % difference is
  // too much.
  const Case cases[] = {
      {"band seed among bands only", {{0, 0, 1000, 50}, {1000, 0, 1050, 1000}}, {500, 25}, 300, "band_only", 0},
      {"lone leaf", {{0, 0, 960, 1100}}, {500, 500}, 300, "seed_only", 0},
      {"a long sill would spoil the rectangle", {{0, 50, 960, 1150}, {0, 0, 3000, 50}}, {500, 500}, 300,
       "seed_only", 0},
      {"2 % taller neighbour", {{0, 0, 1000, 1000}, {1000, 0, 2000, 1020}}, {500, 500}, 300, "seed_only", 0},
      {"0.5 % taller neighbour", {{0, 0, 1000, 1000}, {1000, 0, 2000, 1005}}, {500, 500}, 300, "", 2},
      {"run of three", {{0, 0, 1000, 1000}, {1000, 0, 2000, 1000}, {2000, 0, 3000, 1000}}, {500, 500}, 300, "", 3},
      {"run above max_faces", {{0, 0, 1000, 1000}, {1000, 0, 2000, 1000}, {2000, 0, 3000, 1000}}, {500, 500}, 2,
       "too_many", 0},
      {"click outside", {{0, 0, 1000, 1000}}, {5000, 5000}, 300, "no_seed", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Faces f;
    for (const auto& b : c.boxes) f.add_box(b[0], b[1], b[2], b[3]);
    SashFrameParams p;
    p.max_faces = c.max_faces;
    SashFrameRecord rec;
    const geos::GeomPtr got = sash_leaf_frame_candidate(f.list(), c.click, 150.0, p, &rec);
    EXPECT_EQ(rec.why, c.why);
    EXPECT_EQ(static_cast<bool>(got), c.n > 0);
    // The face count is compared only when a candidate is expected; a refusal is judged by its
    // reason.
    if (c.n > 0) {
      EXPECT_EQ(rec.n, c.n);
    }
  }
  SashFrameRecord rec;
  // An empty face list has its own reason, distinct from a click that hits none of the existing
  // faces.
  EXPECT_FALSE(sash_leaf_frame_candidate({}, {0, 0}, 150.0, {}, &rec));
  EXPECT_EQ(rec.why, "no_faces");
}

TEST(SashFrame, CanvasBandAtTheClickAndPolicy) {
  // The sash at 1:100 in paper millimetres: the band threshold is 1.5 units.
  Faces f;
  // These are the boxes of two_leaf_sash divided by 100, so the 80 mm mullion is 0.8 units wide.
  f.add_box(0, 0, 20, 0.5);
  f.add_box(0, 11.5, 20, 12);
  f.add_box(0, 0.5, 9.6, 11.5);
  f.add_box(9.6, 0.5, 10.4, 11.5);
  f.add_box(10.4, 0.5, 20, 11.5);
  CanvasModel paper;
  make_one_to_hundred_sheet(paper, {-10, -10, 50, 50});
  SashFrameRecord rec;
  // No threshold is passed here: the canvas variant derives it from the sheet scale, 150 real
  // millimetres / 100 = 1.5 units. With an unscaled 150 every face would count as a band.
  const geos::GeomPtr c = canvas_sash_leaf_frame_candidate(paper, f.list(), {10, 6}, 10, 6, 0.0, 0.0, &rec);
  ASSERT_TRUE(c) << rec.why;
  EXPECT_DOUBLE_EQ(*rec.t_frame, 1.5);
  EXPECT_EQ(rec.n, 5);
  {
    // The geometry library is off only inside this block. The same call that succeeded above must
    // then return no candidate.
    geos::ScopedGeosOff off;
    EXPECT_FALSE(canvas_sash_leaf_frame_candidate(paper, f.list(), {10, 6}, 10, 6, 0.0, 0.0, &rec));
  }

  const char* old = std::getenv("KORVANE_S4_POLICY");
  // The value is copied because the pointer from getenv may become invalid once the variable is
  // changed. The null check on old stays separate, so an unset variable is unset again at the end
  // and not left empty.
  const std::string saved = old ? old : "";
  ::unsetenv("KORVANE_S4_POLICY");
  EXPECT_EQ(_sash_frame_policy(), "badbase");
  // Blank text falls back to the default. Other text is trimmed and put in lower case but not
  // checked against a list, so an unknown word passes through.
  const std::pair<const char*, const char*> cases[] = {
      {"   ", "badbase"}, {" Any ", "any"}, {"BandSeed+BadBase", "bandseed+badbase"}, {"Whatever", "whatever"}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE(value);
    ::setenv("KORVANE_S4_POLICY", value, 1);
    EXPECT_EQ(_sash_frame_policy(), expected);
  }
  // The variable still holds the last value of the loop, so this also shows that an explicit
  // argument wins over the environment.
  EXPECT_EQ(_sash_frame_policy(std::string("bandseed")), "bandseed");
  if (old) {
    ::setenv("KORVANE_S4_POLICY", saved.c_str(), 1);
  } else {
    ::unsetenv("KORVANE_S4_POLICY");
  }
}

}  // namespace
