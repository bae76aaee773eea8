// The four files the writers make (the band-count file "infile", BayeScan's
// input, the band table and the locus table), byte for byte, from counts
// worked out by hand.
#include "common/decimal_text.h"
#include "output/band_count_writer.h"
#include "output/band_table_writer.h"
#include "output/bayescan_writer.h"
#include "output/gathered_text.h"
#include "output/locus_table_writer.h"
#include "selection/locus_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class written_file { band_counts, bayescan, table, locus_table };

struct writer_case {
    const char* title;
    written_file file;
    band_count_table counts;
    index_list loci_index; // 0-based
    name_list markers;
    name_list pop_names;
    index_list pop_sizes; // for the band counts and BayeScan only their number, used where no locus is
    locus_filters filters; // the locus table's
    std::string expected;
};

writer_case band_counts(const char* title, band_count_table counts, std::size_t pop_count, const char* expected)
{
    return {title, written_file::band_counts, std::move(counts), {}, {}, {}, index_list(pop_count), {}, expected};
}

writer_case bayescan(const char* title, band_count_table counts, std::size_t pop_count, const char* expected)
{
    return {title, written_file::bayescan, std::move(counts), {}, {}, {}, index_list(pop_count), {}, expected};
}

const char* const table_header =
    "position,locus,marker,population,individuals,absent,present,missing,band_frequency\n";

writer_case table(const char* title, band_count_table counts, index_list loci_index, name_list markers,
                  name_list pop_names, index_list pop_sizes, const char* rows)
{
    return {title,  written_file::table, std::move(counts), std::move(loci_index), std::move(markers),
            std::move(pop_names), std::move(pop_sizes), {}, std::string(table_header) + rows};
}

const char* const locus_table_header = "locus,marker,individuals,absent,present,missing,band_frequency,"
                                       "commonest_share,populations_unscored,kept,position,reason\n";

share_limit limit(const char* text)
{
    share_limit value;
    std::string problem;
    EXPECT_TRUE(parse_share_limit(text, value, problem)) << text;
    return value;
}

writer_case locus_table(const char* title, band_count_table counts, index_list loci_index, name_list markers,
                        name_list pop_names, index_list pop_sizes, locus_filters filters, const char* rows)
{
    return {title, written_file::locus_table, std::move(counts), std::move(loci_index), std::move(markers),
            std::move(pop_names), std::move(pop_sizes), std::move(filters), std::string(locus_table_header) + rows};
}

// The locus table of a run: the checks of the filters, then the rows.
std::string written(const writer_case& c)
{
    std::ostringstream out;
    switch (c.file) {
    case written_file::band_counts:
        write_band_count_file(out, c.counts, c.pop_sizes.size());
        break;
    case written_file::bayescan:
        write_bayescan_file(out, c.counts, c.pop_sizes.size());
        break;
    case written_file::table:
        write_band_table(out, c.counts, c.loci_index, c.markers, c.pop_names, c.pop_sizes);
        break;
    case written_file::locus_table:
        write_locus_table(out, check_loci(c.counts, c.pop_names, c.pop_sizes, c.filters), c.loci_index, c.markers);
        break;
    }
    return out.str();
}

// Loci 1 to 5 of populations P and Q of 4 individuals each: all absent; one
// band of 8 (1/8); Q never scored and 6 of 8 missing; half and half; 7 bands
// of 8.
const band_count_table five_loci = {{{4, 0}, {4, 0}}, {{3, 1}, {4, 0}}, {{1, 1}, {0, 0}}, {{2, 2}, {2, 2}},
                                    {{0, 4}, {1, 3}}};

locus_filters all_filters()
{
    locus_filters filters;
    filters.drop_monomorphic = true;
    filters.min_band_freq = limit("0.125"); // locus 2 is on it and kept
    filters.max_band_freq = limit("0.8");
    filters.max_missing = limit("0.75"); // locus 3 is on it
    filters.min_scored_given = true;
    filters.min_scored = 1;
    return filters;
}

locus_filters one_filter(const char* which, const char* value)
{
    locus_filters filters;
    std::string problem;
    if (std::string(which) == "min-band-freq")
        filters.min_band_freq = limit(value);
    else if (std::string(which) == "max-band-freq")
        filters.max_band_freq = limit(value);
    else if (std::string(which) == "max-missing")
        filters.max_missing = limit(value);
    else if (std::string(which) == "min-scored")
        filters.min_scored_given = parse_min_scored(value, filters.min_scored, problem);
    else
        filters.drop_monomorphic = true;
    return filters;
}

