#include "engine/run_plan.h"

#include "common/platform.h"
#include "common/test_seams.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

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

// The thresholds of the plan.
//
// Files from this size on are read by the engine: below it, starting threads
// and the block machinery cost more than they save.
const unsigned long long engine_file_bytes = 8ull << 20;
// Tables from this many scores on count a slice in turn on several workers:
// below it the whole table is counted in milliseconds.
const std::size_t engine_table_scores = std::size_t{1} << 22;
// Beyond this many worker threads, parsing and counting gain nothing more:
// both wait on memory.
const unsigned most_workers = 10;
#if defined(__linux__)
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

// Whether the process's address space is limited (RLIMIT_AS; never on Windows).
bool address_space_limited()
{
#ifdef _WIN32
    return false;
#else
    rlimit limit{};
    return ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
#endif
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

unsigned usable_cpus()
{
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
}

run_plan plain_plan()
{
    return run_plan{};
}

run_plan plan_for(unsigned long long file_bytes, unsigned cpus, bool limited_address_space)
{
    run_plan plan;
    if (file_bytes < engine_file_bytes)
        return plan;
    // One worker per CPU: beside the workers the calling thread mostly waits
    // (it takes the parsed blocks back, or finds where blocks end), so that
    // on 2 CPUs two workers convert faster than one. On one CPU the blocks
    // are parsed in turn on the calling thread.
    const unsigned workers = cpus <= 1 ? 0 : std::min(cpus, most_workers);
    plan.engine_reads = true;
    plan.read_workers = workers;
    plan.shares_one_heap = limited_address_space;
    plan.count_workers = workers;
    plan.least_table_scores = engine_table_scores;
    return plan;
}

void set_run_plan_hook(run_plan_hook hook)
{
    installed_plan = hook;
}

run_plan plan_run(const std::string& path)
{
    if (installed_plan != nullptr)
        return installed_plan(path);
    return plan_for(size_of(path), usable_cpus(), address_space_limited());
}
