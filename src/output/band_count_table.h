// Absent and present band counts per selected locus and population.
#pragma once

#include "common/collections.h"

#include <cstddef>
#include <cstdint>

// Appends one entry per element of loci_index, in that order, each with one
// (absent, present) pair per entry of pop_sizes. Population i is the
// pop_sizes[i] consecutive rows from pop_starts[i], its first row (-1, or no
// entry, for none), whatever labels they carry. Scores above 0 are present, 0
// absent, below 0 missing (counted in neither). Rows or columns outside
// band_rows count nothing. A locus or population given twice is counted once
// and its counts copied.
void tabulate_band_counts(band_count_table& band_counts, const index_list& loci_index,
                          const index_list& pop_starts, const band_row_list& band_rows,
                          const index_list& pop_sizes);

// Over row_count rows from first_row, at the locus column: returns the number of
// scores above 0 and stores the number of scores equal to 0 in absent.
std::int32_t count_bands(std::int32_t column, std::int32_t first_row, const band_row_list& band_rows,
                         std::int32_t row_count, std::int32_t& absent);
