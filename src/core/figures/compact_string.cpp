#include "core/figures/compact_string.h"

#include <array>
#include <mutex>
#include <unordered_set>

namespace korvane::detail {

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>()(s); }
};

struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

// Figures are made on several conversion threads at once: the pool is split
// in shards by hash so that they seldom wait for one another, and each
// thread keeps the texts it saw last in a small table it reads without a
// lock. Elements of an unordered_set keep their address for good.
constexpr std::size_t kShards = 32;
constexpr std::size_t kCacheSlots = 64;

struct alignas(64) Shard {
  std::mutex mutex;
  std::unordered_set<std::string, TextHash, TextEq> texts;
};

std::array<Shard, kShards>& shards() {
  // Never destroyed: figures may outlive static destruction at exit.
  static auto* pool = new std::array<Shard, kShards>();
  return *pool;
}

}  // namespace

const std::string* intern(std::string_view s) {
  if (s.empty()) return &empty_std_string();
  const std::size_t h = TextHash()(s);
  thread_local std::array<const std::string*, kCacheSlots> recent{};
  const std::string*& slot = recent[h % kCacheSlots];
  if (slot && *slot == s) return slot;
  Shard& shard = shards()[(h / kCacheSlots) % kShards];
  std::lock_guard lock(shard.mutex);
  auto it = shard.texts.find(s);
  if (it == shard.texts.end()) it = shard.texts.emplace(s).first;
  slot = &*it;
  return slot;
}

}  // namespace korvane::detail