const std::vector<writer_case> writer_cases = {
    band_counts("two loci, two populations", {{{3, 5}, {0, 4}}, {{8, 0}, {1, 2}}}, 0,
                "0\n2\n2\n\n"
                "2\n3 5\n0 4\n\n"
                "2\n8 0\n1 2\n\n"),
    band_counts("worked example", {{{1, 1}, {0, 1}}, {{2, 0}, {0, 1}}, {{0, 1}, {1, 0}}}, 0,
                "0\n2\n3\n\n"
                "2\n1 1\n0 1\n\n"
                "2\n2 0\n0 1\n\n"
                "2\n0 1\n1 0\n\n"),
    band_counts("no population", {{}, {}}, 0, "0\n0\n2\n\n2\n\n2\n\n"),
    band_counts("one locus, one population, nothing counted", {{{0, 0}}}, 0, "0\n1\n1\n\n2\n0 0\n\n"),
    band_counts("counts in full", {{{1234, 10}}}, 0, "0\n1\n1\n\n2\n1234 10\n\n"),
    band_counts("a locus twice", {{{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}}, 0,
                "0\n2\n2\n\n2\n1 2\n3 4\n\n2\n1 2\n3 4\n\n"),
    band_counts("populations taken from the first entry", {{{1, 2}}}, 7, "0\n1\n1\n\n2\n1 2\n\n"),
    band_counts("no locus, populations given", {}, 3, "0\n3\n0\n\n"),
    band_counts("no locus, no population", {}, 0, "0\n0\n0\n\n"),
    band_counts("largest counts", {{{2147483647, 2147483647}, {0, 2147483647}}}, 0,
                "0\n2\n1\n\n2\n2147483647 2147483647\n0 2147483647\n\n"),
    band_counts("ten populations",
                {{{0, 1}, {1, 0}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}, {16, 17}}}, 0,
                "0\n10\n1\n\n2\n0 1\n1 0\n2 3\n4 5\n6 7\n8 9\n10 11\n12 13\n14 15\n16 17\n\n"),

    // Locus 1: A absent 1 present 1, B present 1; locus 2: A absent 2, B present 1.
    bayescan("two loci, two populations", {{{1, 1}, {0, 1}}, {{2, 0}, {0, 1}}}, 2,
             "[loci]=2\n\n[populations]=2\n\n"
             "[pop]=1\n1 2 1\n2 2 0\n\n"
             "[pop]=2\n1 1 1\n2 1 1\n\n"),
    // Missing scores are in neither count, so N is below the population's size.
    bayescan("a population scored by nobody at a locus", {{{0, 0}, {3, 4}}, {{1, 0}, {0, 0}}}, 2,
             "[loci]=2\n\n[populations]=2\n\n"
             "[pop]=1\n1 0 0\n2 1 0\n\n"
             "[pop]=2\n1 7 4\n2 0 0\n\n"),
    // A locus given twice: two equal lines, numbered in the file's order.
    bayescan("a locus twice", {{{2, 3}}, {{5, 0}}, {{2, 3}}}, 1,
             "[loci]=3\n\n[populations]=1\n\n[pop]=1\n1 5 3\n2 5 0\n3 5 3\n\n"),
    bayescan("no locus", {}, 2, "[loci]=0\n\n[populations]=2\n\n[pop]=1\n\n[pop]=2\n\n"),
    bayescan("no population", {{}, {}}, 0, "[loci]=2\n\n[populations]=0\n\n"),
    bayescan("no locus and no population", {}, 0, "[loci]=0\n\n[populations]=0\n\n"),
    bayescan("populations taken from the first entry", {{{1, 2}}}, 7,
             "[loci]=1\n\n[populations]=1\n\n[pop]=1\n1 3 2\n\n"),
    // N beyond the 32-bit range of either count.
    bayescan("largest counts", {{{2147483647, 2147483647}}}, 1,
             "[loci]=1\n\n[populations]=1\n\n[pop]=1\n1 4294967294 2147483647\n\n"),
    bayescan("ten populations numbered",
             {{{0, 1}, {1, 0}, {0, 0}, {1, 1}, {2, 0}, {0, 2}, {3, 0}, {0, 3}, {1, 2}, {2, 1}}}, 10,
             "[loci]=1\n\n[populations]=10\n\n[pop]=1\n1 1 1\n\n[pop]=2\n1 1 0\n\n[pop]=3\n1 0 0\n\n"
             "[pop]=4\n1 2 1\n\n[pop]=5\n1 2 0\n\n[pop]=6\n1 2 2\n\n[pop]=7\n1 3 0\n\n[pop]=8\n1 3 3\n\n"
             "[pop]=9\n1 3 2\n\n[pop]=10\n1 3 1\n\n"),

    // The worked example: A of 2 (one -1 at locus 3), B of 1.
    table("worked example", {{{1, 1}, {0, 1}}, {{2, 0}, {0, 1}}, {{0, 1}, {1, 0}}}, {0, 1, 2}, {}, {"A", "B"},
          {2, 1},
          "1,1,,A,2,1,1,0,0.5000\n1,1,,B,1,0,1,0,1.0000\n"
          "2,2,,A,2,2,0,0,0.0000\n2,2,,B,1,0,1,0,1.0000\n"
          "3,3,,A,2,0,1,1,1.0000\n3,3,,B,1,1,0,0,0.0000\n"),
    // Loci 5, 1, 5: the position counts blocks, the locus and its marker name the column.
    table("repeated and reordered loci, with marker names", {{{2, 1}}, {{0, 3}}, {{2, 1}}}, {4, 0, 4},
          {"m1", "m2", "m3", "m4", "AAC_CAN_85.0"}, {"P"}, {4},
          "1,5,AAC_CAN_85.0,P,4,2,1,1,0.3333\n2,1,m1,P,4,0,3,1,1.0000\n3,5,AAC_CAN_85.0,P,4,2,1,1,0.3333\n"),
    // Nobody scored: the frequency is empty; a name no label bears has size 0.
    table("populations scored by nobody", {{{0, 0}, {0, 0}}}, {2}, {}, {"A", "Z"}, {3, 0},
          "1,3,,A,3,0,0,3,\n1,3,,Z,0,0,0,0,\n"),
    table("labels and marker names that need quotes",
          {{{1, 0}, {0, 1}, {1, 1}, {0, 2}, {2, 0}, {1, 0}, {0, 1}}}, {0}, {"m,\"1\""},
          {"a,b", "say \"hi\"", "\"", "line\nbreak", "cr\rhere", "", " blank "}, {1, 1, 2, 2, 2, 1, 1},
          "1,1,\"m,\"\"1\"\"\",\"a,b\",1,1,0,0,0.0000\n"
          "1,1,\"m,\"\"1\"\"\",\"say \"\"hi\"\"\",1,0,1,0,1.0000\n"
          "1,1,\"m,\"\"1\"\"\",\"\"\"\",2,1,1,0,0.5000\n"
          "1,1,\"m,\"\"1\"\"\",\"line\nbreak\",2,0,2,0,1.0000\n"
          "1,1,\"m,\"\"1\"\"\",\"cr\rhere\",2,2,0,0,0.0000\n"
          "1,1,\"m,\"\"1\"\"\",,1,1,0,0,0.0000\n"
          "1,1,\"m,\"\"1\"\"\", blank ,1,0,1,0,1.0000\n"),
    table("no locus", {}, {}, {}, {"A"}, {2}, ""),
    table("no population", {{}, {}}, {0, 1}, {}, {}, {}, ""),
    table("largest numbers", {{{2147483000, 600}}}, {2147483646}, {}, {"A"}, {2147483647},
          "1,2147483647,,A,2147483647,2147483000,600,47,0.0000\n"),
    // The frequency's rounding: a half at the fifth decimal up (1 of 32, 1 of
    // 20000 and its large twin), 0.99995 up to 1.0000, just below a half down.
    table("frequencies at the rounding edges",
          {{{31, 1}, {19999, 1}, {1, 19999}, {3, 19997}, {1999900000, 100000}, {100000, 1999900000},
            {100001, 1999899999}, {1999900001, 99999}}},
          {0}, {}, {"a", "b", "c", "d", "e", "f", "g", "h"},
          {32, 20000, 20000, 20000, 2000000000, 2000000000, 2000000000, 2000000000},
          "1,1,,a,32,31,1,0,0.0313\n"
          "1,1,,b,20000,19999,1,0,0.0001\n"
          "1,1,,c,20000,1,19999,0,1.0000\n"
          "1,1,,d,20000,3,19997,0,0.9999\n"
          "1,1,,e,2000000000,1999900000,100000,0,0.0001\n"
          "1,1,,f,2000000000,100000,1999900000,0,1.0000\n"
          "1,1,,g,2000000000,100001,1999899999,0,0.9999\n"
          "1,1,,h,2000000000,1999900001,99999,0,0.0000\n"),
    // Counts near the 32-bit limit, their sum beyond it, under names in quotes.
    table("largest counts of quoted populations",
          {{{2147483647, 2147483647}, {0, 2147483647}, {1, 2147483646}, {2147483646, 1}, {1073741823, 1073741824}}},
          {6}, {"m1", "m2", "m3", "m4", "m5", "m6", "m,7"}, {"x,y", "\"q\"", "", "z", "w"},
          {2147483647, 2147483647, 2147483647, 2147483647, 2147483647},
          "1,7,\"m,7\",\"x,y\",2147483647,2147483647,2147483647,-2147483647,0.5000\n"
          "1,7,\"m,7\",\"\"\"q\"\"\",2147483647,0,2147483647,0,1.0000\n"
          "1,7,\"m,7\",,2147483647,1,2147483646,0,1.0000\n"
          "1,7,\"m,7\",z,2147483647,2147483646,1,0,0.0000\n"
          "1,7,\"m,7\",w,2147483647,1073741823,1073741824,0,0.5000\n"),

    // Sums over the populations: A of 2 and B of 1, one score missing at locus 3.
    locus_table("worked example, no filter", {{{1, 1}, {0, 1}}, {{2, 0}, {0, 1}}, {{0, 1}, {1, 0}}}, {0, 1, 2},
                {"m1", "m2", "m3"}, {"A", "B"}, {2, 1}, {},
                "1,m1,3,1,2,0,0.6667,0.6667,0,yes,1,\n"
                "2,m2,3,2,1,0,0.3333,0.6667,0,yes,2,\n"
                "3,m3,3,1,1,1,0.5000,0.5000,0,yes,3,\n"),
    // Every filter at once: locus 2 on the lowest band frequency, locus 3 on
    // the largest missing share, both kept by those; the first filter that
    // leaves a locus out names it.
    locus_table("every filter, on their limits", five_loci, {0, 1, 2, 3, 4}, {}, {"P", "Q"}, {4, 4}, all_filters(),
                "1,,8,8,0,0,0.0000,1.0000,0,no,,monomorphic\n"
                "2,,8,7,1,0,0.1250,0.8750,0,yes,1,\n"
                "3,,8,1,1,6,0.5000,0.5000,1,no,,\"population Q: 0 scored, fewer than 1\"\n"
                "4,,8,4,4,0,0.5000,0.5000,0,yes,2,\n"
                "5,,8,1,7,0,0.8750,0.8750,0,no,,band frequency 0.8750 above 0.8\n"),
    locus_table("drop monomorphic alone", five_loci, {0, 1, 2, 3, 4}, {}, {"P", "Q"}, {4, 4},
                one_filter("drop-monomorphic", ""),
                "1,,8,8,0,0,0.0000,1.0000,0,no,,monomorphic\n2,,8,7,1,0,0.1250,0.8750,0,yes,1,\n"
                "3,,8,1,1,6,0.5000,0.5000,1,yes,2,\n4,,8,4,4,0,0.5000,0.5000,0,yes,3,\n"
                "5,,8,1,7,0,0.8750,0.8750,0,yes,4,\n"),
    // 1/8 against a limit just above it; 0 of 8 is below any limit above 0.
    locus_table("lowest band frequency alone", five_loci, {0, 1, 2, 3, 4}, {}, {"P", "Q"}, {4, 4},
                one_filter("min-band-freq", "0.1250001"),
                "1,,8,8,0,0,0.0000,1.0000,0,no,,band frequency 0.0000 below 0.1250001\n"
                "2,,8,7,1,0,0.1250,0.8750,0,no,,band frequency 0.1250 below 0.1250001\n"
                "3,,8,1,1,6,0.5000,0.5000,1,yes,1,\n4,,8,4,4,0,0.5000,0.5000,0,yes,2,\n"
                "5,,8,1,7,0,0.8750,0.8750,0,yes,3,\n"),
    // 7/8 is on the limit: kept.
    locus_table("highest band frequency alone, on the limit", five_loci, {0, 1, 2, 3, 4}, {}, {"P", "Q"}, {4, 4},
                one_filter("max-band-freq", "0.875"),
                "1,,8,8,0,0,0.0000,1.0000,0,yes,1,\n2,,8,7,1,0,0.1250,0.8750,0,yes,2,\n"
                "3,,8,1,1,6,0.5000,0.5000,1,yes,3,\n4,,8,4,4,0,0.5000,0.5000,0,yes,4,\n"
                "5,,8,1,7,0,0.8750,0.8750,0,yes,5,\n"),
    locus_table("missing share alone", five_loci, {0, 1, 2, 3, 4}, {}, {"P", "Q"}, {4, 4},
                one_filter("max-missing", "0.7"),
                "1,,8,8,0,0,0.0000,1.0000,0,yes,1,\n2,,8,7,1,0,0.1250,0.8750,0,yes,2,\n"
                "3,,8,1,1,6,0.5000,0.5000,1,no,,missing share 0.7500 above 0.7\n"
                "4,,8,4,4,0,0.5000,0.5000,0,yes,3,\n5,,8,1,7,0,0.8750,0.8750,0,yes,4,\n"),
    // P has 4 scored everywhere; Q 4 but at locus 3, where it has none.
    locus_table("fewest scored alone", five_loci, {0, 1, 2, 3, 4}, {}, {"P", "Q"}, {4, 4},
                one_filter("min-scored", "4"),
                "1,,8,8,0,0,0.0000,1.0000,0,yes,1,\n2,,8,7,1,0,0.1250,0.8750,0,yes,2,\n"
                "3,,8,1,1,6,0.5000,0.5000,1,no,,\"population P: 2 scored, fewer than 4\"\n"
                "4,,8,4,4,0,0.5000,0.5000,0,yes,3,\n5,,8,1,7,0,0.8750,0.8750,0,yes,4,\n"),
    // Loci 5, 1, 5 by their marker names; the repeat is checked, and kept, twice.
    locus_table("repeated and reordered loci", {{{0, 4}, {1, 3}}, {{4, 0}, {4, 0}}, {{0, 4}, {1, 3}}}, {4, 0, 4},
                {"a", "b", "c", "d", "e,5"}, {"P", "Q"}, {4, 4}, one_filter("drop-monomorphic", ""),
                "5,\"e,5\",8,1,7,0,0.8750,0.8750,0,yes,1,\n1,a,8,8,0,0,0.0000,1.0000,0,no,,monomorphic\n"
                "5,\"e,5\",8,1,7,0,0.8750,0.8750,0,yes,2,\n"),
    // A population nobody scored: no band frequency to compare, so only
    // the monomorphic and the scored filters leave it out.
    locus_table("nobody scored", {{{0, 0}}}, {0}, {}, {"Jura"}, {3}, one_filter("min-band-freq", "0.5"),
                "1,,3,0,0,3,,,1,yes,1,\n"),
    locus_table("nobody scored, monomorphic", {{{0, 0}}}, {0}, {}, {"Jura"}, {3}, one_filter("drop-monomorphic", ""),
                "1,,3,0,0,3,,,1,no,,monomorphic\n"),
    locus_table("a name no label bears, fewer scored than 1", {{{2, 1}, {0, 0}}}, {0}, {}, {"Jura", "Zed"}, {3, 0},
                one_filter("min-scored", "1"),
                "1,,3,2,1,0,0.3333,0.6667,1,no,,\"population Zed: 0 scored, fewer than 1\"\n"),
    locus_table("no locus", {}, {}, {}, {"A"}, {2}, all_filters(), ""),
    locus_table("no population", {{}, {}}, {0, 1}, {}, {}, {}, {}, "1,,0,0,0,0,,,0,yes,1,\n2,,0,0,0,0,,,0,yes,2,\n"),
};

