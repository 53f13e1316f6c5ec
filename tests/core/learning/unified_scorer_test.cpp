// The unified scorer over a scripted store: the weight rows, the pass rule,
// ranking and each signal's edge cases. Scoring against a real learning
// store is in tests/io/learning.
#include "core/learning/unified_scorer.h"

#include "core/learning/learned_fusion.h"
#include "core/learning/scoring_fixtures.h"
#include "core/learning/shape_cluster_math.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace korvane;
using namespace korvane::testing_scoring;

namespace {

// Builds an opener that makes a fresh Borrowed on each call and forwards the reads to the one
// scripted store. The store is captured by reference and held as a raw pointer, so it must outlive
// the opener and any context holding it. Call counters and recorded purposes sit in the store
// itself and so add up over several openings.
LearnedStoreOpener opener_of(ScriptedStore& store) {
  return [&store]() -> std::unique_ptr<LearnedQueries> {
    struct Borrowed : LearnedQueries {
      ScriptedStore* s;
      explicit Borrowed(ScriptedStore* x) : s(x) {}
      double shape_score(double a, double b, int c, double d, double e, OptPurpose p, double t) override {
        return s->shape_score(a, b, c, d, e, p, t);
      }
      double position_score(double a, double b, double c, std::optional<double> d, OptPurpose p) override {
        return s->position_score(a, b, c, d, p);
      }
      std::map<std::string, long long> layer_freq(OptPurpose p) override { return s->layer_freq(p); }
      std::vector<ShapeCluster> clusters(std::string_view p) override { return s->clusters(p); }
      std::map<std::string, long long> label_counts(OptPurpose p) override { return s->label_counts(p); }
      std::vector<TrainingRow> training_data(OptPurpose p) override { return s->training_data(p); }
      StoredModelBytes load_model_by_type(int t, const std::function<bool(const ModelBytes&, const ModelBytes&)>& u)
          override {
        return s->load_model_by_type(t, u);
      }
      // Saves are swallowed, not forwarded: through this path a test can read the scripted store
      // but not change it.
      void save_model(const ModelBytes&, const ModelBytes&, long long, double) override {}
      void save_model_by_type(int, const ModelBytes&, const ModelBytes&, long long, double) override {}
    };
    return std::make_unique<Borrowed>(&store);
  };
}

TEST(UnifiedScorerWeights, RowsSumToOneAndUnknownPurposeIsUnspecified) {
  for (std::string_view p : {"glass", "sash", "structure", "unspecified"}) {
    double sum = 0;
    for (const auto& [k, v] : UnifiedScorer::get_weights(p)) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-12) << p;
  }
  // An unknown purpose gets the same row as "unspecified" instead of an empty one or an error.
  EXPECT_EQ(UnifiedScorer::get_weights("roof"), UnifiedScorer::get_weights("unspecified"));
  // The row is taken by value. Setting "ml" to 9.0 in the copy must leave the shared table at
  // 0.18, or one caller could shift the scores of all later ones.
  auto copy = UnifiedScorer::get_weights("glass");
  copy["ml"] = 9.0;
  EXPECT_DOUBLE_EQ(UnifiedScorer::get_weights("glass").at("ml"), 0.18);
}

// Each candidate breaks one rule: not composed, area zero, or two points where a polygon needs
// three. A refusal shows as total 0 with empty raw and breakdown, unlike an accepted candidate,
// which lists its eight signals even where they are 0.
TEST(UnifiedScorer, RefusedCandidatesScoreNothing) {
  ScriptedStore store;
  ScoringContext ctx;
  ctx.db = &store;
  auto loose = composed_rect(1, 0, 0, 10, 10);
  loose->is_composed = false;
  auto flat = composed_rect(2, 0, 0, 10, 10);
  flat->area = 0;
  auto two = composed(3, {{0, 0}, {1, 1}}, 1.0);
  for (const EntityPtr& e : {loose, flat, two}) {
    const ScoreResult r = UnifiedScorer::score(e.get(), "glass", &ctx);
    EXPECT_EQ(r.total, 0.0);
    EXPECT_TRUE(r.raw.empty());
    EXPECT_TRUE(r.breakdown.empty());
    EXPECT_FALSE(UnifiedScorer::passes(r));
  }
  EXPECT_EQ(UnifiedScorer::score(nullptr, "glass", &ctx).total, 0.0);
}

// Nothing learned (position 0 → 0.5), no texts, specs or patterns.
class ScorerNothingLearned : public ::testing::Test {
 protected:
  // The context keeps a pointer to the fixture's own store, so both live equally long and
  // GoogleTest builds a new pair for each test.
  void SetUp() override { ctx.db = &store; }
  ScriptedStore store;
  ScoringContext ctx;
};

