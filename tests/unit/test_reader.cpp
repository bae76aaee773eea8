// The data file reader on small files: what it collects, which fault it
// reports, and how the guarded read ends the process on a fault.
#include "input/aflp_surv_reader.h"

#include "label_lists.h"
#include "support/scratch_folder.h"
#include "visible_bytes.h"

#include "common/platform.h"
#include "engine/engine.h"
#include "engine/mapped_file.h"
#include "engine/positioned_read.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace std::string_literals;

namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& name)
{
    return std::string(BANDCOUNT_FIXTURES) + "/reader/" + name;
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string read_text_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct read_result {
    std::int32_t populations = 0;
    name_list labels;
    band_row_list rows;
    std::string fault; // the fatal message, empty after a complete read
};

// The read as the run makes it, without missing tokens; raises the fault's message.
std::int32_t read_unguarded(const std::string& path, label_list& labels, band_row_list& rows)
{
    reading_notes notes;
    read_progress progress;
    return read_aflp_surv_unguarded(path, labels, rows, {}, notes, progress);
}

read_result read_file(const std::string& path)
{
    read_result result;
    label_list labels;
    try {
        result.populations = read_unguarded(path, labels, result.rows);
    } catch (const std::string& message) {
        result.fault = message;
    }
    result.labels = strings_of(labels);
    return result;
}

const std::string error_1 = "FORMAT ERROR-1 IN AFLP-SURV FILE";
const std::string error_2 = "FORMAT ERROR-2 IN AFLP-SURV FILE";
const std::string error_3 = "FORMAT ERROR-3 IN AFLP-SURV FILE";
const std::string error_4 = "FORMAT ERROR-4 IN AFLP-SURV FILE";
const std::string cannot_open = "can not find input file";

struct read_case {
    const char* file;
    std::int32_t populations;
    name_list labels;
    band_row_list rows;
    // The file holds a data line the plain reader warns about: the engine
    // hands it back.
    bool odd = false;
};

const name_list overview_labels = {"A", "A", "B"};
const band_row_list overview_rows = {{1, 0, 1}, {0, 0, -1}, {1, 1, 0}};

const std::vector<read_case> read_cases = {
    {"overview.txt", 2, overview_labels, overview_rows},
    {"overview_crlf.txt", 2, overview_labels, overview_rows},
    {"overview_tabs.txt", 2, overview_labels, overview_rows},
    {"overview_no_final_line_feed.txt", 2, overview_labels, overview_rows},
    {"header_extra_tokens.txt", 2, overview_labels, overview_rows},
    {"last_line_one_byte.txt", 1, {"A", "B"}, {{1}, {0}}, true},
    {"legend_label.txt", 2, {"A", "B"}, {{1, 0, 1}, {0, 1, 1}}, true},
    {"end_inside_name.txt", 1, {"A"}, {{1, 0}}, true},
    {"end_after_bad_score.txt", 1, {"A"}, {{1, 0}}, true},
    {"end_after_scores.txt", 1, {"A"}, {{1, 0}}, true},
    {"lines_after_end.txt", 1, {"A"}, {{1, 0}}},
    {"lower_case_end.txt", 1, {"A", "end", "End", "A"}, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}, true},
    {"blank_data_lines.txt", 2, {"A", "", "", "B"}, {{1, 0, 1}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}}, true},
    {"header_then_empty_line.txt", 4, {""}, {{0, 0}}, true},
    {"short_and_long_rows.txt", 1, {"A", "A", "A", "A"}, {{1, 0, 0}, {1, 0, 1}, {0, 0, 0}, {2, -1, 0}}, true},
    {"loci_zero.txt", 2, {"A", "B"}, {{}, {}}, true},
    {"loci_negative.txt", 2, {"A", "B"}, {{}, {}}, true},
    {"header_single_integer.txt", 3, {"A", "B"}, {{}, {}}, true},
    {"header_empty_line.txt", 0, {"A", "B"}, {{}, {}}, true},
    {"score_minus_alone.txt", 1, {"A", "A"}, {{0, -1, 2}, {0, 7, 5}}, true},
    {"bad_score_beyond_loci.txt", 1, {"A", "A"}, {{1, 0}, {0, 1}}, true},
    {"nul_in_label.txt", 1, {"A\0B"s, "A\0B"s, "A"}, {{1, 0}, {0, 1}, {1, 1}}},
    {"high_bytes_in_label.txt", 1, {"\xe9t\xe9", "\xff\x80"}, {{1}, {0}}},
    {"declared_count_differs.txt", 5, {"A", "B", "A"}, {{1}, {0}, {1}}},
};

struct fault_case {
    const char* file;
    std::string message;
};

const std::vector<fault_case> fault_cases = {
    {"no_such_file.txt", cannot_open},
    {"error1_loci_not_integer.txt", error_1},
    {"error2_populations_not_integer.txt", error_2},
    {"error2_both_words.txt", error_2},
    {"error2_byte_order_mark.txt", error_2},
    {"error2_end_on_first_line.txt", error_2},
    {"error3_bad_score.txt", error_3},
    {"error3_plus_sign.txt", error_3},
    {"error4_header_only.txt", error_4},
    {"error4_header_only_no_line_feed.txt", error_4},
    {"error4_single_line_feed.txt", error_4},
    {"error4_empty.txt", error_4},
    {"error4_end_on_second_line.txt", error_4},
};

} // namespace

