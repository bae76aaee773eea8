// The engine's one door: the run driver, and nothing else outside src/engine,
// includes this header. The driver asks for the plan once (plan_run); where
// the plan says the engine reads, it reads the whole data file, or hands the
// file back: then the driver drops what it read and the plain reader reads
// the file from scratch, so that every fault and warning is the plain
// reader's. Where the engine kept the classes of the scores, it counts and
// writes the band-count file from them too.
#pragma once

#include "common/collections.h"
#include "engine/band_classes.h"
#include "engine/run_plan.h"

#include <cstdint>
#include <ostream>
#include <string>

enum class engine_read_end {
    complete,  // the data are read, exactly as the plain reader reads them
    hand_back, // the plain reader must read the file (a fault, or a line it must look at)
};

// Reads the data file at path as the plan says: the header's declared
// population count into declared, one label per data line into pop_labels,
// and its scores into band_rows, or into kept as their classes where the plan
// keeps classes; the header line itself into header_line, where given. On
// hand_back the collections hold anything; out of memory hands back too (the
// plain reader needs less).
engine_read_end engine_read_aflp_surv(const run_plan& plan, const std::string& path, std::int32_t& declared,
                                      label_list& pop_labels, band_row_list& band_rows, band_class_rows& kept,
                                      std::string* header_line = nullptr);

// Writes the whole band-count file for the populations (pop_sizes[i] rows
// from pop_starts[i]) at the loci of loci_index, from the classes the read
// kept, into out: the bytes of the plain table written whole. Out of memory
// raises std::bad_alloc on the calling thread.
void engine_write_band_counts(const run_plan& plan, std::ostream& out, const index_list& loci_index,
                              const band_class_rows& kept, const index_list& pop_starts,
                              const index_list& pop_sizes);
