// Symbol categories by block name, the category totals and the region test.
#include "core/tools/symbol_categories.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korvane {
namespace {

// Rules have an order of precedence, which decides for a name that holds keywords of two
// categories. Names are folded to one case and width before matching. SW and BED must stand as
// whole words, where a digit, hyphen or underscore ends the word: SW1 and BED-1 match, SWEEP and
// BEDROOM do not.
TEST(SymbolCategories, BlockNamesFallIntoTheirCategory) {
  struct Case {
    const char* name;
    const char* category;
  };
  const Case cases[] = {
      {"ドアホン", "コンセント・スイッチ"},     // an intercom, not a door
      {"照明スイッチ", "コンセント・スイッチ"},  // a switch, not a light
      {"SHOWER_DOOR", "ドア"},                  // doors come before sanitary fittings
      {"建具A", "ドア"},                        // the generic fitting rule
      {"ｄｏｏｒ", "ドア"},                     // full-width lower case folds onto DOOR
      {"SW1", "コンセント・スイッチ"},
      {"SW_A", "コンセント・スイッチ"},
      {"SW-2", "コンセント・スイッチ"},
      {"SWEEP", "その他"},                      // SW is a whole word only
      {"BED-1", "家具・設備"},
      {"BEDROOM", "その他"},
      {"OUTDOOR", "ドア"},                      // long keywords match inside words
      {"WC", "衛生器具"},
      {"aw-1800", "窓"},
      {"", "その他"},
      {"   ", "その他"},
  };
  for (const Case& c : cases) EXPECT_EQ(categorize(c.name), c.category) << c.name;
}

TEST(SymbolCategories, TotalsSortByCountThenPriorityWithOtherLast) {
  // An explicit category overrides the one the name would give, so D2 counts as a door and the
  // plain SW stays out of the switches. Four categories tie at 2, and their order follows the
  // priority rather than the input, where SOFA comes first.
  const std::vector<SymbolTally> rows{
      {"SOFA", std::nullopt, 2, std::nullopt},
      {"MISC", std::nullopt, 2, std::nullopt},
      {"SW", std::string(TEXT_SYMBOL_CATEGORY), 2, std::nullopt},
      {"DOOR", std::nullopt, 2, std::nullopt},
      {"D2", std::string("ドア"), 1, std::nullopt},
      {"SW1", std::nullopt, 2, std::nullopt},
      {"LIGHT", std::nullopt, 5, std::nullopt},
      {"DOOR", std::nullopt, 0, std::nullopt},
  };
  const auto cats = summarize_by_category(rows);
  std::vector<std::string> order;
  for (const auto& c : cats) order.push_back(c.category);
  EXPECT_EQ(order, (std::vector<std::string>{"照明", "ドア", "コンセント・スイッチ", "家具・設備",
                                             std::string(TEXT_SYMBOL_CATEGORY), "その他"}));
  // DOOR adds 2 and D2 adds 1; the later DOOR row with count 0 neither changes the sum nor repeats
  // the name.
  EXPECT_EQ(cats[1].count, 3);
  EXPECT_EQ(cats[1].names, (std::vector<std::string>{"DOOR", "D2"}));
  for (const auto& c : cats) EXPECT_FALSE(c.nested) << "no input row carried a nested count";
}

TEST(SymbolCategories, NestedCountsAppearInEveryRowOnceAnyRowHasOne) {
  const auto cats = summarize_by_category({{"DOOR", std::nullopt, 0, 6}, {"SW", std::nullopt, 1, std::nullopt}});
  ASSERT_EQ(cats.size(), 2u);
  for (const auto& c : cats) ASSERT_TRUE(c.nested);
  // Sorting looks at the direct count alone: 1 switch goes before 0 doors, although the doors have
  // 6 nested ones. The switches' missing nested count is filled with 0.
  EXPECT_EQ(cats[0].category, "コンセント・スイッチ");
  EXPECT_EQ(*cats[0].nested, 0);
  EXPECT_EQ(*cats[1].nested, 6);
}

TEST(SymbolRegion, BoundaryCountsAsInsideAndClosingPointChangesNothing) {
  const std::vector<PointF> open{{0, 0}, {100, 0}, {100, 50}, {0, 50}};
  std::vector<PointF> closed = open;
  closed.push_back(open.front());
  // The centre, a vertex and two edge points, then points outside. The one at 100.0001 keeps any
  // edge tolerance below 0.0001.
  const PointF probes[] = {{50, 25}, {0, 0}, {100, 25}, {50, 50}, {100.0001, 25}, {-1, -1}, {150, 25}};
  const bool inside[] = {true, true, true, true, false, false, false};
  for (std::size_t i = 0; i < std::size(probes); ++i) {
    EXPECT_EQ(point_in_polygon(probes[i], open), inside[i]) << i;
    EXPECT_EQ(point_in_polygon(probes[i], closed), inside[i]) << i;
  }
}

TEST(SymbolRegion, TooFewPointsOrBadPointsContainNothing) {
  // The probe sits on a vertex, which would count as inside a real polygon, but two points enclose
  // nothing.
  EXPECT_FALSE(point_in_polygon({0, 0}, {{0, 0}, {10, 10}}));
  EXPECT_FALSE(point_in_polygon({1, 1}, {{0, 0}, {10, 0}, {10, 0}, {0, 0}}));
  EXPECT_FALSE(point_in_polygon({NAN, 1}, {{0, 0}, {10, 0}, {10, 10}}));
  // A non-finite vertex is skipped: three usable ones remain.
  EXPECT_TRUE(point_in_polygon({8, 2}, {{0, 0}, {INFINITY, 5}, {10, 0}, {10, 10}}));
  // A concave L: the notch is outside.
  const std::vector<PointF> ell{{0, 0}, {20, 0}, {20, 10}, {10, 10}, {10, 20}, {0, 20}};
  EXPECT_TRUE(point_in_polygon({5, 15}, ell));
  // This probe is within the bounding box of the L, so a box test alone would fail here.
  EXPECT_FALSE(point_in_polygon({15, 15}, ell));
}

}  // namespace
}  // namespace korvane
