#include "engine/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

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

} // namespace

void run_tasks(unsigned workers, std::size_t tasks, const std::function<void(std::size_t)>& task, bool helping)
{
    task_queue queue;
    std::vector<std::thread> threads;
    const std::size_t wanted = std::min<std::size_t>(workers, helping ? (tasks > 0 ? tasks - 1 : 0) : tasks);
    threads.reserve(wanted); // before any thread runs: a joinable thread must never be left behind
    try {
        for (std::size_t i = 0; i < wanted; ++i)
            threads.emplace_back(take_tasks, std::ref(queue), tasks, std::cref(task));
    } catch (const std::system_error&) {
        // No more threads to be had: those there are do the work.
    } catch (const std::bad_alloc&) {
        // Nor memory for one more: likewise (the threads started must be
        // joined before anything leaves).
    }
    if (helping || threads.empty())
        take_tasks(queue, tasks, task);
    for (std::thread& thread : threads)
        thread.join();
    if (queue.failure)
        std::rethrow_exception(queue.failure);
}