// Position gives 0.08 * 0.5 = 0.04 and the rectangle 0.08 * 1.0 = 0.08, together 0.12. That is
// under the threshold and still passes, so passes() must look at the raw signals as well as the
// total.
TEST_F(ScorerNothingLearned, RectangleForStructurePassesOnRectAlone) {
  auto r = composed_rect(1, 0, 0, 1000, 2000);
  const ScoreResult s = UnifiedScorer::score(r.get(), "structure", &ctx);
  EXPECT_NEAR(s.total, 0.08 * 0.5 + 0.08 * 1.0, 1e-12);  // 0.12
  EXPECT_LT(s.total, UnifiedScorer::DEFAULT_THRESHOLD);
  EXPECT_TRUE(UnifiedScorer::passes(s));
  // Signal order of raw and breakdown.
  ASSERT_EQ(s.raw.size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(s.raw[k].first, FUSION_SIGNAL_KEYS[k]);
}

// The counterpart to the rectangle above: its total of 0.125 is higher than 0.12, yet it fails
// because its rect signal is 0.5 and not 1.0. Whoever changes the pass rule must keep both
// outcomes.
TEST_F(ScorerNothingLearned, TriangleForUnspecifiedFails) {
  auto t = composed(1, {{0, 0}, {1000, 0}, {0, 1000}}, 500000);
  const ScoreResult s = UnifiedScorer::score(t.get(), "unspecified", &ctx);
  EXPECT_NEAR(s.total, 0.125, 1e-12);
  EXPECT_DOUBLE_EQ(*signal_value(s.raw, "pos"), 0.5);
  EXPECT_DOUBLE_EQ(*signal_value(s.raw, "rect"), 0.5);
  EXPECT_FALSE(UnifiedScorer::passes(s));
  // An unknown purpose weighs like "unspecified".
  EXPECT_NEAR(UnifiedScorer::score(t.get(), "roof", &ctx).total, 0.125, 1e-12);
}

TEST_F(ScorerNothingLearned, WeightOverrides) {
  auto r = composed_rect(1, 0, 0, 1000, 2000);
  // An override that is present but empty counts as no override, so the glass row applies and
  // gives 0.155. Read literally, it would weigh all signals at 0.
  const SignalWeights empty;
  EXPECT_NEAR(UnifiedScorer::score(r.get(), "glass", &ctx, &empty).total, 0.155, 1e-12);
  // A signal missing from the override contributes 0 but keeps its raw value.
  const SignalWeights only_pos = {{"pos", 1.0}};
  // Position is 0.5 and weighs 1.0, so the total is 0.5. The rectangle's raw 1.0 stays visible
  // while its contribution drops to 0.
  const ScoreResult s = UnifiedScorer::score(r.get(), "glass", &ctx, &only_pos);
  EXPECT_NEAR(s.total, 0.5, 1e-12);
  EXPECT_DOUBLE_EQ(*signal_value(s.raw, "rect"), 1.0);
  EXPECT_DOUBLE_EQ(*signal_value(s.breakdown, "rect"), 0.0);
  // Weights summing above 1 are cut at 1.
  const SignalWeights heavy = {{"rect", 3.0}};
  EXPECT_DOUBLE_EQ(UnifiedScorer::score(r.get(), "glass", &ctx, &heavy).total, 1.0);
}

TEST_F(ScorerNothingLearned, RankKeepsTiesInOrderAndTopK) {
  // Both rectangles measure 10 by 20 and the scripted position score ignores where they lie, so
  // their totals tie and input order must decide.
  EntityList c = {composed(1, {{0, 0}, {10, 0}, {0, 10}}, 50), composed_rect(2, 0, 0, 10, 20),
                  composed_rect(3, 100, 0, 10, 20)};
  const RankedList all = UnifiedScorer::rank(c, "glass", &ctx);
  ASSERT_EQ(all.size(), 2u);  // the triangle fails
  // The first member of a ranked pair is the index in the input list, not the number given to the
  // helper: the rectangles were made with 2 and 3 but come back as 1 and 2.
  EXPECT_EQ(all[0].first, 1u);
  EXPECT_EQ(all[1].first, 2u);
  // A limit of 0 means no results, not "no limit".
  EXPECT_TRUE(UnifiedScorer::rank(c, "glass", &ctx, std::nullopt, 0).empty());
  EXPECT_EQ(UnifiedScorer::rank(c, "glass", &ctx, std::nullopt, 1).size(), 1u);
  EXPECT_TRUE(UnifiedScorer::rank({}, "glass", &ctx).empty());
}

// The two text forms differ in order and precision. to_string keeps the breakdown order and rounds
// to two decimals, so 0.025 prints as 0.03. explain shows three decimals for contributions and
// puts rect with 0.130 ahead of pos with 0.025, although pos is stored first.
TEST(ScoreResultText, FormsAndExplain) {
  ScoreResult r;
  r.total = 0.155;
  r.confidence = 0.5;
  r.raw = {{"pos", 0.5}, {"rect", 1.0}};
  r.breakdown = {{"pos", 0.025}, {"rect", 0.13}};
  EXPECT_EQ(to_string(r), "ScoreResult(total=0.155, [pos=0.03, rect=0.13], conf=0.50)");
  EXPECT_EQ(UnifiedScorer::explain(r),
            "total=0.155 (confidence=0.50)\n  rect  : raw=1.00, contribution=0.130\n  pos   : raw=0.50, "
            "contribution=0.025");
}

// ---- signals

TEST(ScoringSignals, TextKeywordsMatchCaseInsensitively) {
  auto r = composed_rect(1, 0, 0, 100, 100);
  ScoringContext ctx;
  // The context points at this list, so assigning to texts below changes what the next call sees
  // without touching the context.
  EntityList texts = {text_at(10, 50, 50, "asw-1")};
  ctx.text_entities = &texts;
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_text(*r, "glass", ctx), 1.0);
  // The text lies 3000 units from the centre of the square at (50, 50), and the score falls off as
  // exp(-distance / 3000), which gives exp(-1), about 0.37. Single letters match for structure in
  // either case.
  for (std::string s : {"c", "g", "b", "Cb"}) {
    texts = {text_at(10, 50, 50 + 3000, s)};
    EXPECT_NEAR(UnifiedScorer::_score_text(*r, "structure", ctx), std::exp(-1.0), 1e-12) << s;
  }
  texts = {text_at(10, 50, 50, "glass")};
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_text(*r, "sash", ctx), 1.0);  // "AS" inside "glass"
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_text(*r, "unspecified", ctx), 0.0);
  // At distance 0 a text without a keyword still scores 0: nearness only scales a match.
  texts = {text_at(10, 50, 50, "xyz")};
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_text(*r, "glass", ctx), 0.0);
}