TEST(Reader, CollectsLabelsRowsAndDeclaredPopulations)
{
    for (const read_case& c : read_cases) {
        SCOPED_TRACE(c.file);
        const read_result got = read_file(fixture(c.file));
        ASSERT_EQ(got.fault, "");
        EXPECT_EQ(got.populations, c.populations);
        EXPECT_EQ(got.labels, c.labels);
        EXPECT_EQ(got.rows, c.rows);
    }
}

TEST(Reader, ReportsEachFaultWithItsMessage)
{
    for (const fault_case& c : fault_cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(read_file(fixture(c.file)).fault, c.message);
    }
}

TEST(Reader, DirectoryPathCannotBeFound)
{
    EXPECT_EQ(read_file(std::string(BANDCOUNT_FIXTURES) + "/reader").fault, cannot_open);
    EXPECT_EQ(read_file(std::string(BANDCOUNT_FIXTURES) + "/reader/").fault, cannot_open);
}

TEST(Reader, AppendsToTheCollectionsItIsGiven)
{
    label_list labels = labels_of({"kept"});
    band_row_list rows = {{9, 9, 9}};
    read_unguarded(fixture("overview.txt"), labels, rows);
    EXPECT_EQ(strings_of(labels), (name_list{"kept", "A", "A", "B"}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.front(), (band_row{9, 9, 9}));
    EXPECT_EQ(rows.back(), (band_row{1, 1, 0}));
}

TEST(Reader, ReadsLinesLongerThanItsBufferAndLinesAcrossItsEdge)
{
    // One line of 100000 wide scores (over a mebibyte), then shorter lines that
    // together cross the next buffer boundaries.
    const int loci = 100000;
    std::string text = "1 " + std::to_string(loci) + "\n";
    band_row_list expected;
    for (int line = 0; line < 4; ++line) {
        text += "P" + std::to_string(line) + " ind";
        band_row row;
        for (int k = 0; k < loci; ++k) {
            const std::int32_t value = (k + line) % 3 - 1;
            row.push_back(value);
            text += line == 0 ? (value < 0 ? " -000000001" : " 000000000" + std::to_string(value))
                              : " " + std::to_string(value);
        }
        text += line == 3 ? "" : "\n";
        expected.push_back(std::move(row));
    }
    const scratch_folder dir;
    write_file(dir.file("wide.txt"), text);
    ASSERT_GT(text.find('\n', 20), std::size_t{1} << 20) << "the first data line is over a mebibyte";

    const read_result got = read_file(dir.file("wide.txt"));
    ASSERT_EQ(got.fault, "");
    EXPECT_EQ(got.labels, (name_list{"P0", "P1", "P2", "P3"}));
    ASSERT_EQ(got.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(got.rows[i] == expected[i]) << "row " << i << " differs";
}

TEST(Reader, LongRowsWithFewerOrMoreScoresThanDeclared)
{
    // Counts around the sizes in which long rows may be read piece by piece.
    const int loci = 10000;
    const std::vector<int> score_counts = {0, 1, 2047, 2048, 2049, 4096, 3000, 9999, 10000, 10003};
    std::string text = "1 " + std::to_string(loci) + "\n";
    band_row_list expected;
    for (const int count : score_counts) {
        text += "A i";
        band_row row(loci, 0);
        for (int k = 0; k < count; ++k) {
            if (k < loci) {
                row[static_cast<std::size_t>(k)] = k % 5 + 1;
                text += " " + std::to_string(k % 5 + 1);
            } else {
                text += " NA"; // beyond the declared loci: never read
            }
        }
        text += "\n";
        expected.push_back(std::move(row));
    }
    const scratch_folder dir;
    write_file(dir.file("long_rows.txt"), text);

    const read_result got = read_file(dir.file("long_rows.txt"));
    ASSERT_EQ(got.fault, "");
    ASSERT_EQ(got.rows.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(got.rows[i] == expected[i]) << "row of " << score_counts[i] << " scores differs";
}

TEST(Reader, FaultInALongLineAfterManyGoodScores)
{
    std::string text = "1 50000\nA i";
    for (int k = 0; k < 49999; ++k)
        text += " 1";
    text += " 1x\n";
    const scratch_folder dir;
    write_file(dir.file("late_fault.txt"), text);
    EXPECT_EQ(read_file(dir.file("late_fault.txt")).fault, error_3);
}

#ifndef BANDCOUNT_PLAIN_ONLY // the engine against the plain reader
namespace {

// The engine's read with workers and blocks forced, whatever the file's size;
// with workers, blocks are handed out, and read by positioned reads or, for
// half of the block sizes, parsed from the file mapped.
run_plan forced_plan(unsigned workers, std::size_t block_bytes)
{
    run_plan plan;
    plan.engine_reads = true;
    plan.read_workers = workers;
    plan.block_bytes = block_bytes;
    plan.maps_file = workers != 0 && (block_bytes / 2) % 2 == 1;
    return plan;
}

// The classes the engine keeps for rows of scores (1 present, 0 absent, -1
// missing), as rows.
band_row_list classes_of(const band_row_list& rows)
{
    band_row_list classes;
    for (const band_row& row : rows) {
        band_row& kept = classes.emplace_back();
        for (const std::int32_t score : row)
            kept.push_back(score > 0 ? 1 : score == 0 ? 0 : -1);
    }
    return classes;
}

// The rows of the classes kept, each as a row of classes.
band_row_list kept_rows(const band_class_rows& kept)
{
    band_row_list rows;
    for (std::size_t r = 0; r < kept.row_total; ++r) {
        band_row& classes = rows.emplace_back();
        for (std::size_t k = 0; k < kept.row_length; ++k)
            classes.push_back(class_at(class_row(kept, r), kept.row_length, k));
    }
    return rows;
}

// The fault of an engine's read: it hands the file back, and the plain reader
// then reads it and reports the fault.
const std::string handed_back = "(handed back)";

// The engine's read of the file; as_classes: the rows kept as classes (and
// given back as rows of them); band_rows must then stay empty.
read_result read_file_in_blocks(const std::string& path, unsigned workers, std::size_t block_bytes,
                                bool as_classes = false)
{
    read_result result;
    run_plan plan = forced_plan(workers, block_bytes);
    plan.keeps_classes = as_classes;
    band_class_rows kept;
    label_list labels;
    std::int32_t declared = 0;
    if (engine_read_aflp_surv(plan, path, declared, labels, result.rows, kept) == engine_read_end::complete)
        result.populations = declared;
    else
        result.fault = handed_back;
    if (!result.fault.empty())
        return result; // what a read handed back holds is never used
    result.labels = strings_of(labels);
    if (as_classes) {
        EXPECT_TRUE(result.rows.empty());
        result.rows = kept_rows(kept);
    }
    return result;
}

// Worker threads and block sizes: blocks of one byte (every line its own
// block, read a byte at a time), blocks that cut lines anywhere, and blocks
// holding many lines.
struct block_choice {
    unsigned workers;
    std::size_t block_bytes;
};
const std::vector<block_choice> block_choices = {
    {0, 1}, {0, 5}, {1, 1}, {1, 3}, {2, 7}, {3, 1}, {3, 16}, {4, 64}, {5, 4096},
};

// A file of many individuals (labels "L<line>"), with the given line replaced.
std::string many_lines(int lines, const std::map<int, std::string>& replaced)
{
    std::string text = "3 4\r\n";
    for (int line = 2; line <= lines; ++line) {
        const auto found = replaced.find(line);
        text += found != replaced.end() ? found->second
                                        : "L" + std::to_string(line) + " x " + std::to_string(line % 2) + " 0 -1 -" +
                                              std::to_string(line % 10);
        text += line % 3 == 0 ? "\n" : "\r\n";
    }
    return text;
}

} // namespace

TEST(BlockReader, EveryChoiceOfBlocksAndWorkersReadsTheFixturesTheSame)
{
    for (const bool as_classes : {false, true}) {
        for (const block_choice& choice : block_choices) {
            SCOPED_TRACE("workers " + std::to_string(choice.workers) + ", blocks of " +
                         std::to_string(choice.block_bytes) + " bytes" + (as_classes ? ", as classes" : ""));
            for (const read_case& c : read_cases) {
                SCOPED_TRACE(c.file);
                const read_result got =
                    read_file_in_blocks(fixture(c.file), choice.workers, choice.block_bytes, as_classes);
                if (c.odd) {
                    EXPECT_EQ(got.fault, handed_back);
                    continue;
                }
                ASSERT_EQ(got.fault, "");
                EXPECT_EQ(got.populations, c.populations);
                EXPECT_EQ(got.labels, c.labels);
                EXPECT_EQ(got.rows, as_classes ? classes_of(c.rows) : c.rows);
            }
            for (const fault_case& c : fault_cases) {
                SCOPED_TRACE(c.file);
                EXPECT_EQ(read_file_in_blocks(fixture(c.file), choice.workers, choice.block_bytes, as_classes).fault,
                          handed_back);
            }
        }
    }
}

TEST(BlockReader, ManyLinesComeInFileOrderAndTheFirstEndOrFaultDecides)
{
    struct many_case {
        const char* name;
        std::map<int, std::string> replaced;
        std::string fault;
        std::size_t individuals; // after a complete read
        bool odd = false;        // a line the plain reader warns about: the engine hands the file back
    };
    const std::vector<many_case> cases = {
        {"no END", {}, "", 2999},
        {"END, a bad score after it", {{1500, "END"}, {2500, "L x 1 1 1 y"}}, "", 1498},
        {"a bad score, END after it", {{1500, "L x 1 1 1 y"}, {2500, "END"}}, error_3, 0},
        {"a bad score on the last line", {{3000, "L x 1 1 1 y"}}, error_3, 0},
        {"END on the last line", {{3000, "END"}}, "", 2998},
        {"END inside the last line", {{3000, "L END 1"}}, "", 2998, true},
        {"a score above 1 on the last line", {{3000, "L x 1 1 2 0"}}, "", 2999, true},
        {"END on the first data line", {{2, "END"}}, error_4, 0},
    };
    const scratch_folder dir;
    for (const many_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("many.txt");
        write_file(path, many_lines(3000, c.replaced));
        const read_result serial = read_file(path);
        ASSERT_EQ(serial.fault, c.fault);
        if (c.fault.empty()) {
            ASSERT_EQ(serial.rows.size(), c.individuals);
            EXPECT_EQ(serial.labels.front(), "L2");
            EXPECT_EQ(serial.rows[1], (band_row{1, 0, -1, -3}));
        }
        for (const bool as_classes : {false, true}) {
            for (const block_choice& choice : block_choices) {
                SCOPED_TRACE("workers " + std::to_string(choice.workers) + ", blocks of " +
                             std::to_string(choice.block_bytes) + " bytes" + (as_classes ? ", as classes" : ""));
                const read_result got = read_file_in_blocks(path, choice.workers, choice.block_bytes, as_classes);
                EXPECT_EQ(got.fault, serial.fault.empty() && !c.odd ? "" : handed_back);
                if (!got.fault.empty())
                    continue; // the plain reader reads the file again: the fault or the warning is its own
                EXPECT_EQ(got.populations, serial.populations);
                EXPECT_EQ(got.labels, serial.labels);
                EXPECT_TRUE(got.rows == (as_classes ? classes_of(serial.rows) : serial.rows));
            }
        }
    }
}

TEST(BlockReader, LongLinesAcrossManyBlocks)
{
    // Lines of up to 30000 scores, read in blocks far shorter than a line; a
    // long line is read to about its length at once, so lines of other
    // lengths after it (shorter, longer, runs of short ones) must come out
    // the same. Lines with fewer scores than declared, or scores of 2, are
    // lines the plain reader warns about: the engine hands such a file back.
    // The same lengths come from names as long, before three scores each, and
    // long rows from lines that all hold the declared 30000 scores.
    const std::vector<std::vector<int>> files = {
        {30000, 30000, 4, 26000, 30000, 2, 2, 2, 15000, 30000, 3},
        {3, 2, 3, 3, 30000, 29000, 2, 15000, 30000, 3, 3}, // short lines first
        {30000, 30000, 30000, 30000, 30000},
    };
    const scratch_folder dir;
    for (const std::vector<int>& given : files) {
        for (const bool long_names : {false, true}) {
            const bool full_rows = given.size() == 5;
            if (full_rows && long_names)
                continue;
            const int loci = long_names ? 3 : 30000;
            const bool odd = !long_names && !full_rows;
            std::string text = "2 " + std::to_string(loci) + "\n";
            int line = 0;
            for (const int scores : given) {
                text += (line % 2 == 0 ? "A" : "B") + std::string(" i");
                if (long_names)
                    text += std::string(static_cast<std::size_t>(2 * scores), 'n');
                for (int k = 0; k < (long_names ? 3 : scores); ++k) {
                    const int score = (k * line) % 3;
                    text += (k + line) % 7 == 0 ? " -1" : " " + std::to_string(odd ? score : score % 2);
                }
                text += "\n";
                ++line;
            }
            SCOPED_TRACE(long_names ? "long names" : full_rows ? "full rows" : "lines the plain reader warns about");
            write_file(dir.file("long.txt"), text);
            const read_result serial = read_file(dir.file("long.txt"));
            ASSERT_EQ(serial.fault, "");
            ASSERT_EQ(serial.rows.size(), given.size());
            if (!long_names) {
                EXPECT_EQ(serial.rows[4][29999], given[4] == 30000 ? (29999 * 4) % 3 % (odd ? 3 : 2) : 0);
            }
            for (const block_choice& choice : {block_choice{3, 1000}, block_choice{2, 60000}, block_choice{4, 1 << 20},
                                               block_choice{1, 64}, block_choice{0, 5000}, block_choice{5, 16}}) {
                SCOPED_TRACE(testing::Message() << choice.workers << " workers, blocks of " << choice.block_bytes);
                const read_result got = read_file_in_blocks(dir.file("long.txt"), choice.workers, choice.block_bytes);
                // As classes, a chunk of a block's rows grows past the room its
                // text gives where lines are longer than their scores.
                const read_result classes =
                    read_file_in_blocks(dir.file("long.txt"), choice.workers, choice.block_bytes, true);
                if (odd) {
                    EXPECT_EQ(got.fault, handed_back);
                    EXPECT_EQ(classes.fault, handed_back);
                    continue;
                }
                EXPECT_EQ(got.labels, serial.labels);
                EXPECT_TRUE(got.rows == serial.rows);
                EXPECT_TRUE(classes.rows == classes_of(serial.rows)) << "as classes";
            }
        }
    }
}

// A header line longer than a block makes the first block a "long line" by
// itself; the blocks after it are handed out from where the header ends, and
// no byte after it may be skipped or read twice (found by fuzzing: the label
// of the first individual lost its first bytes).
TEST(BlockReader, AHeaderLongerThanABlock)
{
    std::string long_lines;
    for (int k = 0; k < 300; ++k)
        long_lines += k % 3 == 0 ? " 1" : " 0";
    std::ifstream found(fixture("header_longer_than_a_block.txt"), std::ios::binary);
    const std::string fuzzed((std::istreambuf_iterator<char>(found)), std::istreambuf_iterator<char>());
    ASSERT_EQ(fuzzed, std::string(147, '7') + "2 -3\nA i1 NA\nB\n");
    // The fuzzed file's first data line holds a value beyond its -3 loci,
    // which the plain reader warns about: the engine hands it back, and reads
    // the same file without that value.
    const std::string files[] = {
        std::string(147, '7') + "2 -3\nA i1\nB\n",
        "2 3" + std::string(200, ' ') + "\nA a1 1 0 1\nA a2 0 0 1\nB b1 1 1 -1\n",
        "2 300\t" + std::string(150, '\t') + "\nA a1" + long_lines + "\nB b1" + long_lines + "\nEND\n",
    };
    const scratch_folder dir;
    write_file(dir.file("fuzzed.txt"), fuzzed);
    EXPECT_EQ(read_file_in_blocks(dir.file("fuzzed.txt"), 2, 13).fault, handed_back);
    int file_number = 0;
    for (const std::string& text : files) {
        SCOPED_TRACE(testing::Message() << "file " << ++file_number);
        write_file(dir.file("header.txt"), text);
        const read_result serial = read_file(dir.file("header.txt"));
        ASSERT_EQ(serial.fault, "");
        for (unsigned workers = 1; workers <= 3; ++workers) {
            for (std::size_t block_bytes = 1; block_bytes <= 97; block_bytes += 4) {
                const read_result got = read_file_in_blocks(dir.file("header.txt"), workers, block_bytes);
                ASSERT_EQ(got.fault, "") << workers << " workers, blocks of " << block_bytes;
                ASSERT_EQ(got.labels, serial.labels) << workers << " workers, blocks of " << block_bytes;
                ASSERT_TRUE(got.rows == serial.rows) << workers << " workers, blocks of " << block_bytes;
            }
        }
    }
}

// Blocks handed out are read by their workers at their offsets, several at
// once, from the one open file.
TEST(ReadFileAt, ReadsAtOffsetsFromSeveralThreadsAtOnce)
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += static_cast<char>('a' + i % 26);
    const scratch_folder dir;
    write_file(dir.file("at.txt"), text);
    std::FILE* const file = std::fopen(dir.file("at.txt").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    char head[3];
    ASSERT_EQ(std::fread(head, 1, 3, file), 3u);
    const struct {
        std::uint64_t offset;
        std::size_t size;
        long long expected;
    } reads[] = {{0, 100, 100}, {4097, 5000, 5000}, {19990, 100, 10}, {20000, 10, 0}, {30000, 10, 0}};
    std::vector<std::thread> threads;
    std::vector<int> right(4 * std::size(reads), 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t r = 0; r < std::size(reads); ++r) {
                std::vector<char> buffer(reads[r].size + 1, '#');
                const long long got = read_file_at(file, buffer.data(), reads[r].size, reads[r].offset);
                const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
                right[static_cast<std::size_t>(t) * std::size(reads) + r] =
                    got == reads[r].expected &&
                    (n == 0 || std::string(buffer.data(), n) == text.substr(reads[r].offset, n)) &&
                    buffer[n] == '#';
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::count(right.begin(), right.end(), 1), static_cast<long>(right.size()));
#ifndef _WIN32
    EXPECT_EQ(std::ftell(file), 3); // the stream goes on where it was
    ASSERT_EQ(std::fread(head, 1, 3, file), 3u);
    EXPECT_EQ(std::string(head, 3), "def");
#endif
    std::fclose(file);

    std::FILE* const unreadable = std::fopen(dir.file("out.txt").c_str(), "wb");
    ASSERT_NE(unreadable, nullptr);
    char byte = 0;
    EXPECT_EQ(read_file_at(unreadable, &byte, 1, 0), -1);
    std::fclose(unreadable);
}

#ifdef __linux__
// A read of the mapping that touches a page the file no longer holds (cut
// short since it was mapped) fails, on its own thread, instead of ending the
// process by SIGBUS; reads of pages the file still holds go on.
TEST(MappedFile, AReadOfPagesTheFileNoLongerHoldsFails)
{
    const std::size_t size = 3 * 65536 + 100;
    const scratch_folder dir;
    write_file(dir.file("mapped.txt"), std::string(size, 'm'));
    std::FILE* const file = std::fopen(dir.file("mapped.txt").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    const file_mapping mapping = map_file(file, size);
    if (!mapping) {
        std::fclose(file);
        GTEST_SKIP() << "no file mapping here: blocks are read";
    }
    const auto byte_at = [&](std::size_t offset) {
        char got = 0;
        const bool read = read_mapped(mapping, [&] { got = *(static_cast<const volatile char*>(mapping.get()) + offset); });
        return read ? std::string(1, got) : "(failed)";
    };
    EXPECT_EQ(byte_at(70000), "m");
    // Pages let go of are let go of whole, and still read what the file holds.
    const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    EXPECT_EQ(let_go_of_mapped_pages(mapping, 0, 70000), 70000 / page * page);
    EXPECT_EQ(let_go_of_mapped_pages(mapping, 70000 / page * page, 100), 70000 / page * page);
    EXPECT_EQ(byte_at(100), "m");
    EXPECT_TRUE(mapped_bytes_within(mapping, size, 0));
    EXPECT_FALSE(mapped_bytes_within(mapping, size - 10, 11)); // beyond the mapping
    EXPECT_FALSE(mapped_bytes_within(mapping, size + 1, 0));
    ASSERT_EQ(::truncate(dir.file("mapped.txt").c_str(), 65536), 0);
    std::vector<std::string> got(4);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back([&, t] { got[t] = byte_at(t % 2 == 0 ? 100 : 65536 + 4096 + t); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(got, (std::vector<std::string>{"m", "(failed)", "m", "(failed)"}));
    EXPECT_EQ(byte_at(2 * 65536), "(failed)");
    EXPECT_EQ(byte_at(65535), "m");
    // An exception from the read passes, and leaves no recovery behind it.
    EXPECT_THROW(read_mapped(mapping, [] { throw std::runtime_error("out"); }), std::runtime_error);
    std::fclose(file);
}

// Any other SIGBUS (a fault outside a read of the mapping, one sent) still
// ends the process by the action set before: the signal's default, or a
// sanitizer's report.
static bool ended_by_bus_error(int status)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    if (WIFEXITED(status))
        return WEXITSTATUS(status) != 0;
#endif
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS;
}

TEST(MappedFileDeathTest, OtherBusErrorsStillEndTheProcess)
{
    const scratch_folder dir;
    write_file(dir.file("mapped.txt"), std::string(8192, 'm'));
    const auto map_then = [&](const std::function<void()>& then) {
        std::FILE* const file = std::fopen(dir.file("mapped.txt").c_str(), "rb");
        const file_mapping mapping = map_file(file, 8192);
        read_mapped(mapping, [] {});
        then();
        std::exit(0);
    };
    EXPECT_EXIT(map_then([] { std::raise(SIGBUS); }), ended_by_bus_error, "");
    EXPECT_EXIT(map_then([&] {
                    std::FILE* const other = std::fopen(dir.file("mapped.txt").c_str(), "rb");
                    const file_mapping unguarded = map_file(other, 8192);
                    ASSERT_EQ(::truncate(dir.file("mapped.txt").c_str(), 0), 0);
                    std::printf("%c", *(static_cast<const volatile char*>(unguarded.get()) + 100));
                }),
                ended_by_bus_error, "");
}

// The data file cut short while the engine reads it, in the plan of a run on
// all the cores (the file mapped where it is on Linux): the read never ends
// the process, and either completes with the data the plain reader finds in
// the whole file (all of it read before the cut) or in the file cut short
// (the cut came first), or hands the file back to the plain reader.
TEST(BlockReader, AFileCutShortWhileItIsReadIsHandedBack)
{
    std::string line = "P1 i";
    for (int k = 0; k < 1000; ++k)
        line += k % 7 == 0 ? " -1" : k % 2 == 0 ? " 1" : " 0";
    line += "\n";
    std::string text = "1 1000\n";
    while (text.size() < (std::size_t{48} << 20))
        text += line;
    const scratch_folder dir;
    const std::string path = dir.file("cut.txt");
    write_file(path, text);
    const read_result whole = read_file(path);
    ASSERT_EQ(whole.fault, "");
    run_plan plan = plan_for(text.size(), std::max(usable_cpus(), 4u));
    plan.block_bytes = 64 << 10; // many blocks: the cut comes while they are read
    int handed = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::size_t cut_size = text.size() / 3 + static_cast<std::size_t>(round);
        write_file(path, text.substr(0, cut_size));
        const std::size_t cut_rows = read_file(path).rows.size();
        write_file(path, text);
        for (const bool as_classes : {false, true}) {
            run_plan taken = plan;
            taken.keeps_classes = as_classes;
            std::thread cut([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 12)));
                ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut_size)), 0);
            });
            read_result got;
            band_class_rows kept;
            label_list labels;
            std::int32_t declared = 0;
            const engine_read_end end = engine_read_aflp_surv(taken, path, declared, labels, got.rows, kept);
            cut.join();
            if (end == engine_read_end::hand_back) {
                ++handed;
            } else {
                const std::size_t rows = as_classes ? kept.row_total : got.rows.size();
                EXPECT_TRUE(rows == whole.rows.size() || rows == cut_rows) << rows << " rows";
                EXPECT_EQ(label_count(labels), rows);
            }
            if (round % 4 == 0)
                break;
            write_file(path, text);
        }
    }
    EXPECT_GT(handed, 0) << "no cut came while the file was read";
}