TEST(WrittenFiles, ExactText)
{
    for (const writer_case& c : writer_cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(written(c), c.expected);
    }
}

TEST(BandCountFile, WritesIntoWhatIsAlreadyInTheStream)
{
    std::ostringstream out;
    out << "head\n";
    write_band_count_file(out, {{{1, 2}}});
    EXPECT_EQ(out.str(), "head\n0\n1\n1\n\n2\n1 2\n\n");
}

TEST(BandCountFile, FailedStreamTakesNothing)
{
    std::ostringstream out;
    out.setstate(std::ios::failbit);
    write_band_count_file(out, {{{1, 2}, {3, 4}}});
    EXPECT_EQ(out.str(), "");
}

TEST(BandCountFile, LargeTablesAreWrittenWholeAcrossTheBufferEdges)
{
    // Text of several mebibytes, in many small entries and in single entries
    // larger than the writer's buffer, against the same text made line by line.
    for (const std::size_t populations : {std::size_t{3}, std::size_t{150000}}) {
        SCOPED_TRACE(testing::Message() << populations << " populations");
        const std::size_t loci = populations == 3 ? 200000 : 3;
        band_count_table counts(loci, locus_counts(populations));
        std::string expected = "0\n" + std::to_string(populations) + "\n" + std::to_string(loci) + "\n\n";
        for (std::size_t j = 0; j < loci; ++j) {
            expected += "2\n";
            for (std::size_t i = 0; i < populations; ++i) {
                const auto absent = static_cast<std::int32_t>((j * 7 + i) % 1500);
                const auto present = static_cast<std::int32_t>((i * 13 + j) % 9);
                counts[j][i] = count_pair(absent, present);
                const std::string line = std::to_string(absent) + " " + std::to_string(present) + "\n";
                expected += line;
            }
            expected += "\n";
        }
        std::ostringstream file;
        write_band_count_file(file, counts);
        EXPECT_TRUE(file.str() == expected) << "the file differs";
    }
}

