#include "engine/run_plan.h"

#include "common/platform.h"
#include "common/test_seams.h"
#include "engine/huge_pages.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/resource.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace {

// The thresholds of the engine, all of them.
//
// Files from this size on are read by the engine: below it, starting threads
// and the block machinery cost more than they save.
const unsigned long long engine_file_bytes = 8ull << 20;
// Tables from this many scores on count a slice in turn on several workers:
// below it the whole table is counted in milliseconds.
const std::size_t engine_table_scores = std::size_t{1} << 22;
// Files from this size on have their rows in huge pages, where the kernel
// has them at hand, and so does the room for labels from this size on: below
// it they save less than they cost (the probe of them included).
const unsigned long long huge_page_file_bytes = 32ull << 20;
// ... and where a fresh huge page comes within this time: about what the same
// 2 MiB take in 4 KiB pages, on bare metal or in a virtual machine, and far
// less than a page that must be compacted or that the host must supply afresh.
const double slowest_huge_page_fault = 0.5e-3;
// Beyond this many worker threads, parsing and counting gain nothing more:
// both wait on memory.
const unsigned most_workers = 10;
// Slices of the table are counted and formatted on several threads and
// written in turn: a thread counts this many classes (rows x loci) in the
// time that writing one line "absent present" takes, and formats such a line
// in about that time. Threads beyond those that keep the writing busy only
// wait for their turn (and take CPU time all the same).
const double classes_per_written_pair = 7.5;
// A slice counted in turn on all the threads (few slices over many rows) is
// read from memory as fast by this many workers as by more, for less CPU
// time (doc/design.md).
const unsigned most_slice_counting_workers = 4;
// A slice holds the plan's slice_pairs (absent, present) pairs at least, and
// up to largest_slice_growth times as many where the loci still make this
// many slices per thread: on few rows a slice of the least size is little
// work, and passing the turn to write from thread to thread (a wake-up each,
// costly in a virtual machine) takes CPU time for every slice. On one thread
// nothing is passed, and a slice's text that stays within a core's
// second-level cache is written faster.
const std::size_t slices_per_thread = 4;
const std::size_t largest_slice_growth = 8;
const std::size_t largest_slice_growth_on_one_thread = 4;
// A run's memory: at most this per score and individual, and a fixed part.
const double memory_per_score = 4.5;
const unsigned long long memory_per_individual = 100;
const unsigned long long memory_fixed = 16ull << 20;
// The address space a run takes beyond its memory, with the workers on the
// reading thread's heap: the program and its libraries, the blocks of text in
// hand, the threads' stacks, what the heap holds unused at its end.
const unsigned long long address_margin = 160ull << 20;
// A worker's heap of its own, and as much again while glibc maps it (a
// mapping of twice its size, trimmed to one aligned to its size).
const unsigned long long worker_heap_address = 2 * worker_heap_bytes;

#if defined(__linux__) && !defined(BANDCOUNT_PLAIN_ONLY)
// The CPUs of the cgroup's quota ("cpu.max": quota and period, or "max"),
// rounded up; 0 when no quota is set or none can be read. The quota of the
// process's own cgroup and of every cgroup above it counts.
unsigned cgroup_quota_cpus()
{
    std::ifstream membership("/proc/self/cgroup");
    std::string line, path;
    while (std::getline(membership, line)) {
        if (line.rfind("0::", 0) == 0)
            path = line.substr(3);
    }
    if (path.empty())
        return 0;
    unsigned fewest = 0;
    for (;;) {
        std::ifstream limit("/sys/fs/cgroup" + path + "/cpu.max");
        std::string text;
        std::getline(limit, text);
        const unsigned cpus = quota_cpus(text);
        if (cpus != 0)
            fewest = fewest == 0 ? cpus : std::min(fewest, cpus);
        if (path.empty() || path == "/")
            break;
        path = path.substr(0, path.find_last_of('/'));
    }
    return fewest;
}
#endif

run_plan_hook installed_plan = nullptr;

// The data file's size, 0 where it is no regular file (a pipe, a device):
// those are read by the plain reader.
unsigned long long size_of(const std::string& path)
{
    std::uint64_t size = 0;
    return regular_file_size(path, size) ? size : 0;
}

} // namespace

unsigned quota_cpus(const std::string& cpu_max)
{
    std::istringstream fields(cpu_max);
    std::string quota_text, rest;
    unsigned long long quota = 0, period = 0;
    if (!(fields >> quota_text >> period) || period == 0 || fields >> rest)
        return 0;
    std::istringstream quota_field(quota_text);
    if (quota_text.empty() || quota_text[0] == '-' || !(quota_field >> quota) || quota_field.peek() != EOF)
        return 0; // "max": no quota
    const unsigned long long cpus = (quota + period - 1) / period;
    return static_cast<unsigned>(std::max(1ull, std::min(cpus, 1ull << 16)));
}

unsigned long long address_space_limit()
{
#ifdef _WIN32
    return 0;
#else
    rlimit limit{};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return std::max<unsigned long long>(limit.rlim_cur, 1);
#endif
}

unsigned usable_cpus()
{
#ifdef BANDCOUNT_PLAIN_ONLY
    return 1; // built without the engine: a run takes one
#else
    unsigned cpus = 0;
#if defined(__linux__)
    cpu_set_t mask;
    if (sched_getaffinity(0, sizeof mask, &mask) == 0)
        cpus = static_cast<unsigned>(CPU_COUNT(&mask));
    const unsigned quota = cgroup_quota_cpus();
    if (quota != 0 && (cpus == 0 || quota < cpus))
        cpus = quota;
#elif defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) {
        for (; process != 0; process &= process - 1)
            ++cpus;
    }