namespace {

std::size_t mapping_count()
{
    std::ifstream maps("/proc/self/maps");
    std::size_t lines = 0;
    for (std::string line; std::getline(maps, line);)
        ++lines;
    return lines;
}

} // namespace

TEST(BlockReader, ManyLongRowsDoNotSplitTheMemoryIntoMappings)
{
    // Rows beyond 8192 scores get memory hints of their own; given row by row,
    // they split the heap into two mappings per row, and a file of some
    // 30000 such rows then ran into the system's limit on mappings.
    const int loci = 8200;
    std::string line = "A i";
    for (int k = 0; k < loci; ++k)
        line += k % 3 == 0 ? " 1" : " 0";
    std::string text = "1 " + std::to_string(loci) + "\n";
    for (int r = 0; r < 600; ++r)
        text += line + "\n";
    const scratch_folder dir;
    write_file(dir.file("long_rows.txt"), text);
    for (const unsigned workers : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        const std::size_t before = mapping_count();
        label_list labels;
        band_row_list rows;
        band_class_rows kept;
        std::int32_t declared = 0;
        ASSERT_EQ(engine_read_aflp_surv(forced_plan(workers, std::size_t{1} << 20), dir.file("long_rows.txt"), declared,
                                        labels, rows, kept),
                  engine_read_end::complete);
        ASSERT_EQ(rows.size(), 600u);
        EXPECT_LT(mapping_count(), before + 100);
    }
}
#endif

