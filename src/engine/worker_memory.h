// The memory of the engine's threads: their stacks and the heaps they
// allocate from.
#pragma once

#include "engine/run_plan.h"

// Before the engine's first thread starts: small stacks for its threads
// (they need a few KiB each; the default reserves 8 MiB of address space),
// and, where the plan says so, one heap for every thread.
void bound_worker_memory(const run_plan& plan);

// Before worker threads parse: each heap a worker allocates from grows in
// large steps (see worker_memory.cpp).
void prepare_worker_heaps(const run_plan& plan);
