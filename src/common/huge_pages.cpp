#include "common/huge_pages.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace {

const std::size_t page_size = 4096;
// Each growth of the heap: large enough that the few pages touched before
// its advice are a small share, small enough to leave little unused.
const std::size_t heap_step = std::size_t{64} << 20;
// glibc takes no larger mapping threshold.
const std::size_t largest_heap_block = std::size_t{32} << 20;

char* advised_end = nullptr; // the heap's end at the last advice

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

#else

void prepare_heap_for_huge_pages(std::size_t) {}
void advise_heap_growth() {}
void advise_huge_pages(const void*, std::size_t) {}

#endif
