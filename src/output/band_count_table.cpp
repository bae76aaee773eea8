#include "output/band_count_table.h"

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

// Adds the scores of one row at the selected columns to the tallies. Columns
// outside the row count nothing.
void tally_row(const band_row& row, const index_list& loci_index, std::int32_t max_index,
               std::int32_t* absent, std::int32_t* present)
{
    const std::int32_t* const scores = row.data();
    const std::size_t loci = loci_index.size();
    if (max_index < static_cast<std::int64_t>(row.size())) {
        for (std::size_t j = 0; j < loci; ++j) {
            const std::int32_t score = scores[loci_index[j]];
            absent[j] += score == 0;
            present[j] += score > 0;
        }
        return;
    }
    for (std::size_t j = 0; j < loci; ++j) {
        const std::int32_t column = loci_index[j];
        if (column < 0 || static_cast<std::size_t>(column) >= row.size())
            continue;
        absent[j] += scores[column] == 0;
        present[j] += scores[column] > 0;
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

    std::int32_t max_index = -1;
    bool negative_index = false;
    for (const std::int32_t column : loci_index) {
        max_index = std::max(max_index, column);
        negative_index = negative_index || column < 0;
    }
    if (negative_index)
        max_index = std::numeric_limits<std::int32_t>::max(); // take the checked path

    const std::size_t first_entry = band_counts.size(); // entries already there stay
    band_counts.resize(first_entry + loci, locus_counts(populations, count_pair(0, 0)));
    // Rows are the outer loop, so every stored score is read once, in order.
    index_list absent(loci), present(loci);
    for (std::size_t i = 0; i < populations; ++i) {
        std::size_t first = 0, count = 0;
        population_rows(pop_starts[i], pop_sizes[i], band_rows.size(), first, count);
        std::fill(absent.begin(), absent.end(), 0);
        std::fill(present.begin(), present.end(), 0);
        for (std::size_t r = first; r < first + count; ++r)
            tally_row(band_rows[r], loci_index, max_index, absent.data(), present.data());
        for (std::size_t j = 0; j < loci; ++j)
            band_counts[first_entry + j][i] = count_pair(absent[j], present[j]);
    }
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
