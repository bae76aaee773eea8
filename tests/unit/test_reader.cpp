// The data file reader on small files: what it collects, which fault it
// reports, and how the guarded read ends the process on a fault.
#include "input/aflp_surv_reader.h"

#include "label_lists.h"
#include "reader_fixtures.h"
#include "support/scratch_folder.h"
#include "visible_bytes.h"

#include "common/platform.h"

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

namespace {

namespace fs = std::filesystem;

// Text mode turns Windows line ends into a plain line break, so one expected string serves each
// platform. A file that cannot be opened gives an empty string, so a caller that must tell absent
// from empty has to ask fs::exists.
std::string read_text_file(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Reader, CollectsLabelsRowsAndDeclaredPopulations)
{
    for (const read_case& c : read_cases) {
        SCOPED_TRACE(c.file);
        const read_result got = read_file(fixture(c.file));
        // A fault leaves the whole test here, as rows and labels of a broken read are not worth
        // comparing; the trace above names the file.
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

// On POSIX systems opening a folder for reading can succeed and only the reading fails, so the
// reader must still report it as a file that cannot be opened, with or without the closing slash.
TEST(Reader, DirectoryPathCannotBeFound)
{
    EXPECT_EQ(read_file(std::string(BANDCOUNT_FIXTURES) + "/reader").fault, cannot_open);
    EXPECT_EQ(read_file(std::string(BANDCOUNT_FIXTURES) + "/reader/").fault, cannot_open);
}

// Seeds both lists with one entry and reads three individuals, so four rows must result, with the
// seed still in front.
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
            // Both padded forms are 11 bytes with their space, so 100000 of them make 1100000
            // bytes, more than the 1048576 of a mebibyte. The zeros must not change the value that
            // is read.
            text += line == 0 ? (value < 0 ? " -000000001" : " 000000000" + std::to_string(value))
                              : " " + std::to_string(value);
        }
        // The last line has no line break, so the end of the file has to complete its row.
        text += line == 3 ? "" : "\n";
        expected.push_back(std::move(row));
    }
    const scratch_folder dir;
    write_file(dir.file("wide.txt"), text);
    // The header "1 100000" ends well before position 20, so the search finds the end of the first
    // data line and not that of the header.
    ASSERT_GT(text.find('\n', 20), std::size_t{1} << 20) << "the first data line is over a mebibyte";

    const read_result got = read_file(dir.file("wide.txt"));
    ASSERT_EQ(got.fault, "");
    EXPECT_EQ(got.labels, (name_list{"P0", "P1", "P2", "P3"}));
    ASSERT_EQ(got.rows.size(), expected.size());
    // Rows are compared one by one as bools, so a failure gives the row number and not 100000
    // scores.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(got.rows[i] == expected[i]) << "row " << i << " differs";
}