TEST(BandCountFile, ManyEntriesOfTheWidestNumbers)
{
    // Pair lines of the widest text there is, over many buffers' worth.
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    const band_count_table counts(40000, locus_counts{{lowest, lowest}, {highest, lowest}, {lowest, highest}});
    const std::string block = "2\n" + std::to_string(lowest) + " " + std::to_string(lowest) + "\n" +
                              std::to_string(highest) + " " + std::to_string(lowest) + "\n" + std::to_string(lowest) +
                              " " + std::to_string(highest) + "\n\n";
    std::string expected = "0\n3\n40000\n\n";
    for (int j = 0; j < 40000; ++j)
        expected += block;
    std::ostringstream file;
    write_band_count_file(file, counts);
    EXPECT_TRUE(file.str() == expected) << "the file differs";
}

// The counts of loci [first, first + loci) of a table given population by
// population, as the engine tallies a block of them: population i's absent
// counts at 2 * i * loci + j, its present counts at (2 * i + 1) * loci + j.
std::vector<std::int32_t> tallies_of(const band_count_table& table, std::size_t first, std::size_t loci,
                                     std::size_t populations)
{
    std::vector<std::int32_t> tallies(2 * populations * loci);
    for (std::size_t j = 0; j < loci; ++j) {
        for (std::size_t i = 0; i < populations; ++i) {
            tallies[2 * i * loci + j] = table[first + j][i].first;
            tallies[(2 * i + 1) * loci + j] = table[first + j][i].second;
        }
    }
    return tallies;
}

