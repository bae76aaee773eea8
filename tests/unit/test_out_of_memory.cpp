// Out of memory at any allocation of a phase ends the run cleanly: "Not
// enought memory" after the progress lines, exit status -1, the old "infile"
// and "errmsg.txt" as they were and no temporary file left, also where a
// worker thread of the engine's conversion runs out (where one of its read
// runs out, the plain reader reads the file). Whole runs are driven
// in-process; the allocation that fails is chosen by a replaced global
// operator new, run after run at each allocation of the phase in turn until
// one run gets past them all.
#include "common/platform.h"
#include "common/test_seams.h"
#include "engine/threads.h"
#include "engine/run_plan.h"
#include "support/block_read_plan.h"
#include "support/in_process_run.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

// ---------------------------------------------------------------- failing allocations

namespace {

// Which allocation fails: the countdown-th one that meets the conditions,
// once; then every allocation succeeds again.
struct failing_allocation {
    std::atomic<bool> armed{false};
    std::atomic<int> countdown{0};
    bool off_the_main_thread = false; // only allocations of other threads count
    char watched_file[256] = {}; // when set, only allocations while this file exists count
    std::atomic<bool> failed{false};
};

// Constant-initialized both: allocations of other files' static objects
// reach them before any dynamic initialization of this file has run.
failing_allocation failing;
thread_local bool on_main_thread = false; // set on the thread that arms the failure

bool allocation_counts()
{
    if (failing.off_the_main_thread && on_main_thread)
        return false;
#ifdef _WIN32
    return failing.watched_file[0] == '\0' || _access(failing.watched_file, 0) == 0;
#else
    return failing.watched_file[0] == '\0' || ::access(failing.watched_file, F_OK) == 0;
#endif
}

bool allocation_fails()
{
    if (!failing.armed.load() || !allocation_counts())
        return false;
    if (failing.countdown.fetch_sub(1) != 1)
        return false;
    failing.armed.store(false);
    failing.failed.store(true);
    return true;
}

void* allocate(std::size_t size)
{
    if (allocation_fails())
        throw std::bad_alloc();
    void* const block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

// Fails the number-th allocation from now that meets the conditions.
void fail_allocation(int number, bool off_the_main_thread, const std::string& watched_file = "")
{
    failing.failed = false;
    failing.off_the_main_thread = off_the_main_thread;
    on_main_thread = true;
    std::snprintf(failing.watched_file, sizeof failing.watched_file, "%s", watched_file.c_str());
    failing.countdown = number;
    failing.armed = true;
}

// Disarms; true when the chosen allocation failed.
bool allocation_failed()
{
    failing.armed = false;
    return failing.failed.load();
}

} // namespace

// The replaceable forms that the tool's code reaches, all through malloc and
// free (sanitizers match each allocation with its release).
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
// The nothrow forms never fail here: their callers (the C++ library's own,
// such as a temporary buffer) go on without the memory, so such a failure
// need not end the run.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}

// ---------------------------------------------------------------- whole runs in-process

namespace {

std::string read_file(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& name, const std::string& text)
{
    std::ofstream(name, std::ios::binary) << text;
}

const std::string old_infile = "0\n1\n1\n\n2\nold counts\n\n";
const std::string old_errmsg = "an earlier message\n";
const std::string dialogue = "\nUse all populations (Y/N)Use all loci (Y/N)";
const std::string storing = "\n\nstoring the data...\n";
const std::string later = "\nselecting pops and loci...\n\nconverting formats...\n";
const std::string no_memory = "Not enought memory\n";

// The temporary file beside "infile" of the pending output, the first one
// this process tries.
std::string temporary_name()
{
    return "infile." + std::to_string(process_number()) + "-0.tmp";
}

// Fails each allocation that meets the conditions in turn, a run for each,
// until a run gets past them all; every failed run must end as out of memory
// ends, shown after `shown`. Returns how many runs failed.
int fail_each_allocation(const std::string& data, const std::string& shown, bool off_the_main_thread,
                         const std::string& watched_file)
{
    int failed_runs = 0;
    for (int number = 1; number < 1000; ++number) {
        SCOPED_TRACE(testing::Message() << "allocation " << number);
        current_scratch_folder dir;
        write_file("data.txt", data);
        write_file("infile", old_infile);
        write_file("errmsg.txt", old_errmsg);
        const in_process_run run =
            run_in_process({"data.txt"}, "y\ny\n", [&] { fail_allocation(number, off_the_main_thread, watched_file); });
        if (!allocation_failed()) {
            EXPECT_EQ(run.status, 0) << run.console; // past every allocation: a complete run
            break;
        }
        ++failed_runs;
        EXPECT_EQ(run.status, -1);
        EXPECT_EQ(run.console, shown + no_memory);
        EXPECT_EQ(read_file("infile"), old_infile);
        EXPECT_EQ(read_file("errmsg.txt"), old_errmsg);
        EXPECT_EQ(directory_names(), (std::vector<std::string>{"data.txt", "errmsg.txt", "infile"}));
        if (testing::Test::HasFailure())
            break; // one run's report is enough
    }
    return failed_runs;
}

// Three populations of `rows` individuals over `loci` loci.
std::string data_file(int rows, int loci)
{
    std::string text = "3 " + std::to_string(loci) + "\n";
    for (int i = 0; i < rows; ++i) {
        text += "P" + std::to_string(i * 3 / rows) + " i" + std::to_string(i);
        for (int k = 0; k < loci; ++k)
            text += (i + k) % 3 == 0 ? " 0" : (i + k) % 3 == 1 ? " 1" : " -1";
        text += "\n";
    }
    return text;
}

// The plan of every run while the object lives, whatever the file.
run_plan plan_of_every_run;

run_plan forced_plan(const std::string&)
{
    return plan_of_every_run;
}

struct plan_forced {
    explicit plan_forced(const run_plan& plan)
    {
        plan_of_every_run = plan;
        set_run_plan_hook(forced_plan);
    }
    ~plan_forced() { set_run_plan_hook(nullptr); }
};

TEST(OutOfMemoryEnd, WhileInfileIsWritten)
{
    // Whatever the writing allocates, from the temporary file's creation to
    // the rename over "infile", out of memory there ends the run cleanly.
    const int failed = fail_each_allocation(data_file(30, 20), dialogue + storing + later, false, temporary_name());
    EXPECT_GT(failed, 0);
}

#ifndef BANDCOUNT_PLAIN_ONLY
TEST(OutOfMemoryEnd, OnAThreadOfTheEngineWhileInfileIsWritten)
{
    // Slices of four loci counted and formatted on two workers and written in
    // order by the calling thread: an allocation of any of them fails.
    run_plan plan;
    plan.engine_reads = true;
    plan.count_workers = 2;
    plan.least_table_scores = 0;
    plan.slice_pairs = 12; // three populations: four loci a slice
    const plan_forced forced(plan);
    const int failed = fail_each_allocation(data_file(30, 64), dialogue + storing + later, true, temporary_name());
    EXPECT_GT(failed, 0);
}

TEST(OutOfMemoryEnd, OnAWorkerThreadWhileTheDataFileIsParsedThePlainReaderReadsIt)
{
    // Blocks of a few lines handed out to two workers, which read them:
    // where a worker runs out of memory, the engine hands the file back, and
    // the plain reader, which needs less, reads it. The run ends as the
    // plain run does.
    const std::string data = data_file(60, 12);
    in_process_run plain;
    std::string plain_infile;
    {
        current_scratch_folder dir;
        write_file("data.txt", data);
        plain = run_in_process({"data.txt"}, "y\ny\n", [] {});
        plain_infile = read_file("infile");
    }
    ASSERT_EQ(plain.status, 0);
    {
        const plan_forced forced(block_read_plan(2, 256));
        int failed_runs = 0;
        for (int number = 1; number < 1000; ++number) {
            SCOPED_TRACE(testing::Message() << "allocation " << number);
            current_scratch_folder dir;
            write_file("data.txt", data);
            const in_process_run run = run_in_process({"data.txt"}, "y\ny\n", [&] { fail_allocation(number, true); });
            const bool failed = allocation_failed();
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.console, plain.console);
            EXPECT_EQ(read_file("infile"), plain_infile);
            if (!failed || testing::Test::HasFailure())
                break;
            ++failed_runs;
        }
        EXPECT_GT(failed_runs, 0);
    }
}

TEST(OutOfMemoryEnd, ThreadsThatCannotBeStartedLeaveTheTasksToTheOthers)
{
    // The list of threads, then each thread's start, fails in turn: the tasks
    // run all the same, or out of memory reaches the caller, and no thread is
    // left running.
    for (int number = 1; number <= 4; ++number) {
        SCOPED_TRACE(testing::Message() << "allocation " << number);
        std::vector<std::atomic<int>> runs(100);
        bool thrown = false;
        fail_allocation(number, false);
        try {
            parallel_for(3, runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
        } catch (const std::bad_alloc&) {
            thrown = true;
        }
        const bool failed = allocation_failed();
        EXPECT_TRUE(failed || !thrown);
        if (!thrown) {
            for (const std::atomic<int>& count : runs)
                EXPECT_EQ(count.load(), 1);
        }
    }
}
#endif

} // namespace
