// gtest main for the tests without widgets: the run works in a folder of
// its own, removed at the end.
#include "support/own_temp_folder.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const korvane::testing::OwnTempFolder own_folder;
  return RUN_ALL_TESTS();
}
