// The unified scorer and the room classifier against a real learning store
// in a temporary folder.
#include "learning_db_fixture.h"

#include "core/learning/candidate_features.h"
#include "core/learning/ml_availability.h"
#include "core/learning/room_classifier.h"
#include "core/learning/scoring_fixtures.h"
#include "core/learning/unified_scorer.h"
#include "io/learning/learned_queries_db.h"

using namespace korvane;
using namespace korvane::testing;
using namespace korvane::testing_scoring;

namespace {

// Apart from the purpose, a row's content follows from its label and index alone, so a test can
// work out by hand what has been learned. Accepts start at 2,000,000 mm² with aspect 2 and rejects
// at 50,000 mm² with aspect 6. Over the indices used below, which end at 429, the two areas never
// meet: reject 429 has only 92,900 mm².
class ScorerStore : public LearningDbTest {
 protected:
  // A feedback row whose features separate accepts (large, square) from rejects.
  void add(std::string_view label, std::string_view purpose, int i) {
    // Opens the store for this one row; add_many keeps one store open for its whole run and calls
    // the other overload.
    LearningDB db;
    add(db, label, purpose, i);
  }
  void add(LearningDB& db, std::string_view label, std::string_view purpose, int i) {
    CandidateFeatures f;
    const bool acc = label == "accept";
    // The index shifts the area a little, so rows of one label stay distinct: accept 14 has
    // 2,014,000 mm² and reject 104 has 60,400 mm².
    f.area_mm2 = acc ? 2e6 + 1000 * i : 5e4 + 100 * i;
    f.n_vertices = 4;
    f.fill_ratio = acc ? 1.0 : 0.6;
    f.aspect_ratio = acc ? 2.0 : 6.0;
    f.convexity = 1.0;
    f.drawing_type = 4;
    f.cx = 100.0 * i;
    f.cy = 0;
    db.record_feedback(i, label, f, "h", purpose, "click");
  }
  // Callers that mix labels or purposes pass a start that keeps the index ranges apart, such as 0
  // to 13 for accepts and 100 to 104 for rejects, so no index or position occurs twice.
  void add_many(std::string_view label, std::string_view purpose, int n, int start = 0) {
    LearningDB db;
    for (int i = 0; i < n; ++i) add(db, label, purpose, start + i);
  }
};

TEST_F(ScorerStore, GlassRectangleWithEmptyStore) {
  { LearningDB create; }
  ScoringContext ctx;
  ctx.open_store = learning_db_opener();
  auto r = composed_rect(1, 0, 0, 1000, 2000);
  const ScoreResult s = UnifiedScorer::score(r.get(), "glass", &ctx);
  EXPECT_NEAR(s.total, 0.155, 1e-12);
  EXPECT_DOUBLE_EQ(s.confidence, 0.5);
  EXPECT_TRUE(UnifiedScorer::passes(s));
  // The same with one shared open store.
  LearningDB shared;
  LearningDbQueries q(shared);
  ScoringContext one;
  // The context takes a plain pointer here, so q and the store under it must outlive the call to
  // score.
  one.db = &q;
  EXPECT_NEAR(UnifiedScorer::score(r.get(), "glass", &one).total, 0.155, 1e-12);
}

TEST_F(ScorerStore, LearnedAcceptsNearbyRaisePosition) {
  add_many("accept", "glass", 3);
  ScoringContext ctx;
  ctx.open_store = learning_db_opener();
  ctx.scale_denom = 50.0;  // 20 × 40 units at 1:50 is the learned 2 m²
  auto r = composed_rect(1, 0, 0, 20, 40);
  // The three accepts lie at x = 0, 100 and 200 with y = 0, so this centre falls on the middle
  // one, which is also their mean, and the score reaches its expected 1.0.
  r->centroid = {100, 0};
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_position(*r, "glass", ctx), 1.0);
}

