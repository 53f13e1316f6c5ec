// The room classifier's suggestion over a scripted learning store: the
// classifier's choice with enough labelled rows, the room profile matcher's
// answer without the library or without enough rows, and candidates of a
// drawing at 1:100 measured at real size.
#include "core/learning/ml_availability.h"
#include "core/learning/room_classifier.h"
#include "core/learning/room_pattern_matcher.h"
#include "core/learning/scoring_fixtures.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using testing_scoring::composed_rect;
using testing_scoring::ScriptedStore;

TrainingRow row(const char* label, double area_mm2, double aspect) {
  TrainingRow r;
  r.label = label;
  r.area_mm2 = area_mm2;
  r.n_vertices = 4;
  r.fill_ratio = 1.0;
  r.aspect_ratio = aspect;
  r.convexity = 1.0;
  r.source = "click";
  return r;
}

// 20 accepted panes of about 1.5 m² and 10 rejected slivers of about 0.05 m².
std::vector<TrainingRow> pane_rows() {
  std::vector<TrainingRow> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(row("accept", 1.5e6 + 1000.0 * i, 1.5));
  for (int i = 0; i < 10; ++i) rows.push_back(row("reject", 5e4 + 1000.0 * i, 8.0));
  return rows;
}

struct RowStore : ScriptedStore {
  std::vector<TrainingRow> rows;
  std::map<std::string, long long> label_counts(OptPurpose) override {
    std::map<std::string, long long> n;
    for (const auto& r : rows) ++n[r.label];
    return n;
  }
  std::vector<TrainingRow> training_data(OptPurpose) override { return rows; }
};

LearnedStoreOpener opener(std::vector<TrainingRow> rows) {
  return [rows]() -> std::unique_ptr<LearnedQueries> {
    auto s = std::make_unique<RowStore>();
    s->rows = rows;
    return s;
  };
}

TEST(RoomClassifierSuggest, TheClassifierPicksWhatWasAccepted) {
  // A 1500 × 1000 pane and a 1000 × 50 sliver side by side, millimetres at 1:1.
  const EntityList candidates = {composed_rect(1, 5000, 0, 1000, 50), composed_rect(2, 0, 0, 1500, 1000)};
  const auto got = SmartRoomClassifier::suggest(pane_rows(), candidates, nullptr, &candidates, opener(pane_rows()),
                                                "elevation", 0.5, "glass");
  EXPECT_EQ(got, (std::vector<std::size_t>{1}));
}

TEST(RoomClassifierSuggest, TheMatcherAnswersWithoutTheLibraryOrEnoughRows) {
  // A 4 × 3 m room, a 0.1 m² cupboard and a 20 × 0.5 m strip.
  const EntityList candidates = {composed_rect(1, 0, 0, 4000, 3000), composed_rect(2, 5000, 0, 250, 400),
                                 composed_rect(3, 0, 5000, 20000, 500)};
  std::vector<RoomTrainingRow> profile_rows;
  for (const auto& r : pane_rows()) profile_rows.push_back({r.area_mm2, r.n_vertices, r.fill_ratio});
  const auto matcher = RoomPatternMatcher::suggest(profile_rows, candidates);
  {
    ScopedMlOff off;
    EXPECT_EQ(SmartRoomClassifier::suggest(pane_rows(), candidates, nullptr, &candidates, opener(pane_rows())),
              matcher);
  }
  // 19 labelled rows are not enough for a model.
  std::vector<TrainingRow> few = pane_rows();
  few.resize(19);
  EXPECT_EQ(SmartRoomClassifier::suggest(pane_rows(), candidates, nullptr, &candidates, opener(few), "plan", 0.5,
                                         "structure"),
            matcher);
  // A store that cannot be opened.
  EXPECT_EQ(SmartRoomClassifier::suggest(pane_rows(), candidates, nullptr, &candidates,
                                         testing_scoring::failing_opener()),
            matcher);
}

TEST(RoomClassifierSuggest, CandidatesAreMeasuredAtRealSize) {
  // The pane and the sliver drawn at 1:100: 15 × 10 and 10 × 0.5 units.
  const EntityList candidates = {composed_rect(1, 50, 0, 10, 0.5), composed_rect(2, 0, 0, 15, 10)};
  const auto at_scale = SmartRoomClassifier::suggest(pane_rows(), candidates, nullptr, &candidates,
                                                     opener(pane_rows()), "elevation", 0.5, "glass", 100.0);
  EXPECT_EQ(at_scale, (std::vector<std::size_t>{1}));
  // Without the library the matcher, too, weighs the pane as the 1.5 m² it
  // is: beside a 12 × 12 unit square (1.44 m²), the pane ranks first at real
  // size and last when its 150 units² are taken for mm².
  ScopedMlOff off;
  std::vector<TrainingRow> accepts = pane_rows();
  accepts.resize(20);
  const EntityList two = {composed_rect(1, 0, 0, 15, 10), composed_rect(2, 50, 0, 12, 12)};
  EXPECT_EQ(SmartRoomClassifier::suggest(accepts, two, nullptr, &two, opener({}), "elevation", 0.5, {}, 100.0),
            (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(SmartRoomClassifier::suggest(accepts, two, nullptr, &two, opener({}), "elevation", 0.5, {}, 1.0),
            (std::vector<std::size_t>{1, 0}));
}

}  // namespace
}  // namespace korvane
