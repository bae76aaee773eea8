#include "output/band_count_table.h"

#include "common/huge_pages.h"
#include "run/fatal_error.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Limits population i to rows that exist: [first, first + count).
void population_rows(std::int32_t start, std::int32_t size, std::size_t row_total,
                     std::size_t& first, std::size_t& count)
{
    first = 0;
    count = 0;
    if (start < 0 || size <= 0 || static_cast<std::size_t>(start) >= row_total)
        return;
    first = static_cast<std::size_t>(start);
    count = std::min(static_cast<std::size_t>(size), row_total - first);
}

// Selected loci counted together: long runs of each row are read at a time,
// and the tallies of the block stay in the second-level cache.
std::size_t block_width(std::size_t populations)
{
    const std::size_t tally_pairs = 32768; // 256 KiB
    return std::max<std::size_t>(64, tally_pairs / std::max<std::size_t>(populations, 1));
}

// True when columns[0 .. width) are consecutive positions.
bool consecutive(const std::int32_t* columns, std::size_t width)
{
    for (std::size_t j = 1; j < width; ++j) {
        if (columns[j] != columns[0] + static_cast<std::int64_t>(j))
            return false;
    }
    return true;
}

// Adds the scores of one row at columns[0 .. width) to the tallies. Columns
// outside the row count nothing.
void tally_row(const band_row& row, const std::int32_t* columns, std::size_t width, bool in_order,
               std::int32_t* __restrict absent, std::int32_t* __restrict present)
{
    const std::int32_t* const scores = row.data();
    const std::size_t size = row.size();
    if (in_order && columns[0] >= 0 && static_cast<std::size_t>(columns[0]) + width <= size) {
        // The common case, all loci: a straight run of scores, vectorized.
        const std::int32_t* __restrict run = scores + columns[0];
        for (std::size_t j = 0; j < width; ++j) {
            absent[j] += run[j] == 0;
            present[j] += run[j] > 0;
        }
        return;
    }
    for (std::size_t j = 0; j < width; ++j) {
        const std::int32_t column = columns[j];
        if (column < 0 || static_cast<std::size_t>(column) >= size)
            continue;
        absent[j] += scores[column] == 0;
        present[j] += scores[column] > 0;
    }
}

// Counts the block of selected loci from first, width wide, for every
// population, and appends its entries to band_counts. tallies holds room for
// two counts per population and locus of the block, entry_pairs one pair per
// population.
void count_block(band_count_table& band_counts, const index_list& loci_index, std::size_t first,
                 std::size_t width, const band_row_list& band_rows, const index_list& pop_starts,
                 const index_list& pop_sizes, index_list& tallies, locus_counts& entry_pairs)
{
    const std::size_t populations = pop_sizes.size();
    const std::int32_t* const columns = loci_index.data() + first;
    const bool in_order = consecutive(columns, width);
    std::fill(tallies.begin(), tallies.begin() + static_cast<std::ptrdiff_t>(2 * populations * width), 0);
    for (std::size_t i = 0; i < populations; ++i) {
        std::int32_t* const absent = tallies.data() + 2 * i * width;
        std::int32_t* const present = absent + width;
        std::size_t row = 0, count = 0;
        population_rows(pop_starts[i], pop_sizes[i], band_rows.size(), row, count);
        // Rows are the outer loop: every stored score is read once, in order.
        for (const std::size_t stop = row + count; row < stop; ++row)
            tally_row(band_rows[row], columns, width, in_order, absent, present);
    }
    for (std::size_t j = 0; j < width; ++j) {
        for (std::size_t i = 0; i < populations; ++i)
            entry_pairs[i] = count_pair(tallies[2 * i * width + j], tallies[(2 * i + 1) * width + j]);
        band_counts.emplace_back(entry_pairs.begin(), entry_pairs.end());
        advise_heap_growth(); // a hint for the entries that follow
    }
}

} // namespace

void tabulate_band_counts(band_count_table& band_counts, const index_list& loci_index,
                          const label_list& pop_names, const label_list& pop_labels,
                          const band_row_list& band_rows, const index_list& pop_sizes,
                          const index_list& run_starts)
{
    const std::size_t populations = pop_sizes.size();
    const std::size_t loci = loci_index.size();
    index_list pop_starts;
    try {
        pop_starts.resize(populations);
    } catch (const std::bad_alloc&) {
        exit_out_of_memory();
    }
    for (std::size_t i = 0; i < populations; ++i) {
        if (run_starts.size() == populations)
            pop_starts[i] = run_starts[i];
        else
            pop_starts[i] = i < pop_names.size() ? find_pop_start(i, pop_names, pop_labels) : -1;
    }

    band_counts.reserve(band_counts.size() + loci); // entries already there stay
    advise_heap_growth();
    advise_huge_pages(band_counts.data() + band_counts.size(), loci * sizeof(locus_counts));
    const std::size_t width = std::min(loci, block_width(populations));
    index_list tallies(2 * populations * width);
    locus_counts entry_pairs(populations);
    for (std::size_t first = 0; first < loci; first += width)
        count_block(band_counts, loci_index, first, std::min(width, loci - first), band_rows, pop_starts,
                    pop_sizes, tallies, entry_pairs);
}

std::int32_t find_pop_start(std::size_t i, const label_list& pop_names, const label_list& pop_labels)
{
    for (std::size_t r = 0; r < pop_labels.size(); ++r) {
        if (labels_equal(pop_labels[r], pop_names[i]))
            return static_cast<std::int32_t>(r);
    }
    return -1;
}

std::int32_t count_bands(std::int32_t column, std::int32_t first_row, const band_row_list& band_rows,
                         std::int32_t row_count, std::int32_t& absent)
{
    absent = 0;
    std::int32_t present = 0;
    std::size_t first = 0, count = 0;
    population_rows(first_row, row_count, band_rows.size(), first, count);
    for (std::size_t r = first; r < first + count; ++r) {
        const band_row& row = band_rows[r];
        if (column < 0 || static_cast<std::size_t>(column) >= row.size())
            continue;
        absent += row[static_cast<std::size_t>(column)] == 0;
        present += row[static_cast<std::size_t>(column)] > 0;
    }
    return present;
}