TEST(Reader, LongRowsWithFewerOrMoreScoresThanDeclared)
{
    // Counts around the sizes in which long rows may be read piece by piece.
    const int loci = 10000;
    // The counts lie on both sides of 2048 and of the declared 10000, and include a line with no
    // score at all.
    const std::vector<int> score_counts = {0, 1, 2047, 2048, 2049, 4096, 3000, 9999, 10000, 10003};
    std::string text = "1 " + std::to_string(loci) + "\n";
    band_row_list expected;
    for (const int count : score_counts) {
        text += "A i";
        // The expected row always has the declared width, and scores that the line does not give
        // stay 0.
        band_row row(loci, 0);
        for (int k = 0; k < count; ++k) {
            if (k < loci) {
                // These scores are 1 to 5 and never 0, so a score that was skipped cannot pass for
                // one that was read.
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

// The header declares 50000 loci and the bad token is the 50000th score, the last one that has to
// be read. The good scores before it must not hide the fault.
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

namespace {

#ifdef _WIN32
// Windows hands the whole exit status to the parent, so -1 arrives as -1.
const int fatal_exit_code = -1;
#else
// POSIX systems pass on only the low eight bits of the status, so -1 arrives as 255.
const int fatal_exit_code = 255;
#endif

// In the child of a death test: works in dir, with the console going to a file there.
void read_guarded_in(const std::string& dir, const std::string& path)
{
    // The working folder belongs to the whole process, so this is done only in the child. It makes
    // errmsg.txt land where the parent looks for it, and path must still be valid from there.
    fs::current_path(dir);
    // Status 3 is neither 0 nor the fatal code, so a console that could not be redirected fails
    // the test in either use of this function.
    if (std::freopen("console.txt", "w", stdout) == nullptr)
        std::exit(3);
    label_list labels;
    band_row_list rows;
    reading_notes notes;
    read_aflp_surv(path, labels, rows, {}, notes);
    // Reached only if the reader returns, which it does not do after a fault; std::exit also
    // flushes stdout into console.txt.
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
        // The old text is longer than the new message, so a message that was appended, or written
        // over the start only, would leave a visible rest.
        write_file(dir.file("errmsg.txt"), "an older and much longer message\nof two lines\n");
        const std::string path = fixture(c.file);
        // The call runs in a child process, because a fault ends the process; the parent then
        // reads the files it left. The empty pattern accepts whatever is on stderr, as the message
        // is checked in the files.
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
    // Existence is asked directly here, since read_text_file gives an empty string for an absent
    // file too.
    EXPECT_FALSE(fs::exists(dir.file("errmsg.txt")));
    EXPECT_EQ(read_text_file(dir.file("console.txt")), "");
}

TEST(GuardedReader, ReturnsTheDeclaredPopulationsAfterACompleteRead)
{
    label_list labels;
    band_row_list rows;
    reading_notes notes;
    // The header's own number, 5, is returned even though the file has only three individuals; it
    // is not checked against the runs of labels.
    EXPECT_EQ(read_aflp_surv(fixture("declared_count_differs.txt"), labels, rows, {}, notes), 5);
    EXPECT_EQ(strings_of(labels), (name_list{"A", "B", "A"}));
}

// What the plain reader notices beside the counts, line by line: each kind
// with its number and the first line (the header being line 1).
struct notes_case {
    // Each pair holds a count and the line where that kind first occurs, both 0 if it does not.
    // high_token and high_locus describe the first score above 1 as it is written, with loci
    // counted from 1; end_line and end_token are set only when END turns up somewhere other than
    // as the first token.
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
        // Notes are fresh for each case, since counts and first lines carried over from an earlier
        // file would spoil the comparison.
        reading_notes notes;
        read_progress progress;
        read_aflp_surv_unguarded(dir.file("notes.txt"), labels, rows, c.missing, notes, progress);
        EXPECT_EQ(notes.loci, c.loci);
        // Turns a counter into a vector, so that it can be compared with the two-element arrays of
        // the case and printed when it differs.
        const auto pair = [](const noticed_lines& n) { return std::vector<std::uint64_t>{n.count, n.first_line}; };
        EXPECT_EQ(pair(notes.short_lines), std::vector<std::uint64_t>(c.short_lines, c.short_lines + 2));
        EXPECT_EQ(pair(notes.long_lines), std::vector<std::uint64_t>(c.long_lines, c.long_lines + 2));
        EXPECT_EQ(pair(notes.blank_lines), std::vector<std::uint64_t>(c.blank_lines, c.blank_lines + 2));
        EXPECT_EQ(pair(notes.high_scores), std::vector<std::uint64_t>(c.high_scores, c.high_scores + 2));
        EXPECT_EQ(notes.high_token, c.high_token);
        EXPECT_EQ(notes.high_locus, c.high_locus);
        EXPECT_EQ(notes.end_line, c.end_line);
        EXPECT_EQ(notes.end_token, c.end_token);
        // A warning is expected exactly when one of the four counts or end_line is not 0; the
        // number of loci alone does not call for one.
        const bool warned = c.short_lines[0] + c.long_lines[0] + c.blank_lines[0] + c.high_scores[0] + c.end_line > 0;
        // Each capture has to be closed by GetCapturedStdout before the next case opens its own,
        // as googletest allows only one at a time.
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
    // Tokens are compared whole, so "NA." needs its own entry beside "NA". The first row, NA 1 ?
    // 0, becomes -1, 1, -1, 0, and a written -1 reads the same as a missing token.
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
        // A new folder per case ensures that no data.txt from an earlier case is there when the
        // text is "-".
        const scratch_folder dir;
        const std::string path = dir.file("data.txt");
        if (c.text != "-")
            write_file(path, c.text);
        label_list labels;
        band_row_list rows;
        reading_notes notes;
        read_progress progress;
        std::string message;
        // The unguarded reader throws its message as a std::string and does not end the process.
        // Without a throw, message stays empty and the comparison below fails.
        try {
            read_aflp_surv_unguarded(path, labels, rows, {}, notes, progress);
        } catch (const std::string& raised) {
            message = raised;
        }
        EXPECT_EQ(message, c.message);
        // The place of the fault is kept apart from the message. notes is filled through a
        // reference before the throw, so it is still there after the catch.
        EXPECT_EQ(notes.fault_detail, path + c.detail);
    }
}
