// The memory of the engine's threads: their stacks and the heaps they
// allocate from.
#pragma once

// Before the engine's first thread starts: small stacks for its threads
// (they need a few KiB each; the default reserves 8 MiB of address space).
void bound_thread_stacks();

// Before `workers` worker threads first parse: the stacks bounded, and at
// most `heaps` heaps of their own beside the reading thread's (the others
// then share them); each heap grows in large steps (see worker_memory.cpp).
void prepare_worker_memory(unsigned workers, unsigned heaps);
