// Tasks split among threads: each runs once, and a task's exception reaches
// the caller after every thread has ended.
#include "engine/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

TEST(RunTasks, EveryTaskRunsOnce)
{
    for (const unsigned workers : {0u, 1u, 4u, 16u}) {
        for (const std::size_t tasks : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << tasks << " tasks");
            std::vector<std::atomic<int>> runs(tasks);
            run_tasks(workers, tasks, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < tasks; ++i)
                EXPECT_EQ(runs[i].load(), 1) << "task " << i;
        }
    }
}

TEST(RunTasks, AnExceptionReachesTheCaller)
{
    for (const unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        EXPECT_THROW(run_tasks(workers, 100,
                               [](std::size_t i) {
                                   if (i == 37)
                                       throw std::runtime_error("task 37");
                               }),
                     std::runtime_error);
    }
}
