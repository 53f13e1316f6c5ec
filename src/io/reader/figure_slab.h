// Figures made by a load come from large blocks instead of one heap
// allocation each. Every converting thread takes its figures from its own
// FigureSlab; a block is 2 MB of fresh memory mapped at once (on huge pages
// where the system offers them) and is given back when the last figure in
// it is freed, whichever thread frees it and in whatever order.
//
// Why: on a drawing of 400,000 figures the threads' malloc heaps grow page
// run by page run, each growth a change of the process's memory map that
// stalls every other thread's page faults. A block needs one map change for
// some 2,400 figures.
//
// Figures stay ordinary shared pointers: copies, weak pointers and frees
// work as for any other figure. The memory of a figure freed early (an edit
// deleting it) is not reused; its block goes when its last figure goes.
#pragma once

#include "core/figures/figure_model.h"

#include <cstddef>
#include <memory>
#include <new>

namespace korvane {

class FigureSlab {
 public:
  FigureSlab() = default;
  ~FigureSlab();
  FigureSlab(const FigureSlab&) = delete;
  FigureSlab& operator=(const FigureSlab&) = delete;

  // A shared figure holding `figure`, its memory taken from this slab.
  EntityPtr make(DrawingEntity&& figure);
  EntityPtr make(const DrawingEntity& figure);

  // `bytes` of memory aligned for any object, from the current block (a new
  // block when it is full; a block of its own for what fits no block).
  // Given back with release().
  void* take(std::size_t bytes);
  // Gives back memory from take(), on any thread.
  static void release(void* p) noexcept;

  // Size and alignment of a block.
  static constexpr std::size_t kBlockBytes = std::size_t{2} << 20;

  // Blocks mapped by every slab and not yet given back (for tests).
  static std::size_t blocks_in_use();

  // The head at the start of every block.
  struct Block;

  // The slab whose make() runs on this thread now.
  static FigureSlab* making() noexcept;

 private:
  Block* _block = nullptr;  // the block figures are taken from now (held)
  std::size_t _used = 0;    // bytes of it handed out, header included
};

// Allocator handing out the memory of the slab FigureSlab::make() is
// working for on this thread; for std::allocate_shared. It holds nothing,
// so the shared pointer's control block keeps no copy of it: a slab
// pointer there would cost every figure 16 bytes with the padding.
template <class T>
struct FigureSlabAllocator {
  using value_type = T;
  FigureSlabAllocator() noexcept = default;
  template <class U>
  FigureSlabAllocator(const FigureSlabAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    FigureSlab* slab = FigureSlab::making();
    if (!slab) throw std::bad_alloc();  // only make() allocates through it
    return static_cast<T*>(slab->take(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { FigureSlab::release(p); }
  template <class U>
  bool operator==(const FigureSlabAllocator<U>&) const noexcept {
    return true;  // any slab's memory is given back the same way
  }
};

}  // namespace korvane
