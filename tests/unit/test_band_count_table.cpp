// Absent (0) and present (above 0) counts per selected locus and population.
#include "output/band_count_table.h"
#include "selection/pop_selection.h"

#include "label_lists.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

// Scores: 2 and 5 are present, -1 and -3 missing.
const band_row_list count_rows = {
    {1, 0, -1},
    {2, 0, 0},
    {0, -1, 5},
    {-3, 1, 0},
};

// Column and first_row are 0-based; absent and present are the counts wanted over row_count rows
// from first_row on.
struct count_case {
    const char* title;
    std::int32_t column, first_row, row_count;
    std::int32_t absent, present;
};

// Column 0 holds 1, 2, 0 and -3 from top to bottom: one 0 is absent, 1 and 2 are present, and -3
// counts in neither, which gives 1 and 2. In the case far past the end, first row plus row count
// exceeds 32 bits, so an end computed in that width would overflow.
const count_case count_cases[] = {
    {"all rows, column 0", 0, 0, 4, 1, 2},
    {"all rows, column 1", 1, 0, 4, 2, 1},
    {"all rows, column 2", 2, 0, 4, 2, 1},
    {"middle rows", 0, 1, 2, 1, 1},
    {"first row is the last row", 1, 3, 1, 0, 1},
    {"only a missing score", 0, 3, 1, 0, 0},
    {"row count 0", 0, 0, 0, 0, 0},
    {"negative row count", 0, 0, -1, 0, 0},
    {"rows past the end count nothing", 2, 2, 5, 1, 1},
    {"first row past the end", 0, 4, 1, 0, 0},
    {"first row far past the end", 0, 2147483647, 2147483647, 0, 0},
    {"no first row", 0, -1, 2, 0, 0},
    {"column past the row", 3, 0, 4, 0, 0},
    {"negative column", -1, 0, 4, 0, 0},
};

TEST(CountBands, AbsentAndPresentOverConsecutiveRows)
{
    for (const count_case& c : count_cases) {
        SCOPED_TRACE(c.title);
        std::int32_t absent = 99; // must be set, not added to
        // The present count is the return value; the absent one comes back through the last
        // argument.
        EXPECT_EQ(count_bands(c.column, c.first_row, count_rows, c.row_count, absent), c.present);
        EXPECT_EQ(absent, c.absent);
    }
}

// With no rows at all, the absent count must still be set to 0, although three rows are asked for.
TEST(CountBands, NoRows)
{
    std::int32_t absent = 99;
    EXPECT_EQ(count_bands(0, 0, {}, 3, absent), 0);
    EXPECT_EQ(absent, 0);
}

// starts and sizes run in parallel, one element per population, and expected has one entry per
// element of loci, in the order of loci.
struct table_case {
    const char* title;
    band_row_list rows;
    index_list loci;
    index_list starts; // the first row of each population, -1 for none
    index_list sizes;
    band_count_table expected;
};

// The data file of the worked example: labels A, A, B.
const band_row_list example_rows = {{1, 0, 1}, {0, 0, -1}, {1, 1, 0}};
// Outer entries are loci, inner pairs are populations A and B as absent, present. At locus 0, A's
// rows hold 1 and 0, hence {1, 1}, and B's row holds 1, hence {0, 1}. At locus 2, A's -1 is left
// out, hence {0, 1}.
const band_count_table example_counts = {
    {{1, 1}, {0, 1}},
    {{2, 0}, {0, 1}},
    {{0, 1}, {1, 0}},
};