#endif

namespace {

#ifdef _WIN32
const int fatal_exit_code = -1;
#else
const int fatal_exit_code = 255;
#endif

// In the child of a death test: works in dir, with the console going to a file there.
void read_guarded_in(const std::string& dir, const std::string& path)
{
    fs::current_path(dir);
    if (std::freopen("console.txt", "w", stdout) == nullptr)
        std::exit(3);
    label_list labels;
    band_row_list rows;
    reading_notes notes;
    read_aflp_surv(path, labels, rows, {}, notes);
    std::exit(0); // a complete read
}

} // namespace

TEST(GuardedReaderDeathTest, FaultEndsTheRunWithItsMessageOnConsoleAndInErrmsg)
{
    const std::vector<fault_case> cases = {
        {"no_such_file.txt", cannot_open},
        {"error2_byte_order_mark.txt", error_2},
        {"error3_bad_score.txt", error_3},
        {"error4_header_only.txt", error_4},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.file);
        const scratch_folder dir;
        write_file(dir.file("errmsg.txt"), "an older and much longer message\nof two lines\n");
        const std::string path = fixture(c.file);
        EXPECT_EXIT(read_guarded_in(dir.path.string(), path),
                    testing::ExitedWithCode(fatal_exit_code), "");
        EXPECT_EQ(read_text_file(dir.file("errmsg.txt")), c.message + "\n");
        EXPECT_EQ(read_text_file(dir.file("console.txt")), c.message) << "no line break on the console";
    }
}

