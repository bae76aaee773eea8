// The engine's threads: the pool made once and kept, the parallel loop
// (every task once, exceptions passed on), and the
// ordered pipeline that parses blocks of a large data file on worker threads
// (blocks come back in reading order whatever the threads do, to the take
// on the calling thread and to each side take, it stops when asked, and an
// exception from reading or taking ends it cleanly). One
// thread means a plain loop on the calling thread.
#include "engine/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct pipeline_choice {
    unsigned workers;
    std::size_t slots;
};
// Slots beyond a block for every worker and two more ({1, 6}, {2, 9}) are
// refilled several at a time where the reading is apart.
const std::vector<pipeline_choice> pipeline_choices = {
    {0, 1}, {0, 4}, {1, 1}, {1, 3}, {3, 2}, {3, 5}, {8, 10}, {1, 6}, {2, 9},
};

std::string describe(const pipeline_choice& choice)
{
    return std::to_string(choice.workers) + " workers, " + std::to_string(choice.slots) + " slots";
}

// Blocks numbered from 0; work squares the number, slowly for some blocks, so
// that later blocks are often worked before earlier ones.
struct numbered_blocks {
    std::vector<std::int64_t> slots;
    std::vector<std::int64_t> worked;
    std::atomic<std::int64_t> next{0}; // read on the reading thread, looked at by take
    std::int64_t count = 0;
    std::int64_t reads_beyond_taken = 0; // most blocks read but not yet taken

    numbered_blocks(std::size_t slot_count, std::int64_t blocks)
        : slots(slot_count), worked(slot_count), count(blocks)
    {
    }
    bool read(std::size_t slot)
    {
        if (next == count)
            return false;
        slots[slot] = next++;
        return true;
    }
    void work(std::size_t slot)
    {
        if (slots[slot] % 7 == 3)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        worked[slot] = slots[slot] * slots[slot];
    }
};

} // namespace

TEST(OrderedPipeline, TakesEveryBlockOnceInReadingOrder)
{
    for (const pipeline_choice& choice : pipeline_choices) {
        SCOPED_TRACE(describe(choice));
        numbered_blocks blocks(choice.slots, 300);
        std::vector<std::int64_t> taken;
        std::size_t most_in_hand = 0;
        ordered_pipeline(
            choice.workers, choice.slots, [&](std::size_t slot) { return blocks.read(slot); },
            [&](std::size_t slot) { blocks.work(slot); },
            [&](std::size_t slot) {
                most_in_hand = std::max(most_in_hand, static_cast<std::size_t>(blocks.next) - taken.size());
                EXPECT_EQ(blocks.worked[slot], blocks.slots[slot] * blocks.slots[slot]);
                taken.push_back(blocks.slots[slot]);
                return true;
            });
        ASSERT_EQ(taken.size(), 300u);
        for (std::size_t i = 0; i < taken.size(); ++i)
            ASSERT_EQ(taken[i], static_cast<std::int64_t>(i));
        EXPECT_LE(most_in_hand, choice.workers == 0 ? 1 : choice.slots);
    }
}

TEST(OrderedPipeline, StopsWhenTakeSaysSo)
{
    for (const pipeline_choice& choice : pipeline_choices) {
        SCOPED_TRACE(describe(choice));
        numbered_blocks blocks(choice.slots, 1000);
        std::int64_t last = -1;
        ordered_pipeline(
            choice.workers, choice.slots, [&](std::size_t slot) { return blocks.read(slot); },
            [&](std::size_t slot) { blocks.work(slot); },
            [&](std::size_t slot) {
                last = blocks.slots[slot];
                return last != 40;
            });
        EXPECT_EQ(last, 40);
        // Reading runs ahead by the slots at most.
        EXPECT_LE(blocks.next, 41 + static_cast<std::int64_t>(choice.slots));
    }
}

