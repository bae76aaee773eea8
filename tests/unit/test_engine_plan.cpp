// What the run plan gives the worker threads: the heaps they may take in a
// limited address space (none within the run's memory and its margin, more
// as the limit grows, never fewer; all of them without a limit), how many
// count the slices of a table, and how wide the slices are.
#include "engine/huge_pages.h"
#include "engine/run_plan.h"

#include <gtest/gtest.h>

TEST(WorkerHeaps, GrowWithTheAddressSpaceAndNeverShrink)
{
    const unsigned long long mib = 1ull << 20;
    const unsigned long long scores = 100000000, individuals = 2000000;
    // 4.5 bytes a score, 100 an individual, 16 MiB, and the margin of 160 MiB.
    const unsigned long long least = 450000000 + 200000000 + 16 * mib + 160 * mib;
    run_plan plan = plan_for(1ull << 30, 15);
    ASSERT_EQ(plan.read_workers, 10u);
    EXPECT_EQ(worker_heaps(plan, scores, individuals), 10u);

    unsigned before = 0;
    for (unsigned long long limit = least - 64 * mib; limit < least + 2048 * mib; limit += 16 * mib) {
        SCOPED_TRACE(testing::Message() << limit / mib << " MiB");
        plan = plan_for(1ull << 30, 15, limit);
        const unsigned heaps = worker_heaps(plan, scores, individuals);
        EXPECT_GE(heaps, before);
        EXPECT_LE(heaps, 10u);
        if (limit < least + 128 * mib) {
            EXPECT_EQ(heaps, 0u);
        }
        before = heaps;
    }
    EXPECT_EQ(before, 10u); // 10 heaps of 128 MiB fit into 2 GiB beyond the least
}

// The workers that count slices while one thread writes them: as many as
// keep the writing thread busy, never more than the plan's, more with more
// rows to count per line written.
TEST(SliceWorkers, AsManyAsKeepTheWritingBusy)
{
    const run_plan plan = plan_for(1ull << 30, 15);
    ASSERT_EQ(plan.count_workers, 10u);
    struct slice_case {
        std::size_t rows, populations;
        unsigned workers;
    };
    const slice_case cases[] = {
        {2000000, 10, 10}, // tall: counting is most of the work
        {20000, 10, 10},   // square
        {100, 10, 4},      // wide: 10 rows a population, the writing is most of it
        {1, 1000, 3},      // a row: formatting takes about as long as the writing, and one more
        {5, 0, 3},         // no population: counted as one
    };
    for (const slice_case& c : cases)
        EXPECT_EQ(slice_workers(plan, c.rows, c.populations), c.workers) << c.rows << " rows, " << c.populations;
    unsigned before = 0;
    for (std::size_t rows = 0; rows < 2000; rows += 7) {
        const unsigned workers = slice_workers(plan, rows, 10);
        EXPECT_GE(workers, before);
        EXPECT_GE(workers, 2u);
        before = workers;
    }
    EXPECT_EQ(before, 10u);
    run_plan two = plan;
    two.count_workers = 2;
    EXPECT_EQ(slice_workers(two, 100, 10), 2u);
    // A slice counted in turn on all the threads: no more than memory keeps busy.
    EXPECT_EQ(slice_counting_workers(plan), 4u);
    EXPECT_EQ(slice_counting_workers(two), 2u);
    EXPECT_EQ(slice_counting_workers(plain_plan()), 0u);
}

