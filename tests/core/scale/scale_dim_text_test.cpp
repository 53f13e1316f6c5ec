/*
 * Exercises how a drawing's scale is found by comparing the numbers written as dimension texts
 * with the lengths of lines near them. The detection tests build a list of text and line pairs
 * through the shared support header, run the whole detection once and check the chosen scale, its
 * confidence and the Japanese note. The remaining tests call the single steps directly: reading a
 * number, refining a scale from pairs, and counting matches per standard scale. Expected strings
 * are compared whole, so rewording a message breaks them.
 */
#include "core/scale/scale_detector.h"

#include "scale_test_support.h"

#include <gtest/gtest.h>

using namespace korvane;
using namespace korvane::testing_support;

namespace {

// Values spread so the fits are not trivially symmetric.
double value_of(int i) { return 1000.0 + 137.0 * i; }

}  // namespace

// Plain digits pass at three, five and six digits and fail at two and seven, while comma groups of
// three may go beyond that, as 1,234,567 shows. Full-width digits and commas read like the narrow
// ones, and surrounding blanks are ignored, but a unit such as mm makes the text unusable.
TEST(DimNumber, PatternAndValue) {
  struct Case {
    const char* in;
    std::optional<long long> out;
  };
  const Case cases[] = {
      {"4,675", 4675},       {"4，675", 4675},      {"１２０００", 12000}, {" 910 ", 910},
      {"1,234,567", 1234567}, {"123456", 123456},   {"45", std::nullopt}, {"1234567", std::nullopt},
      {"12,3456", std::nullopt}, {"1,23", std::nullopt}, {"910mm", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(ScaleDetector::dimension_number_value(c.in), c.out);
  }
  // Any number of digit groups matches; the value only has to stay out of range.
  EXPECT_GT(*ScaleDetector::dimension_number_value("1,000,000,000,000,000,000,000,000,000"), 200000);
}

TEST(DimText, AcceptedWhenClearlyAhead) {
  EntityList ents;
  // Ten pairs fit 1/50 and five fit 1/100, so the leader has twice the hits of the runner-up. The
  // 1000 spacing keeps the pairs apart: the second text sees only its own line, 1137 / 50 = 22.74.
  for (int i = 0; i < 10; ++i) add_dimension(ents, i * 1000.0, value_of(i), value_of(i) / 50.0);
  for (int i = 10; i < 15; ++i) add_dimension(ents, i * 1000.0, value_of(i), value_of(i) / 100.0);
  auto c = ScaleDetector::_detect_from_dimension_texts(ents);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->detected_scale, 50);
  EXPECT_EQ(c->method, "dim_text");
  EXPECT_EQ(c->dim_hits, 10);
  EXPECT_EQ(c->dim_total, 15);
  EXPECT_FALSE(c->rescued);
  EXPECT_NEAR(c->confidence, 0.6 + 0.35 * 10.0 / 15.0, 1e-12);
  ASSERT_TRUE(c->refined.has_value());
  EXPECT_NEAR(c->refined->scale, 50.0, 1e-9);
  EXPECT_FALSE(c->refined_scale.has_value());
  EXPECT_EQ(c->refined_base, 50);
  EXPECT_EQ(c->note, "寸法文字と線長の照合 10/15 件一致（×50 で実寸）");
  // The samples stop at five and the short check list at eight, while the full list keeps all
  // fifteen pairs for later counting.
  ASSERT_EQ(c->samples.size(), 5u);
  EXPECT_EQ(c->samples[0].description, "寸法文字 1,000 ↔ 線長 20 × 50 = 1,000");
  EXPECT_EQ(c->dim_checks.size(), 8u);
  ASSERT_EQ(c->dim_checks_all.size(), 15u);
  EXPECT_EQ(c->dim_checks_all[1].lens, (std::vector<double>{22.74}));
}

// Five hits against four is a lead of one, which is too thin to name a scale, so the result is
// empty rather than a weak guess.
TEST(DimText, TooCloseToCallFailsWithoutRescue) {
  EntityList ents;
  for (int i = 0; i < 5; ++i) add_dimension(ents, i * 1000.0, value_of(i), value_of(i) / 50.0);
  for (int i = 5; i < 9; ++i) add_dimension(ents, i * 1000.0, value_of(i), value_of(i) / 100.0);
  EXPECT_FALSE(ScaleDetector::_detect_from_dimension_texts(ents).has_value());
}

TEST(DimText, WideRescueFitsLinesDrawnSixPercentShort) {
  EntityList ents;
  for (int i = 0; i < 12; ++i) add_dimension(ents, i * 1000.0, value_of(i), 0.94 * value_of(i) / 100.0);
  auto c = ScaleDetector::_detect_from_dimension_texts(ents);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->detected_scale, 100);
  EXPECT_TRUE(c->rescued);
  ASSERT_TRUE(c->refined_scale.has_value());
  EXPECT_NEAR(*c->refined_scale, 100.0 / 0.94, 1e-6);
  EXPECT_NEAR(c->refined->dev_pct, (1.0 / 0.94 - 1.0) * 100.0, 1e-6);
  EXPECT_EQ(c->dim_hits, 12);
  EXPECT_EQ(c->note,
            "寸法文字と線長の照合 12/12 件一致（×100 で実寸）・実測の換算 ×106.3830（標準 ×100 から +6.38%・12件・残差中央値 "
            "+0.00%）");
  // Samples always name the standard.
  EXPECT_EQ(c->samples[0].description, "寸法文字 1,000 ↔ 線長 9 × 100 = 940");
}

