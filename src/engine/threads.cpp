#include "engine/threads.h"

#include "engine/worker_memory.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace {

// The threads of the run and the job they take part in: job(part) for parts
// 0 .. parts, each on a pool thread. Made at first use and never destroyed: its
// threads are detached and wait on it, idle, until the process ends.
struct thread_pool {
    std::mutex lock;
    std::condition_variable job_posted;
    std::condition_variable part_ended;
    unsigned threads = 0;
    const std::function<void(unsigned)>* job = nullptr;
    unsigned parts = 0;
    unsigned claimed = 0;
    unsigned ended = 0;
};

thread_pool* pool_in_use = nullptr; // on the calling thread only

#ifndef _WIN32
// A child forked from this process (a test's death test) holds none of the
// pool's threads: it makes a pool of its own.
void forget_pool_in_child()
{
    pool_in_use = nullptr;
}
#endif

thread_pool& the_pool()
{
    if (pool_in_use == nullptr) {
#ifndef _WIN32
        static const bool watched = ::pthread_atfork(nullptr, nullptr, forget_pool_in_child) == 0;
        (void)watched;
#endif
        pool_in_use = new thread_pool;
    }
    return *pool_in_use;
}

// A thread takes any part not yet claimed, also a second part of the job
// whose first it ended: so a wake-up never goes to a thread with nothing to
// take while a part waits.
void serve(thread_pool& pool)
{
    std::unique_lock<std::mutex> guard(pool.lock);
    for (;;) {
        pool.job_posted.wait(guard, [&] { return pool.claimed < pool.parts; });
        const unsigned part = pool.claimed++;
        const std::function<void(unsigned)>& job = *pool.job;
        guard.unlock();
        job(part);
        guard.lock();
        if (++pool.ended == pool.parts) {
            guard.unlock();
            pool.part_ended.notify_all();
            guard.lock();
        }
    }
}

// The pool grown to `wanted` threads, as far as the system gives them;
// returns how many there are, at most wanted.
unsigned threads_at_hand(unsigned wanted)
{
    thread_pool& pool = the_pool();
    const std::lock_guard<std::mutex> guard(pool.lock);
    if (pool.threads < wanted)
        bound_thread_stacks();
    while (pool.threads < wanted) {
        try {
            std::thread(serve, std::ref(pool)).detach();
        } catch (const std::system_error&) {
            break; // no more threads to be had: those there are do the work
        } catch (const std::bad_alloc&) {
            break;
        }
        ++pool.threads;
    }
    return std::min(pool.threads, wanted);
}

// job(0 .. parts) on as many pool threads, made first where there are fewer:
// begun at construction, waited for at destruction (on every way out).
struct job_in_flight {
    thread_pool& pool = the_pool();
    unsigned parts = 0;
    job_in_flight(unsigned wanted, const std::function<void(unsigned)>& job)
    {
        parts = wanted == 0 ? 0 : threads_at_hand(wanted);
        if (parts == 0)
            return;
        {
            const std::lock_guard<std::mutex> guard(pool.lock);
            pool.job = &job;
            pool.parts = parts;
            pool.claimed = 0;
            pool.ended = 0;
        }
        // As many wake-ups as parts: the pool's other threads sleep on (each
        // wake-up of a sleeping thread costs CPU time).
        for (unsigned i = 0; i < parts; ++i)
            pool.job_posted.notify_one();
    }
    job_in_flight(const job_in_flight&) = delete;
    job_in_flight& operator=(const job_in_flight&) = delete;
    ~job_in_flight()
    {
        if (parts == 0)
            return;
        std::unique_lock<std::mutex> guard(pool.lock);
        pool.part_ended.wait(guard, [&] { return pool.ended == pool.parts; });
        pool.job = nullptr;
        pool.parts = 0;
    }
};

struct task_queue {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex lock;
    std::exception_ptr failure; // the first one, under lock
};

void take_tasks(task_queue& queue, std::size_t tasks, const std::function<void(std::size_t)>& task)
{
    while (!queue.failed.load(std::memory_order_relaxed)) {
        const std::size_t i = queue.next.fetch_add(1, std::memory_order_relaxed);
        if (i >= tasks)
            return;
        try {
            task(i);
        } catch (...) {
            const std::lock_guard<std::mutex> guard(queue.lock);
            if (!queue.failure)
                queue.failure = std::current_exception();
            queue.failed.store(true, std::memory_order_relaxed);
        }
    }
}

