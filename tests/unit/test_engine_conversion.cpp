// The engine's conversion of large tables against the plain path: the table
// counted whole by tabulate_band_counts and written by write_band_count_file.
// Plans are forced onto small tables so that every split runs: slices of one
// pair and more, blocks of loci apart and rows apart, for the band-count file
// written a slice at a time and for the whole table of the other writers;
// the monomorphic loci that the slices count as the plain table's.
#include "engine/engine.h"
#include "output/band_count_table.h"
#include "output/band_count_writer.h"
#include "selection/locus_filters.h"
#include "selection/pop_selection.h"
#include "text_in_pieces.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The run starts where there is one per population (all populations), else
// the typed names' first rows, as the run finds them.
index_list first_rows(const name_list& names, const label_list& labels, const index_list& sizes,
                      const index_list& starts)
{
    index_list pop_starts = starts;
    if (pop_starts.size() != sizes.size())
        list_named_pop_starts(names, labels, pop_starts);
    return pop_starts;
}

// The plain file, and how many of its loci are monomorphic.
std::string plain_file(const index_list& loci, const name_list& names, const label_list& labels,
                       const band_row_list& rows, const index_list& sizes, const index_list& starts,
                       std::size_t& monomorphic)
{
    band_count_table counts;
    const index_list pop_starts = first_rows(names, labels, sizes, starts);
    tabulate_band_counts(counts, loci, pop_starts, rows, sizes);
    monomorphic = monomorphic_loci(counts, sizes);
    std::ostringstream out;
    write_band_count_file(out, counts, sizes.size());
    return out.str();
}

// The engine's file from the classes of the rows: written a slice at a
// time, with the monomorphic loci the slices counted, or (whole) from the
// table it counts for the other writers.
std::string engine_file(const run_plan& plan, bool whole, const index_list& loci, const name_list& names,
                        const label_list& labels, const band_class_rows& rows, const index_list& sizes,
                        const index_list& starts, std::size_t& monomorphic)
{
    const index_list pop_starts = first_rows(names, labels, sizes, starts);
    std::ostringstream out;
    if (whole) {
        band_count_table counts;
        engine_count_table(plan, counts, loci, rows, pop_starts, sizes);
        write_band_count_file(out, counts, sizes.size());
        monomorphic = monomorphic_loci(counts, sizes);
    } else {
        write_band_count_header(out, sizes.size(), loci.size());
        monomorphic = engine_write_band_counts(plan, &out, loci, rows, pop_starts, sizes);
    }
    return out.str();
}

// The classes of the rows' scores (rows all of the first row's length), as
// the engine's read keeps them from their data lines.
band_class_rows classes_of(const band_row_list& rows)
{
    band_class_rows classes;
    classes.row_length = rows.front().size();
    std::string text;
    for (const band_row& row : rows) {
        text += "L i";
        for (const std::int32_t score : row)
            text += " " + std::to_string(score);
        text += "\n";
    }
    label_list labels;
    class_chunk chunk;
    bool hand_back = false;
    parse_data_lines_to_classes(text, static_cast<std::int32_t>(classes.row_length), {}, labels, chunk, hand_back);
    keep_chunk(chunk, classes);
    return classes;
}

run_plan forced_plan(unsigned workers, std::size_t slice_pairs)
{
    run_plan plan;
    plan.count_workers = workers;
    plan.slice_pairs = slice_pairs;
    return plan;
}

} // namespace

TEST(EngineConversion, EverySplitAmongThreadsWritesThePlainFile)
{
    struct shape {
        const char* name;
        int populations, rows_per_population, loci;
    };
    const std::vector<shape> shapes = {
        {"many rows, few loci", 7, 300, 5},    // rows split, populations across the parts
        {"one population", 1, 1000, 70},       // rows split
        {"few rows, many loci", 3, 2, 20000},  // blocks of loci apart
        {"many populations", 700, 1, 400},     // narrow blocks
        {"fewer rows than threads", 2, 1, 3},
    };
    std::mt19937 random(11u);
    for (const shape& s : shapes) {
        SCOPED_TRACE(s.name);
        name_list names;
        label_list labels;
        index_list sizes, starts;
        band_row_list rows;
        for (int i = 0; i < s.populations; ++i) {
            names.push_back("P" + std::to_string(i));
            starts.push_back(static_cast<std::int32_t>(rows.size()));
            sizes.push_back(s.rows_per_population);
            for (int r = 0; r < s.rows_per_population; ++r) {
                append_label(labels, names.back());
                band_row row(static_cast<std::size_t>(s.loci));
                // The engine keeps classes of scores up to 1 (a file with a
                // score above 1 it hands back to the plain reader).
                for (std::int32_t& score : row)
                    score = static_cast<std::int32_t>(random() % 3) - 1;
                rows.push_back(row);
            }
        }
        sizes.back() += 3; // reaches past the last row
        // All loci in order, and loci repeated and out of order (the whole
        // table alone takes those).
        index_list all_loci, mixed_loci;
        for (int k = 0; k < s.loci; ++k) {
            all_loci.push_back(k);
            const unsigned kind = random() % 10;
            mixed_loci.push_back(kind == 0 ? static_cast<std::int32_t>(random() % s.loci) : kind == 1 ? -1 : k);
        }
        const band_class_rows classes = classes_of(rows);
        ASSERT_EQ(classes.row_total, rows.size());
        for (const index_list* loci : {&all_loci, &mixed_loci}) {
            std::size_t monomorphic = 0, typed_monomorphic = 0;
            const std::string expected = plain_file(*loci, names, labels, rows, sizes, starts, monomorphic);
            const std::string typed_expected = plain_file(*loci, names, labels, rows, sizes, {}, typed_monomorphic);
            for (const unsigned workers : {0u, 1u, 3u, 6u}) {
                // Over many loci, slices of a few pairs each are thousands of
                // handovers between threads that show nothing more.
                const std::size_t small = s.loci > 1000 ? 97 : 1;
                for (const std::size_t slice_pairs : {small, small * 7, std::size_t{32768}}) {
                    SCOPED_TRACE(testing::Message() << workers << " workers, slices of " << slice_pairs << " pairs");
                    const run_plan plan = forced_plan(workers, slice_pairs);
                    for (const bool whole : {false, true}) {
                        if (!whole && loci == &mixed_loci)
                            continue;
                        SCOPED_TRACE(whole ? "the whole table" : "slice by slice");
                        std::size_t found = 0;
                        EXPECT_EQ(engine_file(plan, whole, *loci, names, labels, classes, sizes, starts, found),
                                  expected);
                        EXPECT_EQ(found, monomorphic);
                        EXPECT_EQ(engine_file(plan, whole, *loci, names, labels, classes, sizes, {}, found),
                                  typed_expected);
                        EXPECT_EQ(found, typed_monomorphic);
                    }
                }
            }
        }
    }
}
