// The passes that reshape a ranked suggestion list: nested outlines merged,
// look-alikes, cluster members and equal rounded sizes promoted.
#include "core/learning/unified_scorer.h"

#include "core/learning/scoring_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;
using namespace korvane::testing_scoring;

namespace {

ScoreResult with_total(double t) {
  ScoreResult r;
  r.total = t;
  return r;
}

// A square of the given area centred at (cx, cy).
EntityPtr square_at(long long id, double cx, double cy, double area) {
  const double s = std::sqrt(area);
  return composed_rect(id, cx - s / 2, cy - s / 2, s, s);
}

std::vector<std::size_t> indices(const RankedList& l) {
  std::vector<std::size_t> out;
  for (const auto& [i, r] : l) out.push_back(i);
  return out;
}

TEST(DedupNested, KeepRulesOverThreeNestedOutlines) {
  const EntityList c = {square_at(1, 0, 0, 100), square_at(2, 10, 0, 80), square_at(3, 0, 20, 60)};
  const RankedList ranked = {{0, with_total(0.9)}, {1, with_total(0.8)}, {2, with_total(0.7)}};
  struct Case {
    std::string keep;
    std::size_t survivor;
  };
  for (const Case& k : {Case{"smallest", 2}, Case{"median", 1}, Case{"largest", 0}, Case{"best_score", 0}}) {
    const RankedList out = UnifiedScorer::dedup_nested_suggestions(ranked, c, 30.0, 0.45, k.keep);
    EXPECT_EQ(indices(out), std::vector<std::size_t>{k.survivor}) << k.keep;
    // The survivor keeps its own result.
    EXPECT_DOUBLE_EQ(out[0].second.total, ranked[k.survivor].second.total);
  }
}

TEST(DedupNested, SmallBesideLargeAndOnlySeedsCompared) {
  const EntityList c = {square_at(1, 0, 0, 100), square_at(2, 0, 0, 40)};
  const RankedList ranked = {{0, with_total(0.9)}, {1, with_total(0.5)}};
  EXPECT_EQ(indices(UnifiedScorer::dedup_nested_suggestions(ranked, c)), (std::vector<std::size_t>{0, 1}));
  // Item 2 lies within 30 of member 1 but 50 from seed 0: it opens its own group.
  const EntityList d = {square_at(1, 0, 0, 100), square_at(2, 25, 0, 100), square_at(3, 50, 0, 100)};
  const RankedList r2 = {{0, with_total(0.9)}, {1, with_total(0.8)}, {2, with_total(0.7)}};
  EXPECT_EQ(indices(UnifiedScorer::dedup_nested_suggestions(r2, d)), (std::vector<std::size_t>{0, 2}));
  // Unusable shapes and indices out of range are dropped; nothing usable gives the input.
  const RankedList bad = {{7, with_total(0.9)}};
  EXPECT_EQ(indices(UnifiedScorer::dedup_nested_suggestions(bad, c)), (std::vector<std::size_t>{7}));
}

TEST(PromoteSimilar, CrosswiseSizesAndPointCounts) {
  const EntityList c = {composed_rect(1, 0, 0, 1800, 900), composed_rect(2, 5000, 0, 900, 1800)};
  const RankedList ranked = {{0, with_total(0.9)}};
  const RankedList out = UnifiedScorer::promote_similar_to_selected(ranked, c, {}, "glass", 0.2, 0.3, 0.2);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].first, 1u);
  EXPECT_DOUBLE_EQ(out[1].second.total, 0.8);
  EXPECT_DOUBLE_EQ(out[1].second.confidence, 0.85);
  EXPECT_DOUBLE_EQ(*signal_value(out[1].second.raw, "similar_to_selected"), 1.0);
  // Seven points against four: not promoted.
  auto seven = composed(3, {{5000, 0}, {5450, 0}, {5900, 0}, {5900, 900}, {5900, 1800}, {5450, 1800}, {5000, 1800}},
                        900 * 1800);
  const EntityList d = {c[0], seven};
  EXPECT_EQ(UnifiedScorer::promote_similar_to_selected(ranked, d, {}, "glass", 0.2, 0.3, 0.2).size(), 1u);
  // A selected region serves as reference with an empty ranked list.
  auto sel = composed_rect(9, 0, 0, 1800, 900);
  sel->selected = true;
  const RankedList from_sel = UnifiedScorer::promote_similar_to_selected({}, {c[1]}, {sel}, "glass", 0.2, 0.3, 0.2);
  EXPECT_EQ(indices(from_sel), std::vector<std::size_t>{0});
}

TEST(PromoteByDimension, KeysWithinOneBin) {
  const EntityList c = {composed_rect(1, 0, 0, 600, 1200), composed_rect(2, 5000, 0, 630, 1170)};
  const RankedList ranked = {{0, with_total(0.9)}};
  const RankedList at1 = UnifiedScorer::promote_by_dimension_hash(ranked, c, {}, "glass", 30.0, 1);
  ASSERT_EQ(at1.size(), 2u);
  EXPECT_DOUBLE_EQ(at1[1].second.total, 0.7);
  EXPECT_DOUBLE_EQ(*signal_value(at1[1].second.raw, "shape"), 0.85);
  EXPECT_EQ(UnifiedScorer::promote_by_dimension_hash(ranked, c, {}, "glass", 30.0, 0).size(), 1u);
  // A ranked candidate is never promoted again; no reference gives the input.
  EXPECT_EQ(UnifiedScorer::promote_by_dimension_hash({}, c, {}, "glass", 30.0, 1).size(), 0u);
}

TEST(PromoteCluster, MembersOfAcceptedClustersJoin) {
  // One cluster at the real size of a 20 × 40 unit rectangle at 1:50.
  const double s = 50.0, w = 20 * s, h = 40 * s;
  ShapeCluster cl;
  cl.purpose = "glass";
  cl.centroid_log_area = std::log10(w * h + 1);
  cl.centroid_aspect = 2.0;
  cl.centroid_n_vertices = 4;
  cl.centroid_log_width = std::log10(w + 1);
  cl.centroid_log_height = std::log10(h + 1);
  ScriptedStore store;
  store.cluster_rows["glass"] = {cl};
  const LearnedStoreOpener open = [&store]() -> std::unique_ptr<LearnedQueries> {
    auto copy = std::make_unique<ScriptedStore>();
    copy->cluster_rows = store.cluster_rows;
    return copy;
  };
  const EntityList c = {composed_rect(1, 0, 0, 20, 40), composed_rect(2, 500, 0, 20, 40),
                        composed_rect(3, 900, 0, 400, 10)};
  const RankedList ranked = {{0, with_total(0.9)}};
  const RankedList out = UnifiedScorer::promote_cluster_members(ranked, c, "glass", open, 3.0, s);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].first, 1u);  // promoted at distance 0, total 1.0, ahead of 0.9
  EXPECT_DOUBLE_EQ(out[0].second.total, 1.0);
  EXPECT_DOUBLE_EQ(out[0].second.confidence, 0.7);
  EXPECT_DOUBLE_EQ(*signal_value(out[0].second.raw, "cluster_promote"), 1.0);
  // In drawing units the same candidates lie far from the real-size cluster.
  EXPECT_EQ(UnifiedScorer::promote_cluster_members(ranked, c, "glass", open, 3.0, 1.0).size(), 1u);
  EXPECT_EQ(UnifiedScorer::promote_cluster_members(ranked, c, "unspecified", open, 3.0, s).size(), 1u);
  EXPECT_EQ(UnifiedScorer::promote_cluster_members(ranked, c, "glass", failing_opener(), 3.0, s).size(), 1u);
}

}  // namespace
