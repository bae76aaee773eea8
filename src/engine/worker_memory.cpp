#include "engine/worker_memory.h"

#include <cstddef>

#ifdef __GLIBC__
#include <malloc.h>
#include <pthread.h>
#endif

namespace {

// The engine's threads hold nothing large on their stacks.
const std::size_t worker_stack_bytes = std::size_t{1} << 20;

} // namespace

void bound_worker_memory(const run_plan& plan)
{
#ifdef __GLIBC__
    static bool stacks_bounded = false;
    if (!stacks_bounded) {
        stacks_bounded = true;
        pthread_attr_t attributes;
        if (pthread_getattr_default_np(&attributes) == 0) {
            std::size_t stack = 0;
            // A smaller default only: a larger one was asked for on purpose.
            if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > worker_stack_bytes &&
                pthread_attr_setstacksize(&attributes, worker_stack_bytes) == 0)
                pthread_setattr_default_np(&attributes);
            pthread_attr_destroy(&attributes);
        }
    }
    // Only the reading thread's heap: glibc gives each thread a heap of its
    // own (an arena) while fewer than eight per CPU exist, and once a thread
    // has one, this no longer changes it, so it is set before any starts.
    if (plan.workers_share_heap)
        mallopt(M_ARENA_MAX, 1);
#else
    (void)plan;
#endif
}

void prepare_worker_heaps(const run_plan& plan)
{
#ifdef __GLIBC__
    // glibc makes a worker's new heap writable only as far as its first
    // block needs and then grows it a few pages at a time, each growth an
    // mprotect under the process's memory-map lock, which every page fault
    // of the other threads takes too: the tall shape made about 100,000 of
    // them, and ten threads spent most of their time waiting on that lock. A
    // heap made writable whole when it is created (its 64 MiB of address
    // space are taken anyway) grows no more. A shared heap grows by brk in
    // steps of this pad, which stay unused at its end: smaller there.
    mallopt(M_TOP_PAD, plan.workers_share_heap ? 16 << 20 : 64 << 20);
#else
    (void)plan;
#endif
}