TEST(ScoringSignals, StandardSizesAreComparedInRealMillimetres) {
  // At 1:50 the 1000 by 2000 rectangle is 50000 by 100000 in reality and equals the window size
  // exactly. In drawing units it equals the door size instead, so a wrong scale or a wrong filter
  // picks the other entry and shows in the score.
  auto r = composed_rect(1, 0, 0, 1000, 2000);
  const std::vector<StandardSize> specs = {{"window_symbols.big", 50000, 100000}, {"door_symbols.d", 1000, 2000}};
  ScoringContext ctx;
  ctx.standard_specs = &specs;
  ctx.scale_denom = 50.0;
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_jis(*r, "glass", ctx), 1.0);
  // A per-region scale (its scale zone) stands in for the single one.
  ScoringContext zoned;
  zoned.standard_specs = &specs;
  zoned.scale_denom = 1.0;
  // scale_denom is set to 1.0 on purpose: if it were used in place of the function's 50, the
  // window size would be far off and the score near 0.
  zoned.scale_for = [](const DrawingEntity&) { return 50.0; };
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_jis(*r, "glass", zoned), 1.0);
  // Without a scale the drawing units are taken as millimetres.
  ScoringContext plain;
  plain.standard_specs = &specs;
  EXPECT_LT(UnifiedScorer::_score_jis(*r, "glass", plain), 0.01);
  // Glass looks at window symbols only; other purposes at every size.
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_jis(*r, "structure", plain), 1.0);
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_jis(*r, "sash", plain), 1.0);
  ScoringContext none;
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_jis(*r, "glass", none), 0.0);
}

TEST(ScoringSignals, ZeroWidthGivesNoShapeAndNoSize) {
  // Three points and an area of 1.0 leave the zero width as the one thing wrong. The store would
  // answer 0.9 and the listed height of 200 matches, so a missing width check would show as a
  // score above 0 or as a shape call.
  auto line = composed(1, {{0, 0}, {0, 100}, {0, 200}}, 1.0);  // bounding box of zero width
  ScriptedStore store;
  store.shape = 0.9;
  const std::vector<StandardSize> specs = {{"window_symbols.a", 10, 200}};
  ScoringContext ctx;
  ctx.db = &store;
  ctx.standard_specs = &specs;
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_shape(*line, "glass", ctx), 0.0);
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_jis(*line, "glass", ctx), 0.0);
  EXPECT_EQ(store.shape_calls, 0);
}

