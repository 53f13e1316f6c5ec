#include "io/reader/figure_slab.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace korvane {

namespace {

constexpr std::size_t kAlign = alignof(std::max_align_t);

constexpr std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

std::atomic<std::size_t> g_blocks{0};

}  // namespace

// At the start of every block. `live` counts the pieces handed out and not
// given back, plus one while a slab still takes from the block.
struct FigureSlab::Block {
  std::atomic<std::size_t> live{1};
  std::size_t bytes = 0;  // mapped length
};

namespace {

constexpr std::size_t kHeadBytes = round_up(sizeof(FigureSlab::Block), kAlign);

void* map_block(std::size_t bytes) {
  constexpr std::size_t kBlock = FigureSlab::kBlockBytes;
#if defined(__linux__)
  // Mapped with room to spare and trimmed to a block-aligned start, so that
  // a piece finds its block's head by rounding its address down.
  const std::size_t len = bytes + kBlock;
  void* raw = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(start, kBlock);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + bytes;
  if (start + len > end) ::munmap(reinterpret_cast<void*>(end), start + len - end);
  void* block = reinterpret_cast<void*>(aligned);
  return block;
#else
  void* block = std::aligned_alloc(kBlock, bytes);
  if (!block) throw std::bad_alloc();
  return block;
#endif
}

void unmap_block(void* block, std::size_t bytes) noexcept {
#if defined(__linux__)
  ::munmap(block, bytes);
#else
  (void)bytes;
  std::free(block);
#endif
}

}  // namespace

FigureSlab::~FigureSlab() {
  if (_block) release(reinterpret_cast<char*>(_block) + kHeadBytes);
}

void* FigureSlab::take(std::size_t bytes) {
  bytes = round_up(bytes == 0 ? 1 : bytes, kAlign);
  if (kHeadBytes + bytes > kBlockBytes) {
    // A piece of its own: live is 1 for the piece alone.
    const std::size_t len = round_up(kHeadBytes + bytes, std::size_t{4096});
    void* mem = map_block(len);
    Block* b = new (mem) Block;
    b->bytes = len;
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    return static_cast<char*>(mem) + kHeadBytes;
  }
  if (!_block || _used + bytes > kBlockBytes) {
    void* mem = map_block(kBlockBytes);
    g_blocks.fetch_add(1, std::memory_order_relaxed);
    Block* fresh = new (mem) Block;
    fresh->bytes = kBlockBytes;
    // The old block is let go only now: a failed map leaves the slab as it was.
    if (_block) release(reinterpret_cast<char*>(_block) + kHeadBytes);
    _block = fresh;
    _used = kHeadBytes;
  }
  _block->live.fetch_add(1, std::memory_order_relaxed);
  void* p = reinterpret_cast<char*>(_block) + _used;
  _used += bytes;
  return p;
}

void FigureSlab::release(void* p) noexcept {
  if (!p) return;
  const auto addr = reinterpret_cast<std::uintptr_t>(p);
  auto* b = reinterpret_cast<Block*>(addr / kBlockBytes * kBlockBytes);
  if (b->live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  const std::size_t bytes = b->bytes;
  b->~Block();
  unmap_block(b, bytes);
  g_blocks.fetch_sub(1, std::memory_order_relaxed);
}

std::size_t FigureSlab::blocks_in_use() { return g_blocks.load(std::memory_order_relaxed); }

namespace {

thread_local FigureSlab* t_making = nullptr;

// Names the slab the allocator takes from while one figure is made.
class Making {
 public:
  explicit Making(FigureSlab* slab) noexcept : previous_(std::exchange(t_making, slab)) {}
  ~Making() { t_making = previous_; }
  Making(const Making&) = delete;
  Making& operator=(const Making&) = delete;

 private:
  FigureSlab* previous_;
};

}  // namespace

FigureSlab* FigureSlab::making() noexcept { return t_making; }

EntityPtr FigureSlab::make(DrawingEntity&& figure) {
  const Making making(this);
  return std::allocate_shared<DrawingEntity>(FigureSlabAllocator<DrawingEntity>(), std::move(figure));
}

EntityPtr FigureSlab::make(const DrawingEntity& figure) {
  const Making making(this);
  return std::allocate_shared<DrawingEntity>(FigureSlabAllocator<DrawingEntity>(), figure);
}

}  // namespace korvane
