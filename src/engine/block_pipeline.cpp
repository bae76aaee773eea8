#include "engine/block_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Blocks are numbered in reading order; block n lives in slot n % slot_count.
// Blocks [0, taken) are taken, [taken, read) are in the slots, of which
// [taken, claimed) are worked or being worked; done[slot] tells which are worked.
struct pipeline_state {
    std::mutex lock;
    std::condition_variable work_waiting; // a block to claim, or stopping
    std::condition_variable block_worked; // done of some slot was set, or the reading ended
    std::condition_variable slot_taken;   // reading apart: a slot came free, or stopping
    std::size_t read = 0;
    std::size_t claimed = 0;
    std::size_t taken = 0; // reading apart only
    // The block the taking thread waits for: a worker that ends another one
    // need not wake it (each wake-up of a sleeping thread costs tens of
    // microseconds of CPU time in a virtual machine).
    std::size_t awaited = 0;
    // Reading apart: once the slots are full, the reading thread waits until
    // no more than this many blocks are in hand, then fills the slots again,
    // several at one wake-up where the slots are more than the workers need.
    std::size_t resume_at = 0;
    std::vector<std::uint8_t> done;
    bool stopping = false;
    bool source_ended = false;       // reading apart: read returned false or raised
    std::exception_ptr read_failure; // reading apart: what read raised
};

void run_worker(pipeline_state& state, const std::function<void(std::size_t)>& work)
{
    const std::size_t slot_count = state.done.size();
    std::unique_lock<std::mutex> guard(state.lock);
    for (;;) {
        state.work_waiting.wait(guard, [&] { return state.stopping || state.claimed < state.read; });
        if (state.stopping)
            return;
        const std::size_t number = state.claimed++;
        const std::size_t slot = number % slot_count;
        guard.unlock();
        work(slot);
        guard.lock();
        state.done[slot] = 1;
        // Notified with the lock let go, here and below: a thread woken while
        // it is held would only wake to wait for it.
        const bool awaited = number == state.awaited;
        guard.unlock();
        if (awaited)
            state.block_worked.notify_all();
        guard.lock();
    }
}

// Stops and joins the workers on every way out of the pipeline, exceptions
// included: a joinable std::thread must never be destroyed.
struct worker_crew {
    pipeline_state& state;
    std::vector<std::thread> threads; // the workers, and the reading thread where there is one
    explicit worker_crew(pipeline_state& shared) : state(shared) {}
    worker_crew(const worker_crew&) = delete;
    worker_crew& operator=(const worker_crew&) = delete;
    ~worker_crew()
    {
        {
            const std::lock_guard<std::mutex> guard(state.lock);
            state.stopping = true;
        }
        state.work_waiting.notify_all();
        state.slot_taken.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }
};

// The reading thread: fills each slot once it was taken, until read returns
// false or raises, or the pipeline stops.
void run_reader(pipeline_state& state, const std::function<bool(std::size_t)>& read)
{
    const std::size_t slot_count = state.done.size();
    std::unique_lock<std::mutex> guard(state.lock);
    for (;;) {
        if (state.read - state.taken >= slot_count)
            state.slot_taken.wait(guard, [&] { return state.stopping || state.read - state.taken <= state.resume_at; });
        if (state.stopping)
            return;
        const std::size_t slot = state.read % slot_count;
        guard.unlock();
        bool more = false;
        std::exception_ptr failure;
        try {
            more = read(slot);
        } catch (...) {
            failure = std::current_exception();
        }
        guard.lock();
        if (!more) {
            state.source_ended = true;
            state.read_failure = failure;
            state.block_worked.notify_all();
            return;
        }
        state.done[slot] = 0;
        ++state.read;
        guard.unlock();
        state.work_waiting.notify_one();
        guard.lock();
    }
}

void start_workers(worker_crew& crew, unsigned workers, const std::function<void(std::size_t)>& work)
{
    try {
        for (unsigned i = 0; i < workers; ++i)
            crew.threads.emplace_back(run_worker, std::ref(crew.state), std::cref(work));
    } catch (const std::system_error&) {
        // The system gives no more threads: go on with those there are.
    }
}

void run_in_turn(const std::function<bool(std::size_t)>& read, const std::function<void(std::size_t)>& work,
                 const std::function<bool(std::size_t)>& take)
{
    while (read(0)) {
        work(0);
        if (!take(0))
            return;
    }
}

