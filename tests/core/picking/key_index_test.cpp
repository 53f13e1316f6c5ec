// Items filed under keys (or by slot) come back in the order they were
// added, whether they were filed on one thread or on several.
#include "core/picking/key_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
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

TEST(FileBySlot, EachSlotHoldsItsItemsInTheOrderReadAcrossParts) {
  // Items in parts of uneven sizes (an empty one, one larger than a
  // thread's run), slots counted by powers of two or not, few or many.
  struct Case {
    const char* what;
    std::vector<std::size_t> part_sizes;
    std::size_t slots;
  };
  const std::vector<Case> cases = {
      {"one part, many slots", {150000}, 1u << 17},
      {"uneven parts, slots not a power of two", {70000, 0, 3, 90000, 12345}, 34567},
      {"fewer slots than groups", {80000, 80000}, 100},
      {"few items", {10, 20}, 7},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> parts;  // (slot, item)
    std::uint64_t s = 0x9E3779B97F4A7C15ULL;
    std::uint32_t next_item = 0;
    for (std::size_t size : c.part_sizes) {
      auto& part = parts.emplace_back();
      for (std::size_t k = 0; k < size; ++k) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // Some slots crowded, most sparse.
        const std::size_t slot = k % 3 == 0 ? s % 5 : s % c.slots;
        part.push_back({static_cast<std::uint32_t>(slot), next_item++});
      }
    }
    std::vector<std::vector<std::uint32_t>> expected(c.slots);
    for (const auto& part : parts)
      for (const auto& [slot, item] : part) expected[slot].push_back(item);
    using Item = std::pair<std::uint32_t, std::uint32_t>;
    const std::vector<std::span<const Item>> spans(parts.begin(), parts.end());
    for (unsigned threads : {1u, 3u, 8u}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      std::vector<std::uint32_t> filed(next_item, ~0u), starts;
      file_by_slot<Item>(
          spans, c.slots, [](const Item& i) { return i.first; }, [&](std::size_t k, const Item& i) { filed[k] = i.second; },
          starts, threads);
      ASSERT_EQ(starts.size(), c.slots + 1);
      ASSERT_EQ(starts.back(), next_item);
      for (std::size_t slot = 0; slot < c.slots; ++slot) {
        const std::vector<std::uint32_t> got(filed.begin() + starts[slot], filed.begin() + starts[slot + 1]);
        ASSERT_EQ(got, expected[slot]) << "slot " << slot;
      }
    }
  }
}

}  // namespace
}  // namespace korvane
