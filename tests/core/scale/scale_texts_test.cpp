/*
 * Checks the texts that show a scale or a zone's conversion to the user. Denominators are first
 * formatted as bare numbers, then built into a long and a short zone label from a conversion and
 * an optional print scale.
 */
#include "core/scale/scale_texts.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

TEST(ScaleTexts, Denominators) {
  EXPECT_EQ(format_scale_denom(50.0), "50");
  EXPECT_EQ(format_scale_denom(50.0000000001), "50");
  // At most three decimals are kept and trailing zeros go, so 12.5 stays as it is.
  EXPECT_EQ(format_scale_denom(5.0213), "5.021");
  EXPECT_EQ(format_scale_denom(12.5), "12.5");
  EXPECT_EQ(format_scale_denom(0.2), "0.2");
  // A tiny negative must not show as "-0".
  EXPECT_EQ(format_scale_denom(-0.0000000001), "0");
  EXPECT_EQ(format_scale_denom(std::string_view("abc")), "abc");
  EXPECT_EQ(format_scale_denom(std::string_view("100")), "100");
}

TEST(ScaleTexts, ZoneTexts) {
  struct Case {
    double scale;
    std::optional<double> print_scale;
    const char* text;
    const char* short_text;
  };
  const Case cases[] = {
      {1, 200, "1/200（座標は実寸・計測の換算 ×1）", "1/200"},
      {0.2, std::nullopt, "換算 ×0.2", "換算 ×0.2"},
      {0.2, 0.0, "換算 ×0.2", "換算 ×0.2"},
      {50, 50, "1/50", "1/50"},
      {2.5, 100, "1/100（計測の換算 ×2.5）", "1/100"},
      {100, std::nullopt, "1/100", "1/100"},
      {5.021, std::nullopt, "1/5.021", "1/5.021"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zone_display_text(c.scale, c.print_scale), c.text) << c.scale;
    EXPECT_EQ(zone_display_short(c.scale, c.print_scale), c.short_text) << c.scale;
  }
  // The print scale wins as the denominator when there is one; otherwise the conversion itself is
  // used.
  EXPECT_EQ(zone_display_denom(2.5, 100), 100);
  EXPECT_EQ(zone_display_denom(2.5, std::nullopt), 2.5);
  // A bare number reads as a denominator.
  EXPECT_EQ(zone_display_text(0.2), "1/0.2");
  // Unlike the long form, the short form shows a bare value below 1 as a conversion factor.
  EXPECT_EQ(zone_display_short(0.2), "換算 ×0.2");
  EXPECT_EQ(zone_display_short(200), "1/200");
}

}  // namespace
