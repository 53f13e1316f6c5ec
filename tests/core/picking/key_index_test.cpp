// Items filed under keys come back in the order they were added, whether
// the index was filed on one thread or on several.
#include "core/picking/key_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace korvane {
namespace {

TEST(KeyIndex, ItemsOfEachKeyInTheOrderAddedOnAnyNumberOfThreads) {
  // Enough items for the threaded filing; keys repeat, some often, some
  // once, a few far apart in value (negative cells, large hashes).
  struct Added {
    std::uint64_t key;
    std::uint32_t item;
  };
  std::vector<Added> added;
  std::uint64_t s = 0x243F6A8885A308D3ULL;
  for (std::uint32_t i = 0; i < 200000; ++i) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    const std::uint64_t key = i % 7 == 0 ? s : (s % 5000) * 0x9E3779B97F4A7C15ULL;
    added.push_back({key, i});
  }
  added.push_back({0, 200000});
  added.push_back({~std::uint64_t{0}, 200001});
  std::map<std::uint64_t, std::vector<std::uint32_t>> expected;
  for (const Added& a : added) expected[a.key].push_back(a.item);

  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    KeyIndex<> index;
    for (const Added& a : added) index.add(a.key, a.item);
    index.seal(threads);
    for (const auto& [key, items] : expected) {
      std::vector<std::uint32_t> got;
      index.at(key, [&](std::uint32_t item) { got.push_back(item); });
      ASSERT_EQ(got, items) << "key " << key;
    }
    std::vector<std::uint32_t> none;
    index.at(12345, [&](std::uint32_t item) { none.push_back(item); });
    EXPECT_TRUE(none.empty());
  }
}

}  // namespace
}  // namespace korvane