// Without populations each locus still gets an empty entry, whereas without loci the table itself
// is empty. In the case of typed order, locus 2 comes first and population B before A, so the
// first entry is {1, 0} from row 2, then {0, 1} from rows 0 and 1. A population that can't be
// counted keeps its place with {0, 0}, so that later pairs don't shift.
const table_case table_cases[] = {
    {"worked example", example_rows, {0, 1, 2}, {0, 2}, {2, 1}, example_counts},
    {"2 is present, -5 is missing", {{2}, {-5}, {0}}, {0}, {0}, {3}, {{{1, 1}}}},
    {"population without rows", example_rows, {0, 2}, {0, -1, 2}, {2, 0, 1},
     {{{1, 1}, {0, 0}, {0, 1}}, {{0, 1}, {0, 0}, {1, 0}}}},
    {"no population", example_rows, {0, 2}, {}, {}, {{}, {}}},
    {"no locus", example_rows, {}, {0, 2}, {2, 1}, {}},
    {"locus twice", example_rows, {2, 2}, {0, 2}, {2, 1}, {{{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}}},
    {"typed order", example_rows, {2, 0}, {2, 0}, {1, 2}, {{{1, 0}, {0, 1}}, {{0, 1}, {1, 1}}}},
    {"population twice", example_rows, {1}, {2, 0, 2}, {1, 2, 1}, {{{0, 1}, {2, 0}, {0, 1}}}},
    {"data file without rows", {}, {0}, {-1}, {0}, {{{0, 0}}}},
    // Labels A, A, B, A: each run over its own rows, or a typed A from the first.
    {"later run", {{1}, {1}, {0}, {0}}, {0}, {0, 2, 3}, {2, 1, 1}, {{{0, 2}, {1, 0}, {1, 0}}}},
    {"a run counted from an earlier start", {{1}, {1}, {0}, {0}}, {0}, {0, 2, 0}, {2, 1, 1},
     {{{0, 2}, {1, 0}, {0, 1}}}},
    {"rows are taken whatever their labels", {{0}, {1}, {1}}, {0}, {0}, {3}, {{{1, 2}}}},
    // Inputs that break what the counting needs count nothing outside the table.
    {"column past the row", example_rows, {3, 0}, {0}, {2}, {{{0, 0}}, {{1, 1}}}},
    {"negative column", example_rows, {-1, 1}, {0}, {2}, {{{0, 0}}, {{2, 0}}}},
    {"size past the last row", example_rows, {0}, {2}, {5}, {{{0, 1}}}},
    {"size for a population without rows", example_rows, {0}, {-1}, {2}, {{{0, 0}}}},
    {"fewer starts than sizes", example_rows, {0}, {2}, {1, 2}, {{{0, 1}, {0, 0}}}},
    {"start past the last row", example_rows, {0}, {0, 7}, {2, 1}, {{{1, 1}, {0, 0}}}},
    {"negative start", example_rows, {0}, {-1, 2}, {2, 1}, {{{0, 0}, {0, 1}}}},
    {"a shorter row", {{1, 0}, {1}}, {0, 1}, {0}, {2}, {{{0, 2}}, {{1, 0}}}},
};

TEST(TabulateBandCounts, OneEntryPerLocusOnePairPerPopulation)
{
    // A fresh table for each case, because tabulate_band_counts appends to what it is given.
    for (const table_case& c : table_cases) {
        SCOPED_TRACE(c.title);
        band_count_table counts;
        tabulate_band_counts(counts, c.loci, c.starts, c.rows, c.sizes);
        EXPECT_EQ(counts, c.expected);
    }
}

TEST(TabulateBandCounts, AppendsToEntriesAlreadyThere)
{
    // The {9, 9} entry stands for earlier results and must come out unchanged, with the new loci
    // behind it. Rows 0 and 1 hold 1 and -1 at locus 2, giving {0, 1}, and 1 and 0 at locus 0,
    // giving {1, 1}.
    band_count_table counts = {{{9, 9}}};
    tabulate_band_counts(counts, {2, 0}, {0}, example_rows, {2});
    EXPECT_EQ(counts, (band_count_table{{{9, 9}}, {{0, 1}}, {{1, 1}}}));
}

// A straightforward tally, a locus and a population at a time, to compare with.
band_count_table simple_tally(const index_list& loci, const name_list& names, const name_list& labels,
                              const band_row_list& rows, const index_list& sizes, const index_list& starts)
{
    band_count_table table;
    for (const std::int32_t column : loci) {
        locus_counts entry;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // Wider than the 32-bit sizes and starts, so that first + sizes[i] can't overflow; -1
            // means the population has no rows.
            long long first = -1;
            // Given starts are used as they are and must cover every size. Empty starts make the
            // tally look up each name itself, and then names must be as long as sizes.
            if (!starts.empty()) {
                first = starts[i];
            } else {
                // The search stops at the first row with the label, so a label that comes back
                // later is still counted from its first run.
                for (std::size_t r = 0; r < labels.size() && first < 0; ++r) {
                    if (labels[r] == names[i])
                        first = static_cast<long long>(r);
                }
            }
            count_pair pair(0, 0);
            // Labels aren't looked at here: a size larger than the run carries on into the next
            // label's rows, and ends at the last row of the data.
            for (long long r = first; first >= 0 && r < first + sizes[i] && r < static_cast<long long>(rows.size());
                 ++r) {
                const band_row& row = rows[static_cast<std::size_t>(r)];
                // Only the row is skipped; the pair is still stored, so a column out of range
                // yields {0, 0} and not a missing entry.
                if (column < 0 || column >= static_cast<std::int32_t>(row.size()))
                    continue;
                const std::int32_t score = row[static_cast<std::size_t>(column)];
                if (score == 0)
                    ++pair.first;
                else if (score > 0)
                    ++pair.second;
            }
            entry.push_back(pair);
        }
        table.push_back(entry);
    }
    return table;
}

