#include "core/text/text_classes.h"

#include <gtest/gtest.h>

using namespace korvane;

namespace {

TEST(DxfAsciiLabel, CjkRemoved) {
  const std::pair<const char*, const char*> cases[] = {
      {"西側 窓-W1: 1820mm", "W1: 1820mm"},
      {"壁C-D", "C-D"},
      {"南面", ""},
      {"１２３A", "A"},  // full-width digits are in the class
      {"ｱｲｳB", "B"},     // half-width katakana too
      {"A｡B", "A｡B"},    // U+FF61 is not
      {"  plain  ", "plain"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_dxf_ascii_label(in), out) << in;
}

TEST(TextClasses, FirstRuleThatApplies) {
  const std::pair<const char*, const char*> cases[] = {
      {"LDK", "room_label"},
      {"12.5㎡", "area_label"},
      {"W1800mm", "area_label"},
      {"１２．５ m", "area_label"},  // full-width digits count
      {"1,820", "dimension_label"},
      {"3640", "dimension_label"},
      {"５", "other"},
      {"5", "other"},
      {"玄関ホール", "room_label"},
      {"あいうえおかきくけ", "other"},  // 9 characters, no room word
      {"あいう", "room_label"},
      {"kitchen", "room_label"},  // contains K once upper-cased
      {"xyz", "other"},
      {"  ", "other"},
      {"", "other"},
      {"　寝室　", "room_label"},
  };
  for (const auto& [in, cls] : cases) EXPECT_EQ(_classify_text(in), cls) << in;
  EXPECT_EQ(_ROOM_KW_SET().size(), 90u);
}

}  // namespace
