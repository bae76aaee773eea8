// The token operations of data file lines: character classes, token splitting
// (by number and by cursor), the integer test and the clamping conversion.
#include "common/tokens.h"

#include "visible_bytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using namespace std::string_literals;

TEST(CharacterClasses, SeparatorsAreExactlySpaceTabCarriageReturnLineFeed)
{
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE("byte " + std::to_string(c));
        const bool expected = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        EXPECT_EQ(is_separator(static_cast<unsigned char>(c)), expected);
    }
}

TEST(CharacterClasses, WhiteSpaceIsTheSeparatorsPlusVerticalTabAndFormFeed)
{
    for (int c = 0; c < 256; ++c) {
        SCOPED_TRACE("byte " + std::to_string(c));
        const bool expected =
            c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
        EXPECT_EQ(is_white_space(static_cast<unsigned char>(c)), expected);
    }
}

namespace {

struct token_case {
    std::string line;
    std::vector<std::string> tokens;
};

const std::vector<token_case> token_cases = {
    {"", {}},
    {" ", {}},
    {" \t\r\n \t", {}},
    {"A", {"A"}},
    {"A i1 1 0 1", {"A", "i1", "1", "0", "1"}},
    {"   A i1", {"A", "i1"}},
    {"A i1   ", {"A", "i1"}},
    {"A  \t \t i1", {"A", "i1"}},
    {"A\ti1\t1", {"A", "i1", "1"}},
    {"A i1 1\r", {"A", "i1", "1"}},
    {"A\r\ri1", {"A", "i1"}},
    {"\rA", {"A"}},
    {"A\ni1", {"A", "i1"}},
    // VT and FF are white space for the integer test, but not separators.
    {"1\v2 3\f", {"1\v2", "3\f"}},
    {"\v \f", {"\v", "\f"}},
    {"x y", {"x", "y"}},
    {"a\0b c"s, {"a\0b"s, "c"}},
    {"\0 \0\0"s, {"\0"s, "\0\0"s}},
    {"\xef\xbb\xbf" "2 3", {"\xef\xbb\xbf" "2", "3"}},
    {"\xa0 \xff\x80", {"\xa0", "\xff\x80"}},
    {"Pop\xe9 ind\xa0" "1", {"Pop\xe9", "ind\xa0" "1"}},
    {"1 2 3 4 5 6 7 8 9 10 11 12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
};

} // namespace

TEST(Tokens, NthTokenGivesEachTokenInOrderAndEmptyBeyondTheLast)
{
    for (const token_case& c : token_cases) {
        SCOPED_TRACE("line \"" + visible(c.line) + "\"");
        const long count = static_cast<long>(c.tokens.size());
        for (long n = 1; n <= count; ++n)
            EXPECT_EQ(nth_token(c.line, n), c.tokens[static_cast<std::size_t>(n - 1)])
                << "token " << n;
        EXPECT_EQ(nth_token(c.line, count + 1), "");
        EXPECT_EQ(nth_token(c.line, count + 7), "");
    }
}

TEST(Tokens, FirstTokenIsTokenOneOrEmpty)
{
    for (const token_case& c : token_cases) {
        SCOPED_TRACE("line \"" + visible(c.line) + "\"");
        EXPECT_EQ(first_token(c.line), c.tokens.empty() ? "" : c.tokens.front());
    }
}

TEST(Tokens, CursorWalksTheSameTokensAsNthToken)
{
    for (const token_case& c : token_cases) {
        SCOPED_TRACE("line \"" + visible(c.line) + "\"");
        std::size_t position = 0;
        for (long n = 1; n <= static_cast<long>(c.tokens.size()) + 2; ++n) {
            const std::size_t before = position;
            const std::string token(next_token(c.line, position));
            EXPECT_EQ(token, nth_token(c.line, n)) << "token " << n;
            EXPECT_GE(position, before);
            EXPECT_LE(position, c.line.size());
            // The cursor stops right after its token: the next byte, if any, separates.
            if (!token.empty() && position < c.line.size()) {
                EXPECT_TRUE(is_separator(static_cast<unsigned char>(c.line[position])));
            }
        }
        EXPECT_EQ(position, c.line.size()) << "past the last token the cursor is at the end";
    }
}

TEST(Tokens, CursorStartsAtAGivenPositionInsideAToken)
{
    // Started inside a token, the cursor gives the rest of that token.
    const std::string line = "Pop1 ind2 10";
    std::size_t position = 2;
    EXPECT_EQ(next_token(line, position), "p1");
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(next_token(line, position), "ind2");
    EXPECT_EQ(next_token(line, position), "10");
    EXPECT_EQ(next_token(line, position), "");
    EXPECT_EQ(next_token(line, position), "");
}

namespace {

struct integer_case {
    std::string token;
    bool passes;
    std::int32_t value; // meaningful only when passes
};

const std::int32_t int_max = 2147483647;
const std::int32_t int_min = -2147483647 - 1;

const std::vector<integer_case> integer_cases = {
    // The rows of the integer test, in order.
    {"", true, 0},
    {"0", true, 0},
    {"1", true, 1},
    {"2", true, 2},
    {"007", true, 7},
    {"-1", true, -1},
    {"-", true, 0},
    {"99999999999", true, int_max},
    {"-99999999999", true, int_min},
    {"+1", false, 0},
    {"1-", false, 0},
    {"--1", false, 0},
    {"1.0", false, 0},
    {"1e3", false, 0},
    {"NA", false, 0},
    {"x", false, 0},
    {"?", false, 0},
    {"1\v2", true, 1},
    {"1\f2", true, 1},
    {"5\v", false, 0},
    {"5\f", false, 0},
    // Around the ends of the signed 32-bit range.
    {"2147483646", true, 2147483646},
    {"2147483647", true, int_max},
    {"2147483648", true, int_max},
    {"2147483649", true, int_max},
    {"-2147483647", true, -2147483647},
    {"-2147483648", true, int_min},
    {"-2147483649", true, int_min},
    {"4294967296", true, int_max},            // would wrap to 0 in 32 bits
    {"4294967297", true, int_max},            // would wrap to 1 in 32 bits
    {"-4294967297", true, int_min},
    {"9223372036854775808", true, int_max},   // beyond 64-bit signed
    {"18446744073709551617", true, int_max},  // would wrap to 1 in 64 bits unsigned
    {"999999999999999999999999999999", true, int_max},
    {"-999999999999999999999999999999", true, int_min},
    {"100000000000000000000000000000", true, int_max},
    {"000000000000000000000000000001", true, 1}, // length alone does not clamp
    {"-000000000000000000000002147483648", true, int_min},
    {"-0", true, 0},
    {"-007", true, -7},
    // White space inside a token: passed over by the test, ends the conversion.
    {"\v5", true, 5},
    {"\f5", true, 5},
    {"\v\f5", true, 5},
    {"\v-5", true, -5},
    {"-\v5", true, 0}, // after the sign only a digit goes on
    {"-\f5", true, 0},
    {"12\v34\f56", true, 12},
    {"-5\v", false, 0},
    {"\v", false, 0},
    {"\f\v", false, 0},
    {"-\v-5", false, 0},
    {"5-", false, 0},
    {"-5-", false, 0},
    {"1-2", false, 0},
    // Other marks and bytes outside the digits.
    {"1,5", false, 0},
    {"0x1F", false, 0},
    {" ", false, 0},
    {"5\0"s, false, 0},
    {"\0"s, false, 0},
    {"\xb2", false, 0},       // superscript two in Latin-1
    {"5\xa0", false, 0},      // no-break space is no white space here
    {"\xa0" "5", false, 0},
    {"\xef\xbb\xbf" "2", false, 0},
    {"\xd9\xa3", false, 0},   // an Arabic-Indic digit in UTF-8
};

} // namespace

TEST(IntegerTest, TableOfTokens)
{
    for (const integer_case& c : integer_cases) {
        SCOPED_TRACE("token \"" + visible(c.token) + "\"");
        EXPECT_EQ(is_integer_token(c.token), c.passes);
    }
}

TEST(IntegerConversion, TableOfTokensThatPass)
{
    for (const integer_case& c : integer_cases) {
        if (!c.passes)
            continue;
        SCOPED_TRACE("token \"" + visible(c.token) + "\"");
        EXPECT_EQ(token_value(c.token), c.value);
    }
}

TEST(IntegerConversion, ParseScoreAgreesWithTheTestAndTheConversion)
{
    const std::int32_t untouched = 123456789;
    for (const integer_case& c : integer_cases) {
        SCOPED_TRACE("token \"" + visible(c.token) + "\"");
        std::int32_t value = untouched;
        const bool passes = parse_score(c.token, value);
        EXPECT_EQ(passes, is_integer_token(c.token));
        if (passes) {
            EXPECT_EQ(value, token_value(c.token));
        } else {
            EXPECT_EQ(value, untouched) << "a failed score leaves the value alone";
        }
    }
}

TEST(IntegerConversion, ParseScoreReadsOnlyItsToken)
{
    // Scores are views into a longer line: the bytes after the view must not count.
    const std::string line = "12345 -7x";
    std::int32_t value = 0;
    ASSERT_TRUE(parse_score(std::string_view(line).substr(0, 3), value));
    EXPECT_EQ(value, 123);
    ASSERT_TRUE(parse_score(std::string_view(line).substr(6, 2), value));
    EXPECT_EQ(value, -7);
    EXPECT_FALSE(parse_score(std::string_view(line).substr(6, 3), value));
}