TEST(GuardedReaderDeathTest, CompleteReadReturnsAndWritesNothing)
{
    const scratch_folder dir;
    EXPECT_EXIT(read_guarded_in(dir.path.string(), fixture("overview.txt")),
                testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(dir.file("errmsg.txt")));
    EXPECT_EQ(read_text_file(dir.file("console.txt")), "");
}

TEST(GuardedReader, ReturnsTheDeclaredPopulationsAfterACompleteRead)
{
    label_list labels;
    band_row_list rows;
    reading_notes notes;
    EXPECT_EQ(read_aflp_surv(fixture("declared_count_differs.txt"), labels, rows, {}, notes), 5);
    EXPECT_EQ(strings_of(labels), (name_list{"A", "B", "A"}));
}

// What the plain reader notices beside the counts, line by line: each kind
// with its number and the first line (the header being line 1).
struct notes_case {
    const char* what;
    std::string text;
    name_list missing;
    std::int32_t loci;
    std::uint64_t short_lines[2], long_lines[2], blank_lines[2], high_scores[2]; // count, first line
    std::string high_token;
    std::int32_t high_locus;
    std::uint64_t end_line;
    std::string end_token;
};

const notes_case notes_cases[] = {
    {"a clean file", "2 2\nA a 1 0\nB b 0 -1\nEND\n", {}, 2, {0, 0}, {0, 0}, {0, 0}, {0, 0}, "", 0, 0, ""},
    {"fewer scores, a name alone", "1 3\nA a 1 0 1\nA b 1\nA b\nA c 1 1 1\n", {}, 3, {2, 3}, {0, 0}, {0, 0},
     {0, 0}, "", 0, 0, ""},
    {"more values", "1 1\nA a 1\nA b 1 x\nA c 1 2 3\n", {}, 1, {0, 0}, {2, 3}, {0, 0}, {0, 0}, "", 0, 0, ""},
    {"no loci: any score is more", "1 -4\nA a\nA b 1\n", {}, 0, {0, 0}, {1, 3}, {0, 0}, {0, 0}, "", 0, 0, ""},
    {"blank lines are not short ones", "1 2\nA a 1 0\n\n \t\r\nA b 1\n", {}, 2, {1, 5}, {0, 0}, {2, 3}, {0, 0}, "",
     0, 0, ""},
    {"scores above 1 counted one by one", "1 3\nA a 1 0 1\nA b 0 02 7\nA c 3 1 1\n", {}, 3, {0, 0}, {0, 0},
     {0, 0}, {3, 3}, "02", 2, 0, ""},
    {"a score above 1 beyond the loci is not read", "1 1\nA a 1 5\n", {}, 1, {0, 0}, {1, 2}, {0, 0}, {0, 0},
     "", 0, 0, ""},
    {"a missing token is neither a fault nor above 1", "1 2\nA a NA 9\n", {"NA", "9"}, 2, {0, 0}, {0, 0}, {0, 0},
     {0, 0}, "", 0, 0, ""},
    {"END inside a label", "1 1\nA a 1\nLEGEND x\nA b 1\n", {}, 1, {0, 0}, {0, 0}, {0, 0}, {0, 0}, "", 0, 3,
     "LEGEND"},
    {"END after a first token that is not END", "1 1\nA a 1\nA b 1 END\n", {}, 1, {0, 0}, {0, 0}, {0, 0},
     {0, 0}, "", 0, 3, "END"},
    {"END itself says nothing", "1 1\nA a 1\n  END of data\nA b 7\n", {}, 1, {0, 0}, {0, 0}, {0, 0}, {0, 0}, "",
     0, 0, ""},
    {"tokens cut at 40 bytes", "1 1\nA a 12345678901234567890123456789012345678901234567890\n"
                               "x ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJEND\n",
     {}, 1, {0, 0}, {0, 0}, {0, 0}, {1, 2}, "1234567890123456789012345678901234567890", 1, 3,
     "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ"},
};

