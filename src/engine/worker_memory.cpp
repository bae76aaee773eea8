#include "engine/worker_memory.h"

#include "engine/run_plan.h"

#include <cstddef>

#ifdef __GLIBC__
#include <malloc.h>
#include <pthread.h>
#endif

void bound_thread_stacks()
{
#ifdef __GLIBC__
    static bool bounded = false;
    if (bounded)
        return;
    bounded = true;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) != 0)
        return;
    std::size_t stack = 0;
    // A smaller default only: a larger one was asked for on purpose.
    if (pthread_attr_getstacksize(&attributes, &stack) == 0 && stack > thread_stack_bytes &&
        pthread_attr_setstacksize(&attributes, thread_stack_bytes) == 0)
        pthread_setattr_default_np(&attributes);
    pthread_attr_destroy(&attributes);
#endif
}

void prepare_worker_memory(unsigned workers, unsigned heaps)
{
    bound_thread_stacks();
#ifdef __GLIBC__
    // glibc gives each thread a heap of its own (an arena) while fewer than
    // eight per CPU exist, then shares them; once it has counted that limit,
    // a new one is not taken, so it is set before the first thread allocates.
    if (heaps < workers)
        mallopt(M_ARENA_MAX, static_cast<int>(heaps) + 1);
    // glibc makes a worker's new heap writable only as far as its first
    // block needs and then grows it a few pages at a time, each growth an
    // mprotect under the process's memory-map lock, which every page fault
    // of the other threads takes too: on short lines the threads spent most
    // of their time waiting on that lock. A heap made writable whole when it
    // is created (its worker_heap_bytes of address space are taken anyway)
    // grows no more. The reading thread's heap grows
    // by the same steps, which stay unused at its end: smaller where the
    // workers have no heap of their own, which is where address space is short.
    mallopt(M_TOP_PAD, static_cast<int>(heaps == 0 ? shared_heap_step : worker_heap_bytes));
#else
    (void)workers;
    (void)heaps;
#endif
}
