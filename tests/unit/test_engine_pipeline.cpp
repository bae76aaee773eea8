// The pipeline that parses blocks of a large data file on worker threads:
// blocks come back in reading order whatever the threads do, it stops when
// asked, and an exception on the reading thread ends it cleanly; the same
// with the reading on a thread of its own.
#include "engine/block_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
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

using pipeline_runner = void (*)(unsigned, std::size_t, const std::function<bool(std::size_t)>&,
                                 const std::function<void(std::size_t)>&, const std::function<bool(std::size_t)>&);
const struct {
    const char* name;
    pipeline_runner run;
} pipeline_kinds[] = {
    {"reading here", run_block_pipeline},
    {"reading apart", run_block_pipeline_reading_apart},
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

TEST(BlockPipeline, TakesEveryBlockOnceInReadingOrder)
{
    for (const auto& kind : pipeline_kinds)
    for (const pipeline_choice& choice : pipeline_choices) {
        SCOPED_TRACE(describe(choice) + ", " + kind.name);
        numbered_blocks blocks(choice.slots, 300);
        std::vector<std::int64_t> taken;
        std::size_t most_in_hand = 0;
        kind.run(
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

TEST(BlockPipeline, StopsWhenTakeSaysSo)
{
    for (const auto& kind : pipeline_kinds)
    for (const pipeline_choice& choice : pipeline_choices) {
        SCOPED_TRACE(describe(choice) + ", " + kind.name);
        numbered_blocks blocks(choice.slots, 1000);
        std::int64_t last = -1;
        kind.run(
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

TEST(BlockPipeline, AnExceptionFromReadOrTakeStopsTheWorkersAndPassesOn)
{
    for (const auto& kind : pipeline_kinds)
    for (const pipeline_choice& choice : pipeline_choices) {
        SCOPED_TRACE(describe(choice) + ", " + kind.name);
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
            kind.run(choice.workers, choice.slots, failing_read, work, [](std::size_t) { return true; });
            ADD_FAILURE() << "read's exception was lost";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "read");
        }
        blocks.next = 0;
        try {
            kind.run(choice.workers, choice.slots, [&](std::size_t slot) { return blocks.read(slot); },
                               work, failing_take);
            ADD_FAILURE() << "take's exception was lost";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "take");
        }
    }
}

TEST(BlockPipeline, NoBlockAtAll)
{
    for (const auto& kind : pipeline_kinds)
    for (const pipeline_choice& choice : pipeline_choices) {
        SCOPED_TRACE(describe(choice) + ", " + kind.name);
        int worked = 0;
        int taken = 0;
        kind.run(
            choice.workers, choice.slots, [](std::size_t) { return false; }, [&](std::size_t) { ++worked; },
            [&](std::size_t) { return ++taken > 0; });
        EXPECT_EQ(worked, 0);
        EXPECT_EQ(taken, 0);
    }
}
