#include "engine/engine.h"

#include "engine/threads.h"
#include "output/band_count_writer.h"
#include "selection/locus_filters.h"

#include <algorithm>
#include <array>
#include <exception>
#include <unordered_map>
#include <vector>

namespace {

// Selected loci counted together: long runs of each row are read at a time,
// and the tallies of the block stay in the second-level cache.
std::size_t block_width(std::size_t populations)
{
    return std::max<std::size_t>(64, tally_pairs / std::max<std::size_t>(populations, 1));
}

// True when columns[0 .. width) are consecutive positions.
bool consecutive(const std::int32_t* columns, std::size_t width)
{
    const auto apart = [](std::int32_t a, std::int32_t b) { return std::int64_t{b} != std::int64_t{a} + 1; };
    return std::adjacent_find(columns, columns + width, apart) == columns + width;
}

// Each byte of a plane as eight one-byte counts of its bits, lowest first:
// added up over up to 255 rows, one 64-bit addition counts eight loci.
constexpr std::array<std::uint64_t, 256> spread_bits()
{
    std::array<std::uint64_t, 256> spread{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned bit = 0; bit < 8; ++bit)
            spread[byte] |= static_cast<std::uint64_t>((byte >> bit) & 1u) << (8 * bit);
    }
    return spread;
}
constexpr std::array<std::uint64_t, 256> bit_spread = spread_bits();

// Rows counted into the byte counts before they are added to the tallies.
const std::size_t counted_rows = 255;

// Adds the byte counts of loci [lead, lead + width) of counts (eight to a
// word, lowest first) to tallies[0 .. width), and clears the words.
void add_byte_counts(std::uint64_t* counts, std::size_t words, std::size_t lead, std::size_t width,
                     std::int32_t* __restrict tallies)
{
#if (defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) || defined(_WIN32)
    // The words' bytes in memory are the lanes in order: read as bytes, the
    // loop is vectorized (a shift and mask per locus cost most of the
    // counting where populations hold few rows).
    const unsigned char* __restrict const lanes = reinterpret_cast<const unsigned char*>(counts) + lead;
    for (std::size_t j = 0; j < width; ++j)
        tallies[j] += lanes[j];
#else
    for (std::size_t j = 0; j < width; ++j) {
        const std::size_t lane = lead + j;
        tallies[j] += static_cast<std::int32_t>((counts[lane / 8] >> (8 * (lane % 8))) & 0xFF);
    }
#endif
    std::fill(counts, counts + words, 0);
}

// The rows of a population lie a row apart, and a block reads a few cache
// lines of each: the lines of the row prefetch_rows on are asked for in
// advance.

// Tallies the loci [first, first + width) of rows [row, stop) a byte of each
// plane at a time: the bytes that hold them are counted whole, the loci of
// other columns in them left out of the tallies.
void tally_plane_bytes(const band_class_rows& classes, std::size_t row, std::size_t stop, std::size_t first,
                       std::size_t width, std::int32_t* absent, std::int32_t* present)
{
    const std::size_t first_byte = first / 8;
    const std::size_t words = (first + width + 7) / 8 - first_byte;
    const std::size_t lead = first % 8;
    const std::size_t absent_plane = plane_bytes(classes.row_length);
    // Kept from call to call, as the tallies of count_and_format are.
    thread_local std::vector<std::uint64_t> counts;
    if (counts.size() < 2 * words)
        counts.resize(2 * words);
    std::fill(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(2 * words), 0);
    std::uint64_t* const present_counts = counts.data();
    std::uint64_t* const absent_counts = counts.data() + words;
    const std::size_t row_bytes = class_row_bytes(classes.row_length);
    std::size_t counted = 0; // rows in the byte counts
    for_each_row_run(classes, row, stop, [&](const std::uint8_t* first_row, std::size_t rows) {
        for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t* const bytes = first_row + r * row_bytes + first_byte;
            if (r + prefetch_rows < rows) {
                const std::uint8_t* const ahead = bytes + prefetch_rows * row_bytes;
                for (std::size_t w = 0; w < words; w += 64) {
                    __builtin_prefetch(ahead + w);
                    __builtin_prefetch(ahead + absent_plane + w);
                }
            }
            for (std::size_t w = 0; w < words; ++w) {
                present_counts[w] += bit_spread[bytes[w]];
                absent_counts[w] += bit_spread[bytes[absent_plane + w]];
            }
            if (++counted == counted_rows) {
                add_byte_counts(present_counts, words, lead, width, present);
                add_byte_counts(absent_counts, words, lead, width, absent);
                counted = 0;
            }
        }
    });
    add_byte_counts(present_counts, words, lead, width, present);
    add_byte_counts(absent_counts, words, lead, width, absent);
}

