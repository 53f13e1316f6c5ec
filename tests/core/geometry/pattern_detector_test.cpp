/*
 * Scores how far the strokes and hatches inside a region look like glass, sash or structure. Each
 * table row is turned into a Scene, a square pane plus its line work, and its three expected
 * scores are compared with explain(). The same scene then goes through the single detectors and
 * through score(), once with the plain entity list and once with a prepared PatternScene, and the
 * routes have to agree. The remaining tests cover absent input, degenerate candidates, skipped
 * entities and a large scattered drawing.
 */
#include "core/geometry/pattern_detector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

using namespace korvane;

namespace {

constexpr double kSide = 1000.0;
// Has to stay above kCases: the table calls stroke() while it is being initialized, and variables
// of one source file are initialized in the order of their definition.
const double kDiag = std::hypot(kSide, kSide);

struct Seg {
  double x1, y1, x2, y2;
};

// A stroke through the pane's centre at `deg` degrees, `frac` of the pane's
// diagonal long, shifted by (dx, dy).
Seg stroke(double deg, double frac, double dx = 0.0, double dy = 0.0) {
  // For 45 degrees and a fraction of 0.5, `half` is about 353.6 and its share along each axis 250,
  // so the unshifted stroke runs from (250, 250) to (750, 750).
  const double r = deg * std::numbers::pi / 180.0, half = frac * kDiag / 2.0;
  const double cx = kSide / 2 + dx, cy = kSide / 2 + dy;
  return {cx - half * std::cos(r), cy - half * std::sin(r), cx + half * std::cos(r),
          cy + half * std::sin(r)};
}

struct Hatch {
  std::string pattern;
  PointF first, second;
};

struct Case {
  // Used as the suffix of the generated test's name, so it must be unique and made of letters,
  // digits and underscores only.
  std::string name;
  std::vector<Seg> lines;
  std::vector<Hatch> hatches;
  double glass, sash, structure;
};

std::vector<Seg> parallel_strokes(int n) {
  std::vector<Seg> out;
  for (int i = 0; i < n; ++i) {
    // Centres the group on the pane: three strokes get -40, 0 and 40. Shifting by (d, -d) moves a
    // 45 degree stroke square to its own direction, so neighbours lie about 56.6 apart. With
    // thirteen strokes the outermost shift is 240 and the ends still stay inside the pane.
    const double d = 40.0 * (i - (n - 1) / 2.0);
    out.push_back(stroke(45.0, 0.3, d, -d));
  }
  return out;
}

std::vector<Seg> short_strokes(int n, double len) {
  std::vector<Seg> out;
  // Level strokes starting at x 100, so `len` is their true length. Even the fifteenth, at y 800,
  // lies inside the pane.
  for (int i = 0; i < n; ++i) out.push_back({100.0, 100.0 + 50.0 * i, 100.0 + len, 100.0 + 50.0 * i});
  return out;
}

// Many rows stand on either side of a limit. A stroke at 25 degrees counts and one at 24.9 does
// not; an end on the border counts and one a unit outside does not. Five strokes of 200 total
// 1000, the root of the pane's area, and score 0.5, while four of 250 total the same and score
// nothing, so the number of strokes matters as well as their length.
const std::vector<Case> kCases = {
    {"one_half_diagonal_stroke", {stroke(45, 0.5)}, {}, 0.65, 0.0, 0.0},
    {"two_parallel_strokes", {stroke(45, 0.5, -100, 100), stroke(45, 0.5, 100, -100)}, {}, 0.85, 0.0, 0.0},
    {"cross_of_long_strokes", {stroke(45, 0.8), stroke(135, 0.8)}, {}, 0.55, 0.85, 0.0},
    {"pane_corner_diagonals", {{0, 0, kSide, kSide}, {kSide, 0, 0, kSide}}, {}, 0.0, 0.85, 0.0},
    {"one_long_diagonal", {stroke(45, 0.8)}, {}, 0.65, 0.45, 0.0},
    {"three_strokes", parallel_strokes(3), {}, 0.75, 0.0, 0.0},
    {"six_strokes", parallel_strokes(6), {}, 0.35, 0.0, 0.0},
    {"thirteen_strokes", parallel_strokes(13), {}, 0.0, 0.0, 0.0},
    {"stroke_at_25_degrees", {stroke(25, 0.5)}, {}, 0.65, 0.0, 0.0},
    {"stroke_at_24_9_degrees", {stroke(24.9, 0.5)}, {}, 0.0, 0.0, 0.0},
    {"stroke_at_155_degrees", {stroke(155, 0.5)}, {}, 0.65, 0.0, 0.0},
    {"stroke_ending_on_border", {{0, 0, 500, 500}}, {}, 0.65, 0.0, 0.0},
    {"stroke_crossing_border", {{-1, -1, 500, 500}}, {}, 0.0, 0.0, 0.0},
    {"lower_case_concrete_hatch", {}, {{"ar-conc", {10, 10}, {2000, 2000}}}, 0.0, 0.0, 0.95},
    {"hatch_with_second_point_inside", {}, {{"ANSI31", {-50, -50}, {10, 10}}}, 0.0, 0.0, 0.85},
    {"hatch_outside", {}, {{"ANSI31", {-50, -50}, {-10, -10}}}, 0.0, 0.0, 0.0},
    {"glass_hatch_falls_through_to_strokes",
     short_strokes(5, 200.0), {{"GLASS", {10, 10}, {20, 20}}}, 0.0, 0.0, 0.5},
    {"four_short_strokes", short_strokes(4, 250.0), {}, 0.0, 0.0, 0.0},
    {"five_strokes_of_root_area_total", short_strokes(5, 200.0), {}, 0.0, 0.0, 0.5},
    {"dense_strokes_capped", short_strokes(15, 300.0), {}, 0.0, 0.0, 0.85},
};

struct Scene {
  EntityList all;
  DrawingEntity pane{"COMPOSED", 900000};

