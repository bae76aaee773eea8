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

void prepare_worker_memory(bool shares_one_heap)
{
    bound_thread_stacks();
#ifdef __GLIBC__
    // glibc gives each thread a heap of its own (an arena, worker_heap_bytes
    // of address space and as much again while it is mapped); in a limited
    // address space the threads share one instead. The limit is set before
    // the first thread allocates: glibc does not take it back later.
    if (shares_one_heap) {
        mallopt(M_ARENA_MAX, 1);
        return;
    }
    // glibc makes a worker's new heap writable only as far as its first
    // block needs and then grows it a few pages at a time, each growth an
    // mprotect under the process's memory-map lock, which every page fault
    // of the other threads takes too. A heap made writable whole when it is
    // created (its address space is taken anyway) grows no more.
    mallopt(M_TOP_PAD, static_cast<int>(worker_heap_bytes));
#else
    (void)shares_one_heap;
#endif
}