TEST(DimText, SmallDeviationKeepsRefinementButNoRefinedScale) {
  EntityList ents;
  // The measured conversion is 100.03, only 0.03% from the standard. The refinement is still
  // recorded, but no separate scale is offered and the note stays in its short form.
  for (int i = 0; i < 8; ++i) add_dimension(ents, i * 1000.0, value_of(i), value_of(i) / (100.0 * 1.0003));
  auto c = ScaleDetector::_detect_from_dimension_texts(ents);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->detected_scale, 100);
  ASSERT_TRUE(c->refined.has_value());
  EXPECT_NEAR(c->refined->dev_pct, 0.03, 1e-6);
  EXPECT_FALSE(c->refined_scale.has_value());
  EXPECT_EQ(c->note, "寸法文字と線長の照合 8/8 件一致（×100 で実寸）");
}

TEST(DimText, ConfidenceFromMatchedShare) {
  EntityList ents;
  for (int i = 0; i < 9; ++i) add_dimension(ents, i * 1000.0, value_of(i), value_of(i) / 50.0);
  // Lines at 1/37 add to the total without adding hits for 1/50, so the share is 9 / 12 and the
  // confidence 0.6 + 0.35 × 0.75 = 0.8625.
  for (int i = 9; i < 12; ++i) add_dimension(ents, i * 1000.0, value_of(i), value_of(i) / 37.0);
  auto c = ScaleDetector::_detect_from_dimension_texts(ents);
  ASSERT_TRUE(c.has_value());
  EXPECT_NEAR(c->confidence, 0.8625, 1e-12);
}

TEST(DimText, TooLittleToMatch) {
  // Both pairs agree on 1/50, yet two are not enough evidence.
  EntityList two;
  add_dimension(two, 0, 1000, 20);
  add_dimension(two, 1000, 2000, 40);
  EXPECT_FALSE(ScaleDetector::_detect_from_dimension_texts(two).has_value());
  EntityList no_lines = {text_at(0, 0, "1000"), text_at(100, 0, "2000"), text_at(200, 0, "3000")};
  EXPECT_FALSE(ScaleDetector::_detect_from_dimension_texts(no_lines).has_value());
  // Lines far from every text.
  EntityList far = no_lines;
  // This line is 20 long and would fit the text 1000 at 1/50 if distance did not matter.
  far.push_back(line(1e6, 0, 1e6 + 20, 0));
  EXPECT_FALSE(ScaleDetector::_detect_from_dimension_texts(far).has_value());
}

TEST(DimText, RefineScaleDropsOutliers) {
  std::vector<ScaleDetector::DimPair> pairs;
  for (int i = 0; i < 10; ++i) pairs.emplace_back(value_of(i), value_of(i) / 50.0);
  pairs.emplace_back(5000.0, 5000.0 / 80.0);  // far off: an outlier
  auto r = ScaleDetector::refine_scale(pairs, 50);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->n, 10);
  EXPECT_NEAR(r->scale, 50.0, 1e-9);
  EXPECT_NEAR(r->resid_med_pct, 0.0, 1e-9);
  // Four pairs are refused even though they agree exactly, and a fifth with a negative value does
  // not help.
  EXPECT_FALSE(ScaleDetector::refine_scale({{1, 1}, {2, 2}, {3, 3}, {4, 4}}, 1).has_value());
  EXPECT_FALSE(ScaleDetector::refine_scale({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {-5, 5}}, 1).has_value());
}

TEST(DimText, CountingAndBestStandard) {
  std::vector<DimCheckAll> checks = {
      {1000, {20.0}},         // 1/50
      {2000, {20.0}},         // 1/100
      {500, {10.0, 500.0}},   // 1/50 and 1/1
      {3000, {30.0}},         // 1/100
      {-1, {1.0}},            // damaged: skipped
  };
  EXPECT_EQ(ScaleDetector::count_dim_matches(checks, 50), (std::pair<int, int>{2, 4}));
  EXPECT_EQ(ScaleDetector::count_dim_matches(checks, 0), (std::pair<int, int>{1, 4}));  // counts at ×1
  // 1/50 and 1/100 both have two hits here, and the tie goes to 50.
  EXPECT_EQ(ScaleDetector::best_dim_scale(checks), (std::pair<std::optional<int>, int>{50, 2}));
  EXPECT_EQ(ScaleDetector::best_dim_scale({}), (std::pair<std::optional<int>, int>{std::nullopt, 0}));
  EXPECT_EQ(ScaleDetector::best_dim_scale({{1000, {3.0}}}), (std::pair<std::optional<int>, int>{std::nullopt, 0}));
}
