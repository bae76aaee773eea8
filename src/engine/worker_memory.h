// The memory of the engine's threads: their stacks and the heaps they
// allocate from.
#pragma once

// Before the engine's first thread starts: small stacks for its threads
// (they need a few KiB each; the default reserves 8 MiB of address space).
void bound_thread_stacks();

// Before the worker threads first parse: the stacks bounded, and the heaps
// the workers allocate from made writable whole (see worker_memory.cpp), or,
// in a limited address space, one heap shared with the calling thread.
void prepare_worker_memory(bool shares_one_heap);