  explicit Scene(const Case& c) {
    pane.is_composed = true;
    pane.points = {{0, 0}, {kSide, 0}, {kSide, kSide}, {0, kSide}, {0, 0}};
    // Ids run on from the lines into the hatches and stay far below the pane's 900000, so no
    // entity shares the pane's id unless a test sets it.
    long long id = 1;
    for (const Seg& s : c.lines) {
      auto e = std::make_shared<DrawingEntity>("LINE", id++);
      e->points = {{s.x1, s.y1}, {s.x2, s.y2}};
      all.push_back(e);
    }
    for (const Hatch& h : c.hatches) {
      auto e = std::make_shared<DrawingEntity>("HATCH", id++);
      e->extra_mut().hatch_pattern = h.pattern;
      // The third point makes a triangle. For the row with first point (-50, -50) and second (10,
      // 10) it is (-50, 10), which leaves the second as the only corner inside the pane.
      e->points = {h.first, h.second, {h.first.x, h.second.y}};
      all.push_back(e);
    }
  }
};

class PatternTable : public testing::TestWithParam<Case> {};

TEST_P(PatternTable, DetectorScoresAndScoreByPurpose) {
  const Case& c = GetParam();
  Scene s(c);
  const PatternExplanation ex = PatternDetector::explain(s.pane, s.all);
  EXPECT_NEAR(ex.glass, c.glass, 1e-12);
  EXPECT_NEAR(ex.sash, c.sash, 1e-12);
  EXPECT_NEAR(ex.structure, c.structure, 1e-12);
  EXPECT_DOUBLE_EQ(PatternDetector::detect_glass_pattern(s.pane, s.all), ex.glass);
  EXPECT_DOUBLE_EQ(PatternDetector::detect_sash_pattern(s.pane, s.all), ex.sash);
  EXPECT_DOUBLE_EQ(PatternDetector::detect_concrete_pattern(s.pane, s.all), ex.structure);

  const PatternScene prepared(s.all);
  // Both "unspecified" and a purpose without a detector of its own, such as "door", get the
  // highest of the three scores; for the cross of 0.55, 0.85 and 0 that is 0.85.
  const double best = std::max({ex.glass, ex.sash, ex.structure});
  for (const PatternContext& ctx : {PatternContext{&s.all, nullptr}, PatternContext{nullptr, &prepared}}) {
    SCOPED_TRACE(ctx.scene ? "prepared scene" : "plain list");
    EXPECT_EQ(PatternDetector::score(s.pane, "glass", ctx), ex.glass);
    EXPECT_EQ(PatternDetector::score(s.pane, "sash", ctx), ex.sash);
    EXPECT_EQ(PatternDetector::score(s.pane, "structure", ctx), ex.structure);
    EXPECT_EQ(PatternDetector::score(s.pane, "unspecified", ctx), best);
    EXPECT_EQ(PatternDetector::score(s.pane, "door", ctx), best);
  }
}

INSTANTIATE_TEST_SUITE_P(Pane, PatternTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(PatternDetector, NoEntityListScoresNothing) {
  // Row 2 is the cross of long strokes, which scores in its own pane; the zeros below therefore
  // come from the missing entities. A row inserted above it in the table would shift this index.
  Scene s(kCases[2]);
  const EntityList empty;
  for (const char* purpose : {"glass", "sash", "structure", "unspecified"}) {
    SCOPED_TRACE(purpose);
    EXPECT_EQ(PatternDetector::score(s.pane, purpose, PatternContext{}), 0.0);
    EXPECT_EQ(PatternDetector::score(s.pane, purpose, PatternContext{&empty, nullptr}), 0.0);
    const PatternScene none(empty);
    EXPECT_EQ(PatternDetector::score(s.pane, purpose, PatternContext{nullptr, &none}), 0.0);
  }
}

TEST(PatternDetector, FlatOrShortCandidatesScoreNothing) {
  Scene s(kCases[2]);
  DrawingEntity flat("COMPOSED", 1);
  flat.points = {{0, 0}, {kSide, 0}, {500, 0}};
  DrawingEntity two("COMPOSED", 2);
  // The extent equals the whole pane, so it is the number of points that rules this candidate out.
  two.points = {{0, 0}, {kSide, kSide}};
  for (const DrawingEntity* cand : {&flat, &two}) {
    const auto ex = PatternDetector::explain(*cand, s.all);
    EXPECT_EQ(ex.glass + ex.sash + ex.structure, 0.0);
  }
}

TEST(PatternDetector, SkipsDeletedAndComposedLinesButNotALineSharingTheCandidatesId) {
  Scene s({"cross", {stroke(45, 0.8), stroke(135, 0.8)}, {}, 0, 0, 0});
  EXPECT_EQ(PatternDetector::detect_sash_pattern(s.pane, s.all), 0.85);
  // Composed-region ids repeat between calls, so a drawing line may carry the
  // candidate's id; it is still part of the line work inside the candidate.
  s.all[0]->entity_id = s.pane.entity_id;
  EXPECT_EQ(PatternDetector::detect_sash_pattern(s.pane, s.all), 0.85);
  // One stroke is left, and the score drops to the 0.45 that the table gives for a single long
  // diagonal.
  s.all[0]->deleted = true;
  EXPECT_EQ(PatternDetector::detect_sash_pattern(s.pane, s.all), 0.45);
  s.all[0]->deleted = false;
  s.all[1]->is_composed = true;
  EXPECT_EQ(PatternDetector::detect_sash_pattern(s.pane, s.all), 0.45);
}

TEST(PatternDetector, PreparedSceneMatchesThePlainWalkOnAScatteredDrawing) {
  // Many candidates over a drawing of strokes of every direction and length:
  // the indexed path must give the same numbers to the last bit.
  EntityList all;
  // A fixed seed and unsigned arithmetic that wraps at 64 bits give the same drawing in every run.
  // The upper 53 bits fit a double exactly, so the values lie in 0 up to but not including 1.
  std::uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(seed >> 11) / static_cast<double>(1ULL << 53);
  };
  for (int i = 0; i < 3000; ++i) {
    auto e = std::make_shared<DrawingEntity>(i % 50 == 0 ? "HATCH" : "LINE", i + 1);
    // The calls in one declaration run from left to right, so the order of these variables is part
    // of the drawing; swapping them changes it.
    const double x = next() * 20000, y = next() * 20000, a = next() * 2 * std::numbers::pi,
                 l = next() * 600;
    e->points = {{x, y}, {x + l * std::cos(a), y + l * std::sin(a)}};
    if (i % 50 == 0) e->extra_mut().hatch_pattern = i % 100 == 0 ? "ansi31" : "GLASS";
    all.push_back(e);
  }
  const PatternScene prepared(all);
  for (int k = 0; k < 200; ++k) {
    const double x = next() * 19000, y = next() * 19000, w = 100 + next() * 1500, h = 100 + next() * 1500;
    DrawingEntity cand("COMPOSED", 900000 + k);
    cand.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    for (const char* purpose : {"glass", "sash", "structure", "unspecified"}) {
      // Exact comparison on purpose: a tolerance would hide sums taken in a different order by the
      // two routes.
      ASSERT_EQ(PatternDetector::score(cand, purpose, {&all, nullptr}),
                PatternDetector::score(cand, purpose, {nullptr, &prepared}))
          << "candidate " << k << " purpose " << purpose;
    }
  }
}

}  // namespace
