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