TEST(OrderedPipeline, AnExceptionFromReadOrTakeStopsTheWorkersAndPassesOn)
{
    for (const pipeline_choice& choice : pipeline_choices) {
        SCOPED_TRACE(describe(choice));
        numbered_blocks blocks(choice.slots, 1000);
        const auto failing_read = [&](std::size_t slot) {
            if (blocks.next == 25)
                throw std::runtime_error("read");
            return blocks.read(slot);
        };
        const auto failing_take = [&](std::size_t slot) {
            if (blocks.slots[slot] == 17)
                throw std::runtime_error("take");
            return true;
        };
        const auto work = [&](std::size_t slot) { blocks.work(slot); };
        try {
            ordered_pipeline(choice.workers, choice.slots, failing_read, work, [](std::size_t) { return true; });
            ADD_FAILURE() << "read's exception was lost";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "read");
        }
        blocks.next = 0;
        try {
            ordered_pipeline(choice.workers, choice.slots, [&](std::size_t slot) { return blocks.read(slot); },
                             work, failing_take);
            ADD_FAILURE() << "take's exception was lost";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "take");
        }
    }
}

// Each side take gets every block too, in order, on a thread of its own:
// a slot is read again only once every take has taken it. A stop or an
// exception of the calling thread's take ends the side takes too.
TEST(OrderedPipeline, SideTakesGetEveryBlockInReadingOrder)
{
    for (const pipeline_choice& choice : pipeline_choices) {
        SCOPED_TRACE(describe(choice));
        for (const std::int64_t stop_at : {std::int64_t{-1}, std::int64_t{40}, std::int64_t{-2}}) {
            SCOPED_TRACE(stop_at == -1 ? "to the end" : stop_at == -2 ? "an exception at block 17" : "stopped at 40");
            numbered_blocks blocks(choice.slots, 300);
            std::vector<std::int64_t> taken;
            std::vector<std::vector<std::int64_t>> side_taken(2);
            std::vector<std::function<bool(std::size_t)>> side_takes;
            for (std::size_t k = 0; k < side_taken.size(); ++k) {
                side_takes.push_back([&, k](std::size_t slot) {
                    EXPECT_EQ(blocks.worked[slot], blocks.slots[slot] * blocks.slots[slot]);
                    side_taken[k].push_back(blocks.slots[slot]);
                    if (k == 1)
                        std::this_thread::sleep_for(std::chrono::microseconds(blocks.slots[slot] % 5 * 20));
                    return true;
                });
            }
            const auto take = [&](std::size_t slot) {
                if (stop_at == -2 && blocks.slots[slot] == 17)
                    throw std::runtime_error("take");
                taken.push_back(blocks.slots[slot]);
                return blocks.slots[slot] != stop_at;
            };
            try {
                ordered_pipeline(
                    choice.workers, choice.slots, [&](std::size_t slot) { return blocks.read(slot); },
                    [&](std::size_t slot) { blocks.work(slot); }, take, side_takes);
                EXPECT_NE(stop_at, -2) << "take's exception was lost";
            } catch (const std::runtime_error& error) {
                EXPECT_STREQ(error.what(), "take");
            }
            const std::size_t all = stop_at == -1 ? 300 : stop_at == -2 ? 17 : 41;
            ASSERT_EQ(taken.size(), all);
            for (const std::vector<std::int64_t>& side : side_taken) {
                if (stop_at == -1) {
                    ASSERT_EQ(side.size(), all);
                }
                for (std::size_t i = 0; i < side.size(); ++i)
                    ASSERT_EQ(side[i], static_cast<std::int64_t>(i));
            }
        }
    }
}

TEST(OrderedPipeline, NoBlockAtAll)
{
    for (const pipeline_choice& choice : pipeline_choices) {
        SCOPED_TRACE(describe(choice));
        int worked = 0;
        int taken = 0;
        ordered_pipeline(
            choice.workers, choice.slots, [](std::size_t) { return false; }, [&](std::size_t) { ++worked; },
            [&](std::size_t) { return ++taken > 0; });
        EXPECT_EQ(worked, 0);
        EXPECT_EQ(taken, 0);
    }
}

