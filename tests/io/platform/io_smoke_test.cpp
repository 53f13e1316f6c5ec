#include <gtest/gtest.h>

#include <filesystem>

// The project's own fixtures must be present beside the tests.
TEST(TestData, NoticeListsOrigins) {
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(KORVANE_TEST_DATA_DIR) / "NOTICE"));
}
