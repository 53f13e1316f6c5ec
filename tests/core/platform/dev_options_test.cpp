/*
 * Checks how one environment variable switches the development options on, and how that switch
 * removes the notice from a feature that is still announced.
 */
#include "core/platform/dev_options.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace korvane {
namespace {

class DevOptions : public ::testing::Test {
 protected:
  // Runs after a failed test too, so the variable does not leak into the next one.
  void TearDown() override { unsetenv("KORVANE_DEV_OPTIONS"); }
};

TEST_F(DevOptions, SwitchValues) {
  struct Case {
    const char* value;
    bool on;
  };
  // Case and surrounding blanks are ignored, but close variants such as y or 2 stay off.
  for (const Case& c : {Case{" YES ", true}, Case{"1", true}, Case{"true", true}, Case{"On", true},
                        Case{"2", false}, Case{"", false}, Case{"no", false}, Case{"y", false}}) {
    setenv("KORVANE_DEV_OPTIONS", c.value, 1);
    EXPECT_EQ(dev_options_enabled(), c.on) << '"' << c.value << '"';
  }
  unsetenv("KORVANE_DEV_OPTIONS");
  EXPECT_FALSE(dev_options_enabled());
}

TEST_F(DevOptions, ComingSoonOnlyWithTheSwitchOff) {
  unsetenv("KORVANE_DEV_OPTIONS");
  EXPECT_EQ(feature_coming_soon("qrxj_export"),
            "Fennomar（工事写真管理）の公開に合わせて有効化します");
  // A feature without a notice gives nothing even while the switch is off.
  EXPECT_EQ(feature_coming_soon("other"), std::nullopt);
  setenv("KORVANE_DEV_OPTIONS", "on", 1);
  EXPECT_EQ(feature_coming_soon("qrxj_export"), std::nullopt);
}

}  // namespace
}  // namespace korvane
