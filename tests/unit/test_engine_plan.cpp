// What the run plan gives the worker threads: the heaps they may take in a
// limited address space (none within the run's memory and its margin, more
// as the limit grows, never fewer; all of them without a limit), and how
// many count the slices of a table.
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
}
