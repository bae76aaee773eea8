#include "engine/huge_pages.h"

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const std::size_t page_size = 4096;
// Each growth of the heap: large enough that the few pages touched before
// its advice are a small share, small enough to leave little unused.
const std::size_t heap_step = std::size_t{64} << 20;
// glibc takes no larger mapping threshold.
const std::size_t largest_heap_block = std::size_t{32} << 20;

char* advised_end = nullptr; // the heap's end at the last advice

void advise(void* begin, std::size_t bytes)
{
    const auto first = (reinterpret_cast<std::uintptr_t>(begin) + page_size - 1) & ~(page_size - 1);
    const auto last = (reinterpret_cast<std::uintptr_t>(begin) + bytes) & ~(page_size - 1);
    if (last > first)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE); // a hint: failure is harmless
}

// Huge pages on request: "[always]" or "[madvise]" chosen.
bool huge_pages_granted()
{
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string setting;
    std::getline(enabled, setting);
    return setting.find("[always]") != std::string::npos || setting.find("[madvise]") != std::string::npos;
}

// The bytes in free blocks of 2 MiB and more, over every zone
// (/proc/buddyinfo: the free blocks of each order, 4 KiB << order).
unsigned long long free_huge_bytes()
{
    std::ifstream buddyinfo("/proc/buddyinfo");
    unsigned long long bytes = 0;
    for (std::string line; std::getline(buddyinfo, line);) {
        std::istringstream fields(line.substr(line.find("zone") + 4));
        std::string zone;
        fields >> zone;
        unsigned long long blocks = 0;
        for (unsigned order = 0; fields >> blocks; ++order) {
            if (order >= 9)
                bytes += blocks * (page_size << order);
        }
    }
    return bytes;
}

} // namespace

bool huge_pages_at_hand(unsigned long long bytes)
{
    // Twice what is wanted: other processes take blocks too meanwhile.
    return huge_pages_granted() && free_huge_bytes() / 2 >= bytes;
}

void prepare_heap_for_huge_pages(std::size_t largest_block)
{
    mallopt(M_TOP_PAD, static_cast<int>(heap_step));
    if (largest_block > 128 * 1024) {
        const std::size_t threshold =
            largest_block < largest_heap_block ? largest_block + page_size : largest_heap_block;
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
    if (end > advised_end)
        advise(advised_end, static_cast<std::size_t>(end - advised_end));
    advised_end = end;
}

void advise_huge_pages(const void* block, std::size_t bytes)
{
    advise(const_cast<void*>(block), bytes);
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
    advise(reinterpret_cast<void*>(heap), heap_size);
}

#else

bool huge_pages_at_hand(unsigned long long)
{
    return false;
}
void prepare_heap_for_huge_pages(std::size_t) {}
void advise_heap_growth() {}
void advise_huge_pages(const void*, std::size_t) {}
void advise_thread_heap(const void*) {}

#endif
