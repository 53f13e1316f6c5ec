#include "core/learning/room_pattern_matcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace korvane {
namespace {

// A closed figure through `pts` with its shoelace area.
EntityPtr figure(PointList pts) {
  auto e = std::make_shared<DrawingEntity>("POLYGON(LINE結合)", 900001);
  double a = 0.0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    const PointF& p = pts[i];
    const PointF& q = pts[(i + 1) % pts.size()];
    a += p.x * q.y - q.x * p.y;
  }
  e->area = std::abs(a) / 2.0;
  e->points = std::move(pts);
  e->is_composed = true;
  return e;
}

EntityPtr rect(double w, double h) { return figure({{0, 0}, {w, 0}, {w, h}, {0, h}}); }

TEST(RoomPatternMatcher, TheWorkedExampleScoresPoint84) {
  // One training row gives the default profile.
  const RoomProfile p = RoomPatternMatcher::learn_profile({{30e6, 4, 0.9}});
  EXPECT_FALSE(p.area_mean_mm2);
  EXPECT_EQ(p.vertex_max, 30);
  RoomFeatures f;
  f.area_mm2 = 30e6;
  f.fill_ratio = 0.9;
  f.n_vertices = 4;
  f.aspect_ratio = 1.5;
  f.convexity = 1.0;
  const double expected = 0.35 * 0.8 + 0.25 * 0.9 + 0.15 * (1 - 4.0 / 30) + 0.15 * (1 - 1.5 / 5) + 0.1;
  EXPECT_NEAR(RoomPatternMatcher::score_candidate(f, p), expected, 1e-12);
  EXPECT_NEAR(expected, 0.84, 1e-12);
  EXPECT_EQ(RoomPatternMatcher::score_candidate(std::nullopt, p), 0.0);
}

TEST(RoomPatternMatcher, LearnedProfileAndItsLimits) {
  const RoomProfile p = RoomPatternMatcher::learn_profile({{10e6, 4, 0.9}, {20e6, 6, 0.7}, {30e6, std::nullopt, std::nullopt}});
  EXPECT_DOUBLE_EQ(*p.area_mean_mm2, 20e6);
  EXPECT_DOUBLE_EQ(*p.area_std_mm2, 10e6);
  EXPECT_DOUBLE_EQ(p.area_min_mm2, 1000.0);  // mean − 3 std is negative
  EXPECT_DOUBLE_EQ(p.area_max_mm2, 50e6);
  EXPECT_DOUBLE_EQ(p.fill_ratio_min, 0.6);   // smallest fill 0.7 − 0.1
  EXPECT_EQ(p.vertex_max, 16);               // largest count 6 + 10
  EXPECT_EQ(*p.n_samples, 3);

  // An area five standard deviations off gets no area part.
  RoomFeatures far;
  far.area_mm2 = 20e6 + 5 * 10e6;
  far.fill_ratio = 0.0;
  far.n_vertices = 100;
  far.aspect_ratio = 10.0;
  far.convexity = 0.0;
  EXPECT_DOUBLE_EQ(RoomPatternMatcher::score_candidate(far, p), 0.0);

  // Under the default profile: 31 vertices give no vertex part, aspect
  // exactly 5.0 gives 0 from the aspect part.
  const RoomProfile d = RoomPatternMatcher::default_profile();
  RoomFeatures f;
  f.area_mm2 = 1.0;  // outside the default range
  f.fill_ratio = 0.1;
  f.n_vertices = 31;
  f.aspect_ratio = 5.0;
  f.convexity = 0.0;
  EXPECT_DOUBLE_EQ(RoomPatternMatcher::score_candidate(f, d), 0.0);
  f.convexity.reset();
  EXPECT_DOUBLE_EQ(RoomPatternMatcher::score_candidate(f, d), 0.05);  // 0.1 × 0.5 without a convexity
}

TEST(RoomPatternMatcher, FeaturesOfAFigure) {
  EXPECT_FALSE(RoomPatternMatcher::_compute_features(*figure({{0, 0}, {10, 0}})));
  EXPECT_FALSE(RoomPatternMatcher::_compute_features(*rect(0.5, 100)));  // side below 1
  // An L of 3 × 2 minus 1 × 1: area 5 in a 3 × 2 box.
  const auto l = RoomPatternMatcher::_compute_features(*figure({{0, 0}, {3, 0}, {3, 2}, {1, 2}, {1, 1}, {0, 1}}));
  ASSERT_TRUE(l);
  EXPECT_DOUBLE_EQ(l->area_mm2, 5.0);
  EXPECT_EQ(l->n_vertices, 6);
  EXPECT_DOUBLE_EQ(l->fill_ratio, 5.0 / 6.0);
  EXPECT_DOUBLE_EQ(l->aspect_ratio, 1.5);
  EXPECT_DOUBLE_EQ(*l->convexity, 1.0);
}

TEST(RoomPatternMatcher, AProfileFileWithMoreSamplesWins) {
  // Twelve learned rooms of about 20 m²; candidates of 20 m² and 80 m².
  std::vector<RoomTrainingRow> rows;
  for (int i = 0; i < 12; ++i) rows.push_back({20e6 + i * 1e5, 4, 1.0});
  const EntityList cands = {rect(8000, 10000), rect(4000, 5000)};
  EXPECT_EQ(RoomPatternMatcher::suggest(rows, cands, 0.7), (std::vector<std::size_t>{1}));
  // A file of 500 samples centred on 80 m² replaces the learned values.
  const nlohmann::json file = {{"_metadata", {{"version", "x"}}}, {"area_mean_mm2", 80e6}, {"area_std_mm2", 5e6},
                               {"n_samples", 500}};
  EXPECT_EQ(RoomPatternMatcher::suggest(rows, cands, 0.7, file), (std::vector<std::size_t>{0}));
  // With fewer samples than learned it is ignored.
  nlohmann::json few = file;
  few["n_samples"] = 5;
  EXPECT_EQ(RoomPatternMatcher::suggest(rows, cands, 0.7, few), (std::vector<std::size_t>{1}));
}

TEST(RoomPatternMatcher, ProfileDocumentWithoutRows) {
  const nlohmann::ordered_json doc = RoomPatternMatcher::profile_document({}, {{"phase", "Phase 9"}, {"extra", 1}}, 0);
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"_metadata", "area_min_mm2", "area_max_mm2", "fill_ratio_min", "vertex_max",
                                            "aspect_max", "self_intersect_reject"}));
  const auto& meta = doc["_metadata"];
  EXPECT_EQ(meta["data_points"], 0);
  EXPECT_EQ(meta["version"], "v5.23.0");
  EXPECT_EQ(meta["phase"], "Phase 9");
  EXPECT_EQ(meta["extra"], 1);
  EXPECT_EQ(meta["generated_at"], "1970-01-01T09:00:00+09:00");
  EXPECT_EQ(doc["area_min_mm2"], 500000.0);
  EXPECT_EQ(doc["vertex_max"], 30);
  EXPECT_EQ(japan_time_text(1767225600 - 9 * 3600), "2026-01-01T00:00:00+09:00");
  EXPECT_EQ(japan_time_text(951782400 + 61), "2000-02-29T09:01:01+09:00");
}

}  // namespace
}  // namespace korvane
