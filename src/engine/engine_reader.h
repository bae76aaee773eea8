// The engine's read of the data lines of a large file: blocks of whole lines,
// parsed on worker threads and taken back in file order, so that the
// collections and the first END or faulty score are exactly those of the
// reader's line loop.
#pragma once

#include "common/collections.h"
#include "engine/band_classes.h"
#include "engine/run_plan.h"

#include <cstdint>
#include <string>

enum class data_lines_end {
    complete,    // the end of the file or a line holding "END"
    bad_score,   // a score that fails the integer test, before any END
    read_failed, // the file could not be read to the end of its data
};

// Appends one label and one row of loci scores (none when loci <= 0) per data
// line of the file at path, from byte data_start (just after the header line)
// on, as the plan says; where kept is given, the rows go there as the
// classes of their scores, and band_rows is left alone. Out of memory raises
// std::bad_alloc on the calling thread.
data_lines_end engine_read_data_lines(const run_plan& plan, const std::string& path, std::uint64_t data_start,
                                      std::int32_t loci, label_list& pop_labels, band_row_list& band_rows,
                                      band_class_rows* kept = nullptr);
