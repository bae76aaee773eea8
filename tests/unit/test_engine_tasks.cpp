// Tasks split among threads: each runs once, and a task's exception reaches
// the caller after every thread has ended.
#include "engine/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

// Runs run_tasks with differing numbers of workers and tasks, and records from inside the tasks
// what happened. One test counts the runs of each index, one makes each task wait for its
// predecessor, and one throws from a task. The first two also pass the helping flag both ways; the
// results are read only after run_tasks has returned.
TEST(RunTasks, EveryTaskRunsOnce)
{
    for (const bool helping : {true, false}) {
        for (const unsigned workers : {0u, 1u, 4u, 16u}) {
            for (const std::size_t tasks : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
                SCOPED_TRACE(testing::Message() << workers << " workers, " << tasks << " tasks"
                                                << (helping ? "" : ", the caller waiting"));
                const std::thread::id caller = std::this_thread::get_id();
                // Sized once and never grown, since atomics can be neither copied nor moved.
                std::vector<std::atomic<int>> runs(tasks);
                std::atomic<int> on_caller{0};
                run_tasks(
                    workers, tasks,
                    [&](std::size_t i) {
                        runs[i].fetch_add(1);
                        on_caller.fetch_add(std::this_thread::get_id() == caller);
                    },
                    helping);
                for (std::size_t i = 0; i < tasks; ++i)
                    EXPECT_EQ(runs[i].load(), 1) << "task " << i;
                // With no workers the check is left out, as there is no other thread to expect the
                // tasks on.
                if (!helping && workers != 0) {
                    EXPECT_EQ(on_caller.load(), 0);
                }
            }
        }
    }
}

TEST(RunTasks, TasksTakenInOrderMayWaitForTheOnesBefore)
{
    // Each task waits until the one before has ended, as slices wait for
    // their turn to be written: no thread may be left waiting for a task
    // that no thread will take.
    for (const bool helping : {true, false}) {
        for (const unsigned workers : {0u, 1u, 5u}) {
            SCOPED_TRACE(testing::Message() << workers << " workers" << (helping ? "" : ", the caller waiting"));
            std::atomic<std::size_t> ended{0};
            std::vector<std::size_t> order;
            run_tasks(
                workers, 300,
                [&](std::size_t i) {
                    // Task 5 spins until task 4 has stored 5. Were a lone thread given task 5
                    // before task 4, it would spin here forever, so a wrong order shows as a hang.
                    while (ended.load() != i)
                        std::this_thread::yield();
                    // Needs no lock: only the task whose index equals ended gets here, and the
                    // store after it hands the vector to the next task. Storing first would let
                    // two tasks append at once.
                    order.push_back(i);
                    ended.store(i + 1);
                },
                helping);
            ASSERT_EQ(order.size(), 300u);
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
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