// labels and rows have one element per individual and must stay equally long; loci holds the
// column indexes to count.
struct random_data {
    name_list labels;
    band_row_list rows;
    index_list loci;
};

// Labels in runs of 1 to 5 (a label may come back later), scores -1 to 2,
// locus indexes one beyond the row on either side now and then.
random_data make_random_data(std::mt19937& random)
{
    const char* const alphabet[] = {"A", "B", "C", ""};
    // The standard leaves the algorithm of uniform_int_distribution to the library, so one seed
    // can give different tables on different platforms. The comparison with simple_tally holds for
    // whatever is drawn.
    auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    random_data data;
    const int loci_count = pick(0, 6);
    const int run_count = pick(0, 8);
    for (int run = 0; run < run_count; ++run) {
        // Two runs in a row can draw the same label and then form one: A three times, then A
        // twice, is a single run of five.
        const std::string label = alphabet[pick(0, 3)];
        for (int k = pick(1, 5); k > 0; --k) {
            data.labels.push_back(label);
            band_row row;
            for (int l = 0; l < loci_count; ++l)
                row.push_back(pick(-1, 2));
            data.rows.push_back(row);
        }
    }
    // Both ends of the range are out of bounds. With 6 loci, 0 to 5 are valid while -1 and 6 must
    // count nothing; with 0 loci every index is out of range.
    for (int k = pick(0, 8); k > 0; --k)
        data.loci.push_back(pick(-1, loci_count));
    return data;
}