TEST(ParallelFor, EveryTaskRunsOnceAndOneThreadIsThePlainLoop)
{
    for (const unsigned workers : {0u, 1u, 4u, 16u}) {
        for (const std::size_t tasks : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << workers << " workers, " << tasks << " tasks");
            const std::thread::id caller = std::this_thread::get_id();
            std::vector<std::atomic<int>> runs(tasks);
            std::atomic<int> on_caller{0};
            parallel_for(workers, tasks, [&](std::size_t i) {
                runs[i].fetch_add(1);
                on_caller.fetch_add(std::this_thread::get_id() == caller);
            });
            for (std::size_t i = 0; i < tasks; ++i)
                EXPECT_EQ(runs[i].load(), 1) << "task " << i;
            // Without workers the loop is the calling thread's alone.
            if (workers == 0) {
                EXPECT_EQ(on_caller.load(), static_cast<int>(tasks));
            }
        }
    }
}

TEST(ParallelFor, AnExceptionReachesTheCaller)
{
    for (const unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        const auto failing = [](std::size_t i) {
            if (i == 37)
                throw std::runtime_error("task 37");
        };
        EXPECT_THROW(parallel_for(workers, 100, failing), std::runtime_error);
    }
}

#ifdef __linux__
// The threads of this process now.
std::size_t thread_count()
{
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

TEST(ThreadPool, IsMadeOnceAndKept)
{
    // The threads of the first loop stay, idle, and take part in the loops
    // and pipelines after it: no thread is made again.
    parallel_for(6, 50, [](std::size_t) {});
    const std::size_t kept = thread_count();
    EXPECT_GE(kept, 7u);
    for (int round = 0; round < 5; ++round) {
        parallel_for(6, 100, [](std::size_t) { std::this_thread::sleep_for(std::chrono::microseconds(20)); });
        numbered_blocks blocks(4, 50);
        ordered_pipeline(
            5, 4, [&](std::size_t slot) { return blocks.read(slot); }, [&](std::size_t slot) { blocks.work(slot); },
            [](std::size_t) { return true; });
        EXPECT_EQ(thread_count(), kept) << "round " << round;
    }
}

// In a child process, which holds only the thread that forked it: one
// thread's loops and pipeline make no thread at all.
void run_on_one_thread()
{
    const std::size_t before = thread_count(); // a sanitizer's own thread too
    std::atomic<int> runs{0};
    parallel_for(0, 100, [&](std::size_t) { runs.fetch_add(1); });
    numbered_blocks blocks(1, 50);
    ordered_pipeline(
        0, 1, [&](std::size_t slot) { return blocks.read(slot); }, [&](std::size_t slot) { blocks.work(slot); },
        [&](std::size_t) { return runs.fetch_add(1) >= 0; });
    std::exit(runs.load() == 150 && thread_count() == before ? 0 : 1);
}

TEST(ThreadPoolDeathTest, OneThreadMakesNoThread)
{
    EXPECT_EXIT(run_on_one_thread(), testing::ExitedWithCode(0), "");
}

// In a child process forked after the pool's threads were made: the child has
// none of them, and makes threads of its own.
void run_on_four_threads()
{
    std::atomic<int> runs{0};
    parallel_for(4, 100, [&](std::size_t) { runs.fetch_add(1); });
    std::exit(runs.load() == 100 ? 0 : 1);
}

TEST(ThreadPoolDeathTest, AChildProcessMakesThreadsOfItsOwn)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer starts no thread in a child forked from a process with threads";
#endif
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's own locks may be held by a thread of the parent at the
    // fork, and the child's first threads then wait on them for ever.
    GTEST_SKIP() << "AddressSanitizer may deadlock a child that makes threads after a fork from threads";
#endif
    parallel_for(4, 100, [](std::size_t) {});
    EXPECT_EXIT(run_on_four_threads(), testing::ExitedWithCode(0), "");
}
#endif
