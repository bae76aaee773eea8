/*
 * Counts, for each chosen locus, the individuals of each population with and without the band, and
 * appends the results to the caller's table. Repeats are settled on both axes: populations
 * covering the same rows are matched once, before the loci are walked, and a repeated locus copies
 * an entry already in the table. What remains is counted by one scan down a column of the
 * population's rows.
 */
#include "output/band_count_table.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

namespace {

// A start list shorter than the size list gives -1 here, which count_bands turns into zero counts.
std::int32_t start_of(const index_list& pop_starts, std::size_t i)
{
    return i < pop_starts.size() ? pop_starts[i] : -1;
}

// For each population, the first population with the same rows (itself when
// none comes before): a name typed twice is counted once.
void find_same_populations(const index_list& pop_starts, const index_list& pop_sizes, index_list& same_as)
{
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> first;
    same_as.resize(pop_sizes.size());
    // emplace keeps the value already stored for a key, so the earliest population wins: starts 0,
    // 4, 0 with sizes 4, 3, 4 give 0, 1, 0. Start and size must both match; ranges that merely
    // overlap are counted separately.
    for (std::size_t i = 0; i < pop_sizes.size(); ++i)
        same_as[i] = first.emplace(std::make_pair(start_of(pop_starts, i), pop_sizes[i]), static_cast<std::int32_t>(i))
                         .first->second;
}

// The pairs of one locus for every population.
void count_locus(std::int32_t column, const band_row_list& band_rows, const index_list& pop_starts,
                 const index_list& pop_sizes, const index_list& same_as, locus_counts& entry)
{
    entry.resize(pop_sizes.size());
    for (std::size_t i = 0; i < pop_sizes.size(); ++i) {
        const auto same = static_cast<std::size_t>(same_as[i]);
        // same_as never points forward, so the pair copied here has already been filled.
        if (same != i) {
            entry[i] = entry[same];
            continue;
        }
        std::int32_t absent = 0;
        const std::int32_t present = count_bands(column, start_of(pop_starts, i), band_rows, pop_sizes[i], absent);
        entry[i] = count_pair(absent, present);
    }
}

} // namespace

void tabulate_band_counts(band_count_table& band_counts, const index_list& loci_index,
                          const index_list& pop_starts, const band_row_list& band_rows,
                          const index_list& pop_sizes)
{
    index_list same_as;
    find_same_populations(pop_starts, pop_sizes, same_as);
    // Each locus is counted once; a locus given again copies its first entry.
    std::unordered_map<std::int32_t, std::size_t> first_entry;
    band_counts.reserve(band_counts.size() + loci_index.size());
    for (const std::int32_t column : loci_index) {
        // The index is the place the new entry will take, counted from the table's current size
        // because the table may hold entries from before this call.
        const auto found = first_entry.emplace(column, band_counts.size());
        if (!found.second) {
            band_counts.push_back(band_counts[found.first->second]);
            continue;
        }
        locus_counts& entry = band_counts.emplace_back();
        count_locus(column, band_rows, pop_starts, pop_sizes, same_as, entry);
    }
}

std::int32_t count_bands(std::int32_t column, std::int32_t first_row, const band_row_list& band_rows,
                         std::int32_t row_count, std::int32_t& absent)
{
    absent = 0;
    std::int32_t present = 0;
    if (first_row < 0 || row_count <= 0 || column < 0)
        return present;
    // Rows that do not exist count nothing.
    const std::size_t first = static_cast<std::size_t>(first_row);
    // Widened before adding, so the sum cannot overflow 32 bits. With 10 rows, a start of 8 and a
    // count of 5 stop at 10, and two rows are read.
    const std::size_t stop = std::min(band_rows.size(), first + static_cast<std::size_t>(row_count));
    for (std::size_t r = first; r < stop; ++r) {
        const band_row& row = band_rows[r];
        if (static_cast<std::size_t>(column) >= row.size())
            continue;
        // Scores 1, 0, -1, 2 give 1 absent and 2 present; the sum can be below the row count.
        absent += row[static_cast<std::size_t>(column)] == 0;
        present += row[static_cast<std::size_t>(column)] > 0;
    }
    return present;
}
