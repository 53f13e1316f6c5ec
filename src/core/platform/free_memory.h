// Giving the heap's free pages back to the system after large work.
//
// Why: the C library keeps memory that was freed inside its heaps (one per
// thread that allocated) for later use; after a load or a classification
// of a large drawing the freed working memory would stay in the window's
// resident size for as long as the window lives.
#pragma once

namespace korvane {

// Returns the free pages of every heap to the system (a no-op where the C
// library offers no such call). Takes some milliseconds on a large heap:
// call it on a worker thread, after the work's memory is freed.
void give_back_free_memory() noexcept;

// Blocks of a mebibyte and more get a mapping of their own, given back to
// the system when freed (the C library's own rule raises that bound as the
// program frees large blocks, until the working memory of a large load or
// classification stays in the heaps, scattered between what lives on, where
// no give-back can reach it). Process-wide; call it once at start-up.
void map_large_blocks_apart() noexcept;

}  // namespace korvane
