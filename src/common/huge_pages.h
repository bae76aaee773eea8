// Transparent huge pages for the large collections of a run. Touching
// hundreds of megabytes of fresh memory in 4 KiB pages costs one page fault
// each; where the system grants 2 MiB pages on request (Linux with glibc),
// these hints cut that cost several times. Elsewhere they do nothing, and
// they never change what the collections hold.
#pragma once

#include <cstddef>

// From now on the heap grows in large steps, and blocks up to largest_block
// bytes come from it rather than from separate mappings, so that
// advise_heap_growth can hand the new memory to huge pages before first use.
void prepare_heap_for_huge_pages(std::size_t largest_block);

// Asks for huge pages for the heap memory added since the last call. Cheap
// enough to call after every allocation of a loop.
void advise_heap_growth();

// Asks for huge pages for a block not touched yet (such as the capacity that
// reserve gives a large vector).
void advise_huge_pages(const void* block, std::size_t bytes);

// Asks for huge pages for the heap of the calling thread's own arena, where
// a worker thread's rows come from (glibc maps such heaps 64 MiB at a time,
// aligned to their size); once per heap. For worker threads only.
void advise_thread_heap(const void* block);

// Gives the memory freed so far back to the system (the read buffers of a
// large file, before the counting takes memory of its own).
void release_free_memory();

// The regions that fault_in_ahead keeps ahead of.
const int heap_region = 0;
const int first_vector_region = 1;
const int fault_in_regions = 3;

// Memory about to be written in order, from used up to limit: a helper thread
// faults in the next few MiB past used, so that the system's zeroing of fresh
// pages runs beside the parse instead of inside it. Never changes what the
// memory holds, and never reaches past limit. Cheap enough to call once per
// row; does nothing before prepare_heap_for_huge_pages.
void fault_in_ahead(int region, const void* used, const void* limit);

// The same for the heap: used is the end of its latest block.
void fault_in_heap_ahead(const void* used);

// The collections are filled: the helper faults nothing more in.
void stop_faulting_in();
