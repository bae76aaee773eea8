#include "output/band_count_table.h"

#include "common/huge_pages.h"
#include "common/parallel.h"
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

// Adds the runs of four rows, scores[0..3][0 .. width), to the tallies: the
// tallies are read and written once for four rows rather than for each.
void tally_four_runs(const std::int32_t* const* scores, std::size_t width, std::int32_t* __restrict absent,
                     std::int32_t* __restrict present)
{
    const std::int32_t* __restrict a = scores[0];
    const std::int32_t* __restrict b = scores[1];
    const std::int32_t* __restrict c = scores[2];
    const std::int32_t* __restrict d = scores[3];
    for (std::size_t j = 0; j < width; ++j) {
        absent[j] += (a[j] == 0) + (b[j] == 0) + (c[j] == 0) + (d[j] == 0);
        present[j] += (a[j] > 0) + (b[j] > 0) + (c[j] > 0) + (d[j] > 0);
    }
}

// The run of scores at columns[0 .. width) of the row, when the columns are
// consecutive and all inside it; else nullptr.
const std::int32_t* straight_run(const band_row& row, const std::int32_t* columns, std::size_t width, bool in_order)
{
    if (!in_order || columns[0] < 0 || static_cast<std::size_t>(columns[0]) + width > row.size())
        return nullptr;
    return row.data() + columns[0];
}

// Tallies rows [row, stop) into the tallies of one population.
void tally_rows(const band_row_list& band_rows, std::size_t row, std::size_t stop, const std::int32_t* columns,
                std::size_t width, bool in_order, std::int32_t* absent, std::int32_t* present)
{
    const std::int32_t* runs[4];
    while (row < stop) {
        std::size_t found = 0;
        while (found < 4 && row + found < stop &&
               (runs[found] = straight_run(band_rows[row + found], columns, width, in_order)) != nullptr)
            ++found;
        if (found == 4) {
            tally_four_runs(runs, width, absent, present);
            row += 4;
            continue;
        }
        // Fewer than four straight runs ahead: the next row alone.
        tally_row(band_rows[row], columns, width, in_order, absent, present);
        ++row;
    }
}

// Tallies the block of selected loci at columns[0 .. width) over the rows of
// every population that lie in [row_from, row_to). tallies holds two counts
// per population and locus of the block (absent, then present), added to.
void tally_block(const band_row_list& band_rows, const std::int32_t* columns, std::size_t width,
                 const index_list& pop_starts, const index_list& pop_sizes, std::size_t row_from,
                 std::size_t row_to, std::int32_t* tallies)
{
    const bool in_order = consecutive(columns, width);
    for (std::size_t i = 0; i < pop_sizes.size(); ++i) {
        std::int32_t* const absent = tallies + 2 * i * width;
        std::int32_t* const present = absent + width;
        std::size_t row = 0, count = 0;
        population_rows(pop_starts[i], pop_sizes[i], band_rows.size(), row, count);
        // Rows are the outer loop: every stored score is read once, in order.
        const std::size_t stop = std::min(row + count, row_to);
        tally_rows(band_rows, std::max(row, row_from), stop, columns, width, in_order, absent, present);
    }
}

// The entries band_counts[first .. first + width) from the tallies of their
// block, one pair per population, filled in place: an entry counted into
// before keeps its memory.
void fill_block_entries(const index_list& tallies, std::size_t width, std::size_t populations,
                        band_count_table& band_counts, std::size_t first)
{
    for (std::size_t j = 0; j < width; ++j) {
        locus_counts& entry = band_counts[first + j];
        entry.resize(populations);
        for (std::size_t i = 0; i < populations; ++i)
            entry[i] = count_pair(tallies[2 * i * width + j], tallies[(2 * i + 1) * width + j]);
    }
}

// Counts the block of selected loci from first, width wide, for every
// population, into the entries from band_counts[base + first] on. tallies
// holds room for two counts per population and locus of the block.
void count_block(band_count_table& band_counts, std::size_t base, const index_list& loci_index, std::size_t first,
                 std::size_t width, const band_row_list& band_rows, const index_list& pop_starts,
                 const index_list& pop_sizes, index_list& tallies)
{
    std::fill(tallies.begin(), tallies.begin() + static_cast<std::ptrdiff_t>(2 * pop_sizes.size() * width), 0);
    tally_block(band_rows, loci_index.data() + first, width, pop_starts, pop_sizes, 0, band_rows.size(),
                tallies.data());
    fill_block_entries(tallies, width, pop_sizes.size(), band_counts, base + first);
}

// Many blocks: each worker counts whole blocks and fills their entries.
void count_blocks_apart(unsigned workers, band_count_table& band_counts, std::size_t base,
                        const index_list& loci_index, std::size_t width, const band_row_list& band_rows,
                        const index_list& pop_starts, const index_list& pop_sizes)
{
    const std::size_t loci = loci_index.size();
    run_tasks(workers, (loci + width - 1) / width, [&](std::size_t block) {
        const std::size_t first = block * width;
        const std::size_t span = std::min(width, loci - first);
        index_list tallies(2 * pop_sizes.size() * span);
        tally_block(band_rows, loci_index.data() + first, span, pop_starts, pop_sizes, 0,
                    band_rows.size(), tallies.data());
        fill_block_entries(tallies, span, pop_sizes.size(), band_counts, base + first);
    });
}

