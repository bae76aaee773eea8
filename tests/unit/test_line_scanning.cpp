// The scanning of data lines several bytes at a time: the token cursor
// (next_token) and the band scores of one line (read_band_scores). Every way
// a run of bytes can break must give the same tokens, the same row or the same
// fault as reading byte by byte and token by token.
#include "input/aflp_surv_reader.h"
#include "common/tokens.h"

#include "support/scratch_folder.h"
#include "visible_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The tokens of a line, a byte at a time.
std::vector<std::string> split_tokens(const std::string& line)
{
    std::vector<std::string> tokens(1);
    for (const char c : line) {
        if (!is_separator(static_cast<unsigned char>(c)))
            tokens.back().push_back(c);
        else if (!tokens.back().empty())
            tokens.emplace_back();
    }
    if (tokens.back().empty())
        tokens.pop_back();
    return tokens;
}

// Tokens 3 to loci + 2 taken one at a time, a missing one empty; false at the
// first score that fails the integer test.
bool scores_token_by_token(const std::string& line, std::int32_t loci, band_row& row)
{
    const std::vector<std::string> tokens = split_tokens(line);
    row.clear();
    for (std::size_t k = 2; k < static_cast<std::size_t>(loci) + 2; ++k) {
        const std::string token = k < tokens.size() ? tokens[k] : "";
        if (!is_integer_token(token))
            return false;
        row.push_back(token_value(token));
    }
    return true;
}

struct line_case {
    const char* what;
    std::string line;
    std::int32_t loci;
    bool passes;
    band_row row; // when it passes
};

const std::string eight_ones = " 1 1 1 1 1 1 1 1";

const std::vector<line_case> line_cases = {
    {"ten plain scores", "A i 1 0 1 0 1 0 1 0 0 1", 10, true, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1}},
    {"tabs", "A\ti\t1\t0\t1\t0\t1\t0\t1\t0\t0\t1", 10, true, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1}},
    {"tabs and spaces mixed", "A i 1\t0 1\t0 1 0\t1 0\t0 1", 10, true, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1}},
    {"CR LF line", "A i 1 0 1 0 1 0 1 0 0 1\r", 10, true, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1}},
    {"two blanks inside a run", "A i 1 0 1  0 1 0 1 0 0 1", 10, true, {1, 0, 1, 0, 1, 0, 1, 0, 0, 1}},
    {"missing score inside a run", "A i 1 0 1 -1 1 0 1 0 0 1", 10, true, {1, 0, 1, -1, 1, 0, 1, 0, 0, 1}},
    {"two-digit score inside a run", "A i 1 0 1 12 1 0 1 0 0 1", 10, true, {1, 0, 1, 12, 1, 0, 1, 0, 0, 1}},
    {"leading zeros", "A i 0 0 007 0 0 0 0 0 0 0", 10, true, {0, 0, 7, 0, 0, 0, 0, 0, 0, 0}},
    {"minus sign alone", "A i 1 1 1 - 1 1 1 1 1 1", 10, true, {1, 1, 1, 0, 1, 1, 1, 1, 1, 1}},
    {"vertical tab between digits", "A i 1 1 1 1\v2 1 1 1 1 1 1", 10, true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"nine as the largest digit", "A i 9 9 9 9 9 9 9 9 9 9", 10, true, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
    {"line ends inside a run: rest 0", "A i 1 1 1", 10, true, {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"trailing blanks after the last score: rest 0", "A i 1 1 1              ", 10, true,
     {1, 1, 1, 0, 0, 0, 0, 0, 0, 0}},
    {"last score without a blank after it", "A i" + eight_ones + " 1 1", 10, true, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"scores beyond the loci never read", "A i" + eight_ones + " 1 x x", 9, true, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"fewer loci than a run holds", "A i" + eight_ones + eight_ones, 3, true, {1, 1, 1}},
    {"letter after a digit inside a run", "A i 1 0 1 0 1x 0 1 0 0 1", 10, false, {}},
    {"byte just below the digits", "A i 1 0 1 0 / 0 1 0 0 1", 10, false, {}},
    {"byte just above the digits", "A i 1 0 1 0 : 0 1 0 0 1", 10, false, {}},
    {"digit with the high bit set", "A i 1 0 1 0 \xb1 0 1 0 0 1", 10, false, {}},
    {"NUL after a digit", "A i 1 0 1 0 1\0 0 1 0 0 1"s, 10, false, {}},
    {"vertical tab ending a score", "A i 1 0 1 0 1\v 0 1 0 0 1", 10, false, {}},
    {"plus sign", "A i 1 0 1 0 +1 0 1 0 0 1", 10, false, {}},
    {"fault in the last of many runs", "A i" + eight_ones + eight_ones + " 1 1 1 x", 20, false, {}},
};

// The scores of one line as the reader takes them, without missing tokens.
bool read_scores(std::string_view line, std::int32_t loci, band_row& row)
{
    line_scores seen;
    return read_band_scores(line, loci, {}, row, seen);
}

} // namespace

