// Absent and present band counts per selected locus and population.
#pragma once

#include "common/collections.h"

#include <cstddef>
#include <cstdint>

// Appends one entry per element of loci_index, in that order, each with one
// (absent, present) pair per entry of pop_sizes. Population i is the
// pop_sizes[i] consecutive rows from its first row: run_starts[i] when
// run_starts is given (all populations, one entry per run), else the first row
// whose label equals pop_names[i]. Scores above 0 are present, 0 absent, below
// 0 missing (counted in neither). Rows or columns outside band_rows count nothing.
void tabulate_band_counts(band_count_table& band_counts, const index_list& loci_index,
                          const label_list& pop_names, const label_list& pop_labels,
                          const band_row_list& band_rows, const index_list& pop_sizes,
                          const index_list& run_starts = {});

// The same counting, split among the calling thread and `workers` more (0:
// the calling thread alone). The entries are the same for every choice;
// tabulate_band_counts picks it from the amount of scores and the machine.
void tabulate_band_counts_on(unsigned workers, band_count_table& band_counts, const index_list& loci_index,
                             const label_list& pop_names, const label_list& pop_labels,
                             const band_row_list& band_rows, const index_list& pop_sizes,
                             const index_list& run_starts = {});

// The counting of tabulate_band_counts_on into a table made to hold exactly
// one entry per element of loci_index: the entries already there (a slice of
// loci counted before) are counted into in place, so that their memory is
// used again rather than given back and taken anew. Unlike
// tabulate_band_counts it raises std::bad_alloc when memory runs out, so that
// it may run on a thread of its own.
void recount_band_counts_on(unsigned workers, band_count_table& band_counts, const index_list& loci_index,
                            const label_list& pop_names, const label_list& pop_labels,
                            const band_row_list& band_rows, const index_list& pop_sizes,
                            const index_list& run_starts = {});

// The worker threads that tabulate_band_counts uses for these loci: none
// below a few million scores, else the machine's spare cores.
unsigned counting_workers(const band_row_list& band_rows, const index_list& loci_index);

// The first row (0-based) whose label equals pop_names[i], or -1.
std::int32_t find_pop_start(std::size_t i, const label_list& pop_names, const label_list& pop_labels);

// Over row_count rows from first_row, at the locus column: returns the number of
// scores above 0 and stores the number of scores equal to 0 in absent.
std::int32_t count_bands(std::int32_t column, std::int32_t first_row, const band_row_list& band_rows,
                         std::int32_t row_count, std::int32_t& absent);