// Few blocks over many rows: the rows are split among the workers, each
// tallying its share, and the shares are added up.
void count_rows_apart(unsigned workers, band_count_table& band_counts, std::size_t base,
                      const index_list& loci_index, std::size_t width, const band_row_list& band_rows,
                      const index_list& pop_starts, const index_list& pop_sizes)
{
    const std::size_t loci = loci_index.size();
    const std::size_t parts = std::size_t{workers} + 1;
    const std::size_t rows = band_rows.size();
    std::vector<index_list> shares(parts, index_list(2 * pop_sizes.size() * width));
    for (std::size_t first = 0; first < loci; first += width) {
        const std::size_t span = std::min(width, loci - first);
        const std::size_t counts = 2 * pop_sizes.size() * span;
        run_tasks(workers, parts, [&](std::size_t part) {
            index_list& share = shares[part];
            std::fill(share.begin(), share.begin() + static_cast<std::ptrdiff_t>(counts), 0);
            tally_block(band_rows, loci_index.data() + first, span, pop_starts, pop_sizes,
                        rows * part / parts, rows * (part + 1) / parts, share.data());
        });
        index_list& total = shares[0];
        for (std::size_t part = 1; part < parts; ++part) {
            for (std::size_t k = 0; k < counts; ++k)
                total[k] += shares[part][k];
        }
        fill_block_entries(total, span, pop_sizes.size(), band_counts, base + first);
    }
}

// The first row of each population; pop_starts has one slot per population.
void find_pop_starts(const label_list& pop_names, const label_list& pop_labels, const index_list& run_starts,
                     index_list& pop_starts)
{
    const std::size_t populations = pop_starts.size();
    for (std::size_t i = 0; i < populations; ++i) {
        if (run_starts.size() == populations)
            pop_starts[i] = run_starts[i];
        else
            pop_starts[i] = i < pop_names.size() ? find_pop_start(i, pop_names, pop_labels) : -1;
    }
}

// Counts into the entries from band_counts[base] on, one per element of
// loci_index, which must be there.
void count_into(unsigned workers, band_count_table& band_counts, std::size_t base, const index_list& loci_index,
                const band_row_list& band_rows, const index_list& pop_starts, const index_list& pop_sizes)
{
    const std::size_t populations = pop_sizes.size();
    const std::size_t loci = loci_index.size();
    const std::size_t width = std::min(loci, block_width(populations));
    if (workers > 0 && width > 0) {
        const std::size_t blocks = (loci + width - 1) / width;
        if (blocks >= 2 * (std::size_t{workers} + 1))
            count_blocks_apart(workers, band_counts, base, loci_index, width, band_rows, pop_starts, pop_sizes);
        else
            count_rows_apart(workers, band_counts, base, loci_index, width, band_rows, pop_starts, pop_sizes);
        return;
    }
    // Kept from call to call: a slice of loci counted on a worker thread
    // would otherwise take and clear fresh memory for every slice.
    thread_local index_list tallies;
    if (tallies.size() < 2 * populations * width)
        tallies.resize(2 * populations * width);
    for (std::size_t first = 0; first < loci; first += width)
        count_block(band_counts, base, loci_index, first, std::min(width, loci - first), band_rows, pop_starts,
                    pop_sizes, tallies);
}

} // namespace

unsigned counting_workers(const band_row_list& band_rows, const index_list& loci_index)
{
    const std::size_t parallel_scores = std::size_t{1} << 22;
    return band_rows.size() * loci_index.size() >= parallel_scores ? spare_cores() : 0;
}

void tabulate_band_counts(band_count_table& band_counts, const index_list& loci_index,
                          const label_list& pop_names, const label_list& pop_labels,
                          const band_row_list& band_rows, const index_list& pop_sizes,
                          const index_list& run_starts)
{
    tabulate_band_counts_on(counting_workers(band_rows, loci_index), band_counts, loci_index, pop_names, pop_labels,
                            band_rows, pop_sizes, run_starts);
}

void tabulate_band_counts_on(unsigned workers, band_count_table& band_counts, const index_list& loci_index,
                             const label_list& pop_names, const label_list& pop_labels,
                             const band_row_list& band_rows, const index_list& pop_sizes,
                             const index_list& run_starts)
{
    const std::size_t base = band_counts.size(); // entries already there stay
    band_counts.reserve(base + loci_index.size());
    advise_heap_growth();
    advise_huge_pages(band_counts.data() + base, loci_index.size() * sizeof(locus_counts));
    band_counts.resize(base + loci_index.size());
    index_list pop_starts;
    try {
        pop_starts.resize(pop_sizes.size());
    } catch (const std::bad_alloc&) {
        exit_out_of_memory();
    }
    find_pop_starts(pop_names, pop_labels, run_starts, pop_starts);
    count_into(workers, band_counts, base, loci_index, band_rows, pop_starts, pop_sizes);
}

void recount_band_counts_on(unsigned workers, band_count_table& band_counts, const index_list& loci_index,
                            const label_list& pop_names, const label_list& pop_labels,
                            const band_row_list& band_rows, const index_list& pop_sizes,
                            const index_list& run_starts)
{
    band_counts.resize(loci_index.size());
    index_list pop_starts(pop_sizes.size());
    find_pop_starts(pop_names, pop_labels, run_starts, pop_starts);
    count_into(workers, band_counts, 0, loci_index, band_rows, pop_starts, pop_sizes);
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
