#include "engine/huge_pages.h"

#include "engine/run_plan.h"

#include <sstream>
#include <string>

unsigned long long free_huge_bytes_in(const std::string& buddyinfo)
{
    const unsigned long long page = 4096;
    const unsigned huge_order = 9; // 4 KiB << 9: 2 MiB
    std::istringstream lines(buddyinfo);
    unsigned long long bytes = 0;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t zone = line.find("zone");
        if (zone == std::string::npos)
            continue;
        std::istringstream fields(line.substr(zone + 4));
        std::string name;
        fields >> name;
        unsigned long long blocks = 0;
        for (unsigned order = 0; order < 64 - 12 && fields >> blocks; ++order) {
            if (order >= huge_order)
                bytes += blocks * (page << order);
        }
    }
    return bytes;
}

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

const std::size_t page_size = 4096;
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

unsigned long long free_huge_bytes()
{
    std::ifstream buddyinfo("/proc/buddyinfo");
    return free_huge_bytes_in(std::string(std::istreambuf_iterator<char>(buddyinfo), std::istreambuf_iterator<char>()));
}

const std::size_t huge_page = std::size_t{2} << 20;
// At most this many huge pages are probed (1 GiB).
const std::size_t most_probed_pages = 512;

// Whether `count` fresh huge pages, mapped together, each came within
// slowest_fault seconds of their first touch: the first free blocks may be
// ones just given back by another process, those after them not, and the run
// takes as many. The probe stops at the first slow page. The blocks go back
// to the kernel, at the head of the free blocks that the run's own memory is
// taken from next: a fast page costs its clearing twice.
bool huge_pages_come_fast(std::size_t count, double slowest_fault)
{
    const std::size_t bytes = (count + 1) * huge_page;
    void* const mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return false;
    const auto aligned = (reinterpret_cast<std::uintptr_t>(mapping) + huge_page - 1) & ~(huge_page - 1);
    volatile char* const pages = reinterpret_cast<char*>(aligned);
    madvise(const_cast<char*>(pages), count * huge_page, MADV_HUGEPAGE);
    bool fast = true;
    for (std::size_t i = 0; i < count && fast; ++i) {
        const auto start = std::chrono::steady_clock::now();
        pages[i * huge_page] = 1;
        fast = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() <= slowest_fault;
    }
    munmap(mapping, bytes);
    return fast;
}

} // namespace

bool huge_pages_at_hand(unsigned long long bytes, double slowest_fault)
{
    // Twice what is wanted: other processes take blocks too meanwhile.
    const std::size_t pages = static_cast<std::size_t>(std::min<unsigned long long>(bytes / huge_page + 1, most_probed_pages));
    return huge_pages_granted() && free_huge_bytes() / 2 >= bytes && huge_pages_come_fast(pages, slowest_fault);
}

void prepare_heap_for_huge_pages(std::size_t largest_block)
{
    mallopt(M_TOP_PAD, static_cast<int>(worker_heap_bytes)); // the reading thread's heap too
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
    const std::uintptr_t heap_size = worker_heap_bytes;
    thread_local std::uintptr_t advised_heap = 0;
    const std::uintptr_t heap = reinterpret_cast<std::uintptr_t>(block) & ~(heap_size - 1);
    if (heap == advised_heap)
        return;
    advised_heap = heap;
    // A hint: where the block lies elsewhere it asks for nothing that matters.
    advise(reinterpret_cast<void*>(heap), heap_size);
}

#else

bool huge_pages_at_hand(unsigned long long, double)
{
    return false;
}
void prepare_heap_for_huge_pages(std::size_t) {}
void advise_heap_growth() {}
void advise_huge_pages(const void*, std::size_t) {}
void advise_thread_heap(const void*) {}

#endif
