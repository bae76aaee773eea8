// The engine's conversion of a large table: the selected loci are counted a
// slice at a time, rows as the outer loop, on worker threads, and each
// slice's blocks are written as soon as the slices before it are, so that the
// whole table is never held. The bytes are those of the plain table written
// whole.
#pragma once

#include "common/collections.h"
#include "engine/band_classes.h"
#include "engine/run_plan.h"

#include <ostream>

// Writes the whole band-count file for the populations (pop_sizes[i] rows
// from pop_starts[i]; rows or loci outside band_rows count nothing) at the
// loci of loci_index into out. Out of memory raises std::bad_alloc on the
// calling thread.
void engine_write_band_counts(const run_plan& plan, std::ostream& out, const index_list& loci_index,
                              const band_row_list& band_rows, const index_list& pop_starts,
                              const index_list& pop_sizes);

// The same from the classes of the scores, as the engine's read kept them.
void engine_write_band_counts(const run_plan& plan, std::ostream& out, const index_list& loci_index,
                              const band_class_rows& kept, const index_list& pop_starts,
                              const index_list& pop_sizes);