// Tallies columns[0 .. width) of rows [row, stop) one locus at a time;
// columns outside the rows count nothing.
void tally_plane_bits(const band_class_rows& classes, std::size_t row, std::size_t stop, const std::int32_t* columns,
                      std::size_t width, std::int32_t* absent, std::int32_t* present)
{
    const std::size_t row_bytes = class_row_bytes(classes.row_length);
    for_each_row_run(classes, row, stop, [&](const std::uint8_t* first_row, std::size_t rows) {
        for (std::size_t r = 0; r < rows; ++r) {
            for (std::size_t j = 0; j < width; ++j) {
                const std::int32_t column = columns[j];
                if (column < 0 || static_cast<std::size_t>(column) >= classes.row_length)
                    continue;
                const std::uint8_t found =
                    class_at(first_row + r * row_bytes, classes.row_length, static_cast<std::size_t>(column));
                absent[j] += found == class_absent;
                present[j] += found == class_present;
            }
        }
    });
}

// The selection, as the counting of every block reads it: the populations'
// first rows and sizes, `populations` of each.
struct count_inputs {
    const band_class_rows& classes;
    const std::int32_t* pop_starts;
    const std::int32_t* pop_sizes;
    std::size_t populations;
};

// Tallies columns[0 .. width) of the rows [row_from, row_to) of each
// population: consecutive columns inside the rows a byte of each plane at a
// time, others a locus at a time.
void tally_block(const count_inputs& in, const std::int32_t* columns, std::size_t width, std::size_t row_from,
                 std::size_t row_to, std::int32_t* tallies)
{
    const band_class_rows& classes = in.classes;
    const bool in_order = width > 0 && consecutive(columns, width) && columns[0] >= 0 &&
                          static_cast<std::size_t>(columns[0]) + width <= classes.row_length;
    for (std::size_t i = 0; i < in.populations; ++i) {
        std::int32_t* const absent = tallies + 2 * i * width;
        std::int32_t* const present = absent + width;
        // Rows that do not exist count nothing.
        if (in.pop_starts[i] < 0 || in.pop_sizes[i] <= 0)
            continue;
        const std::size_t row = static_cast<std::size_t>(in.pop_starts[i]);
        const std::size_t start = std::max(row, row_from);
        const std::size_t stop = std::min({row + static_cast<std::size_t>(in.pop_sizes[i]), row_to, classes.row_total});
        if (start >= stop)
            continue;
        if (in_order)
            tally_plane_bytes(classes, start, stop, static_cast<std::size_t>(columns[0]), width, absent, present);
        else
            tally_plane_bits(classes, start, stop, columns, width, absent, present);
    }
}

// Tallies columns[0 .. width) of every population's rows into tallies: on
// the calling thread, or with workers (few blocks over many rows) the rows
// split among them, each tallying its share into shares (kept from call to
// call), and the shares added up.
void tally_columns(unsigned workers, const std::int32_t* columns, std::size_t width, const count_inputs& in,
                   std::int32_t* tallies, std::vector<index_list>& shares)
{
    const std::size_t counts = 2 * in.populations * width;
    const std::size_t rows = in.classes.row_total;
    const std::size_t parts = workers == 0 ? 1 : std::size_t{workers} + 1;
    std::fill(tallies, tallies + counts, 0);
    if (parts == 1) {
        tally_block(in, columns, width, 0, rows, tallies);
        return;
    }
    shares.resize(parts);
    parallel_for(workers, parts, [&](std::size_t part) {
        shares[part].assign(counts, 0);
        tally_block(in, columns, width, rows * part / parts, rows * (part + 1) / parts, shares[part].data());
    });
    for (const index_list& share : shares) {
        for (std::size_t k = 0; k < counts; ++k)
            tallies[k] += share[k];
    }
}

// A slice holds the plan's slice_pairs (absent, present) pairs at least, and
// up to largest_slice_growth times as many where the loci still make this
// many slices per thread: on few rows a slice of the least size is little
// work, and handing slices from thread to thread (a wake-up each, costly in
// a virtual machine) takes CPU time for every slice. On one thread nothing
// is handed over, and a slice's text that stays within a core's second-level
// cache is written faster.
const std::size_t slices_per_thread = 4;
const std::size_t largest_slice_growth = 8;
const std::size_t largest_slice_growth_on_one_thread = 4;

