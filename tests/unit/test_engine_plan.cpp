// The heaps the worker threads may take in a limited address space: none
// within the run's memory and its margin, more as the limit grows, never
// fewer; all of them without a limit.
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
