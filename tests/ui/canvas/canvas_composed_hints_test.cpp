// Hint scoring on an offscreen canvas: the timer chain, its limits and the
// outlines it leads to.
#include "core/learning/composed_scorer.h"
#include "core/learning/scoring_fixtures.h"
#include "ui/canvas/drawing_view.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing_scoring;

namespace {

class Hints : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(800, 600);
    view.click_learning().set_hint_store_opener(failing_opener());  // learned signals silent
  }
  // n user-added rectangles in a row, the i-th of height 10 + i.
  EntityList row(int n) {
    EntityList out;
    for (int i = 0; i < n; ++i) {
      auto e = composed_rect(900001 + i, i * 30.0, 0, 20, 10 + i);
      e->is_user_added = true;
      out.push_back(e);
    }
    return out;
  }
  bool wait_done(int ms = 5000) {
    return QTest::qWaitFor([&] { return !view._composed_score_timer_active; }, ms);
  }
  DrawingView view;
};

TEST_F(Hints, TwoHundredLargestOfTheVisibleAreScored) {
  const EntityList all = row(250);
  view.set_entities(all);
  EXPECT_TRUE(view._composed_score_timer_active);
  ASSERT_TRUE(wait_done());
  const auto& scores = view._composed_score_calc->scores;
  EXPECT_EQ(scores.size(), 200u);
  for (int i = 0; i < 50; ++i) EXPECT_FALSE(scores.count(all[i].get())) << i;
  for (int i = 50; i < 250; ++i) EXPECT_TRUE(scores.count(all[i].get())) << i;
}

TEST_F(Hints, NoPassAboveFiveThousandRegionsOrOutsideMeasureMode) {
  view.set_entities(row(5001));
  EXPECT_FALSE(view._composed_score_timer_active);
  view.app_mode = AppMode::TEXT;
  view.set_entities(row(10));
  EXPECT_FALSE(view._composed_score_timer_active);
}

TEST_F(Hints, PurposeChangeDuringAPassDoesNotRestartIt) {
  view._measure_purpose = "glass";
  view.set_entities(row(100));
  ASSERT_TRUE(view._composed_score_timer_active);
  QTest::qWait(600);  // the pass has begun
  const std::size_t left = view._composed_score_calc->remaining();
  EXPECT_LT(left, 100u);
  view._measure_purpose = "sash";
  view.click_learning().schedule_composed_score_calc(300);
  EXPECT_EQ(view._composed_score_calc->purpose(), "glass");
  EXPECT_LE(view._composed_score_calc->remaining(), left);
  ASSERT_TRUE(wait_done());
  EXPECT_EQ(view._composed_score_calc->scores.size(), 100u);
  // Once ended, the next change starts a new pass for the new purpose.
  view.click_learning().schedule_composed_score_calc(300);
  EXPECT_EQ(view._composed_score_calc->purpose(), "sash");
  ASSERT_TRUE(wait_done());
}

TEST_F(Hints, HighScoresBecomeHintsKeyedByTheRegion) {
  const EntityList all = row(3);
  view.set_entities(all);
  ASSERT_TRUE(wait_done());
  // With the learned signals silent an exact rectangle scores 0.125 (rect
  // alone), below the hint level.
  EXPECT_TRUE(view.overlays().candidate_hint_entities().empty());
  view._composed_score_calc->scores[all[1].get()] = 0.6;
  // A region elsewhere with the same id gets no hint from it.
  auto twin = composed_rect(all[1]->entity_id, 5000, 0, 20, 11);
  EXPECT_EQ(view.overlays().candidate_hint_entities().count(twin.get()), 0u);
  EXPECT_EQ(view.overlays().candidate_hint_entities().count(all[1].get()), 1u);
}

}  // namespace