TEST(TabulateBandCounts, AgreesWithASimpleTallyOnRandomTables)
{
    // Fixed seeds with 20 tables each; the two traces name the seed and round of a failure, which
    // is enough to repeat it on the same library.
    for (const unsigned seed : {1u, 2u, 3u, 42u, 2024u, 65537u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        for (int round = 0; round < 20; ++round) {
            SCOPED_TRACE(testing::Message() << "round " << round);
            const random_data data = make_random_data(random);

            // Typed names, some without rows, with sizes that may reach past the end.
            const char* const typed_alphabet[] = {"A", "B", "C", "D", ""};
            // D is not among the labels make_random_data uses, so it always stands for a
            // population without rows.
            name_list names;
            index_list sizes;
            for (int k = std::uniform_int_distribution<int>(0, 5)(random); k > 0; --k) {
                names.push_back(typed_alphabet[std::uniform_int_distribution<int>(0, 4)(random)]);
                // The size is drawn without regard to the real run, so it can be 0, too short, or
                // reach into rows of other labels.
                sizes.push_back(std::uniform_int_distribution<int>(0, 6)(random));
            }
            // The typed names' first rows as the run finds them.
            index_list starts;
            list_named_pop_starts(names, labels_of(data.labels), starts);
            band_count_table typed;
            tabulate_band_counts(typed, data.loci, starts, data.rows, sizes);
            // The empty starts make simple_tally find the first rows by name, so this also checks
            // the starts that list_named_pop_starts found.
            EXPECT_EQ(typed, simple_tally(data.loci, names, data.labels, data.rows, sizes, {}));

            // All populations: every run counted over its own rows.
            name_list run_names;
            index_list run_sizes, run_starts;
            for (std::size_t r = 0; r < data.labels.size(); ++r) {
                // A new run starts where the label differs from the row above; the test for row 0
                // comes first because it has no row above.
                if (r == 0 || data.labels[r] != data.labels[r - 1]) {
                    run_names.push_back(data.labels[r]);
                    run_starts.push_back(static_cast<std::int32_t>(r));
                    run_sizes.push_back(0);
                }
                // Row 0 always opens a run, so run_sizes has a last element here.
                ++run_sizes.back();
            }
            band_count_table runs;
            tabulate_band_counts(runs, data.loci, run_starts, data.rows, run_sizes);
            // Here the starts are handed over: a lookup by name would count a label's second run
            // from its first one.
            EXPECT_EQ(runs, simple_tally(data.loci, run_names, data.labels, data.rows, run_sizes, run_starts));
        }
    }
}

TEST(TabulateBandCounts, AgreesWithASimpleTallyAcrossBlocksOfManyLoci)
{
    // Loci are counted a block at a time (narrower with more populations):
    // runs of consecutive loci, jumps, repeats and out-of-range indexes that
    // cross the edges of the blocks must all count as one locus at a time.
    std::mt19937 random(5u);
    for (const int populations : {1, 3, 700}) {
        SCOPED_TRACE(testing::Message() << populations << " populations");
        // One population gets 70000 loci and the others 300, which keeps the table for 700
        // populations small enough to tally the slow way.
        const int loci_count = populations == 1 ? 70000 : 300;
        name_list names, labels;
        index_list sizes, starts;
        band_row_list rows;
        for (int i = 0; i < populations; ++i) {
            names.push_back("P" + std::to_string(i));
            starts.push_back(static_cast<std::int32_t>(rows.size()));
            // One to three rows per population, each starting where the previous one ended.
            sizes.push_back(1 + static_cast<std::int32_t>(random() % 3));
            for (int r = 0; r < sizes.back(); ++r) {
                labels.push_back(names.back());
                band_row row(static_cast<std::size_t>(loci_count));
                for (std::int32_t& score : row)
                    score = static_cast<std::int32_t>(random() % 4) - 1;
                rows.push_back(row);
            }
        }
        // Holds every locus in order first, then as many again with disturbances: 600 indexes for
        // 300 loci.
        index_list loci;
        for (int k = 0; k < loci_count; ++k)
            loci.push_back(k); // all loci
        for (int k = 0; k < loci_count; ++k) {
            const unsigned kind = random() % 10;
            // Of ten kinds, one jumps to a random locus, one is just past the row, one is
            // negative, and the other seven keep to k, so that stretches of consecutive loci
            // remain between the breaks.
            loci.push_back(kind == 0   ? static_cast<std::int32_t>(random() % loci_count)
                           : kind == 1 ? loci_count
                           : kind == 2 ? -1
                                       : k);
        }
        band_count_table counts;
        tabulate_band_counts(counts, loci, starts, rows, sizes);
        // Compared inside EXPECT_TRUE so that a failure doesn't print the tables.
        EXPECT_TRUE(counts == simple_tally(loci, names, labels, rows, sizes, starts));
    }
}

} // namespace