// Blocks are numbered in reading order; block n lives in slot n % slot_count.
// Blocks [0, taken) are taken by every taker, [taken, read) are in the slots,
// of which [taken, claimed) are worked or being worked; done[slot] tells
// which are worked. next[k] is the block taker k takes next (the calling
// thread's take first, then the side takes).
struct pipeline_state {
    std::mutex lock;
    std::condition_variable work_waiting; // a block to claim, or stopping
    std::condition_variable block_worked; // done of some slot was set, the reading ended, or stopping
    std::condition_variable slot_taken;   // a slot came free, or stopping
    std::size_t read = 0;
    std::size_t claimed = 0;
    std::size_t taken = 0;
    std::vector<std::size_t> next;
    // Once the slots are full, the reading thread waits until no more than
    // this many blocks are in flight, then fills the slots again, several at one
    // wake-up where the slots are more than the workers need.
    std::size_t resume_at = 0;
    std::vector<std::uint8_t> done;
    bool stopping = false;
    bool source_ended = false;       // read returned false or raised
    std::exception_ptr read_failure; // what read raised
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
        // it is held would only wake to wait for it. A taker that waits for
        // another block need not wake (each wake-up costs CPU time).
        const bool awaited = std::find(state.next.begin(), state.next.end(), number) != state.next.end();
        guard.unlock();
        if (awaited)
            state.block_worked.notify_all();
        guard.lock();
    }
}

// Fills each slot once it was taken, until read returns false or raises, or
// the pipeline stops.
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

// Taker k takes in order what the reading thread read and the workers
// worked, until take returns false; true where it took every block.
bool take_in_order(pipeline_state& state, std::size_t k, const std::function<bool(std::size_t)>& take)
{
    const std::size_t slot_count = state.done.size();
    std::unique_lock<std::mutex> guard(state.lock);
    for (;;) {
        const std::size_t number = state.next[k];
        state.block_worked.wait(guard, [&] {
            return state.stopping || state.read_failure || (number < state.read && state.done[number % slot_count] != 0) ||
                   (state.source_ended && number == state.read);
        });
        if (state.read_failure && k == 0)
            std::rethrow_exception(state.read_failure);
        if (state.stopping || state.read_failure || number == state.read)
            return !state.stopping && !state.read_failure; // every block read was taken
        guard.unlock();
        const bool go_on = take(number % slot_count);
        guard.lock();
        ++state.next[k];
        state.taken = *std::min_element(state.next.begin(), state.next.end());
        const bool drained = state.read - state.taken <= state.resume_at;
        guard.unlock();
        if (drained)
            state.slot_taken.notify_all();
        if (!go_on)
            return false;
        guard.lock();
    }
}

// Stops the reading and the workers on every way out of the pipeline, and
// waits for them.
struct pipeline_stop {
    pipeline_state& state;
    ~pipeline_stop()
    {
        {
            const std::lock_guard<std::mutex> guard(state.lock);
            state.stopping = true;
        }
        state.work_waiting.notify_all();
        state.slot_taken.notify_all();
        state.block_worked.notify_all();
    }
};

} // namespace

void parallel_for(unsigned workers, std::size_t tasks, const std::function<void(std::size_t)>& task)
{
    task_queue queue;
    const std::function<void(unsigned)> part = [&](unsigned) { take_tasks(queue, tasks, task); };
    {
        const job_in_flight job(static_cast<unsigned>(std::min<std::size_t>(workers, tasks > 0 ? tasks - 1 : 0)), part);
        take_tasks(queue, tasks, task);
    }
    if (queue.failure)
        std::rethrow_exception(queue.failure);
}

void ordered_pipeline(unsigned workers, std::size_t slot_count, const std::function<bool(std::size_t)>& read,
                      const std::function<void(std::size_t)>& work, const std::function<bool(std::size_t)>& take,
                      const std::vector<std::function<bool(std::size_t)>>& side_takes)
{
    const std::size_t sides = side_takes.size();
    // The reading thread, one worker at least and a thread for each side take.
    const unsigned wanted = workers == 0 || slot_count == 0 ? 0 : workers + 1 + static_cast<unsigned>(sides);
    const unsigned threads = wanted == 0 ? 0 : threads_at_hand(wanted);
    if (threads < 2 + sides) {
        while (read(0)) {
            work(0);
            for (const std::function<bool(std::size_t)>& side_take : side_takes)
                side_take(0);
            if (!take(0))
                return;
        }
        return;
    }
    pipeline_state state;
    state.done.assign(slot_count, 0);
    state.next.assign(1 + sides, 0);
    // A block for every worker and two more in flight, at least.
    state.resume_at = std::min(slot_count - 1, std::size_t{threads} + 1);
    const std::function<void(unsigned)> part = [&](unsigned number) {
        if (number == 0)
            run_reader(state, read);
        else if (number <= sides)
            take_in_order(state, number, side_takes[number - 1]);
        else
            run_worker(state, work);
    };
    const job_in_flight job(threads, part);
    const pipeline_stop stop{state}; // before the job is waited for
    if (!take_in_order(state, 0, take))
        return;
    // The side takes end with the last block too.
    std::unique_lock<std::mutex> guard(state.lock);
    state.slot_taken.wait(guard, [&] { return state.taken == state.read || state.read_failure; });
}