TEST_F(ScorerStore, ClassifierNeedsTwentyRows) {
  // 14 + 5 = 19 rows, one short of the limit. The single accept added below is the twentieth and
  // turns both answers around.
  add_many("accept", "glass", 14);
  add_many("reject", "glass", 5, 100);
  const auto open = learning_db_opener();
  EXPECT_FALSE(SmartRoomClassifier::is_available(std::string("glass"), open));
  EXPECT_FALSE(SmartRoomClassifier::prepare_model_for_purpose("glass", "plan", nullptr, open));
  add("accept", "glass", 14);
  EXPECT_TRUE(SmartRoomClassifier::is_available(std::string("glass"), open));
  const RoomModel m = SmartRoomClassifier::prepare_model_for_purpose("glass", "plan", nullptr, open);
  ASSERT_TRUE(m);
  // A large square candidate is an accept, a small thin one is not.
  auto big = composed_rect(1, 0, 0, 20, 40);  // at 1:50 → 1000 × 2000 mm
  // At 1:50 this is 100 × 600 mm, so 60,000 mm² and aspect 6, the very area and aspect of reject
  // 100.
  auto thin = composed_rect(2, 0, 0, 2, 12);
  const double pb = SmartRoomClassifier::predict_proba_with_model(m.clf.get(), m.scaler.get(), *big, nullptr, nullptr,
                                                                  "unknown", 50.0);
  const double pt = SmartRoomClassifier::predict_proba_with_model(m.clf.get(), m.scaler.get(), *thin, nullptr, nullptr,
                                                                  "unknown", 50.0);
  EXPECT_GT(pb, 0.5);
  EXPECT_LT(pt, 0.5);
  // Two points enclose no area. The answer has to be exactly 0.0, not just a low probability,
  // hence the exact comparison.
  auto two = composed(3, {{0, 0}, {1, 1}}, 1);
  EXPECT_EQ(SmartRoomClassifier::predict_proba_with_model(m.clf.get(), m.scaler.get(), *two, nullptr, nullptr,
                                                          "unknown", 1.0),
            0.0);
  // The ml signal asks the prepared model.
  ScoringContext ctx;
  ctx.ml_clf = m.clf;
  ctx.ml_scaler = m.scaler;
  // Must equal the 50.0 passed to predict_proba_with_model above; with another scale the same
  // figure would have another real size and the two probabilities could differ.
  ctx.scale_denom = 50.0;
  EXPECT_DOUBLE_EQ(UnifiedScorer::_score_ml(*big, "glass", ctx), pb);
  {
    ScopedMlOff off;
    // The context still holds the trained model and the store still has its twenty rows, but
    // switching machine learning off overrides both.
    EXPECT_EQ(UnifiedScorer::_score_ml(*big, "glass", ctx), 0.0);
    EXPECT_FALSE(SmartRoomClassifier::is_available(std::string("glass"), open));
  }
}

TEST_F(ScorerStore, PseudoRejectsFromOtherPurposes) {
  add_many("accept", "glass", 20);
  add_many("reject", "glass", 2, 100);
  // Only 20 of these 40 accepts are taken, as rejects for glass: 20 + 2 + 20 = 42 rows, of which 2
  // + 20 = 22 are rejects.
  add_many("accept", "sash", 40, 200);
  LearningDB db;
  LearningDbQueries q(db);
  const auto rows = SmartRoomClassifier::purpose_training_rows(q, "glass");
  EXPECT_EQ(rows.size(), 42u);
  long long rejects = 0;
  for (const auto& r : rows) rejects += r.label == "reject";
  EXPECT_EQ(rejects, 22);
  EXPECT_TRUE(SmartRoomClassifier::prepare_model_for_purpose("glass", "unknown", &q, learning_db_opener()));
  // The same data always gives the same sample.
  const auto again = SmartRoomClassifier::purpose_training_rows(q, "glass");
  // Each sash accept has its own area, from 2,200,000 to 2,239,000 mm², so comparing areas place
  // by place reveals another choice of rows as well as another order.
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].area_mm2, again[i].area_mm2);
}

