/*
 * Checks through one table of pairs whether the first version string counts as newer than the
 * second.
 */
#include "core/platform/version_compare.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(VersionIsNewer, Table) {
  struct Case {
    const char* latest;
    const char* current;
    bool newer;
  };
  // Parts compare as numbers, so 6.10.0 beats 6.9.9, and a missing part does not make 6.2 newer
  // than 6.2.0. Suffixes rank alpha, beta, rc, dev, then the plain release. Text without a version
  // gives false, and a number too long for an integer still counts as large.
  const Case cases[] = {
      {"6.2.16", "6.2.15", true},
      {"6.10.0", "6.9.9", true},
      {"6.3", "6.2.15", true},
      {"6.2.15", "6.2.15", false},
      {"6.2.14", "6.2.15", false},
      {"6.2", "6.2.0", false},
      {"v6.2.15", "6.2.15", false},
      {"V6.2.16", "6.2.15", true},
      {"  6.2.16 ", "6.2.15", true},
      {"5.31.0", "5.31.0-alpha114", true},
      {"5.31.0-alpha114", "5.31.0", false},
      {"6.3.0-alpha9", "6.3.0-alpha10", false},
      {"6.3.0-alpha10", "6.3.0-alpha9", true},
      {"6.3.0-beta1", "6.3.0-alpha5", true},
      {"6.3.0rc1", "6.3.0-beta9", true},
      {"6.3.0.dev1", "6.3.0-rc2", true},
      {"6.3.0.dev1", "6.3.0", false},
      {"6.3.0b2", "6.3.0a7", true},
      {"6.3.0-preview.3", "6.3.0-pre.2", true},
      {"latest", "6.2.15", false},
      {"", "6.2.15", false},
      {"7", "6.2.15", true},
      {"99999999999999999999999.0", "6.2.15", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(version_is_newer(c.latest, c.current), c.newer) << c.latest << " vs " << c.current;
  }
}

}  // namespace
}  // namespace korvane