// The populations of a writer case's file: for the band counts and BayeScan
// those of the first entry, where there is one.
std::size_t populations_of(const writer_case& c)
{
    return c.file == written_file::table || c.counts.empty() ? c.pop_sizes.size() : c.counts.front().size();
}

// The file of a writer case as the engine writes it from its tallies: the
// plain writer's header, then the slices of `width` loci formatted one after
// another into one text (the bytes before each stay) that held a longer text
// before.
std::string written_from_tallies(const writer_case& c, std::size_t width)
{
    const band_count_table& table = c.counts;
    const std::size_t populations = populations_of(c);
    std::vector<char> text(3 * 65536 + 7, 'x');
    std::size_t used = 0;
    // slice(first, loci, tallies, population): the slice's text.
    const auto slices = [&](std::size_t population, const auto& slice) {
        for (std::size_t first = 0; first < table.size(); first += width) {
            const std::size_t loci = std::min(width, table.size() - first);
            const std::vector<std::int32_t> tallies = tallies_of(table, first, loci, populations);
            used = slice(first, loci, tallies.data() + 2 * population * loci);
        }
    };
    std::string header;
    switch (c.file) {
    case written_file::band_counts: {
        std::ostringstream out;
        write_band_count_header(out, populations, table.size());
        header = out.str();
        slices(0, [&](std::size_t, std::size_t loci, const std::int32_t* tallies) {
            return format_band_count_columns(tallies, loci, populations, text, used);
        });
        break;
    }
    case written_file::bayescan:
        append_bayescan_header(header, table.size(), populations);
        for (std::size_t i = 0; i < populations; ++i) {
            slices(i, [&](std::size_t first, std::size_t loci, const std::int32_t* tallies) {
                return format_bayescan_loci(i, first, tallies, tallies + loci, loci, table.size(), text, used);
            });
        }
        break;
    case written_file::table: {
        append_band_table_header(header);
        const name_list fields = band_table_populations(c.pop_names, c.pop_sizes);
        slices(0, [&](std::size_t first, std::size_t loci, const std::int32_t* tallies) {
            return format_band_table_columns(tallies, loci, first, c.loci_index, c.markers, fields, c.pop_sizes,
                                             text, used);
        });
        break;
    }
    case written_file::locus_table:
        break;
    }
    return header + std::string(text.data(), used);
}

