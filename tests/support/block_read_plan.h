// The engine's read forced, whatever the file's size: the tests and fuzz
// targets that walk the read's settings start from this plan.
#pragma once

#include "engine/run_plan.h"

#include <cstddef>

// Blocks of block_bytes handed out to workers (0: read on the calling
// thread), each read in pieces of piece_bytes.
inline run_plan block_read_plan(unsigned workers, std::size_t block_bytes,
                                std::size_t piece_bytes = run_plan{}.piece_bytes)
{
    run_plan plan;
    plan.engine_reads = true;
    plan.read_workers = workers;
    plan.block_bytes = block_bytes;
    plan.piece_bytes = piece_bytes;
    return plan;
}
