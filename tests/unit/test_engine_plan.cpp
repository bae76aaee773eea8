// What the run plan takes from the machine: the CPUs of a cgroup quota, and
// the path a file's size and the CPUs give.
#include "engine/run_plan.h"
#include "common/test_seams.h"

#include <gtest/gtest.h>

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

// Small files take the plain path; large ones the engine, one worker per CPU
// (up to a bound), none on one CPU, and one heap in a limited address space.
TEST(PlanFor, TheFileSizeAndTheCpusChooseThePath)
{
    const unsigned long long large = 1ull << 30;
    EXPECT_FALSE(plan_for(1000, 8, false).engine_reads);
    EXPECT_FALSE(plan_for((8ull << 20) - 1, 8, false).engine_reads);
    const run_plan one = plan_for(large, 1, false);
    EXPECT_TRUE(one.engine_reads);
    EXPECT_EQ(one.read_workers, 0u);
    EXPECT_EQ(one.count_workers, 0u);
    const run_plan two = plan_for(large, 2, false);
    EXPECT_EQ(two.read_workers, 2u);
    EXPECT_FALSE(two.shares_one_heap);
    const run_plan many = plan_for(large, 64, true);
    EXPECT_GE(many.read_workers, 2u);
    EXPECT_TRUE(many.shares_one_heap);
}