TEST_F(ScorerStore, TooFewPseudoRejectsOrAcceptsGiveNoModel) {
  add_many("accept", "glass", 20);
  add_many("reject", "glass", 2, 100);
  // With these two rows to borrow, glass reaches 24 rows, above the limit of twenty, but at most
  // four of them are rejects.
  add_many("accept", "sash", 2, 200);
  EXPECT_FALSE(SmartRoomClassifier::prepare_model_for_purpose("glass", "unknown", nullptr, learning_db_opener()));
  add_many("accept", "structure", 3, 300);
  // The 3 + 30 rows of its own are all that structure gets, although 22 accepts of glass and sash
  // are in the store. A surplus of rejects does not make up for three accepts.
  add_many("reject", "structure", 30, 400);
  LearningDB db;
  LearningDbQueries q(db);
  EXPECT_EQ(SmartRoomClassifier::purpose_training_rows(q, "structure").size(), 33u);  // A < 5: none gathered
  EXPECT_FALSE(SmartRoomClassifier::prepare_model_for_purpose("structure", "unknown", &q, learning_db_opener()));
}

TEST_F(ScorerStore, UnspecifiedUsesTheCachedGeneralModel) {
  add_many("accept", "glass", 15);
  add_many("reject", "glass", 10, 100);
  const auto open = learning_db_opener();
  const RoomModel first = SmartRoomClassifier::prepare_model_for_purpose("unspecified", "section", nullptr, open);
  ASSERT_TRUE(first);
  RawDb raw(db_file());
  EXPECT_EQ(raw.count("model_cache"), 1);
  const std::string stamp = raw.one("SELECT updated_at FROM model_cache");
  // Trained once: the second call loads and gives the same answers.
  const RoomModel second = SmartRoomClassifier::prepare_model_for_purpose("unspecified", "section", nullptr, open);
  ASSERT_TRUE(second);
  // An unchanged stamp shows that the cached row was not written again by the second call.
  EXPECT_EQ(raw.one("SELECT updated_at FROM model_cache"), stamp);
  auto c = composed_rect(1, 0, 0, 20, 40);
  // The model and its scaler must come back from the stored form without losing precision, or the
  // two probabilities would drift apart.
  EXPECT_DOUBLE_EQ(
      SmartRoomClassifier::predict_proba_with_model(first.clf.get(), first.scaler.get(), *c, nullptr, nullptr, "unknown", 50),
      SmartRoomClassifier::predict_proba_with_model(second.clf.get(), second.scaler.get(), *c, nullptr, nullptr, "unknown",
                                                    50));
}

TEST_F(ScorerStore, UnspecifiedWithoutRejectsStoresNothing) {
  add_many("accept", "glass", 22);
  // 22 + 3 = 25 rows, as many as in the test above that does get a model with 15 + 10. The total
  // is therefore not what fails here, but the three rejects.
  add_many("reject", "glass", 3, 100);
  EXPECT_FALSE(SmartRoomClassifier::prepare_model_for_purpose("unspecified", "unknown", nullptr, learning_db_opener()));
  RawDb raw(db_file());
  EXPECT_EQ(raw.count("model_cache"), 0);
  EXPECT_EQ(raw.count("model_cache_by_type"), 0);
}

TEST_F(ScorerStore, CorruptCachedBlobCountsAsAbsent) {
  add_many("accept", "glass", 15);
  add_many("reject", "glass", 10, 100);
  ASSERT_TRUE(SmartRoomClassifier::train(learning_db_opener()));
  {
    RawDb raw(db_file());
    // The stamp is replaced by a marker, so the final check can tell a rewritten row from one left
    // as it was.
    raw.exec("UPDATE model_cache SET model_blob = X'00010203', updated_at = 'old'");
    // Removes the models kept by type too, so that none of them can stand in for the damaged
    // general one.
    raw.exec("DELETE FROM model_cache_by_type");
  }
  // Trained again, since the stored one does not parse.
  EXPECT_TRUE(SmartRoomClassifier::prepare_model_for_purpose("unspecified", "unknown", nullptr, learning_db_opener()));
  RawDb raw(db_file());
  EXPECT_NE(raw.one("SELECT updated_at FROM model_cache"), "old");
}

}  // namespace