// Reads and takes on the calling thread, the crew's workers working.
void read_and_take_here(pipeline_state& state, const std::function<bool(std::size_t)>& read,
                        const std::function<bool(std::size_t)>& take)
{
    const std::size_t slot_count = state.done.size();
    std::size_t read_count = 0; // the calling thread's copy of state.read
    std::size_t taken = 0;
    bool source_ended = false;
    for (;;) {
        // Worked blocks are taken first, so that their slots come free.
        std::unique_lock<std::mutex> guard(state.lock);
        if (taken < read_count && state.done[taken % slot_count] != 0) {
            guard.unlock();
            if (!take(taken % slot_count))
                return;
            ++taken;
            continue;
        }
        if (!source_ended && read_count - taken < slot_count) {
            guard.unlock();
            const std::size_t slot = read_count % slot_count;
            if (!read(slot)) {
                source_ended = true;
                continue;
            }
            guard.lock();
            state.done[slot] = 0;
            state.read = ++read_count;
            guard.unlock();
            state.work_waiting.notify_one();
            continue;
        }
        if (taken == read_count)
            return; // every block read was taken
        state.awaited = taken;
        state.block_worked.wait(guard, [&] { return state.done[taken % slot_count] != 0; });
    }
}

// Takes on the calling thread what the reading thread read and the workers worked.
void take_here(pipeline_state& state, const std::function<bool(std::size_t)>& take)
{
    const std::size_t slot_count = state.done.size();
    std::unique_lock<std::mutex> guard(state.lock);
    for (;;) {
        state.awaited = state.taken;
        state.block_worked.wait(guard, [&] {
            return state.read_failure || (state.taken < state.read && state.done[state.taken % slot_count] != 0) ||
                   (state.source_ended && state.taken == state.read);
        });
        if (state.read_failure)
            std::rethrow_exception(state.read_failure);
        if (state.taken == state.read)
            return; // the reading ended and every block read was taken
        const std::size_t slot = state.taken % slot_count;
        guard.unlock();
        const bool go_on = take(slot);
        guard.lock();
        ++state.taken;
        const bool drained = state.read - state.taken <= state.resume_at;
        guard.unlock();
        if (drained)
            state.slot_taken.notify_one();
        if (!go_on)
            return;
        guard.lock();
    }
}

// Starts the workers and hands the pipeline to run, or reads, works and takes
// every block in turn where there are no workers.
template <typename Run>
void run_with_workers(unsigned workers, std::size_t slot_count, const std::function<bool(std::size_t)>& read,
                      const std::function<void(std::size_t)>& work, const std::function<bool(std::size_t)>& take,
                      const Run& run)
{
    if (workers == 0 || slot_count == 0) {
        run_in_turn(read, work, take);
        return;
    }
    pipeline_state state;
    state.done.assign(slot_count, 0);
    // A block for every worker and two more in hand, at least.
    state.resume_at = std::min(slot_count - 1, std::size_t{workers} + 2);
    worker_crew crew(state);
    start_workers(crew, workers, work);
    if (crew.threads.empty()) {
        run_in_turn(read, work, take);
        return;
    }
    run(state, crew);
}

} // namespace

void run_block_pipeline(unsigned workers, std::size_t slot_count,
                        const std::function<bool(std::size_t)>& read,
                        const std::function<void(std::size_t)>& work,
                        const std::function<bool(std::size_t)>& take)
{
    run_with_workers(workers, slot_count, read, work, take,
                     [&](pipeline_state& state, worker_crew&) { read_and_take_here(state, read, take); });
}

void run_block_pipeline_reading_apart(unsigned workers, std::size_t slot_count,
                                      const std::function<bool(std::size_t)>& read,
                                      const std::function<void(std::size_t)>& work,
                                      const std::function<bool(std::size_t)>& take)
{
    run_with_workers(workers, slot_count, read, work, take, [&](pipeline_state& state, worker_crew& crew) {
        try {
            crew.threads.emplace_back(run_reader, std::ref(state), std::cref(read));
        } catch (const std::system_error&) {
            read_and_take_here(state, read, take); // no thread to read on: read here
            return;
        }
        take_here(state, take);
    });
}