// A large table of every kind of count: the widest numbers, a locus
// repeated, counts of every length.
std::vector<writer_case> large_writer_cases()
{
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    band_count_table counts(3000, locus_counts(3));
    index_list loci_index(3000);
    name_list markers(3000);
    for (std::size_t j = 0; j < 3000; ++j) {
        loci_index[j] = static_cast<std::int32_t>((j * 7) % 2500);
        markers[j] = j % 5 == 0 ? "" : "m,\"" + std::to_string(j);
        for (std::size_t i = 0; i < 3; ++i)
            counts[j][i] = count_pair(static_cast<std::int32_t>((j * 31 + i) % 100003),
                                      static_cast<std::int32_t>((j * 17 + i * 5) % 12));
    }
    counts[7] = {{0, 0}, {highest, 0}, {0, highest}};
    const band_count_table widest(30, locus_counts{{lowest, lowest}, {highest, lowest}, {lowest, highest}});
    const name_list names = {"A", "B,C", ""};
    const index_list sizes = {100003, 12, highest};
    return {
        {"3000 loci", written_file::band_counts, counts, {}, {}, {}, sizes, {}, ""},
        {"3000 loci", written_file::bayescan, counts, {}, {}, {}, sizes, {}, ""},
        {"3000 loci", written_file::table, counts, loci_index, markers, names, sizes, {}, ""},
        {"3000 loci, no marker names", written_file::table, counts, loci_index, {}, names, sizes, {}, ""},
        {"the widest numbers", written_file::band_counts, widest, {}, {}, {}, sizes, {}, ""},
    };
}

TEST(SliceTexts, FormattedFromTalliesAreTheWrittenOnes)
{
    // The engine's slices of each file, formatted from the tallies of their
    // blocks, must join to what the plain writer writes from the table, at
    // every width of a slice.
    std::vector<writer_case> cases = large_writer_cases();
    for (const writer_case& c : writer_cases) {
        const bool uniform = std::all_of(c.counts.begin(), c.counts.end(), [&](const locus_counts& entry) {
            return entry.size() == populations_of(c);
        });
        // No locus is never written a slice at a time (BayeScan's input
        // then still lists each population).
        if (uniform && c.file != written_file::locus_table && !c.counts.empty())
            cases.push_back(c);
    }
    for (const writer_case& c : cases) {
        SCOPED_TRACE(c.title);
        const std::string expected = written(c);
        for (const std::size_t width : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{5000}}) {
            SCOPED_TRACE(testing::Message() << "slices of " << width);
            EXPECT_TRUE(written_from_tallies(c, width) == expected) << "the texts differ";
        }
    }
}

