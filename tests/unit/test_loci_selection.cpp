// Locus lists: 1-based numbers, typed or from "loci.txt", ended by a value
// below 1 or by the first read that fails.
#include "selection/loci_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const loci_prompt = "Intro loci index <Intro>. Type 0 to finish \n";

// Catches what is written to std::cout while it lives.
struct cout_capture {
    std::ostringstream text;
    std::streambuf* const saved = std::cout.rdbuf(text.rdbuf());
    ~cout_capture() { std::cout.rdbuf(saved); }
};

// Splits text at line feeds the way the console hands lines out: a last line
// without a line feed is still handed out.
std::vector<std::string> split_lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A line_source over fixed lines that counts how often it is asked.
struct counted_lines {
    std::vector<std::string> lines;
    std::size_t asked = 0;

    line_source source()
    {
        return [this](std::string& line) {
            ++asked;
            if (asked > lines.size())
                return false;
            line = lines[asked - 1];
            return true;
        };
    }
};

struct loci_case {
    const char* input;
    index_list expected;
    // What the warning names as the end of the list: the failed read's text,
    // up to white space or the end of input, at most 40 bytes. None after a
    // value below 1 or at the end of input.
    const char* ended_at = nullptr;
};

// A 40-byte text with its first and last bytes marked.
#define FORTY_BYTES "<ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijkl>"

const loci_case loci_cases[] = {
    // lists ended by a value below 1
    {"3 1 2 0", {2, 0, 1}},
    {"5\n5 0\n", {4, 4}},
    {"0", {}},
    {"-2", {}},
    {"+4 0", {3}},
    {"4 -1 7 0", {3}},
    {"3\t1\n2\r\n\v\f 0", {2, 0, 1}},
    {"2\n\n\n   \n3 0", {1, 2}},
    {"007 0", {6}},
    {"00000000000000000000000000003 0", {2}},
    {"500 0", {499}},
    {"1 1 1 0", {0, 0, 0}},
    {"2 0 then some text 9 0", {1}},
    {"4-1 7 0", {3}}, // a sign right after a number starts the next one
    {"2147483647 0", {2147483646}},
    {"3 -2147483648 5 0", {2}},
    // nothing to read
    {"", {}},
    {" \n\t\n", {}},
    // failed reads end the list, indexes stored so far stay
    {"4.5 0", {3}, ".5"},
    {"4 five 0", {3}, "five"},
    {"five 4 0", {}, "five"},
    {"4,5 0", {3}, ",5"},
    {"4 5", {3, 4}},
    {"4 5\n", {3, 4}},
    {"2147483648 0", {}, "2147483648"},
    {"3 2147483648 5 0", {2}, "2147483648"},
    {"3 99999999999999999999999999999 5 0", {2}, "99999999999999999999999999999"},
    {"3 -2147483649 5 0", {2}, "-2147483649"},
    {"+ 4 0", {}, "+"},
    {"3 + 4 0", {2}, "+"},
    {"-", {}, "-"},
    {"3 -", {2}, "-"},
    {"3 -\n4 0", {2}, "-"}, // a sign is not followed by a digit on the next line
    {"3 0x10 0", {2}}, // base 10 only: 0 ends the list before the x
    // what the warning names
    {"3, 7, 12 0", {2}, ","},
    {"3,\n7 0", {2}, ","},
    {"2 abc", {1}, "abc"}, // the end of input right after the text
    {"2 abc\r\n5 0", {1}, "abc"},
    {"2 abc\tdef", {1}, "abc"},
    {"12abc 0", {11}, "abc"},
    {"2 " FORTY_BYTES, {1}, FORTY_BYTES},
    {"2 " FORTY_BYTES "!", {1}, FORTY_BYTES},
    {"2 " FORTY_BYTES "more than forty bytes 0", {1}, FORTY_BYTES},
    {"99999999999999999999999999999999999999999999 0", {}, "9999999999999999999999999999999999999999"},
    {"2147483648x 0", {}, "2147483648x"},
    {"-2147483648 3 0", {}}, // the smallest 32-bit number ends the list like 0
    {"2 +", {1}, "+"},
    {"2 -\t3 0", {1}, "-"},
    {"2 --3 0", {1}, "--3"},
};

std::string expected_console(const loci_case& c)
{
    std::string text = loci_prompt;
    if (c.ended_at != nullptr)
        text += std::string("WARNING: the locus list ends at \"") + c.ended_at +
                "\", which is not a locus number; loci taken: " + std::to_string(c.expected.size()) + "\n";
    return text;
}

TEST(LociIndex, ReadFromAStream)
{
    for (const loci_case& c : loci_cases) {
        SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\"");
        std::istringstream in(c.input);
        index_list loci;
        cout_capture out;
        read_loci_index(in, loci);
        EXPECT_EQ(loci, c.expected);
        EXPECT_EQ(out.text.str(), expected_console(c));
    }
}

TEST(LociIndex, ReadFromALineSource)
{
    for (const loci_case& c : loci_cases) {
        SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\"");
        counted_lines lines{split_lines(c.input)};
        index_list loci;
        cout_capture out;
        read_loci_index(lines.source(), loci);
        EXPECT_EQ(loci, c.expected);
        EXPECT_EQ(out.text.str(), expected_console(c));
        EXPECT_LE(lines.asked, lines.lines.size() + 1) << "asked again after the end of input";
    }
}

TEST(LociIndex, AppendsToWhatIsThere)
{
    std::istringstream in("2 0");
    index_list loci = {9};
    cout_capture out;
    read_loci_index(in, loci);
    EXPECT_EQ(loci, (index_list{9, 1}));
}

