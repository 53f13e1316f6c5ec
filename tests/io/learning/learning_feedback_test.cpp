// Feedback rows written and asked back through the store, on a real file.
#include "learning_db_fixture.h"

#include <cmath>

using namespace korvane;
using namespace korvane::testing;

namespace {

// Features left out here keep the defaults of CandidateFeatures. An area left at 0.0 counts as
// unknown: get_accept_areas skips such rows.
CandidateFeatures at(double cx, double cy, double area = 0.0, std::string layer = "") {
  CandidateFeatures f;
  f.cx = cx;
  f.cy = cy;
  f.area_mm2 = area;
  f.layer_name = std::move(layer);
  return f;
}

// One sparse and one filled row go through record_feedback. The raw SELECT shows what was really
// stored, then the store's own getters must agree with it.
TEST_F(LearningDbTest, RecordFeedbackNormalisesAndFillsDefaults) {
  LearningDB db;
  CandidateFeatures only_area;
  only_area.area_mm2 = 1234.5;
  // Neither "window" nor "batch" survives: the row comes back with purpose "unspecified" and
  // source "click". The unset drawing_type is stored as 4, the other unset numbers as 0.
  db.record_feedback(42, "accept", only_area, "hash", "window", "batch");
  CandidateFeatures full = at(10, 20, 50, "A-WALL");
  full.n_vertices = 6;
  full.has_room_text = 1;
  full.drawing_type = 1;
  db.record_feedback(43, "reject", full, "", "glass", "auto");

  RawDb raw(db_file());
  // Read through the C API, so a mistake in the store's own reading code cannot hide a mistake in
  // its writing. Whole REAL values carry ".0", as in 10.0 for cx.
  EXPECT_EQ(raw.rows("SELECT entity_id, label, dxf_hash, area_mm2, n_vertices, fill_ratio, aspect_ratio, convexity,"
                     " has_room_text, has_window_text, wall_layer_ratio, neighbor_count, drawing_type, layer_name,"
                     " cx, cy, purpose, source FROM feedback ORDER BY id"),
            (std::vector<std::string>{
                "42|accept|hash|1234.5|0|0.0|0.0|0.0|0|0|0.0|0|4||0.0|0.0|unspecified|click",
                "43|reject||50.0|6|0.0|0.0|0.0|1|0|0.0|0|1|A-WALL|10.0|20.0|glass|auto"}));
  // Local ISO time with a T between date and time.
  EXPECT_EQ(raw.one("SELECT substr(timestamp, 11, 1)"
                    " FROM feedback WHERE id = 1"),
            "T");

  // Rows come oldest first, so index 1 is the rejected entity 43.
  const auto training = db.get_training_data();
  ASSERT_EQ(training.size(), 2u);
  EXPECT_EQ(training[1].label, "reject");
  EXPECT_EQ(training[1].n_vertices, 6);
  EXPECT_EQ(training[1].source, "auto");
  EXPECT_EQ(db.get_training_data("glass").size(), 1u);
  // The first row was recorded as "window" but stored as "unspecified", so this filter finds
  // nothing.
  EXPECT_TRUE(db.get_training_data("window").empty());
  EXPECT_EQ(db.get_label_counts("glass"), (std::map<std::string, long long>{{"reject", 1}}));
}

TEST_F(LearningDbTest, CountsAndBreakdown) {
  LearningDB db;
  EXPECT_TRUE(db.get_label_counts().empty());
  const auto empty = db.get_purpose_breakdown();
  ASSERT_EQ(empty.size(), 4u);
  // Purposes without rows are still present, with both labels at zero, so a caller can use at()
  // without checking first.
  for (const auto& [purpose, labels] : empty) {
    SCOPED_TRACE(purpose);
    EXPECT_EQ(labels, (std::map<std::string, long long>{{"accept", 0}, {"reject", 0}}));
  }

  db.record_feedback(1, "accept", {}, "", "glass");
  db.record_feedback(2, "accept", {}, "", "glass");
  db.record_feedback(3, "reject", {}, "", "sash");
  {
    RawDb raw(db_file());  // rows another program version may have left
    // Written past record_feedback, so a purpose and a label that it need not produce reach the
    // table, and the getters have to cope with them.
    raw.exec("INSERT INTO feedback (label, purpose) VALUES ('accept', 'window'), ('maybe', 'glass')");
  }
  const auto b = db.get_purpose_breakdown();
  // An unknown label gets its own entry beside the two fixed ones: glass has two accepts, one
  // "maybe" and a "reject" that stays at 0.
  EXPECT_EQ(b.at("glass"), (std::map<std::string, long long>{{"accept", 2}, {"maybe", 1}, {"reject", 0}}));
  EXPECT_EQ(b.at("sash").at("reject"), 1);
  EXPECT_EQ(b.at("window").at("accept"), 1);
  EXPECT_EQ(b.at("structure").at("accept"), 0);

  // The label defaults to "accept", so the "maybe" row is not counted.
  EXPECT_EQ(db.get_purpose_count("glass"), 2);
  EXPECT_EQ(db.get_purpose_count("sash", "reject"), 1);
  // Without a purpose the accepts of every purpose count: two of glass plus the raw window row
  // make 3.
  EXPECT_EQ(db.get_purpose_count(std::nullopt), 3);
  // Zero even though the breakdown above lists one accepted window row: the two getters treat this
  // purpose differently.
  EXPECT_EQ(db.get_purpose_count("window"), 0);
}

TEST_F(LearningDbTest, PositionSearchCircleAndFilters) {
  LearningDB db;
  const double r = 1000.0;
  db.record_feedback(1, "accept", at(1000 + r, 500, 100), "a", "glass");          // exactly on the circle
  // The offset of 800 on both axes fits a box of ±1000, but the distance is about 1131. A search
  // that stopped at a bounding box would wrongly return it.
  db.record_feedback(2, "accept", at(1000 + 800, 500 + 800, 100), "a", "glass");  // square corner, outside
  db.record_feedback(3, "reject", at(1000, 500 + 300, 100), "b", "sash");
  db.record_feedback(4, "accept", at(1000, 500 - 400, 200), "a", "glass");
  db.record_feedback(5, "accept", at(1000 + 5000, 500, 100), "a", "glass");  // far away

  auto ids = [](const std::vector<PositionMatch>& rows) {
    std::vector<long long> out;
    for (const auto& m : rows) out.push_back(m.entity_id);
    return out;
  };
  const auto all = db.find_similar_at_position(1000, 500, r);
  // The distances are 300, 400 and 1000. Entity 1 lies exactly at the radius and belongs to the
  // result, so the limit is inclusive.
  EXPECT_EQ(ids(all), (std::vector<long long>{3, 4, 1}));  // nearest first
  EXPECT_DOUBLE_EQ(all[2].distance, r);
  EXPECT_EQ(all[0].label, "reject");
  EXPECT_EQ(all[0].purpose, "sash");

  // Entity 3 drops out because it was recorded under hash "b".
  EXPECT_EQ(ids(db.find_similar_at_position(1000, 500, r, std::nullopt, 0.3, "a")), (std::vector<long long>{4, 1}));
  // With an area of 100 asked for, entity 4 and its area of 200 fall outside the tolerance.
  EXPECT_EQ(ids(db.find_similar_at_position(1000, 500, r, 100.0)), (std::vector<long long>{3, 1}));
  // An area of 0.0 switches the area filter off, just like std::nullopt.
  EXPECT_EQ(ids(db.find_similar_at_position(1000, 500, r, 0.0)), (std::vector<long long>{3, 4, 1}));
  EXPECT_EQ(ids(db.find_similar_at_position(1000, 500, r, std::nullopt, 0.3, "", "sash")),
            (std::vector<long long>{3}));
  // "window" does not narrow this search: all three rows come back although they are stored as
  // glass and sash.
  EXPECT_EQ(ids(db.find_similar_at_position(1000, 500, r, std::nullopt, 0.3, "", "window")),
            (std::vector<long long>{3, 4, 1}));
}

TEST_F(LearningDbTest, PositionScoreOfOneAcceptAndOneReject) {
  LearningDB db;
  // With no rows nearby the score is exactly 0, not the result of dividing by zero.
  EXPECT_EQ(db.get_position_score(0, 0), 0.0);
  db.record_feedback(1, "accept", at(5000, 5000, 1000), "one");
  db.record_feedback(2, "reject", at(5000 + 750, 5000, 1000), "another");
  const double e1 = std::exp(-1.0);
  // The accept at distance 0 weighs 1, the reject at 750, half the radius, weighs e^-1. The score
  // is the difference over the sum: 0.632 / 1.368, about 0.462.
  EXPECT_NEAR(db.get_position_score(5000, 5000, 1500), (1 - e1) / (1 + e1), 1e-12);
  // The area window is ±50 %: 1000 lies within 1400 × 0.5 … 1400 × 1.5, not within 2100's.
  EXPECT_NEAR(db.get_position_score(5000, 5000, 1500, 1400.0), (1 - e1) / (1 + e1), 1e-12);
  // The window for 2100 is 1050 to 3150. Both rows have area 1000, so nothing is left to score.
  EXPECT_EQ(db.get_position_score(5000, 5000, 1500, 2100.0), 0.0);
}

TEST_F(LearningDbTest, AcceptedAreasThinnedAndLayerFrequencies) {
  LearningDB db;
  for (int i = 0; i < 10; ++i) {
    // Areas are recorded falling, 100 down to 10, so the ascending results below prove that the
    // getter sorts. The layers alternate, five accepts each.
    db.record_feedback(i, "accept", at(0, 0, 10.0 * (10 - i), "L" + std::to_string(i % 2)), "", "glass");
  }
  db.record_feedback(20, "reject", at(0, 0, 5.0, "L1"), "", "glass");
  db.record_feedback(21, "accept", at(0, 0, 0.0, "L1"), "", "sash");
  db.record_feedback(22, "accept", at(0, 0, 7.0), "", "sash");

  // Entry i is taken at i × n / limit, rounded down. With 10 areas and a limit of 4 the indexes
  // are 0, 2, 5 and 7, giving 10, 30, 60 and 80.
  EXPECT_EQ(db.get_accept_areas("glass", 4), (std::vector<double>{10, 30, 60, 80}));
  // All purposes together give 11 areas, 7 and then 10 to 100. Indexes 0, 3 and 7 give 7, 30 and
  // 70.
  EXPECT_EQ(db.get_accept_areas(std::nullopt, 3), (std::vector<double>{7, 30, 70}));
  EXPECT_EQ(db.get_accept_areas("sash"), (std::vector<double>{7}));
  EXPECT_TRUE(db.get_accept_areas("window").empty());

  EXPECT_EQ(db.get_layer_freq("glass"), (std::map<std::string, long long>{{"L0", 5}, {"L1", 5}}));
  // Here "window" covers every purpose, unlike in get_accept_areas: the accepted sash row on L1
  // raises the count from 5 to 6.
  EXPECT_EQ(db.get_layer_freq("window"), (std::map<std::string, long long>{{"L0", 5}, {"L1", 6}}));
  EXPECT_EQ(db.get_layer_freq("glass", "reject"), (std::map<std::string, long long>{{"L1", 1}}));
}

TEST_F(LearningDbTest, AcceptRecordsAndEndpointsNeedAPosition) {
  LearningDB db;
  db.record_feedback(1, "accept", at(0, 0, 10), "h", "glass");  // no position
  db.record_feedback(2, "accept", at(100, 0, 20), "h", "glass");
  // One coordinate other than zero is enough to count as a position; only (0, 0) means none.
  db.record_feedback(3, "accept", at(0, 300, 30), "h", "sash");
  db.record_feedback(4, "reject", at(50, 50, 40), "h", "glass");
  db.record_feedback(5, "accept", at(7, 8, 50), "other", "glass");

  EXPECT_TRUE(db.get_accept_records_by_hash("").empty());
  EXPECT_TRUE(db.get_accept_records_by_hash("h", "window").empty());
  // Of the four rows with this hash, entity 1 has no position and entity 4 is a reject, which
  // leaves 2 and 3.
  const auto recs = db.get_accept_records_by_hash("h");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].entity_id, 3);  // newest first
  EXPECT_EQ(recs[0].purpose, "sash");
  EXPECT_DOUBLE_EQ(recs[1].cx, 100);
  EXPECT_DOUBLE_EQ(recs[1].area_mm2, 20);
  EXPECT_EQ(db.get_accept_records_by_hash("h", "glass").size(), 1u);
  EXPECT_EQ(db.get_accept_records_by_hash("h", std::nullopt, 1).size(), 1u);

  // Without a hash the points come from every drawing, newest first: entities 5, 3 and 2.
  EXPECT_EQ(db.get_learned_endpoints(), (std::vector<PointF>{{7, 8}, {0, 300}, {100, 0}}));
  // The second argument is the limit, the third the hash, which shuts out entity 5.
  EXPECT_EQ(db.get_learned_endpoints("glass", 200, "h"), (std::vector<PointF>{{100, 0}}));
  EXPECT_EQ(db.get_learned_endpoints(std::nullopt, 1), (std::vector<PointF>{{7, 8}}));
  EXPECT_TRUE(db.get_learned_endpoints("window").empty());
}

}  // namespace