// The loci of each slice of a table of `loci` selected loci in `populations`
// that `workers` + 1 threads count (workers 0: the slices in turn on the
// calling thread): the plan's slice_pairs a slice at least, more where the
// loci give every thread several slices all the same.
std::size_t slice_width(const run_plan& plan, std::size_t loci, std::size_t populations, unsigned workers)
{
    const std::size_t least = std::max<std::size_t>(1, plan.slice_pairs / std::max<std::size_t>(populations, 1));
    const std::size_t spread = loci / (slices_per_thread * (std::size_t{workers} + 1));
    const std::size_t growth = workers == 0 ? largest_slice_growth_on_one_thread : largest_slice_growth;
    return std::clamp(spread, least, growth * least);
}

// The bytes of the text of `loci` loci in `populations` of `rows` rows at
// most, a count no wider than the rows' count. Reserved for a slice's text,
// which otherwise grows by copies to fresh memory (page faults on all cores
// for a run of a few rows and many loci); reserved memory is touched only as
// the text grows into it.
std::size_t slice_text_bound(std::size_t loci, std::size_t populations, std::size_t rows)
{
    std::size_t digits = 1;
    for (std::size_t r = rows; r >= 10; r /= 10)
        ++digits;
    return loci * (3 + populations * (2 * digits + 2));
}

// The population of the slices of every population.
const std::size_t every_population = SIZE_MAX;

// A slice of the files written a slice at a time: the population it counts
// (every_population, or one population for the outputs that list the loci
// population by population), its loci, their texts (the band-count file's
// first, then one for each of the other outputs) and how many of them are
// monomorphic.
struct counted_slice {
    std::size_t population = every_population;
    std::size_t first = 0;
    index_list loci;
    std::vector<std::vector<char>> texts; // made larger, never smaller: used again slice after slice
    std::vector<std::size_t> sizes;       // of the texts
    std::vector<index_list> shares;       // of a slice counted in turn on all the workers
    std::size_t monomorphic = 0;
    std::exception_ptr failure; // what counting it raised on a worker (out of memory)
};

// The slice's texts, counted a block at a time on the calling thread and
// `workers` more, and formatted straight from the block's tallies (no entry
// of a table is made for them): of every population the band-count text and
// its monomorphic loci where band_counts is asked for, and the outputs of a
// slice each; of one population the outputs of a population at a time.
void count_and_format(counted_slice& slice, const count_inputs& in, unsigned workers, bool band_counts,
                      const std::vector<slice_output>& outputs)
{
    const index_list& loci = slice.loci;
    const bool every = slice.population == every_population;
    const std::size_t populations = in.populations;
    const std::size_t width = std::min(loci.size(), block_width(populations));
    // Kept from call to call: a slice of loci counted on a worker thread
    // would otherwise take and clear fresh memory for every slice.
    thread_local index_list tallies;
    tallies.resize(std::max(tallies.size(), 2 * populations * width));
    slice.sizes.assign(outputs.size() + 1, 0);
    slice.monomorphic = 0;
    for (std::size_t block = 0; block < loci.size(); block += width) {
        const std::size_t span = std::min(width, loci.size() - block);
        tally_columns(workers, loci.data() + block, span, in, tallies.data(), slice.shares);
        if (every && band_counts) {
            slice.sizes[0] = format_band_count_columns(tallies.data(), span, populations, slice.texts[0], slice.sizes[0]);
            slice.monomorphic += monomorphic_columns(tallies.data(), span, populations);
        }
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            if (outputs[k].each_population != every)
                slice.sizes[k + 1] = outputs[k].format(tallies.data(), span, slice.first + block, slice.population,
                                                       slice.texts[k + 1], slice.sizes[k + 1]);
        }
    }
}

} // namespace

