// The engine's read of the data file in blocks, on worker threads or in
// turn, against the plain reader: the same individuals and the classes of
// the same scores for every choice of blocks and workers, the file handed
// back wherever the plain reader faults or warns, missing words read where
// they are found, and a file cut short while it is read never ending the
// process.
#include "engine/engine.h"
#include "engine/positioned_read.h"

#include "label_lists.h"
#include "reader_fixtures.h"
#include "support/block_read_plan.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <unistd.h>
#endif


namespace {

// The classes of rows of scores (present, absent, missing), as rows.
band_row_list classes_of(const band_row_list& rows)
{
    band_row_list classes;
    for (const band_row& row : rows) {
        band_row& of_row = classes.emplace_back();
        for (const std::int32_t score : row)
            of_row.push_back(score > 0 ? class_present : score == 0 ? class_absent : class_missing);
    }
    return classes;
}

// The rows of the classes the engine read, each as a row of classes, as the
// counting walks them.
band_row_list rows_of(const band_class_rows& classes)
{
    band_row_list rows;
    for_each_row_run(classes, 0, classes.row_total, [&](const std::uint8_t* first, std::size_t count) {
        for (std::size_t r = 0; r < count; ++r) {
            band_row& row = rows.emplace_back();
            for (std::size_t k = 0; k < classes.row_length; ++k)
                row.push_back(class_at(first + r * class_row_bytes(classes.row_length), classes.row_length, k));
        }
    });
    // Rows of no loci are counted, not held.
    rows.resize(classes.row_total);
    return rows;
}

// The fault of an engine's read: it hands the file back, and the plain reader
// then reads it and reports the fault.
const std::string handed_back = "(handed back)";

// Worker threads, block sizes and piece sizes: blocks of one byte (every
// line its own block, read a byte at a time), blocks that cut lines
// anywhere, blocks holding many lines; pieces that cut every token, label,
// name, CR LF and END somewhere, and pieces larger than the blocks.
struct block_choice {
    unsigned workers;
    std::size_t block_bytes;
    std::size_t piece_bytes = run_plan{}.piece_bytes;
};
const std::vector<block_choice> block_choices = {
    {0, 1, 1}, {0, 5, 3}, {1, 1},      {1, 3, 2},       {2, 7, 5},         {3, 1, 1},
    {3, 16, 7}, {4, 64, 16}, {5, 4096, 100}, {2, 4096, 1}, {0, 1 << 20, 13},
};

std::string described(const block_choice& choice)
{
    return "workers " + std::to_string(choice.workers) + ", blocks of " + std::to_string(choice.block_bytes) +
           " bytes, pieces of " + std::to_string(choice.piece_bytes);
}

// The engine's read of the file, its rows given back as rows of classes.
read_result read_file_in_blocks(const std::string& path, const block_choice& choice,
                                const name_list& missing_words = {})
{
    read_result result;
    band_class_rows classes;
    label_list labels;
    std::int32_t declared = 0;
    if (engine_read_aflp_surv(block_read_plan(choice.workers, choice.block_bytes, choice.piece_bytes), path, missing_words, declared, labels, classes) !=
        engine_read_end::complete) {
        result.fault = handed_back;
        return result; // what a read handed back holds is never used
    }
    result.populations = declared;
    result.labels = strings_of(labels);
    result.rows = rows_of(classes);
    return result;
}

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
    for (const block_choice& choice : block_choices) {
        SCOPED_TRACE(described(choice));
        for (const read_case& c : read_cases) {
            SCOPED_TRACE(c.file);
            const read_result got = read_file_in_blocks(fixture(c.file), choice);
            if (c.odd) {
                EXPECT_EQ(got.fault, handed_back);
                continue;
            }
            ASSERT_EQ(got.fault, "");
            EXPECT_EQ(got.populations, c.populations);
            EXPECT_EQ(got.labels, c.labels);
            EXPECT_EQ(got.rows, classes_of(c.rows));
        }
        for (const fault_case& c : fault_cases) {
            SCOPED_TRACE(c.file);
            EXPECT_EQ(read_file_in_blocks(fixture(c.file), choice).fault, handed_back);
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
        for (const block_choice& choice : block_choices) {
            SCOPED_TRACE(described(choice));
            const read_result got = read_file_in_blocks(path, choice);
            EXPECT_EQ(got.fault, serial.fault.empty() && !c.odd ? "" : handed_back);
            if (!got.fault.empty())
                continue; // the plain reader reads the file again: the fault or the warning is its own
            EXPECT_EQ(got.populations, serial.populations);
            EXPECT_EQ(got.labels, serial.labels);
            EXPECT_TRUE(got.rows == classes_of(serial.rows));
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
            for (const block_choice& choice :
                 {block_choice{3, 1000, 4096}, block_choice{2, 60000, 1000}, block_choice{4, 1 << 20, 65536},
                  block_choice{1, 64, 7}, block_choice{0, 5000, 333}, block_choice{5, 16}}) {
                SCOPED_TRACE(described(choice));
                // A chunk of a block's rows grows past the capacity its text
                // gives where lines are longer than their scores.
                const read_result got = read_file_in_blocks(dir.file("long.txt"), choice);
                if (odd) {
                    EXPECT_EQ(got.fault, handed_back);
                    continue;
                }
                EXPECT_EQ(got.labels, serial.labels);
                EXPECT_TRUE(got.rows == classes_of(serial.rows));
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
    EXPECT_EQ(read_file_in_blocks(dir.file("fuzzed.txt"), {2, 13}).fault, handed_back);
    int file_number = 0;
    for (const std::string& text : files) {
        SCOPED_TRACE(testing::Message() << "file " << ++file_number);
        write_file(dir.file("header.txt"), text);
        const read_result serial = read_file(dir.file("header.txt"));
        ASSERT_EQ(serial.fault, "");
        for (unsigned workers = 1; workers <= 3; ++workers) {
            for (std::size_t block_bytes = 1; block_bytes <= 97; block_bytes += 4) {
                const read_result got = read_file_in_blocks(dir.file("header.txt"), {workers, block_bytes, 1 + block_bytes % 11});
                ASSERT_EQ(got.fault, "") << workers << " workers, blocks of " << block_bytes;
                ASSERT_EQ(got.labels, serial.labels) << workers << " workers, blocks of " << block_bytes;
                ASSERT_TRUE(got.rows == classes_of(serial.rows)) << workers << " workers, blocks of " << block_bytes;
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
// The data file cut short while the engine reads it, in the plan of a run on
// all the cores: the read never ends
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
    run_plan plan = plan_for(text.size(), std::max(usable_cpus(), 4u), false);
    plan.block_bytes = 64 << 10; // many blocks: the cut comes while they are read
    int handed = 0;
    for (int round = 0; round < 24; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::size_t cut_size = text.size() / 3 + static_cast<std::size_t>(round);
        write_file(path, text.substr(0, cut_size));
        const std::size_t cut_rows = read_file(path).rows.size();
        write_file(path, text);
        std::thread cut([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(500 * (round % 12)));
            ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(cut_size)), 0);
        });
        band_class_rows classes;
        label_list labels;
        std::int32_t declared = 0;
        const engine_read_end end = engine_read_aflp_surv(plan, path, {}, declared, labels, classes);
        cut.join();
        if (end == engine_read_end::hand_back) {
            ++handed;
        } else {
            EXPECT_TRUE(classes.row_total == whole.rows.size() || classes.row_total == cut_rows)
                << classes.row_total << " rows";
            EXPECT_EQ(label_count(labels), classes.row_total);
        }
    }
    EXPECT_GT(handed, 0) << "no cut came while the file was read";
}
#endif

// Missing words in a file of many lines, on every choice of blocks and
// workers: read as missing where they are found, as the plain reader reads
// them; a word that is none, or a missing word written as a score of 0 or
// more, hands the file back.
TEST(BlockReader, MissingWordsWhereTheyAreFound)
{
    std::map<int, std::string> words;
    for (int line = 2; line <= 3000; line += 7)
        words[line] = "L" + std::to_string(line) + " x NA 0 " + (line % 3 == 0 ? "?" : "1") + " -1";
    struct words_case {
        const char* name;
        std::map<int, std::string> replaced;
        name_list missing_words;
        bool handed_back;
    };
    std::map<int, std::string> fault_after = words;
    fault_after[2500] = "L x 1 NA 0 x";
    const std::vector<words_case> cases = {
        {"NA and ?", words, {"NA", "?"}, false},
        {"? not given", words, {"NA"}, true},
        {"a fault after NA", fault_after, {"NA", "?"}, true},
        {"no words in the file", {}, {"NA"}, false},
        {"a missing word written as a score", {}, {"0"}, true},
    };
    const scratch_folder dir;
    for (const words_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("words.txt");
        write_file(path, many_lines(3000, c.replaced));
        label_list labels;
        band_row_list rows;
        reading_notes notes;
        read_progress progress;
        try {
            read_aflp_surv_unguarded(path, labels, rows, c.missing_words, notes, progress);
        } catch (const std::string&) {
            ASSERT_TRUE(c.handed_back) << "the plain reader faults";
        }
        for (const block_choice& choice : block_choices) {
            SCOPED_TRACE(described(choice));
            const read_result got = read_file_in_blocks(path, choice, c.missing_words);
            ASSERT_EQ(got.fault, c.handed_back ? handed_back : "");
            if (!c.handed_back) {
                EXPECT_EQ(got.labels, strings_of(labels));
                EXPECT_TRUE(got.rows == classes_of(rows));
            }
        }
    }
}