TEST(ScoringSignals, ClustersDecideBeforeTemplates) {
  auto r = composed_rect(1, 0, 0, 1000, 2000);
  ScriptedStore store;
  store.shape = 0.9;
  ShapeCluster far;
  far.purpose = "glass";
  far.centroid_log_area = 12.0;  // nowhere near
  store.cluster_rows["glass"] = {far};
  ScoringContext ctx;
  ctx.db = &store;
  // The features of the same rectangle: area 1000 * 2000 = 2e6, aspect 2000 / 1000 = 2, four
  // points, then width and height. Since the expected value comes from the cluster functions
  // themselves, this checks which path is taken and not the formula.
  const auto f = _features_from_shape(2e6, 2.0, 4, 1000, 2000);
  const double expected = similarity_score_with_clusters(*f, {far});
  // The expected value has to be above 0, or a scorer that ignored the cluster and returned
  // nothing would pass too.
  ASSERT_GT(expected, 0.0);
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_shape(*r, "glass", ctx), expected);
  EXPECT_EQ(store.shape_calls, 0);
  // A cluster cache entry serves without asking the store.
  ScoringContext cached;
  // This context has no store, so the score can come from the cache entry alone.
  cached.shape_clusters_cache = std::map<std::string, std::vector<ShapeCluster>>{{"glass", {far}}};
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_shape(*r, "glass", cached), expected);
  // No clusters for the purpose: the template similarity answers.
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_shape(*r, "sash", ctx), 0.9);
  // The single call belongs to the sash request; the two glass ones before it were settled by
  // clusters.
  EXPECT_EQ(store.shape_calls, 1);
}

TEST(ScoringSignals, LayerFrequencies) {
  ScriptedStore store;
  // The score is the layer's count divided by the highest count, not by the sum: X gives 2 / 8 =
  // 0.25, where a share of all rows would give 0.2.
  store.layers = {{"W", 8}, {"X", 2}};
  ScoringContext ctx;
  ctx.db = &store;
  // All calls share one context, which keeps the frequencies after the first. The layer is set on
  // a new rectangle each time, so nothing else varies.
  auto on = [&](std::string layer) {
    auto r = composed_rect(1, 0, 0, 10, 10);
    r->layer = std::move(layer);
    return UnifiedScorer::_score_layer(*r, "glass", ctx);
  };
  EXPECT_DOUBLE_EQ(on("W"), 1.0);
  EXPECT_DOUBLE_EQ(on("X"), 0.25);
  EXPECT_DOUBLE_EQ(on("Y"), 0.0);
  EXPECT_EQ(store.layer_calls, 1);  // counted once per context
  EXPECT_DOUBLE_EQ(on(""), 0.0);
}

TEST(ScoringSignals, LayerFallsBackToTrainingItems) {
  // With no store in the context, the counts come from these items. For glass the two W rows
  // count, the first without any verdict; the rejected row, the one without a purpose and the one
  // with an empty layer do not. "unspecified" does not filter by purpose, so the fourth row adds X
  // once, while the rejected X stays out.
  const std::vector<LayerTrainingItem> items = {{std::nullopt, std::string("glass"), "W"},
                                                {std::string("accept"), std::string("glass"), "W"},
                                                {std::string("reject"), std::string("glass"), "X"},
                                                {std::string("accept"), std::nullopt, "X"},
                                                {std::string("accept"), std::string("glass"), ""}};
  ScoringContext ctx;
  ctx.training_data = &items;
  EXPECT_EQ(UnifiedScorer::_compute_layer_freq("glass", ctx), (std::map<std::string, long long>{{"W", 2}}));
  EXPECT_EQ(UnifiedScorer::_compute_layer_freq("unspecified", ctx),
            (std::map<std::string, long long>{{"W", 2}, {"X", 1}}));
}

TEST(ScoringSignals, LayerCountedOncePerContextAndAgainWithout) {
  ScriptedStore store;
  store.layers = {{"0", 3}};
  ScoringContext ctx;
  ctx.db = &store;
  EntityList c = {composed_rect(1, 0, 0, 10, 10), composed_rect(2, 50, 0, 10, 10), composed_rect(3, 90, 0, 10, 10)};
  // rank hands the same context to all three candidates, so the count made for the first serves
  // the others. Without that sharing the store would be asked once per candidate.
  UnifiedScorer::rank(c, "glass", &ctx);
  EXPECT_EQ(store.layer_calls, 1);
  for (const auto& e : c) UnifiedScorer::score(e.get(), "glass", nullptr);  // each call its own
  EXPECT_EQ(store.layer_calls, 1);  // no store there at all
}