// The dialogue reads the next answer after the list, so the source must not
// be asked for lines beyond the one that ends the list.
struct stop_case {
    const char* title;
    std::vector<std::string> lines;
    index_list expected;
    std::size_t asked;
};

const stop_case stop_cases[] = {
    {"closing 0 on the first line", {"2 0", "5 0"}, {1}, 1},
    {"closing 0 on its own line", {"2", "0", "7 0"}, {1}, 2},
    {"negative value", {"2 -3", "7 0"}, {1}, 1},
    {"a word", {"4 x", "5 0"}, {3}, 1},
    {"out of range", {"2147483648", "5 0"}, {}, 1},
    {"end of input", {"4", ""}, {3}, 3},
    {"empty input", {}, {}, 1},
};

TEST(LociIndex, LineSourceIsNotAskedAfterTheListEnds)
{
    for (const stop_case& c : stop_cases) {
        SCOPED_TRACE(c.title);
        counted_lines lines{c.lines};
        index_list loci;
        cout_capture out;
        read_loci_index(lines.source(), loci);
        EXPECT_EQ(loci, c.expected);
        EXPECT_EQ(lines.asked, c.asked);
    }
}

// A stream is read a character at a time, never a line ahead: a locus file
// may be a device without line breaks, such as /dev/zero.
TEST(LociIndex, StreamIsNotReadBeyondTheClosingValue)
{
    std::istringstream in("3\n2 0 8\n7 0\n");
    index_list loci;
    cout_capture out;
    read_loci_index(in, loci);
    EXPECT_EQ(loci, (index_list{2, 1}));
    std::string rest;
    ASSERT_TRUE(std::getline(in, rest));
    EXPECT_EQ(rest, " 8");
}

// A list of one endless token (a device of NUL bytes) ends at it with the
// warning, after its first 40 bytes.
TEST(LociIndex, EndlessTokenEndsTheList)
{
    struct endless_zeros : std::streambuf {
        int_type underflow() override
        {
            static char zeros[4096] = {};
            setg(zeros, zeros, zeros + sizeof zeros);
            return 0;
        }
    } zeros;
    std::istream in(&zeros);
    index_list loci{4};
    cout_capture out;
    read_loci_index(in, loci, false);
    EXPECT_EQ(loci, (index_list{4}));
    // The console shows the bytes read as \x00, never as they are.
    std::string shown;
    for (int k = 0; k < 40; ++k)
        shown += "\\x00";
    EXPECT_EQ(out.text.str(), "WARNING: the locus list ends at \"" + shown +
                                  "\", which is not a locus number; loci taken: 0\n");
}

struct beyond_case {
    const char* title;
    index_list loci;
    std::size_t locus_count;
    long long expected;
};

const beyond_case beyond_cases[] = {
    {"no index", {}, 3, 0},
    {"no index, no locus", {}, 0, 0},
    {"all in range", {0, 2, 1, 2}, 3, 0},
    {"last locus is in range", {19}, 20, 0},
    {"one past the last locus", {0, 3, 1}, 3, 4},
    {"first out of range in list order", {5, 3, 9}, 3, 6},
    {"data file without loci", {0}, 0, 1},
    {"far beyond", {499}, 20, 500},
    {"largest index", {2147483646}, 5, 2147483647},
};

TEST(LociIndex, FirstLocusBeyondTheRowLength)
{
    for (const beyond_case& c : beyond_cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(first_locus_beyond(c.loci, c.locus_count), c.expected);
    }
}

// The ranges of --loci give what their expanded list gives, without being
// expanded: the locus beyond the data, and whether a locus comes twice.
bool all_different_in(index_list loci)
{
    std::sort(loci.begin(), loci.end());
    return std::adjacent_find(loci.begin(), loci.end()) == loci.end();
}

struct range_case {
    const char* title;
    locus_range_list ranges;
    std::size_t locus_count;
    long long beyond;
    bool all_different;
};

const range_case range_cases[] = {
    {"single numbers", {{3, 3}, {1, 1}}, 3, 0, true},
    {"a range within", {{1, 3}}, 3, 0, true},
    {"a range ending beyond", {{2, 9}}, 3, 4, true},
    {"a range starting beyond", {{7, 9}}, 3, 7, true},
    {"beyond after one within, in the order given", {{2, 3}, {7, 9}, {5, 5}}, 4, 7, true},
    {"to the 32-bit limit", {{1, 2147483647}}, 24, 25, true},
    {"no locus in the data", {{1, 1}}, 0, 1, true},
    {"overlapping ranges", {{1, 4}, {4, 6}}, 6, 0, false},
    {"a number within a range given before", {{2, 5}, {3, 3}}, 6, 0, false},
    {"a repeated number", {{2, 2}, {1, 1}, {2, 2}}, 6, 0, false},
    {"adjacent ranges", {{4, 6}, {1, 3}}, 6, 0, true},
};

TEST(LocusRanges, BeyondAndRepeatsFromTheEnds)
{
    for (const range_case& c : range_cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(first_locus_beyond(c.ranges, c.locus_count), c.beyond);
        EXPECT_EQ(loci_all_different(c.ranges), c.all_different);
        if (c.beyond != 0)
            continue;
        index_list expanded;
        expand_locus_ranges(c.ranges, expanded);
        EXPECT_EQ(first_locus_beyond(expanded, c.locus_count), 0);
        EXPECT_EQ(all_different_in(expanded), c.all_different);
    }
}

TEST(LocusRanges, ExpandedInOrderWithRepeats)
{
    index_list loci;
    expand_locus_ranges({{2, 4}, {2, 2}, {1, 1}, {4, 4}}, loci);
    EXPECT_EQ(loci, (index_list{1, 2, 3, 1, 0, 3}));
}

} // namespace