// Text of several mebibytes, written in pieces: against the same text made
// line by line.
TEST(BayeScanFile, LargeTablesAreWrittenWhole)
{
    const std::size_t loci = 120000, populations = 5;
    band_count_table counts(loci, locus_counts(populations));
    for (std::size_t j = 0; j < loci; ++j)
        for (std::size_t i = 0; i < populations; ++i)
            counts[j][i] = count_pair(static_cast<std::int32_t>((j * 7 + i) % 1500),
                                      static_cast<std::int32_t>((i * 13 + j) % 9));
    std::string expected = "[loci]=120000\n\n[populations]=5\n\n";
    for (std::size_t i = 0; i < populations; ++i) {
        expected += "[pop]=" + std::to_string(i + 1) + "\n";
        for (std::size_t j = 0; j < loci; ++j)
            expected += std::to_string(j + 1) + " " + std::to_string(counts[j][i].first + counts[j][i].second) +
                        " " + std::to_string(counts[j][i].second) + "\n";
        expected += "\n";
    }
    std::ostringstream out;
    write_bayescan_file(out, counts, populations);
    EXPECT_TRUE(out.str() == expected) << "the file differs";
}

// The lines of a run of loci whose positions grow a digit, up to positions
// of more than eight digits: the same as line by line.
TEST(BayeScanFile, LinesOfARunOfLociAtEveryCountOfDigits)
{
    const std::int32_t absent[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 2147483647};
    const std::int32_t present[] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 99, 100, 0, 0, 1, 1, 0, 0, 1000000, 0};
    const std::size_t loci = sizeof absent / sizeof absent[0];
    for (const std::size_t first : {std::size_t{0}, std::size_t{5}, std::size_t{90}, std::size_t{9999990},
                                    std::size_t{99999990}, std::size_t{99999999}, std::size_t{123456789012}}) {
        SCOPED_TRACE(first);
        // Population 3's first lines, and its last ones.
        std::string expected = first == 0 ? "[pop]=4\n" : "";
        for (std::size_t k = 0; k < loci; ++k)
            append_bayescan_locus(expected, first + k, count_pair(absent[k], present[k]));
        for (const std::size_t total : {first + loci, first + loci + 1}) {
            std::vector<char> text(5, 'x');
            const std::size_t size = format_bayescan_loci(3, first, absent, present, loci, total, text, 3);
            EXPECT_EQ(std::string(text.data(), size), "xxx" + expected + (total == first + loci ? "\n" : ""));
        }
    }
}

// Every line of a population of few individuals, and of a few more: the
// same as line by line.
TEST(BayeScanFile, EveryLineOfSmallPopulations)
{
    std::vector<std::int32_t> absent, present;
    for (std::int32_t scored = 0; scored <= 66; ++scored) {
        for (std::int32_t bands = 0; bands <= scored; ++bands) {
            absent.push_back(scored - bands);
            present.push_back(bands);
        }
    }
    std::string expected;
    for (std::size_t k = 0; k < absent.size(); ++k)
        append_bayescan_locus(expected, 40 + k, count_pair(absent[k], present[k]));
    std::vector<char> text;
    const std::size_t size =
        format_bayescan_loci(0, 40, absent.data(), present.data(), absent.size(), 1 << 20, text, 0);
    EXPECT_TRUE(std::string(text.data(), size) == expected) << "the lines differ";
}

// present / (absent + present) as the tables write it.
std::string frequency(std::int64_t absent, std::int64_t present)
{
    std::string text;
    append_four_decimals(text, static_cast<std::uint64_t>(present), static_cast<std::uint64_t>(absent + present));
    return text;
}