TEST(ScoringSignals, PositionNeutralWithoutRowsAndZeroWithoutStore) {
  auto r = composed_rect(1, 0, 0, 10, 10);
  ScriptedStore store;
  ScoringContext ctx;
  // The store is reached through the opener here, not through db, so this also covers the path
  // where the scorer opens it by itself.
  ctx.open_store = opener_of(store);
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_position(*r, "glass", ctx), 0.5);
  // The stored score runs from -1 to 1 and is mapped to 0 to 1 as (p + 1) / 2: 0 gives 0.5, 1
  // gives 1 and -1 gives 0.
  store.position = 1.0;
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_position(*r, "glass", ctx), 1.0);
  store.position = -1.0;
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_position(*r, "unspecified", ctx), 0.0);
  // Checked with ASSERT because the next lines index into the list.
  ASSERT_EQ(store.position_purposes.size(), 3u);
  EXPECT_EQ(store.position_purposes[0], std::optional<std::string>("glass"));
  EXPECT_EQ(store.position_purposes[2], std::nullopt);  // "unspecified" filters nothing
  ScoringContext broken;
  // A store that fails to open gives 0, not the neutral 0.5 that an open store without rows gives,
  // and the failure does not escape to the caller.
  broken.open_store = failing_opener();
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_position(*r, "glass", broken), 0.0);
}

TEST(ScoringSignals, RectRatesTheFirstFourPoints) {
  // The first four points form an exact square; the fifth would spoil it if it were rated as well.
  auto five = composed(1, {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {-5, 5}}, 100);
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_rect_quality(*five), 1.0);
  auto tri = composed(2, {{0, 0}, {10, 0}, {0, 10}}, 50);
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_rect_quality(*tri), 0.5);
}

// ---- learned fusion in the scorer

TEST(ScorerFusion, WeightedModeLeavesTheTotal) {
  // Ten accepted and ten rejected samples, cleanly split by rect and pos, give the glass purpose a
  // model. No other purpose gets one, which the sash check at the end relies on.
  LearnedFusion fusion;
  LearnedFusion::Samples samples(1);
  samples[0].first = "glass";
  for (int i = 0; i < 10; ++i) {
    samples[0].second.push_back({{{"rect", 1.0}, {"pos", 0.6}}, 1});
    samples[0].second.push_back({{{"rect", 0.2}, {"pos", 0.4}}, 0});
  }
  fusion.fit(samples);
  // Without a model the learned mode would fall back to the weighted total, and the checks below
  // would fail for a misleading reason.
  ASSERT_TRUE(fusion.has_model("glass"));
  ScriptedStore store;
  ScoringContext ctx;
  ctx.db = &store;
  ctx.learned_fusion = &fusion;
  auto r = composed_rect(1, 0, 0, 1000, 2000);
  // The mode is read at scoring time, so changing the variable between two calls switches the same
  // scorer and context. The second value has blanks and a capital to show that both are tolerated.
  setenv("KORVANE_SCORER_FUSION", "weighted", 1);
  ScoreResult w = UnifiedScorer::score(r.get(), "glass", &ctx);
  EXPECT_NEAR(w.total, 0.155, 1e-12);
  EXPECT_FALSE(signal_value(w.breakdown, "_weighted_total"));
  setenv("KORVANE_SCORER_FUSION", " Learned ", 1);
  ScoreResult l = UnifiedScorer::score(r.get(), "glass", &ctx);
  ASSERT_TRUE(signal_value(l.breakdown, "_weighted_total"));
  // In learned mode the model's output replaces the total, and the weighted sum moves to an extra
  // breakdown entry. That entry's presence tells which mode produced a result.
  EXPECT_NEAR(*signal_value(l.breakdown, "_weighted_total"), 0.155, 1e-12);
  EXPECT_GT(l.total, 0.5);
  // A purpose without a model keeps its weighted total.
  ScoreResult s = UnifiedScorer::score(r.get(), "sash", &ctx);
  EXPECT_FALSE(signal_value(s.breakdown, "_weighted_total"));
  // The environment belongs to the whole process, so a value left behind would put later tests
  // into learned mode.
  unsetenv("KORVANE_SCORER_FUSION");
}

}  // namespace