// Slices of loci: at least the plan's pairs a slice; wider, up to eight times
// that with workers (four on one thread), only where every thread still gets
// four slices, so that the slices stay enough to be counted on the workers
// and not in turn.
TEST(SliceWidth, WiderOnlyWhereTheLociGiveEveryThreadSlices)
{
    const run_plan plan = plan_for(1ull << 30, 15); // slices of 32768 pairs
    struct width_case {
        std::size_t loci, populations;
        unsigned workers;
        std::size_t width;
    };
    const width_case cases[] = {
        {1000000, 10, 4, 26208}, // wide: eight times the least
        {200000, 10, 4, 10000},  // 20 slices, four for each of five threads
        {100000, 10, 10, 3276},  // the least: 31 slices for 11 threads
        {5000, 10, 10, 3276},    // square: two slices, counted in turn
        {50, 10, 10, 3276},      // tall: one slice
        {1000000, 0, 4, 50000},  // no population: counted as one
        {1000000, 10, 0, 13104}, // in turn on one thread: four times the least
    };
    for (const width_case& c : cases)
        EXPECT_EQ(slice_width(plan, c.loci, c.populations, c.workers), c.width)
            << c.loci << " loci, " << c.populations << " populations, " << c.workers << " workers";
    for (std::size_t loci = 1; loci < 2000000; loci = loci * 3 + 1) {
        for (const unsigned workers : {0u, 2u, 10u}) {
            const std::size_t width = slice_width(plan, loci, 10, workers);
            EXPECT_GE(width, 3276u);
            EXPECT_LE(width, (workers == 0 ? 4u : 8u) * 3276u);
            if (width > 3276u) {
                EXPECT_GE(loci / width, 4u * (workers + 1)) << loci << " loci, " << workers << " workers";
            }
        }
    }
    run_plan few = plan;
    few.slice_pairs = 12; // three populations: four loci a slice at least
    EXPECT_EQ(slice_width(few, 3, 3, 2), 4u);
    EXPECT_EQ(slice_width(few, 1000, 3, 2), 32u);
    EXPECT_EQ(slice_width(few, 1000, 3, 0), 16u);
}

// The CPUs of a cgroup quota, from the text of its cpu.max.
TEST(PlanProbes, CgroupQuotaInCpus)
{
    const struct {
        const char* text;
        unsigned cpus;
    } cases[] = {
        {"max 100000\n", 0},       // no quota
        {"max 100000", 0},
        {"200000 100000\n", 2},    // two CPUs' worth
        {"150000 100000\n", 2},    // rounded up
        {"50000 100000\n", 1},     // half a CPU still takes one
        {"1 100000\n", 1},
        {"1500000 100000\n", 15},
        {"100000000000 1\n", 65536}, // held to a number of CPUs that fits
        {"", 0},
        {"\n", 0},
        {"garbage\n", 0},
        {"100000\n", 0},           // no period
        {"100000 0\n", 0},         // a period of nothing
        {"-100000 100000\n", 0},
        {"12x 100000\n", 0},
        {"200000 100000 7\n", 0},  // more than a quota and a period
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << '"');
        EXPECT_EQ(quota_cpus(c.text), c.cpus);
    }
}

// The free bytes in blocks of 2 MiB and more, from the text of /proc/buddyinfo.
TEST(PlanProbes, FreeHugeBlocksFromBuddyinfo)
{
    const unsigned long long mib = 1ull << 20;
    const struct {
        const char* name;
        const char* text;
        unsigned long long bytes;
    } cases[] = {
        {"nothing", "", 0},
        {"orders below 2 MiB only count nothing",
         "Node 0, zone   Normal   100  200  300  400  500  600  700  800  900    0    0\n", 0},
        {"orders 9 and 10",
         "Node 0, zone   Normal     1    1    1    1    1    1    1    1    1    3    2\n", 3 * 2 * mib + 2 * 4 * mib},
        {"every zone and node",
         "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3\n"
         "Node 0, zone    DMA32      5      4      3      2      1      0      0      0      0      2    100\n"
         "Node 1, zone   Normal      0      0      0      0      0      0      0      0      0      1      0\n",
         (1 + 2 + 1) * 2 * mib + (3 + 100) * 4 * mib},
        {"a line that names no zone", "something else 1 2 3\n"
                                      "Node 0, zone   Normal  0 0 0 0 0 0 0 0 0 1 1\n",
         2 * mib + 4 * mib},
        {"a line cut short", "Node 0, zone   Normal  0 0 0 0 0 0 0 0 0 5", 5 * 2 * mib},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(free_huge_bytes_in(c.text), c.bytes);
    }
}

// plan_run decides from the file and the machine, and probes nothing: huge
// pages are only allowed, for the read to ask for.
TEST(PlanProbes, PlanRunAllowsHugePagesAndLeavesTheProbeToTheRead)
{
    const run_plan plain = plan_run("/no/such/data/file.txt", nullptr, run_asks{});
    EXPECT_FALSE(plain.engine_reads);
    EXPECT_FALSE(plain.huge_pages);
    run_plan forced = plan_for(1ull << 30, 4);
    forced.huge_pages = true;
    EXPECT_TRUE(huge_pages_for(forced, 1)) << "a forced plan is taken as it is";
    forced.probe_huge_pages = true;
    EXPECT_FALSE(huge_pages_for(forced, 1)) << "a small room never goes to huge pages";
}