TEST(FourDecimals, TheHalfRoundedUp)
{
    const struct {
        std::int64_t absent, present;
        const char* expected;
    } cases[] = {
        {0, 0, ""},          {1, 0, "0.0000"},    {0, 1, "1.0000"},         {1, 1, "0.5000"},
        {2, 1, "0.3333"},    {1, 2, "0.6667"},    {7, 1, "0.1250"},         {31, 1, "0.0313"},
        {19999, 1, "0.0001"}, {20000, 1, "0.0000"}, {1, 19999, "1.0000"},    {3, 19997, "0.9999"},
        {2147483647, 2147483647, "0.5000"}, {2147483646, 1, "0.0000"}, {1, 2147483646, "1.0000"},
        {1999900000, 100000, "0.0001"}, {100001, 1999899999, "0.9999"}, {0, 2147483647, "1.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.absent << " absent, " << c.present << " present");
        EXPECT_EQ(frequency(c.absent, c.present), c.expected);
    }
}

// Every share of few scored (the band frequency of a small population), and
// some beyond the whole: against the share worked out digit by digit.
TEST(FourDecimals, EveryShareOfFewScored)
{
    for (std::uint64_t scored = 1; scored < 300; ++scored) {
        for (std::uint64_t present = 0; present <= scored + 2; ++present) {
            std::uint64_t tenths = 10000 * present / scored;
            if (2 * (10000 * present % scored) >= scored)
                ++tenths;
            std::string expected = std::to_string(tenths / 10000) + "." + std::to_string(10000 + tenths % 10000).substr(1);
            std::string text = "kept";
            append_four_decimals(text, present, scored);
            ASSERT_EQ(text, "kept" + expected) << present << " of " << scored;
        }
    }
}

// Shares of counts beyond 32 bits, on both sides of the reach of one division.
TEST(FourDecimals, WideCounts)
{
    const struct {
        std::uint64_t numerator, denominator;
        const char* expected;
    } cases[] = {
        {std::uint64_t{1} << 43, std::uint64_t{1} << 44, "0.5000"},
        {std::uint64_t{1} << 44, std::uint64_t{1} << 45, "0.5000"},
        {(std::uint64_t{1} << 45) - 1, std::uint64_t{1} << 45, "1.0000"},
        {std::uint64_t{1} << 46, 20000 * (std::uint64_t{1} << 46), "0.0001"},
        {(std::uint64_t{1} << 46) - 1, 20000 * (std::uint64_t{1} << 46), "0.0000"},
        {7 * (std::uint64_t{1} << 46), std::uint64_t{1} << 47, "3.5000"},
        {(std::uint64_t{1} << 60) - 1, 3, "384307168202282325.0000"},
        {(std::uint64_t{1} << 44) + 1, 2, "8796093022208.5000"},
        {(std::uint64_t{1} << 44) - 1, 2, "8796093022207.5000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << " of " << c.denominator);
        std::string text;
        append_four_decimals(text, c.numerator, c.denominator);
        EXPECT_EQ(text, c.expected);
    }
}

TEST(CsvField, QuotedOnlyWhereNeeded)
{
    const struct {
        std::string text, expected;
    } cases[] = {
        {"Alp_North", "Alp_North"}, {"", ""}, {"a b\t", "a b\t"}, {"a,b", "\"a,b\""},
        {"\"", "\"\"\"\""}, {"x\"y\"", "\"x\"\"y\"\"\""}, {"\r", "\"\r\""}, {"\n", "\"\n\""},
        {std::string("n\0l", 3), std::string("n\0l", 3)}, {"\xe9t\xe9", "\xe9t\xe9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::string field = "kept,";
        append_csv_field(field, c.text);
        EXPECT_EQ(field, "kept," + c.expected);
    }
}

// Populations of few individuals at every count of absent and present, and
// of more: each row as the columns say.
TEST(BandTable, EveryRowOfSmallPopulations)
{
    const index_list sizes = {0, 1, 2, 10, 63, 64, 65};
    const name_list names = {"a", "b", "c", "d", "e", "f", "g"};
    std::vector<std::vector<count_pair>> combinations(sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        for (std::int32_t present = 0; present <= sizes[i]; ++present) {
            for (std::int32_t absent = 0; absent + present <= sizes[i]; ++absent)
                combinations[i].emplace_back(absent, present);
        }
    }
    const std::size_t loci = combinations.back().size();
    band_count_table counts(loci, locus_counts(sizes.size()));
    index_list loci_index(loci);
    std::string expected = table_header;
    for (std::size_t j = 0; j < loci; ++j) {
        loci_index[j] = static_cast<std::int32_t>(j);
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            const count_pair pair = combinations[i][j % combinations[i].size()];
            counts[j][i] = pair;
            expected += std::to_string(j + 1) + "," + std::to_string(j + 1) + ",," + names[i] + "," +
                        std::to_string(sizes[i]) + "," + std::to_string(pair.first) + "," +
                        std::to_string(pair.second) + "," + std::to_string(sizes[i] - pair.first - pair.second) +
                        "," + frequency(pair.first, pair.second) + "\n";
        }
    }
    std::ostringstream out;
    write_band_table(out, counts, loci_index, {}, names, sizes);
    EXPECT_TRUE(out.str() == expected) << "the table differs";
}

TEST(BandTable, LargeTablesAreWrittenWhole)
{
    const std::size_t loci = 60000, populations = 3;
    band_count_table counts(loci, locus_counts(populations));
    index_list loci_index(loci);
    const name_list names = {"A", "B,C", "D"};
    const index_list sizes = {1500, 1500, 1500};
    name_list markers(loci);
    for (std::size_t j = 0; j < loci; ++j)
        markers[j] = "M" + std::to_string(j);
    std::string expected = table_header;
    for (std::size_t j = 0; j < loci; ++j) {
        loci_index[j] = static_cast<std::int32_t>(loci - 1 - j);
        for (std::size_t i = 0; i < populations; ++i) {
            const auto absent = static_cast<std::int32_t>((j * 7 + i) % 1000);
            const auto present = static_cast<std::int32_t>((i * 13 + j) % 9);
            counts[j][i] = count_pair(absent, present);
            expected += std::to_string(j + 1) + "," + std::to_string(loci - j) + "," + markers[loci - 1 - j] + "," +
                        (i == 1 ? "\"B,C\"" : names[i]) + ",1500," + std::to_string(absent) + "," +
                        std::to_string(present) + "," + std::to_string(1500 - absent - present) + "," +
                        frequency(absent, present) + "\n";
        }
    }
    std::ostringstream out;
    write_band_table(out, counts, loci_index, markers, names, sizes);
    EXPECT_TRUE(out.str() == expected) << "the table differs";
}

} // namespace
