// Transparent huge pages for the rows of a large file. Touching hundreds of
// megabytes of fresh memory in 4 KiB pages costs a page fault each, a large
// share of a run on one core; 2 MiB pages cut that many times. They are
// asked for only where the kernel has enough free 2 MiB blocks at hand: a
// fault in an advised region otherwise compacts memory first, which has made
// a run take many times its usual time. Linux with glibc only; elsewhere
// these do nothing.
#pragma once

#include <cstddef>
#include <string>

// The bytes in free blocks of 2 MiB and more over every zone, from the text
// of /proc/buddyinfo (per zone, the free blocks of each order: 4 KiB << order).
unsigned long long free_huge_bytes_in(const std::string& buddyinfo);

// Whether huge pages for about `bytes` of fresh memory can be had without
// compaction: the kernel grants them on request and holds free blocks of
// 2 MiB and more enough for them, and one such page, asked for and touched,
// came within slowest_fault seconds. In a virtual machine that hands free
// memory back to its host (free page reporting) a free 2 MiB block left
// unused for a few seconds is given back; touching a huge page from one
// then costs far more than the same memory in 4 KiB pages, and a run took
// several times as long as without huge pages.
bool huge_pages_at_hand(unsigned long long bytes, double slowest_fault);

// From now on the reading thread's heap grows in large steps, and blocks up
// to largest_block bytes come from it rather than from separate mappings, so
// that advise_heap_growth can hand the new memory to huge pages before its
// first use.
void prepare_heap_for_huge_pages(std::size_t largest_block);

// Asks for huge pages for the heap memory added since the last call. Cheap
// enough to call after every row.
void advise_heap_growth();

// Asks for huge pages for a block not touched yet (such as the capacity that
// reserve gives a large vector, a mapping of its own).
void advise_huge_pages(const void* block, std::size_t bytes);

// Asks for huge pages for the heap of the calling worker thread's arena
// (glibc maps such heaps worker_heap_bytes at a time, aligned to their
// size); once per heap.
void advise_thread_heap(const void* block);
