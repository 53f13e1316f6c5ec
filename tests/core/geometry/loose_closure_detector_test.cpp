/*
 * Checks at which tolerance regions with gaps at their corners are found and which results are
 * held back. Without a given tolerance, detect works through the stages of a purpose from small to
 * large and leaves out regions it already has or is told of. detect_near_measured keeps those near
 * measured regions, and diagnose sums the findings up. Two tests first run detect to learn a
 * region's actual centroid, then place their input relative to it.
 */
#include "core/geometry/loose_closure_detector.h"

#include "candidate_test_drawing.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace korvane;

namespace {

struct Drawing : testing_support::CandidateDrawing {
  // A w × h rectangle at (x, y) whose four lines each stop `gap` short of
  // the next corner, so every corner misses by exactly `gap`.
  void gapped_rect(double x, double y, double w, double h, double gap) {
    // Each line starts exactly on its corner and stops short of the next: with 1000 × 600 and a
    // gap of 2 the lines are 998 and 598 long.
    line(x, y, x + w - gap, y);
    line(x + w, y, x + w, y + h - gap);
    line(x + w, y + h, x + gap, y + h);
    line(x, y + h, x, y + gap);
  }
  void rect(double x, double y, double w, double h) { gapped_rect(x, y, w, h, 0.0); }
};

// Area and centroid are set directly and need not fit the points, which are there because fewer
// than three would not count. No source ids are set, so a comparison has area and centroid to go
// by.
EntityPtr known_region(double area, PointF centroid) {
  auto k = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900000);
  k->is_composed = true;
  k->area = area;
  k->centroid = centroid;
  k->points = {{0, 0}, {1, 0}, {1, 1}};
  return k;
}

