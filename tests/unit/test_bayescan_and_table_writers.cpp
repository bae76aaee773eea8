// BayeScan's input and the CSV table, byte for byte, from band counts worked
// out by hand.
#include "output/band_table_writer.h"
#include "output/bayescan_writer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

// Checks two text outputs made from the same kind of band counts: BayeScan's input, grouped by
// population, and a CSV table, grouped by locus. Each has a list of small cases with the exact
// text and a large table compared with text built line by line. The CSV table also needs the locus
// indexes, names and sizes of the populations, and its two helpers for frequencies and quoting are
// tested by themselves. The large CSV test builds its expected text with these helpers, so a fault
// in one of them shows in its own test.
struct bayescan_case {
    const char* title;
    band_count_table counts;
    std::size_t pop_count;
    const char* expected;
};

// Within a population's block a line holds the locus number from 1, the scored individuals as
// absent plus present, and the present ones. The pair {3, 4} at locus 1 thus becomes "1 7 4".
// Without any locus the number of populations can only come from pop_count; otherwise the first
// entry decides, so that 7 gives way to 1.
const bayescan_case bayescan_cases[] = {
    // Locus 1: A absent 1 present 1, B present 1; locus 2: A absent 2, B present 1.
    {"two loci, two populations", {{{1, 1}, {0, 1}}, {{2, 0}, {0, 1}}}, 2,
     "[loci]=2\n\n[populations]=2\n\n"
     "[pop]=1\n1 2 1\n2 2 0\n\n"
     "[pop]=2\n1 1 1\n2 1 1\n\n"},
    // Missing scores are in neither count, so N is below the population's size.
    {"a population scored by nobody at a locus", {{{0, 0}, {3, 4}}, {{1, 0}, {0, 0}}}, 2,
     "[loci]=2\n\n[populations]=2\n\n"
     "[pop]=1\n1 0 0\n2 1 0\n\n"
     "[pop]=2\n1 7 4\n2 0 0\n\n"},
    // A locus given twice: two equal lines, numbered in the file's order.
    {"a locus twice", {{{2, 3}}, {{5, 0}}, {{2, 3}}}, 1,
     "[loci]=3\n\n[populations]=1\n\n[pop]=1\n1 5 3\n2 5 0\n3 5 3\n\n"},
    {"no locus", {}, 2, "[loci]=0\n\n[populations]=2\n\n[pop]=1\n\n[pop]=2\n\n"},
    {"no population", {{}, {}}, 0, "[loci]=2\n\n[populations]=0\n\n"},
    {"no locus and no population", {}, 0, "[loci]=0\n\n[populations]=0\n\n"},
    {"populations taken from the first entry", {{{1, 2}}}, 7, "[loci]=1\n\n[populations]=1\n\n[pop]=1\n1 3 2\n\n"},
    // N beyond the 32-bit range of either count.
    {"largest counts", {{{2147483647, 2147483647}}}, 1,
     "[loci]=1\n\n[populations]=1\n\n[pop]=1\n1 4294967294 2147483647\n\n"},
    {"ten populations numbered", {{{0, 1}, {1, 0}, {0, 0}, {1, 1}, {2, 0}, {0, 2}, {3, 0}, {0, 3}, {1, 2}, {2, 1}}}, 10,
     "[loci]=1\n\n[populations]=10\n\n[pop]=1\n1 1 1\n\n[pop]=2\n1 1 0\n\n[pop]=3\n1 0 0\n\n[pop]=4\n1 2 1\n\n"
     "[pop]=5\n1 2 0\n\n[pop]=6\n1 2 2\n\n[pop]=7\n1 3 0\n\n[pop]=8\n1 3 3\n\n[pop]=9\n1 3 2\n\n"
     "[pop]=10\n1 3 1\n\n"},
};