TEST(ReadingNotes, WhatTheLinesShowBesideTheirCounts)
{
    const scratch_folder dir;
    for (const notes_case& c : notes_cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("notes.txt"), c.text);
        label_list labels;
        band_row_list rows;
        reading_notes notes;
        read_progress progress;
        read_aflp_surv_unguarded(dir.file("notes.txt"), labels, rows, c.missing, notes, progress);
        EXPECT_EQ(notes.loci, c.loci);
        const auto pair = [](const noticed_lines& n) { return std::vector<std::uint64_t>{n.count, n.first_line}; };
        EXPECT_EQ(pair(notes.short_lines), std::vector<std::uint64_t>(c.short_lines, c.short_lines + 2));
        EXPECT_EQ(pair(notes.long_lines), std::vector<std::uint64_t>(c.long_lines, c.long_lines + 2));
        EXPECT_EQ(pair(notes.blank_lines), std::vector<std::uint64_t>(c.blank_lines, c.blank_lines + 2));
        EXPECT_EQ(pair(notes.high_scores), std::vector<std::uint64_t>(c.high_scores, c.high_scores + 2));
        EXPECT_EQ(notes.high_token, c.high_token);
        EXPECT_EQ(notes.high_locus, c.high_locus);
        EXPECT_EQ(notes.end_line, c.end_line);
        EXPECT_EQ(notes.end_token, c.end_token);
        const bool warned = c.short_lines[0] + c.long_lines[0] + c.blank_lines[0] + c.high_scores[0] + c.end_line > 0;
        testing::internal::CaptureStdout();
        print_reading_warnings(notes);
        EXPECT_EQ(!testing::internal::GetCapturedStdout().empty(), warned);
    }
}