TEST(LooseClosure, StagesPerPurpose) {
  struct Case {
    std::string purpose;
    std::vector<double> stages;
  };
  // The stages are 0.5, 1, 1.5 and 2.5 times a base of 1.5 for glass, 2.5 for sash, 5 for
  // structure and 3 for the other two. The last structure stage is 12.0, where the factor would
  // give 12.5.
  const std::vector<Case> cases = {
      {"glass", {0.75, 1.5, 2.25, 3.75}},
      {"sash", {1.25, 2.5, 3.75, 6.25}},
      {"structure", {2.5, 5.0, 7.5, 12.0}},
      {"unspecified", {1.5, 3.0, 4.5, 7.5}},
      {"door", {1.5, 3.0, 4.5, 7.5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.purpose);
    EXPECT_EQ(LooseClosureDetector::stage_tolerances(c.purpose, std::nullopt, true), c.stages);
  }
  // A positive tolerance replaces the stages. Zero, negative and infinite values lead back to the
  // base of the purpose.
  EXPECT_EQ(LooseClosureDetector::stage_tolerances("glass", 4.0, true), std::vector<double>{4.0});
  EXPECT_EQ(LooseClosureDetector::stage_tolerances("glass", 0.0, true), std::vector<double>{1.5});
  EXPECT_EQ(LooseClosureDetector::stage_tolerances("sash", std::nullopt, false), std::vector<double>{2.5});
  EXPECT_EQ(loose_tol_for_purpose("structure", -2.0), 5.0);
  EXPECT_EQ(loose_tol_for_purpose("structure", std::numeric_limits<double>::infinity()), 5.0);
}

TEST(LooseClosure, GappedRectangleIsFoundAtTheFirstStageThatBridgesTheGaps) {
  Drawing d;
  d.gapped_rect(0, 0, 1000, 600, 2.0);
  // A gap of 2.0 is too wide for 0.75 and 1.5. The next glass stage, 2.25, bridges it and is the
  // value the region records.
  EXPECT_TRUE(LooseClosureDetector::detect(d.all, "glass", {}, 0.75).empty());
  EXPECT_TRUE(LooseClosureDetector::detect(d.all, "glass", {}, 1.5).empty());
  const EntityList found = LooseClosureDetector::detect(d.all, "glass");
  ASSERT_EQ(found.size(), 1u);
  const DrawingEntity& r = *found[0];
  EXPECT_TRUE(r.is_loose_closure);
  EXPECT_EQ(r.extra().loose_tol_mm, 2.25);
  EXPECT_EQ(r.extra().loose_purpose, "glass");
  EXPECT_EQ(r.layer, "_BYPASS_ALL_");
  EXPECT_EQ(r.entity_id, 900000);
  EXPECT_NEAR(r.area, 600000.0, 3000.0);
}

TEST(LooseClosure, KnownRegionsAndEarlierStagesSuppressDuplicates) {
  Drawing d;
  d.gapped_rect(0, 0, 1000, 600, 2.0);
  // Copied, because the list that holds the region is gone after this statement.
  const DrawingEntity r = *LooseClosureDetector::detect(d.all, "glass").at(0);
  struct Case {
    const char* name;
    double area_factor;
    PointF shift;
    bool returned;
  };
  // The distance is measured in a straight line: (3.6, 3.6) is 5.09 away and counts as new, though
  // neither coordinate differs by 5.
  const std::vector<Case> cases = {
      {"same place", 1.0, {0, 0}, false},
      {"centroid 3.0 away", 1.0, {3, 0}, false},
      {"centroid 4.99 away", 1.0, {0, -4.99}, false},
      {"centroid 4.95 away diagonally", 1.0, {3.5, 3.5}, false},
      {"centroid 5.09 away diagonally", 1.0, {3.6, 3.6}, true},
      {"centroid 6.0 away", 1.0, {6, 0}, true},
      {"area 4 % larger", 1.04, {0, 0}, false},
      {"area 6 % larger", 1.06, {0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const EntityList known = {
        known_region(r.area * c.area_factor, {r.centroid.x + c.shift.x, r.centroid.y + c.shift.y})};
    EXPECT_EQ(LooseClosureDetector::detect(d.all, "glass", known).size(), c.returned ? 1u : 0u);
  }
  // The same loop of figures is the same region, even when its outline
  // starts at another corner and so moves the outline's mean point.
  auto same_loop = known_region(r.area, {r.centroid.x + 50, r.centroid.y});
  same_loop->source_ids = r.source_ids;
  EXPECT_TRUE(LooseClosureDetector::detect(d.all, "glass", {same_loop}).empty());
  // With other source ids, area and place decide again, and 50 is too far to be the same region.
  same_loop->source_ids = {9999};
  EXPECT_EQ(LooseClosureDetector::detect(d.all, "glass", {same_loop}).size(), 1u);

  // Known regions without area or with fewer than 3 points are no known regions.
  auto flat = known_region(0.0, r.centroid);
  auto two = known_region(r.area, r.centroid);
  two->points.resize(2);
  EXPECT_EQ(LooseClosureDetector::detect(d.all, "glass", {flat, two}).size(), 1u);

  // A closed rectangle closes at every stage and is returned once, with the
  // tolerance of the first.
  Drawing closed;
  // The stages 5.0, 7.5 and 12.0 close the same rectangle again and must not add it a second time.
  closed.rect(0, 0, 500, 400);
  const EntityList once = LooseClosureDetector::detect(closed.all, "structure");
  ASSERT_EQ(once.size(), 1u);
  EXPECT_EQ(once[0]->extra().loose_tol_mm, 2.5);
}

TEST(LooseClosure, ValidityAreaCapAndResultLimit) {
  struct Case {
    const char* name;
    double w, h;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{{"area 99.9", 9.99, 10.0, false},
                                         {"area 100", 10.0, 10.0, true},
                                         {"ordinary", 300.0, 200.0, true}}) {
    SCOPED_TRACE(c.name);
    Drawing d;
    d.rect(0, 0, c.w, c.h);
    EXPECT_EQ(LooseClosureDetector::detect(d.all, "glass").size(), c.valid ? 1u : 0u);
  }
  // An L of arms 50 wide fills less than 0.2 of its 1000 × 1000 box; one of
  // arms 150 wide fills more.
  for (const double arm : {50.0, 150.0}) {
    SCOPED_TRACE(arm);
    Drawing d;
    // The area is arm × (2000 - arm): 97500 for 50, or 0.0975 of the box, and 277500 for 150, or
    // 0.2775.
    d.line(0, 0, 1000, 0);
    d.line(1000, 0, 1000, arm);
    d.line(1000, arm, arm, arm);
    d.line(arm, arm, arm, 1000);
    d.line(arm, 1000, 0, 1000);
    d.line(0, 1000, 0, 0);
    EXPECT_EQ(LooseClosureDetector::detect(d.all, "glass").size(), arm > 100 ? 1u : 0u);
  }

  // The areas are about 600000, 600000 and 480000, so the cap of 500000 leaves the third. The
  // first two are equal in size but 2000 apart, too far to be duplicates.
  Drawing three;
  three.gapped_rect(0, 0, 1000, 600, 2.0);
  three.gapped_rect(2000, 0, 1000, 600, 2.0);
  three.gapped_rect(4000, 0, 800, 600, 2.0);
  EXPECT_EQ(LooseClosureDetector::detect(three.all, "glass").size(), 3u);
  EXPECT_EQ(LooseClosureDetector::detect(three.all, "glass", {}, std::nullopt, 1).size(), 1u);
  const EntityList capped =
      LooseClosureDetector::detect(three.all, "glass", {}, std::nullopt, 200, true, 500000.0);
  ASSERT_EQ(capped.size(), 1u);
  EXPECT_LT(capped[0]->area, 500000.0);
}

TEST(LooseClosure, InputsAreTheDrawingsOwnLinesAndAllArcs) {
  Drawing d;
  d.rect(0, 0, 500, 400);
  // Each flag has to shut the lines out by itself, so this one is cleared before the other is set.
  for (auto& e : d.all) e->is_user_added = true;
  EXPECT_TRUE(LooseClosureDetector::detect(d.all, "glass").empty());
  for (auto& e : d.all) {
    e->is_user_added = false;
    e->is_composed = true;
  }
  EXPECT_TRUE(LooseClosureDetector::detect(d.all, "glass").empty());
  EXPECT_TRUE(LooseClosureDetector::detect({}, "glass").empty());
}

TEST(LooseClosure, NearMeasuredKeepsRegionsWithinTheZoneRadius) {
  Drawing d;
  d.gapped_rect(0, 0, 1000, 600, 2.0);
  const PointF c = LooseClosureDetector::detect(d.all, "glass").at(0)->centroid;
  // A measured square of side 50: the zone radius is max(50, 50, 100) × 3.
  auto square_at = [](double x, double y) {
    return MeasuredRegion{{{x - 25, y - 25}, {x + 25, y - 25}, {x + 25, y + 25}, {x - 25, y + 25}}, {}, {}};
  };
  // The square is placed by the mean of its points, here (x, y). The radius of 300 includes its
  // edge: 300 away is kept, 301 is not.
  EXPECT_EQ(LooseClosureDetector::detect_near_measured(d.all, {square_at(c.x - 300, c.y)}, "glass").size(), 1u);
  EXPECT_TRUE(LooseClosureDetector::detect_near_measured(d.all, {square_at(c.x - 301, c.y)}, "glass").empty());
  // The record's own centre wins over the mean of its points.
  MeasuredRegion centred = square_at(c.x - 5000, c.y);
  // The points lie 5000 away, so a hit can come from this centre alone, 299 from the region.
  centred.cx = c.x;
  centred.cy = c.y + 299;
  EXPECT_EQ(LooseClosureDetector::detect_near_measured(d.all, {centred}, "glass").size(), 1u);
  EXPECT_TRUE(LooseClosureDetector::detect_near_measured(d.all, {}, "glass").empty());
  // This one lies right on the region, but two points are too few for it to count.
  MeasuredRegion too_few = square_at(c.x, c.y);
  too_few.points.resize(2);
  EXPECT_TRUE(LooseClosureDetector::detect_near_measured(d.all, {too_few}, "glass").empty());
}

TEST(LooseClosure, DiagnoseCountsLinesAndFoundRegions) {
  Drawing d;
  d.gapped_rect(0, 0, 1000, 600, 2.0);
  d.rect(2000, 0, 400, 300);
  d.all.back()->deleted = true;  // that rectangle cannot close any more
  const LooseClosureDiagnosis diag = LooseClosureDetector::diagnose(d.all, "glass");
  // This is the base tolerance for glass, although the region with its gap of 2.0 needs the later
  // stage 2.25. The line count is eight less the deleted one.
  EXPECT_EQ(diag.tol_mm, 1.5);
  EXPECT_EQ(diag.n_lines_total, 7u);
  EXPECT_EQ(diag.n_loose_detected, 1u);
  ASSERT_EQ(diag.sample_signatures.size(), 1u);
  EXPECT_EQ(diag.avg_area_mm2, diag.sample_signatures[0].area);
}

}  // namespace
