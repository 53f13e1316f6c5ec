// The learned replacement of the fixed weights: which purposes are fitted,
// which signals are used by their ROC AUC, the mode switch.
#include "core/learning/learned_fusion.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace korvane;

namespace {

// Ten right and `wrong` wrong samples; "rect" separates them, "pos" takes
// the given values (right first, then wrong).
LearnedFusion::Samples samples(const std::vector<double>& pos_right, const std::vector<double>& pos_wrong,
                               std::string purpose = "glass") {
  LearnedFusion::Samples out(1);
  out[0].first = purpose;
  // Label 1 marks a right sample and 0 a wrong one. "text" is 0.3 in both classes, so it carries
  // no information.
  for (double v : pos_right) out[0].second.push_back({{{"rect", 0.9}, {"pos", v}, {"text", 0.3}}, 1});
  for (double v : pos_wrong) out[0].second.push_back({{{"rect", 0.1}, {"pos", v}, {"text", 0.3}}, 0});
  return out;
}

// Returns -99 when the purpose has no model or the key is not listed, which keeps both apart from
// a true coefficient of 0.
double coefficient(const LearnedFusion& f, std::string_view purpose, std::string_view key) {
  // Held here: a range over *f.coefficients(...) would outlive the list it walks.
  const auto coefficients = f.coefficients(purpose);
  if (!coefficients) return -99;
  for (const auto& [k, v] : *coefficients)
    if (k == key) return v;
  return -99;
}

// A tied pair counts one half. Of the 100 right/wrong pairs, 0.5 beats 0 in 4, 1 beats 0 in 16,
// and 1 meets 1 in 64, giving (4 + 16 + 32) / 100 = 0.52. With one class there are no pairs and so
// no value.
TEST(LearnedFusion, AucWithTiesAndOneClass) {
  EXPECT_DOUBLE_EQ(*LearnedFusion::_auc({0.5, 0.5, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1},
                                        {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                   0.52);
  EXPECT_DOUBLE_EQ(*LearnedFusion::_auc({0.1, 0.9}, {0, 1}), 1.0);
  EXPECT_FALSE(LearnedFusion::_auc({0.1, 0.9}, {1, 1}));
}

// Eight samples of each class are enough; seven right ones against eight wrong ones are not.
TEST(LearnedFusion, FitsWithEightOfEachClassOnly) {
  const std::vector<double> eight(8, 0.5);
  LearnedFusion f;
  f.fit(samples(eight, eight));
  EXPECT_TRUE(f.has_model("glass"));
  EXPECT_EQ(f.fitted_purposes, std::vector<std::string>{"glass"});
  // Only one signal is passed, so a prediction has to cope with absent signals.
  const auto p = f.predict("glass", {{"rect", 0.9}});
  ASSERT_TRUE(p);
  EXPECT_GT(*p, 0.5);
  EXPECT_LT(*f.predict("glass", {{"rect", 0.1}}), 0.5);
  const std::vector<double> seven(7, 0.5);
  f.fit(samples(seven, eight));
  EXPECT_FALSE(f.has_model("glass"));  // earlier models are discarded
  EXPECT_FALSE(f.predict("glass", {{"rect", 0.9}}));
  EXPECT_FALSE(f.coefficients("glass"));
}

// Distance from 0.5 counts in both directions, since a signal that ranks the classes backwards is
// just as informative. In the first case each right sample wins once and ties nine times: (1 +
// 4.5) / 10 = 0.55. The second case mirrors it at 0.45. A distance of 0.02 is too small, and the
// signal's coefficient is then exactly 0.
TEST(LearnedFusion, SignalsFarEnoughFromHalfAreUsed) {
  struct Case {
    std::vector<double> right, wrong;
    bool used;
  };
  const std::vector<double> tens0 = std::vector<double>(10, 0.0);
  const Case cases[] = {
      // AUC 0.55: one wrong sample lower than every right one.
      {std::vector<double>(10, 1.0), {0, 1, 1, 1, 1, 1, 1, 1, 1, 1}, true},
      // AUC 0.45: one wrong sample higher.
      {tens0, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
      // AUC 0.52.
      {{0.5, 0.5, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1}, false},
  };
  for (const Case& c : cases) {
    LearnedFusion f;
    f.fit(samples(c.right, c.wrong));
    ASSERT_TRUE(f.has_model("glass"));
    EXPECT_EQ(coefficient(f, "glass", "pos") != 0.0, c.used);
  }
}

TEST(LearnedFusion, ConstantSignalsReportZeroAndAllEightAreListed) {
  LearnedFusion f;
  f.fit(samples(std::vector<double>(10, 0.5), std::vector<double>(10, 0.5)));
  const auto coef = f.coefficients("glass");
  ASSERT_TRUE(coef);
  // The samples carry three signals, yet eight are reported, in the order of FUSION_SIGNAL_KEYS,
  // so a reader can rely on the position.
  ASSERT_EQ(coef->size(), 8u);
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ((*coef)[k].first, FUSION_SIGNAL_KEYS[k]);
  EXPECT_EQ(coefficient(f, "glass", "text"), 0.0);  // constant 0.3
  EXPECT_EQ(coefficient(f, "glass", "pos"), 0.0);
  EXPECT_GT(coefficient(f, "glass", "rect"), 0.0);
}

// A recognised environment value wins over the setting. Both are trimmed and compared without
// regard to case. An unknown value such as "other" is passed over and the setting is asked; if
// that is unknown too, the mode is "weighted".
TEST(LearnedFusion, ModeFromEnvironmentThenSetting) {
  struct Case {
    const char* env;
    std::optional<std::string> setting;
    std::string mode;
  };
  const Case cases[] = {
      {" Learned ", std::nullopt, "learned"}, {"weighted", std::string("learned"), "weighted"},
      {"other", std::string(" LEARNED"), "learned"}, {"other", std::string("bad"), "weighted"},
      {nullptr, std::nullopt, "weighted"},    {nullptr, std::string("learned"), "learned"},
  };
  for (const Case& c : cases) {
    if (c.env)
      setenv("KORVANE_SCORER_FUSION", c.env, 1);
    else
      unsetenv("KORVANE_SCORER_FUSION");
    const auto setting = c.setting;
    // The reader keeps its own copy of the setting, because it stays installed after this pass of
    // the loop ends.
    set_scorer_fusion_setting_reader([setting] { return setting; });
    EXPECT_EQ(fusion_mode(), c.mode) << (c.env ? c.env : "(unset)");
  }
  // A reader that throws counts as no setting; the exception must not reach the caller of
  // fusion_mode.
  set_scorer_fusion_setting_reader([]() -> std::optional<std::string> { throw std::runtime_error("x"); });
  unsetenv("KORVANE_SCORER_FUSION");
  EXPECT_EQ(fusion_mode(), "weighted");
  // The reader is global, so the throwing one has to be removed before other tests ask for the
  // mode.
  set_scorer_fusion_setting_reader({});
}

// A value that is not a number must not stop the fit. The variable is unset afterwards because
// later fits in this process would read it too.
TEST(LearnedFusion, UnreadableRegularisationFallsBack) {
  setenv("KORVANE_FUSION_C", "abc", 1);
  LearnedFusion f;
  f.fit(samples(std::vector<double>(8, 0.5), std::vector<double>(8, 0.5)));
  EXPECT_TRUE(f.has_model("glass"));
  unsetenv("KORVANE_FUSION_C");
}

}  // namespace