TEST(BandScores, TableOfLines)
{
    for (const line_case& c : line_cases) {
        SCOPED_TRACE(std::string(c.what) + ": \"" + visible(c.line) + "\"");
        band_row row{7, 7}; // replaced, not appended to
        const bool passes = read_scores(c.line, c.loci, row);
        EXPECT_EQ(passes, c.passes);
        if (c.passes) {
            EXPECT_EQ(row, c.row);
        }
        band_row expected;
        EXPECT_EQ(scores_token_by_token(c.line, c.loci, expected), c.passes) << "the case itself is wrong";
    }
}

TEST(BandScores, ReadsNothingBeyondTheLineItIsGiven)
{
    // The line is a view into a longer text that goes on with more scores.
    const std::string text = "A i 1 1 1" + eight_ones + eight_ones;
    band_row row;
    ASSERT_TRUE(read_scores(std::string_view(text).substr(0, 9), 10, row));
    EXPECT_EQ(row, (band_row{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    const std::string faulty = "A i 1 1 1 1x 1 1 1 1 1 1 1 1 1 1";
    ASSERT_TRUE(read_scores(std::string_view(faulty).substr(0, 11), 10, row));
    EXPECT_EQ(row, (band_row{1, 1, 1, 1, 0, 0, 0, 0, 0, 0}));
}

TEST(BandScores, NoLociGiveAnEmptyRow)
{
    band_row row{1};
    EXPECT_TRUE(read_scores("A i x y z", 0, row));
    EXPECT_TRUE(row.empty());
    EXPECT_TRUE(read_scores("A i x y z", -3, row));
    EXPECT_TRUE(row.empty());
}

TEST(BandScores, AgreesWithTokenByTokenReadingOnRandomLines)
{
    // Mostly one-digit scores and single blanks, with every kind of break
    // mixed in at random places.
    const std::vector<std::string> pieces = {"0", "1", "1", "0", "2", "9", " ", " ", " ", " ", " ", "\t",
                                             "\r", "-1", "-", "12", "x", "/", ":", "\v", "\xb0", "+1"};
    std::mt19937 random(20240611u);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string line = "A i ";
        const int length = static_cast<int>(random() % 60);
        for (int i = 0; i < length; ++i) {
            // Breaks are rare, as in real data: most pieces are "d ".
            const std::size_t pick = random() % 8 == 0 ? random() % pieces.size() : random() % 2;
            line += pieces[pick];
            if (pick < 2)
                line += ' ';
        }
        const auto loci = static_cast<std::int32_t>(random() % 40);
        band_row expected, got;
        const bool expected_passes = scores_token_by_token(line, loci, expected);
        const bool passes = read_scores(line, loci, got);
        ASSERT_EQ(passes, expected_passes) << "loci " << loci << ", line \"" << visible(line) << "\"";
        if (passes) {
            ASSERT_EQ(got, expected) << "loci " << loci << ", line \"" << visible(line) << "\"";
        }
    }
}

TEST(TokenCursor, AgreesWithNthTokenOnRandomLines)
{
    // Tokens of every length around the 16-byte steps, every separator, and
    // bytes that are not separators but look close (VT, FF, NUL, high bytes).
    const std::string separators = " \t\r\n";
    const std::string others = "ab0-\v\f\x80\xff"s + '\0';
    std::mt19937 random(7u);
    for (int trial = 0; trial < 5000; ++trial) {
        std::string line;
        const int tokens = static_cast<int>(random() % 6);
        for (int t = 0; t < tokens; ++t) {
            line.append(random() % 3, separators[random() % separators.size()]);
            const int length = static_cast<int>(random() % 40);
            for (int i = 0; i < length; ++i)
                line += others[random() % others.size()];
        }
        line.append(random() % 3, separators[random() % separators.size()]);
        std::size_t position = 0;
        for (long n = 1; n <= tokens + 1; ++n) {
            ASSERT_EQ(std::string(next_token(line, position)), nth_token(line, n))
                << "token " << n << " of \"" << visible(line) << "\"";
        }
        EXPECT_EQ(next_token(line, position), "");
    }
}

TEST(BandScores, LongRowsReadFromAFileMatchTokenByTokenReading)
{
    // Rows of many loci are read in parts: lines that end at, just before and
    // just after a part's edge, inside the first part, and faults in a later part.
    const std::int32_t loci = 20000;
    std::mt19937 random(99u);
    const auto line_of = [&](int tokens, const std::string& at_end) {
        std::string line = "P i";
        for (int t = 0; t < tokens; ++t)
            line += random() % 30 == 0 ? " -1" : random() % 30 == 0 ? " 12" : random() % 2 ? " 1" : " 0";
        return line + at_end;
    };
    const std::vector<std::string> good_lines = {
        line_of(loci, ""), line_of(2048, ""), line_of(2047, " "), line_of(2049, "\r"),
        line_of(100, ""),  line_of(0, ""),    line_of(loci - 1, ""), line_of(loci + 5, " x"),
    };
    const std::vector<std::string> faulty_lines = {line_of(2048, " 1x"), line_of(loci - 1, " +1")};
    const scratch_folder folder;
    const std::string path = folder.file("long_rows.txt");
    const auto read_lines = [&](const std::vector<std::string>& lines, band_row_list& rows) {
        {
            std::ofstream out(path, std::ios::binary);
            out << "1 " << loci << "\n";
            for (const std::string& line : lines)
                out << line << "\n";
        }
        label_list labels;
        std::string fault;
        try {
            reading_notes notes;
            read_progress progress;
            read_aflp_surv_unguarded(path, labels, rows, {}, notes, progress);
        } catch (const std::string& message) {
            fault = message;
        }
        return fault;
    };

    band_row_list rows;
    ASSERT_EQ(read_lines(good_lines, rows), "");
    ASSERT_EQ(rows.size(), good_lines.size());
    for (std::size_t i = 0; i < good_lines.size(); ++i) {
        band_row expected;
        ASSERT_TRUE(scores_token_by_token(good_lines[i], loci, expected));
        EXPECT_TRUE(rows[i] == expected) << "line " << i << " differs";
    }
    for (const std::string& faulty : faulty_lines) {
        band_row_list ignored;
        EXPECT_EQ(read_lines({good_lines[0], faulty}, ignored), "FORMAT ERROR-3 IN AFLP-SURV FILE");
    }
}

// What one line holds beside its scores: how many of the L it gives, whether
// more values follow, its scores above 1 and a faulty score's place.
TEST(BandScores, WhatALineHoldsBesideItsScores)
{
    const struct {
        const char* line;
        std::int32_t loci;
        name_list missing;
        bool passes;
        band_row row;
        std::int32_t given;
        bool more_values;
        std::int32_t high, first_high;
        std::string first_high_token;
        std::int32_t bad_locus;
        std::string bad_token;
    } cases[] = {
        {"A i 1 0 -1", 3, {}, true, {1, 0, -1}, 3, false, 0, -1, "", -1, ""},
        {"A i 1", 3, {}, true, {1, 0, 0}, 1, false, 0, -1, "", -1, ""},
        {"A", 2, {}, true, {0, 0}, 0, false, 0, -1, "", -1, ""},
        {"A i 1 0 x", 2, {}, true, {1, 0}, 2, true, 0, -1, "", -1, ""},
        {"A i 1 0\t\r", 2, {}, true, {1, 0}, 2, false, 0, -1, "", -1, ""},
        {"A i 1 2 007 1", 4, {}, true, {1, 2, 7, 1}, 4, false, 2, 1, "2", -1, ""},
        {"A i 1 NA 3", 3, {}, false, {}, 2, false, 0, -1, "", 1, "NA"},
        {"A i 3 NA", 2, {"NA"}, true, {3, -1}, 2, false, 1, 0, "3", -1, ""},
        {"A i 9 na", 2, {"9", "NA"}, false, {}, 2, false, 0, -1, "", 1, "na"},
        {"A i 5", 0, {}, true, {}, 0, true, 0, -1, "", -1, ""},
        {"A i", -2, {}, true, {}, 0, false, 0, -1, "", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        band_row row{7};
        line_scores seen;
        seen.given = 99; // replaced, not added to
        EXPECT_EQ(read_band_scores(c.line, c.loci, c.missing, row, seen), c.passes);
        if (c.passes) {
            EXPECT_EQ(row, c.row);
            EXPECT_EQ(seen.more_values, c.more_values);
        }
        EXPECT_EQ(seen.given, c.given);
        EXPECT_EQ(seen.high, c.high);
        EXPECT_EQ(seen.first_high, c.first_high);
        EXPECT_EQ(std::string(seen.first_high_token), c.first_high_token);
        EXPECT_EQ(seen.bad_locus, c.bad_locus);
        EXPECT_EQ(std::string(seen.bad_token), c.bad_token);
    }
}