#endif
    if (cpus == 0)
        cpus = std::thread::hardware_concurrency();
    return std::max(cpus, 1u);
#endif
}

run_plan plain_plan()
{
    return run_plan{};
}

run_plan plan_for(unsigned long long file_bytes, unsigned cpus, unsigned long long address_space_bytes)
{
    run_plan plan;
#ifdef BANDCOUNT_PLAIN_ONLY
    (void)file_bytes; // built without the engine: every run takes the plain path
    (void)cpus;
    (void)address_space_bytes;
    return plan;
#else
    if (file_bytes < engine_file_bytes)
        return plan;
    // One worker per CPU: beside the workers the reading thread mostly waits
    // (it takes the parsed blocks back, or finds where blocks end), so that
    // on 2 CPUs two workers convert faster than one. On one CPU the blocks
    // are parsed in turn on the reading thread.
    const unsigned workers = cpus <= 1 ? 0 : std::min(cpus, most_workers);
    plan.engine_reads = true;
    plan.read_workers = workers;
    plan.maps_file = workers != 0 && address_space_bytes == 0;
    plan.keeps_classes = true;
    plan.count_workers = workers;
    plan.least_table_scores = engine_table_scores;
    plan.address_space_bytes = address_space_bytes;
    return plan;
#endif
}

void set_run_plan_hook(run_plan_hook hook)
{
    installed_plan = hook;
}

namespace {

// Classes are kept only where the engine reads and may count the table:
// loci all different and at least one (repeats are counted once each on the
// plain path, which then copies them), the table not needed whole.
void check_keeping_classes(run_plan& plan, const index_list* chosen_loci, const run_asks& asks)
{
    const bool counted = chosen_loci == nullptr || (!chosen_loci->empty() && all_different(*chosen_loci));
    plan.keeps_classes = plan.keeps_classes && plan.engine_reads && counted && !asks.table_needed_whole;
}

} // namespace

run_plan plan_run(const std::string& path, const index_list* chosen_loci, const run_asks& asks)
{
    if (asks.plain_reader_must_read)
        return plain_plan();
    const unsigned long long file_bytes = size_of(path);
    run_plan plan =
        installed_plan != nullptr ? installed_plan(path) : plan_for(file_bytes, usable_cpus(), address_space_limit());
    check_keeping_classes(plan, chosen_loci, asks);
    if (installed_plan != nullptr)
        return plan;
    // Allowed only: whether the kernel has them at hand is probed where the
    // engine reads (see huge_pages_for).
    plan.huge_pages = plan.engine_reads && file_bytes >= huge_page_file_bytes;
    plan.probe_huge_pages = true;
    return plan;
}

bool huge_pages_for(const run_plan& plan, unsigned long long bytes)
{
    if (!plan.probe_huge_pages)
        return plan.huge_pages;
    return plan.huge_pages && bytes >= huge_page_file_bytes && huge_pages_at_hand(bytes, slowest_huge_page_fault);
}

unsigned worker_heaps(const run_plan& plan, unsigned long long scores, unsigned long long individuals)
{
    const unsigned workers = std::max(plan.read_workers, plan.count_workers);
    if (plan.address_space_bytes == 0)
        return workers;
    const double needed = memory_per_score * static_cast<double>(scores) +
                          static_cast<double>(memory_per_individual) * static_cast<double>(individuals) +
                          static_cast<double>(memory_fixed + address_margin);
    const double room = static_cast<double>(plan.address_space_bytes) - needed;
    if (room < static_cast<double>(worker_heap_address))
        return 0;
    const double heaps = room / static_cast<double>(worker_heap_address);
    return heaps >= workers ? workers : static_cast<unsigned>(heaps);
}

unsigned slice_workers(const run_plan& plan, std::size_t rows, std::size_t populations)
{
    // Per locus a thread counts `rows` classes and formats one line per
    // population, which is then written: so many threads take as long for a
    // slice as the writing does, and one more keeps it busy.
    const double busy = 1.0 + static_cast<double>(rows) /
                                  (classes_per_written_pair * static_cast<double>(std::max<std::size_t>(populations, 1)));
    const double wanted = std::ceil(busy) + 1.0;
    return wanted >= plan.count_workers ? plan.count_workers : static_cast<unsigned>(wanted);
}

unsigned slice_counting_workers(const run_plan& plan)
{
    return std::min(plan.count_workers, most_slice_counting_workers);
}

std::size_t slice_width(const run_plan& plan, std::size_t loci, std::size_t populations, unsigned workers)
{
    const std::size_t least = std::max<std::size_t>(1, plan.slice_pairs / std::max<std::size_t>(populations, 1));
    const std::size_t spread = loci / (slices_per_thread * (std::size_t{workers} + 1));
    const std::size_t growth = workers == 0 ? largest_slice_growth_on_one_thread : largest_slice_growth;
    return std::clamp(spread, least, growth * least);
}

bool all_different(const index_list& loci_index)
{
    // Sorted, not marked in a table by number: the loci are checked before
    // the data file gives their range, and a typed number may be huge.
    index_list sorted(loci_index);
    std::sort(sorted.begin(), sorted.end());
    return (sorted.empty() || sorted.front() >= 0) &&
           std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}
