#include "common/huge_pages.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23 // Linux 5.14; older kernels refuse it with EINVAL
#endif

namespace {

const std::size_t page_size = 4096;
// Each growth of the heap: large enough that the few pages touched before
// its advice are a small share, small enough to leave little unused.
const std::size_t heap_step = std::size_t{64} << 20;
// glibc takes no larger mapping threshold.
const std::size_t largest_heap_block = std::size_t{32} << 20;

char* advised_end = nullptr; // the heap's end at the last advice

// Faulting in ahead. The reading thread publishes how far each region is
// used, once per fault_in_step; the helper thread keeps fault_in_lead bytes
// past that faulted in, a huge page per call, so that neither waits long on
// the other. What the helper faults in and the reader never uses stays below
// fault_in_lead per region.
const std::uintptr_t huge_page = std::uintptr_t{2} << 20;
const std::uintptr_t fault_in_step = huge_page;
const std::uintptr_t fault_in_lead = std::uintptr_t{8} << 20;

struct region_marks {
    std::atomic<std::uintptr_t> used{0};
    std::atomic<std::uintptr_t> limit{0};
    std::uintptr_t published = 0; // reading thread: used at the last publication
    std::uintptr_t done = 0;      // helper: faulted in up to here
};
region_marks regions[fault_in_regions];

// Static initialisation and no destructors: the process may end while the
// helper waits.
pthread_mutex_t helper_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t helper_wake = PTHREAD_COND_INITIALIZER;
bool helper_pending = false; // under helper_lock
bool helper_stopped = false; // under helper_lock

bool fault_in_wanted = false; // reading thread: between prepare and stop
bool helper_running = false;  // reading thread
pthread_t helper_thread;
bool populate_refused = false; // helper: the kernel knows no MADV_POPULATE_WRITE

void fault_in_region(region_marks& region)
{
    const std::uintptr_t used = region.used.load(std::memory_order_relaxed);
    const std::uintptr_t limit = region.limit.load(std::memory_order_relaxed);
    // Below the use the reader has touched the memory itself; far above it
    // the region has moved (a vector that grew elsewhere).
    if (region.done < used || region.done > used + 2 * fault_in_lead)
        region.done = used & ~(page_size - 1);
    const std::uintptr_t target = std::min(limit, used + fault_in_lead) & ~(page_size - 1);
    while (!populate_refused && region.done < target) {
        const std::uintptr_t stop = std::min(target, (region.done & ~(huge_page - 1)) + huge_page);
        // Faults the pages in as writes would, without writing: the reader's
        // data in them is never touched. A range no longer mapped (a region
        // given back meanwhile) fails harmlessly.
        if (madvise(reinterpret_cast<void*>(region.done), stop - region.done, MADV_POPULATE_WRITE) != 0 &&
            errno == EINVAL)
            populate_refused = true;
        region.done = stop;
    }
}

void* run_fault_in_helper(void*)
{
    pthread_mutex_lock(&helper_lock);
    for (;;) {
        while (!helper_pending && !helper_stopped)
            pthread_cond_wait(&helper_wake, &helper_lock);
        if (helper_stopped)
            break;
        helper_pending = false;
        pthread_mutex_unlock(&helper_lock);
        for (region_marks& region : regions)
            fault_in_region(region);
        pthread_mutex_lock(&helper_lock);
    }
    pthread_mutex_unlock(&helper_lock);
    return nullptr;
}

void wake_fault_in_helper()
{
    if (!helper_running) {
        pthread_mutex_lock(&helper_lock);
        helper_pending = false;
        helper_stopped = false;
        pthread_mutex_unlock(&helper_lock);
        if (pthread_create(&helper_thread, nullptr, run_fault_in_helper, nullptr) != 0) {
            fault_in_wanted = false; // no helper: the reader faults its pages in itself
            return;
        }
        helper_running = true;
    }
    pthread_mutex_lock(&helper_lock);
    helper_pending = true;
    pthread_cond_signal(&helper_wake);
    pthread_mutex_unlock(&helper_lock);
}

} // namespace

void prepare_heap_for_huge_pages(std::size_t largest_block)
{
    mallopt(M_TOP_PAD, static_cast<int>(heap_step));
    if (largest_block > 128 * 1024) {
        const std::size_t threshold = largest_block < largest_heap_block ? largest_block + page_size
                                                                         : largest_heap_block;
        mallopt(M_MMAP_THRESHOLD, static_cast<int>(threshold));
    }
    if (advised_end == nullptr)
        advised_end = static_cast<char*>(sbrk(0));
    if (!helper_running) {
        for (region_marks& region : regions) {
            region.used.store(0, std::memory_order_relaxed);
            region.limit.store(0, std::memory_order_relaxed);
            region.published = 0;
            region.done = 0;
        }
        fault_in_wanted = true;
    }
}

void advise_heap_growth()
{
    if (advised_end == nullptr)
        return;
    char* const end = static_cast<char*>(sbrk(0));
    if (end == advised_end)
        return;
    if (end > advised_end)
        advise_huge_pages(advised_end, static_cast<std::size_t>(end - advised_end));
    advised_end = end;
}

void advise_huge_pages(const void* block, std::size_t bytes)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (begin + page_size - 1) & ~(page_size - 1);
    const std::uintptr_t last = (begin + bytes) & ~(page_size - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a hint: failure is harmless
}

void release_free_memory()
{
    malloc_trim(0);
}

void advise_thread_heap(const void* block)
{
    const std::uintptr_t heap_size = std::uintptr_t{64} << 20;
    thread_local std::uintptr_t advised_heap = 0;
    const std::uintptr_t heap = reinterpret_cast<std::uintptr_t>(block) & ~(heap_size - 1);
    if (heap == advised_heap)
        return;
    advised_heap = heap;
    // A hint: where the block lies elsewhere it asks for nothing that matters.
    madvise(reinterpret_cast<void*>(heap), heap_size, MADV_HUGEPAGE);
}

void fault_in_ahead(int region, const void* used, const void* limit)
{
    if (!fault_in_wanted || region < 0 || region >= fault_in_regions)
        return;
    region_marks& marks = regions[region];
    const auto use = reinterpret_cast<std::uintptr_t>(used);
    const auto end = reinterpret_cast<std::uintptr_t>(limit);
    if (use >= marks.published && use - marks.published < fault_in_step &&
        end == marks.limit.load(std::memory_order_relaxed))
        return;
    marks.published = use;
    marks.used.store(use, std::memory_order_relaxed);
    marks.limit.store(end, std::memory_order_relaxed);
    wake_fault_in_helper(); // its lock orders the stores before the helper's loads
}

void fault_in_heap_ahead(const void* used)
{
    if (fault_in_wanted)
        fault_in_ahead(heap_region, used, sbrk(0));
}

void stop_faulting_in()
{
    fault_in_wanted = false;
    if (!helper_running)
        return;
    pthread_mutex_lock(&helper_lock);
    helper_stopped = true;
    pthread_cond_signal(&helper_wake);
    pthread_mutex_unlock(&helper_lock);
    pthread_join(helper_thread, nullptr); // at most one huge page to finish
    helper_running = false;
}

#else

void prepare_heap_for_huge_pages(std::size_t) {}
void release_free_memory() {}
void advise_thread_heap(const void*) {}
void fault_in_ahead(int, const void*, const void*) {}
void fault_in_heap_ahead(const void*) {}
void stop_faulting_in() {}
void advise_heap_growth() {}
void advise_huge_pages(const void*, std::size_t) {}

#endif