TEST(ReadingNotes, MissingTokensReadAsMinusOne)
{
    const scratch_folder dir;
    write_file(dir.file("missing.txt"), "1 4\nA a NA 1 ? 0\nA b 0 NA NA. -1\n");
    label_list labels;
    band_row_list rows;
    reading_notes notes;
    read_progress progress;
    read_aflp_surv_unguarded(dir.file("missing.txt"), labels, rows, {"NA", "?", "NA."}, notes, progress);
    EXPECT_EQ(rows, (band_row_list{{-1, 1, -1, 0}, {0, -1, -1, -1}}));
}

// Each fault's message as it is, and beside it where the fault is.
TEST(ReadingNotes, FaultsSayWhereTheyAre)
{
    const struct {
        std::string text; // of data.txt; "-" for no file at all
        std::string message;
        std::string detail; // after the file's name
    } cases[] = {
        {"-", cannot_open, ": No such file or directory"},
        {"", error_4, ": the file is empty"},
        {"\n", error_4, ": the file holds the header line and no data line"},
        {"2 2\n  END\n", error_4, ", line 2: END ends the data before the first individual"},
        {"2 2\nBEND b 1 0\n", error_4, ", line 2: \"BEND\" contains END, which ends the data before the first individual"},
        {"pops 2\n", error_2, ", line 1: the first value of the header, \"pops\", is not an integer (the number of "
                              "populations)"},
        {"\xEF\xBB\xBF" "2 2\n", error_2, ", line 1: the first value of the header, \"\\xEF\\xBB\\xBF2\", is not an "
                                         "integer (the number of populations); the file starts with a byte-order mark"},
        {"2 2.0\n", error_1, ", line 1: the second value of the header, \"2.0\", is not an integer (the number of loci)"},
        {"1 2\nA a 1 0\n\nA i12 1 NA\n", error_3, ", line 4 (individual i12), locus 2: \"NA\" is not an integer band "
                                                 "score; write a missing score as -1, or run with --missing NA"},
        {"1 2\nA a 1e3 0\n", error_3, ", line 2 (individual a), locus 1: \"1e3\" is not an integer band score; write "
                                     "band scores as integers: 1 present, 0 absent, -1 missing"},
        {"1 1\nA \x01 \x02\n", error_3, ", line 2 (individual \\x01), locus 1: \"\\x02\" is not an integer band score; "
                                       "write a missing score as -1, or run with --missing \\x02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(visible(c.text));
        const scratch_folder dir;
        const std::string path = dir.file("data.txt");
        if (c.text != "-")
            write_file(path, c.text);
        label_list labels;
        band_row_list rows;
        reading_notes notes;
        read_progress progress;
        std::string message;
        try {
            read_aflp_surv_unguarded(path, labels, rows, {}, notes, progress);
        } catch (const std::string& raised) {
            message = raised;
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(notes.fault_detail, path + c.detail);
    }
}
