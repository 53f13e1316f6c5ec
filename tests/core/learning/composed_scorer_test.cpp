// The pure half of the canvas hints: which regions, chunks and scores.
#include "core/learning/composed_scorer.h"

#include "core/learning/scoring_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;
using namespace korvane::testing_scoring;

namespace {

// Area grows with i, so id 250 is the largest and a cut at 200 ends at id 51. The deleted and the
// plain region are far larger than all others and would lead the list if either got past the
// filter.
TEST(ComposedScorer, VisibleRegionsLargestFirst) {
  EntityList all;
  for (int i = 0; i < 250; ++i) all.push_back(composed_rect(i + 1, i * 100.0, 0, 10, 1 + i));
  auto deleted = composed_rect(900, 0, 0, 1000, 1000);
  deleted->deleted = true;
  auto plain = composed_rect(901, 0, 0, 1000, 1000);
  plain->is_composed = false;
  all.push_back(deleted);
  all.push_back(plain);
  const EntityList top = filter_visible_composed(all, std::nullopt, 200);
  ASSERT_EQ(top.size(), 200u);
  EXPECT_EQ(top.front()->entity_id, 250);
  EXPECT_EQ(top.back()->entity_id, 51);
  // Only centroids inside the box (edges included).
  const BBox box{0, 0, 1005, 100};
  // Rectangles 0 to 10 qualify. The last centroid lies at x = 1005, exactly on the box edge, so an
  // exclusive comparison would give 10.
  const EntityList in = filter_visible_composed(all, box, 200);
  EXPECT_EQ(in.size(), 11u);  // centroids x = 5, 105, …, 1005
}

// Without a usable centroid the bounding box decides, and touching at the corner (5, 5) counts as
// overlap. With neither of them the region is kept rather than hidden, and without a viewport
// everything is in view.
TEST(ComposedScorer, ViewportRulesWithoutCentroid) {
  DrawingEntity e("POLYGON", 1);
  e.centroid = {NAN, NAN};
  EXPECT_TRUE(is_in_viewport(e, BBox{0, 0, 1, 1}));
  e._bbox = BBox{5, 5, 6, 6};
  EXPECT_FALSE(is_in_viewport(e, BBox{0, 0, 1, 1}));
  EXPECT_TRUE(is_in_viewport(e, BBox{0, 0, 5, 5}));
  EXPECT_TRUE(is_in_viewport(e, std::nullopt));
}

// The limit itself is still scored: 5000 regions pass and one more makes the caller skip.
TEST(ComposedScorer, SkipAboveFiveThousand) {
  EntityList all;
  for (int i = 0; i < 5000; ++i) all.push_back(composed_rect(i + 1, 0, 0, 1, 1));
  EXPECT_FALSE(should_skip(all));
  all.push_back(composed_rect(5001, 0, 0, 1, 1));
  EXPECT_TRUE(should_skip(all));
}

TEST(ComposedScorer, ChunksAndScoresByRegion) {
  // A chunk size of 0 is raised to 1, since a chunk of no regions would never reach completion.
  ComposedScoreCalculator zero(0);
  EXPECT_EQ(zero.chunk_size, 1u);
  ComposedScoreCalculator calc(20);
  calc.reset();
  EXPECT_TRUE(calc.is_completed());
  EXPECT_TRUE(calc.scores.empty());
  EntityList c;
  for (int i = 0; i < 45; ++i) c.push_back(composed_rect(900001, i * 50.0, 0, 10, 20));  // one shared id
  auto owned = std::make_shared<OwnedScoringContext>();
  owned->context.open_store = failing_opener();
  owned->bind();
  calc.reset(c, "", owned);
  EXPECT_EQ(calc.purpose(), "unspecified");
  EXPECT_FALSE(calc.is_completed());
  // The 45 regions go in chunks of 20, 20 and 5. A call after completion returns 0, so a caller
  // can loop until it sees 0.
  EXPECT_EQ(calc.score_next_chunk(), 20u);
  EXPECT_EQ(calc.remaining(), 25u);
  EXPECT_EQ(calc.score_next_chunk(), 20u);
  EXPECT_EQ(calc.score_next_chunk(), 5u);
  EXPECT_TRUE(calc.is_completed());
  EXPECT_EQ(calc.score_next_chunk(), 0u);
  // Regions sharing an id keep separate scores.
  EXPECT_EQ(calc.scores.size(), 45u);
  // rect 1.0 × 0.125 with everything else silent.
  EXPECT_NEAR(calc.get_score(c[3].get()), 0.125, 1e-12);
  // A null region scores 0.0, so callers need not check before asking.
  EXPECT_EQ(calc.get_score(nullptr), 0.0);
}

TEST(ComposedScorer, HintThresholdInclusive) {
  ComposedScoreCalculator calc;
  // Both regions have the same type and id. Scores are keyed by address, which is what keeps them
  // apart here.
  DrawingEntity a("P", 1), b("P", 1);
  calc.scores[&a] = 0.6;
  calc.scores[&b] = 0.59;
  const auto high = calc.high_score_entities();
  EXPECT_EQ(high.size(), 1u);
  EXPECT_TRUE(high.count(&a));
}

}  // namespace
