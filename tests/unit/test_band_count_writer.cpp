// The band-count file "infile", byte for byte.
#include "output/band_count_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the text of the band-count file against strings written by hand or built line by line,
// and checks the other ways of producing its blocks against the stream writer. The small cases in
// file_cases fix the format and are used again in the last test as one mixed table. The large
// tests cover tables with many short entries, with few long ones and with the widest numbers. The
// last test compares formatting into a buffer, appending to a buffer and formatting from columns
// with what write_band_count_blocks writes.
struct file_case {
    const char* title;
    band_count_table counts;
    std::size_t pop_count; // used only when no locus is selected
    const char* expected;
};

// The head is a line with 0, the number of populations, the number of loci and an empty line. Each
// locus follows as a line with 2, one line of absent and present per population, and an empty
// line. With a locus in the table the given population count is ignored: 7 is passed with one
// pair, and the file says 1.
const file_case file_cases[] = {
    {"two loci, two populations", {{{3, 5}, {0, 4}}, {{8, 0}, {1, 2}}}, 0,
     "0\n2\n2\n\n"
     "2\n3 5\n0 4\n\n"
     "2\n8 0\n1 2\n\n"},
    {"worked example", {{{1, 1}, {0, 1}}, {{2, 0}, {0, 1}}, {{0, 1}, {1, 0}}}, 0,
     "0\n2\n3\n\n"
     "2\n1 1\n0 1\n\n"
     "2\n2 0\n0 1\n\n"
     "2\n0 1\n1 0\n\n"},
    {"no population", {{}, {}}, 0, "0\n0\n2\n\n2\n\n2\n\n"},
    {"one locus, one population, nothing counted", {{{0, 0}}}, 0, "0\n1\n1\n\n2\n0 0\n\n"},
    {"counts in full", {{{1234, 10}}}, 0, "0\n1\n1\n\n2\n1234 10\n\n"},
    {"a locus twice", {{{1, 2}, {3, 4}}, {{1, 2}, {3, 4}}}, 0,
     "0\n2\n2\n\n2\n1 2\n3 4\n\n2\n1 2\n3 4\n\n"},
    {"populations taken from the first entry", {{{1, 2}}}, 7, "0\n1\n1\n\n2\n1 2\n\n"},
    {"no locus, populations given", {}, 3, "0\n3\n0\n\n"},
    {"no locus, no population", {}, 0, "0\n0\n0\n\n"},
    {"largest counts", {{{2147483647, 2147483647}, {0, 2147483647}}}, 0,
     "0\n2\n1\n\n2\n2147483647 2147483647\n0 2147483647\n\n"},
    {"ten populations", {{{0, 1}, {1, 0}, {2, 3}, {4, 5}, {6, 7}, {8, 9}, {10, 11}, {12, 13}, {14, 15}, {16, 17}}},
     0, "0\n10\n1\n\n2\n0 1\n1 0\n2 3\n4 5\n6 7\n8 9\n10 11\n12 13\n14 15\n16 17\n\n"},
};

TEST(BandCountFile, ExactText)
{
    for (const file_case& c : file_cases) {
        SCOPED_TRACE(c.title);
        std::ostringstream out;
        write_band_count_file(out, c.counts, c.pop_count);
        EXPECT_EQ(out.str(), c.expected);
    }
}

TEST(BandCountFile, WritesIntoWhatIsAlreadyInTheStream)
{
    std::ostringstream out;
    out << "head\n";
    // The population count is left out here, as the table has an entry to take it from.
    write_band_count_file(out, {{{1, 2}}});
    EXPECT_EQ(out.str(), "head\n0\n1\n1\n\n2\n1 2\n\n");
}