TEST(BayeScanFile, ExactText)
{
    for (const bayescan_case& c : bayescan_cases) {
        SCOPED_TRACE(c.title);
        std::ostringstream out;
        write_bayescan_file(out, c.counts, c.pop_count);
        EXPECT_EQ(out.str(), c.expected);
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
    // The population is the outer loop here, the reverse of how counts is indexed, because the
    // file lists all loci of one population before the next.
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

// Written even when there are no rows, so the cases without loci or populations expect this line
// alone.
const char* const table_header = "position,locus,population,individuals,absent,present,missing,band_frequency\n";

// counts and loci_index run in parallel by locus, pop_names and pop_sizes by population. The sizes
// matter because missing scores appear in no count and can only be found by subtraction.
struct table_case {
    const char* title;
    band_count_table counts;
    index_list loci_index; // 0-based
    name_list pop_names;
    index_list pop_sizes;
    const char* rows; // after the header
};

// For {2, 1} in a population of 4, one is missing, 4 - 2 - 1, and the frequency is 1 / 3 over the
// scored ones, 0.3333. The largest index, 2147483646, is printed one higher as 2147483647, the end
// of the 32-bit range, and 2147483647 - 2147483000 - 600 leaves 47 missing.
const table_case table_cases[] = {
    // The worked example: A of 2 (one -1 at locus 3), B of 1.
    {"worked example", {{{1, 1}, {0, 1}}, {{2, 0}, {0, 1}}, {{0, 1}, {1, 0}}}, {0, 1, 2}, {"A", "B"}, {2, 1},
     "1,1,A,2,1,1,0,0.5000\n1,1,B,1,0,1,0,1.0000\n"
     "2,2,A,2,2,0,0,0.0000\n2,2,B,1,0,1,0,1.0000\n"
     "3,3,A,2,0,1,1,1.0000\n3,3,B,1,1,0,0,0.0000\n"},
    // Loci 5, 1, 5: the position counts blocks, the locus names the column.
    {"repeated and reordered loci", {{{2, 1}}, {{0, 3}}, {{2, 1}}}, {4, 0, 4}, {"P"}, {4},
     "1,5,P,4,2,1,1,0.3333\n2,1,P,4,0,3,1,1.0000\n3,5,P,4,2,1,1,0.3333\n"},
    // Nobody scored: the frequency is empty; a name no label bears has size 0.
    {"populations scored by nobody", {{{0, 0}, {0, 0}}}, {2}, {"A", "Z"}, {3, 0},
     "1,3,A,3,0,0,3,\n1,3,Z,0,0,0,0,\n"},
    {"labels that need quotes",
     {{{1, 0}, {0, 1}, {1, 1}, {0, 2}, {2, 0}, {1, 0}, {0, 1}}}, {0},
     {"a,b", "say \"hi\"", "\"", "line\nbreak", "cr\rhere", "", " blank "}, {1, 1, 2, 2, 2, 1, 1},
     "1,1,\"a,b\",1,1,0,0,0.0000\n"
     "1,1,\"say \"\"hi\"\"\",1,0,1,0,1.0000\n"
     "1,1,\"\"\"\",2,1,1,0,0.5000\n"
     "1,1,\"line\nbreak\",2,0,2,0,1.0000\n"
     "1,1,\"cr\rhere\",2,2,0,0,0.0000\n"
     "1,1,,1,1,0,0,0.0000\n"
     "1,1, blank ,1,0,1,0,1.0000\n"},
    {"no locus", {}, {}, {"A"}, {2}, ""},
    {"no population", {{}, {}}, {0, 1}, {}, {}, ""},
    {"largest numbers", {{{2147483000, 600}}}, {2147483646}, {"A"}, {2147483647},
     "1,2147483647,A,2147483647,2147483000,600,47,0.0000\n"},
};

TEST(BandTable, ExactText)
{
    for (const table_case& c : table_cases) {
        SCOPED_TRACE(c.title);
        std::ostringstream out;
        write_band_table(out, c.counts, c.loci_index, c.pop_names, c.pop_sizes);
        EXPECT_EQ(out.str(), std::string(table_header) + c.rows);
    }
}

TEST(BandTable, BandFrequencyHasFourDecimalsTheHalfRoundedUp)
{
    // Halves are exact at 1 / 32 = 0.03125, giving 0.0313, and at 1 / 20000 = 0.00005, giving
    // 0.0001; 1 / 20001 is just below and gives 0.0000. Rounding can reach 1.0000 with an absent
    // score left: 19999 / 20000 = 0.99995. With nobody scored the text is empty, as there is
    // nothing to divide by.
    const struct {
        std::int64_t absent, present;
        const char* expected;
    } cases[] = {
        {0, 0, ""},          {1, 0, "0.0000"},    {0, 1, "1.0000"},         {1, 1, "0.5000"},
        {2, 1, "0.3333"},    {1, 2, "0.6667"},    {7, 1, "0.1250"},         {31, 1, "0.0313"},
        {19999, 1, "0.0001"}, {20000, 1, "0.0000"}, {1, 19999, "1.0000"},    {3, 19997, "0.9999"},
        {2147483647, 2147483647, "0.5000"}, {2147483646, 1, "0.0000"}, {1, 2147483646, "1.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.absent << " absent, " << c.present << " present");
        EXPECT_EQ(band_frequency_text(c.absent, c.present), c.expected);
    }
}

TEST(BandTable, FieldsQuotedOnlyWhereNeeded)
{
    // A comma, a quote, a carriage return or a line feed calls for quotes, and inner quotes are
    // doubled; blanks, tabs, NUL and high bytes don't. The length 3 is given for the NUL case
    // because a string made from the bare literal would end at the NUL.
    const struct {
        std::string text, expected;
    } cases[] = {
        {"Alp_North", "Alp_North"}, {"", ""}, {"a b\t", "a b\t"}, {"a,b", "\"a,b\""},
        {"\"", "\"\"\"\""}, {"x\"y\"", "\"x\"\"y\"\"\""}, {"\r", "\"\r\""}, {"\n", "\"\n\""},
        {std::string("n\0l", 3), std::string("n\0l", 3)}, {"\xe9t\xe9", "\xe9t\xe9"},
    };
    for (const auto& c : cases) {
        // PrintToString shows line breaks and unprintable bytes as escapes, which keeps the trace
        // readable.
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(csv_field(c.text), c.expected);
    }
}

TEST(BandTable, LargeTablesAreWrittenWhole)
{
    const std::size_t loci = 60000, populations = 3;
    band_count_table counts(loci, locus_counts(populations));
    index_list loci_index(loci);
    const name_list names = {"A", "B,C", "D"};
    const index_list sizes = {1500, 1500, 1500};
    std::string expected = table_header;
    for (std::size_t j = 0; j < loci; ++j) {
        // Loci run backwards, so position and locus number differ: the first block is position 1
        // with index 59999, printed as locus 60000, which is loci - j.
        loci_index[j] = static_cast<std::int32_t>(loci - 1 - j);
        for (std::size_t i = 0; i < populations; ++i) {
            // At most 999 absent and 8 present, 1007 together, so the missing count from a size of
            // 1500 stays positive.
            const auto absent = static_cast<std::int32_t>((j * 7 + i) % 1000);
            const auto present = static_cast<std::int32_t>((i * 13 + j) % 9);
            counts[j][i] = count_pair(absent, present);
            expected += std::to_string(j + 1) + "," + std::to_string(loci - j) + "," + csv_field(names[i]) +
                        ",1500," + std::to_string(absent) + "," + std::to_string(present) + "," +
                        std::to_string(1500 - absent - present) + "," + band_frequency_text(absent, present) + "\n";
        }
    }
    std::ostringstream out;
    write_band_table(out, counts, loci_index, names, sizes);
    EXPECT_TRUE(out.str() == expected) << "the table differs";
}

} // namespace