std::size_t engine_write_band_counts(const run_plan& plan, std::ostream* out, const index_list& loci_index,
                                     const band_class_rows& classes, const index_list& pop_starts,
                                     const index_list& pop_sizes, const std::vector<slice_output>& outputs)
{
    const count_inputs in{classes, pop_starts.data(), pop_sizes.data(), pop_sizes.size()};
    const unsigned workers = plan.count_workers;
    const std::size_t loci = loci_index.size();
    // With other outputs each slice in flight holds their text, several times the band-count text:
    // half the least width, which then stays in a cache; on one thread (one slice) the least width.
    const std::size_t width = outputs.empty() ? slice_width(plan, loci, pop_sizes.size(), workers)
                                              : slice_width(plan, 0, (workers == 0 ? 1 : 2) * pop_sizes.size(), workers);
    const std::size_t one_width = slice_width(plan, 0, workers == 0 ? 1 : 2, workers);
    const std::size_t slice_count = (loci + width - 1) / width;
    std::size_t one_count = 0; // slices of one population, for the outputs that list them
    for (const slice_output& output : outputs)
        one_count = output.each_population ? (loci + one_width - 1) / one_width : one_count;
    // The slices of every population, and for the outputs that list the loci
    // population by population each population's in turn, interleaved evenly
    // (each output is written by a thread of its own, busy throughout).
    const std::size_t items = slice_count + pop_sizes.size() * one_count;
    const std::size_t text_bound = slice_text_bound(width, pop_sizes.size(), classes.row_total);
    // Many slices are counted and formatted on the workers, a slice each, and
    // written in file order through the ordered pipeline; few (many rows, few
    // loci) are counted in turn, each on all the workers.
    const bool apart = workers != 0 && items >= 2 * (std::size_t{workers} + 1);
    std::vector<counted_slice> slots(apart ? std::size_t{workers} + 2 : 1);
    std::size_t next = 0;
    std::size_t monomorphic = 0;
    std::vector<std::function<bool(std::size_t)>> writers;
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        writers.push_back([&, k](std::size_t slot) {
            const counted_slice& slice = slots[slot];
            if (!slice.failure) // the calling thread ends the run then
                outputs[k].out.write(slice.texts[k + 1].data(), static_cast<std::streamsize>(slice.sizes[k + 1]));
            return true;
        });
    }
    ordered_pipeline(
        apart ? workers : 0, slots.size(),
        [&](std::size_t slot) {
            if (next == items)
                return false;
            counted_slice& slice = slots[slot];
            const std::size_t before = next * slice_count / items; // slices of every population
            const bool every = (next + 1) * slice_count / items > before;
            slice.population = every ? every_population : (next - before) / one_count;
            slice.first = every ? before * width : (next - before) % one_count * one_width;
            ++next;
            return true;
        },
        [&](std::size_t slot) {
            counted_slice& slice = slots[slot];
            slice.failure = nullptr;
            try {
                const bool every = slice.population == every_population;
                const std::int32_t* const begin = loci_index.data() + slice.first;
                slice.loci.assign(begin, begin + std::min(every ? width : one_width, loci - slice.first));
                slice.texts.resize(outputs.size() + 1);
                if (slice.texts[0].capacity() < text_bound && out != nullptr && every)
                    slice.texts[0].reserve(text_bound);
                // A slice counted in turn takes all the threads where it is large.
                const bool large = classes.row_total * slice.loci.size() >= plan.least_table_scores;
                const std::size_t one = every ? 0 : slice.population;
                const count_inputs counted{classes, in.pop_starts + one, in.pop_sizes + one, every ? in.populations : 1};
                count_and_format(slice, counted, apart || !large ? 0 : workers, every && out != nullptr, outputs);
            } catch (...) {
                slice.failure = std::current_exception();
            }
        },
        [&](std::size_t slot) {
            const counted_slice& slice = slots[slot];
            if (slice.failure)
                std::rethrow_exception(slice.failure);
            if (out != nullptr)
                out->write(slice.texts[0].data(), static_cast<std::streamsize>(slice.sizes[0]));
            monomorphic += slice.monomorphic;
            return true;
        },
        writers);
    return monomorphic;
}

void engine_count_table(const run_plan& plan, band_count_table& band_counts, const index_list& loci_index,
                        const band_class_rows& classes, const index_list& pop_starts, const index_list& pop_sizes)
{
    // The distinct loci in their first order, the place of each among them,
    // and the first place in loci_index of each.
    index_list distinct;
    std::vector<std::size_t> place, first_place;
    std::unordered_map<std::int32_t, std::size_t> seen;
    for (const std::int32_t locus : loci_index) {
        const auto found = seen.emplace(locus, distinct.size());
        if (found.second) {
            distinct.push_back(locus);
            first_place.push_back(place.size());
        }
        place.push_back(found.first->second);
    }
    const std::size_t base = band_counts.size();
    band_counts.resize(base + loci_index.size());
    // Counted a slice at a time as the files are, each slice's entries filled
    // in place from its tallies (on the workers: each entry is one slice's).
    std::ostream nowhere(nullptr);
    const std::size_t populations = pop_sizes.size();
    const auto fill = [&](const std::int32_t* counts, std::size_t loci, std::size_t first, std::size_t,
                          std::vector<char>&, std::size_t at) {
        for (std::size_t j = 0; j < loci; ++j) {
            locus_counts& entry = band_counts[base + first_place[first + j]];
            entry.resize(populations);
            for (std::size_t i = 0; i < populations; ++i)
                entry[i] = count_pair(counts[2 * i * loci + j], counts[(2 * i + 1) * loci + j]);
        }
        return at;
    };
    engine_write_band_counts(plan, nullptr, distinct, classes, pop_starts, pop_sizes, {{nowhere, fill}});
    // A locus given again: its entry copied from the first.
    for (std::size_t k = 0; k < place.size(); ++k) {
        if (first_place[place[k]] != k)
            band_counts[base + k] = band_counts[base + first_place[place[k]]];
    }
}