TEST(BandCountFile, FailedStreamTakesNothing)
{
    std::ostringstream out;
    // An output stream in a failed state refuses all output, so the string behind it must stay
    // empty.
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
        // Either 200000 entries of 3 pairs or 3 entries of 150000 pairs, so that buffer edges fall
        // between entries in one round and inside them in the other.
        const std::size_t loci = populations == 3 ? 200000 : 3;
        band_count_table counts(loci, locus_counts(populations));
        std::string expected = "0\n" + std::to_string(populations) + "\n" + std::to_string(loci) + "\n\n";
        for (std::size_t j = 0; j < loci; ++j) {
            expected += "2\n";
            for (std::size_t i = 0; i < populations; ++i) {
                // Absent runs from 0 to 1499 and present from 0 to 8, so lines differ in length
                // and buffer edges fall at varying places within them.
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
        // Compared inside EXPECT_TRUE, as EXPECT_EQ would print texts of several mebibytes on a
        // failure.
        EXPECT_TRUE(file.str() == expected) << "the file differs";
    }
}

TEST(BandCountFile, ManyEntriesOfTheWidestNumbers)
{
    // Pair lines of the widest text there is, over many buffers' worth.
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    // Such counts don't occur in data; they give the longest lines. The lowest value has 11
    // characters, so a pair of them takes 24 with the space and the line feed.
    const std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    const band_count_table counts(40000, locus_counts{{lowest, lowest}, {highest, lowest}, {lowest, highest}});
    // One entry is 73 bytes long: 2 for its first line, 24, 23 and 23 for the pairs, and 1 for the
    // empty line. 40000 of them make 2920000 bytes.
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

TEST(BandCountFile, FormattedBlocksAreTheWrittenOnes)
{
    // The text of a slice formatted into a buffer, as a worker thread makes it,
    // must be what write_band_count_blocks writes, also in a buffer used before
    // for a longer or a shorter text.
    std::vector<char> text;
    const std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    band_count_table tables[] = {
        {},
        {{}},
        band_count_table(3000, locus_counts{{lowest, lowest}, {2147483647, 0}}),
        {{{3, 5}, {0, 4}}, {{8, 0}, {1, 2}}},
        band_count_table(2, locus_counts(20000, count_pair{12, 345})),
    };
    // Fills the first, empty table with the entries of all file cases, which gives one table whose
    // entries differ in their number of populations.
    for (const file_case& c : file_cases)
        tables[0].insert(tables[0].end(), c.counts.begin(), c.counts.end());
    // The buffer starts with four characters that belong to no table, so an append that begins at
    // 0 shows up at once.
    std::string all_written = "kept";
    std::vector<char> all_text(all_written.begin(), all_written.end());
    std::size_t all_size = all_text.size();
    for (const band_count_table& table : tables) {
        SCOPED_TRACE(testing::Message() << table.size() << " entries");
        std::ostringstream written;
        write_band_count_blocks(written, table);
        const std::size_t size = format_band_count_blocks(table, text);
        // The buffer may be longer than the text, so only the returned size marks its end. ASSERT
        // stops the test before a string is read past the buffer.
        ASSERT_LE(size, text.size());
        EXPECT_TRUE(std::string(text.data(), size) == written.str()) << "the texts differ";
        // Several slices formatted one after another into one text, as they
        // are written together; the text before each stays.
        all_written += written.str();
        // The third argument is where the new text begins, and the return value is the end of the
        // whole text, which becomes the next start.
        all_size = format_band_count_blocks(table, all_text, all_size);
        ASSERT_LE(all_size, all_text.size());
        EXPECT_TRUE(std::string(all_text.data(), all_size) == all_written) << "the joined texts differ";
        // The same counts given population by population, as the engine
        // tallies them, into a text used before.
        const std::size_t populations = table.empty() ? 0 : table.front().size();
        // The column layout has one population count for all loci, so the mixed first table can't
        // be expressed in it and is skipped.
        const bool uniform = std::all_of(table.begin(), table.end(),
                                         [&](const locus_counts& entry) { return entry.size() == populations; });
        if (!uniform)
            continue;
        const std::size_t loci = table.size();
        std::vector<std::int32_t> columns(2 * populations * loci);
        for (std::size_t j = 0; j < loci; ++j) {
            for (std::size_t i = 0; i < populations; ++i) {
                // Each population has two columns of one value per locus, absent then present. For
                // the loci {{3, 5}, {0, 4}} and {{8, 0}, {1, 2}} the array is 3, 8, 5, 0, 0, 1, 4,
                // 2: the last pair {1, 2} lands at 2 * 1 * 2 + 1 = 5 and 3 * 2 + 1 = 7.
                columns[2 * i * loci + j] = table[j][i].first;
                columns[(2 * i + 1) * loci + j] = table[j][i].second;
            }
        }
        const std::size_t column_size = format_band_count_columns(columns.data(), loci, populations, text);
        ASSERT_LE(column_size, text.size());
        EXPECT_TRUE(std::string(text.data(), column_size) == written.str()) << "the texts from columns differ";
    }
}

} // namespace
