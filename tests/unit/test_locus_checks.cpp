// The loci checked before a scan: marker names from the header line, the
// filters' limits as written, exact comparison of shares, and the loci kept.
#include "input/aflp_surv_reader.h"
#include "selection/locus_filters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Checks, from tables of cases, the path a locus takes before a scan. Marker names are read from
// the header, and limits are parsed from text into fractions that are compared without rounding.
// Then check_loci makes one check per locus from the band counts and the filters; the summary, the
// monomorphic count and the cut to the kept loci all work from that list of checks. The helper
// limits builds filters with the same parser the earlier tests cover. The shared five_loci table
// is constant, so a test that cuts or extends it works on a copy.
TEST(MarkerNames, OnePerLocusOrNone)
{
    // The count returned is what the header holds, but names are handed over only when that count
    // equals the loci: "2 3 a b" returns 2 and gives an empty list.
    const struct {
        const char* header;
        std::int32_t loci;
        std::size_t named;
        name_list names;
    } cases[] = {
        {"2 3 AAC_CAN_83.0 AAC_CAN_85.0 AGG_120", 3, 3, {"AAC_CAN_83.0", "AAC_CAN_85.0", "AGG_120"}},
        {"2 3", 3, 0, {}},
        {"2 3 a b", 3, 2, {}},
        {"2 3 a b c d", 3, 4, {}},
        // Separators as between scores; the bytes of a name as written.
        {"\t2  3\ta,1 \"b\"\t\xe9\r", 3, 3, {"a,1", "\"b\"", "\xe9"}},
        {"2 0 a", 0, 1, {}},
        {"2 -1", -1, 0, {}},
        {"", 0, 0, {}},
        {"2 1 x", 1, 1, {"x"}},
    };
    for (const auto& c : cases) {
        // Printed through PrintToString so that tabs, the carriage return and the byte above ASCII
        // show as escapes in a failure's trace.
        SCOPED_TRACE(testing::PrintToString(std::string(c.header)));
        // Starts filled, so a case that expects no names also proves that the list is emptied.
        name_list names = {"left from before"};
        EXPECT_EQ(read_marker_names(c.header, c.loci, names), c.named);
        EXPECT_EQ(names, c.names);
    }
}

TEST(ShareLimits, PlainDecimalsFromZeroToOne)
{
    // The fractions are expected values, not the stored form: "0.250" may be held as 250/1000 and
    // still equals 25/100. The last case has 18 decimals, the most accepted, with a denominator of
    // 10^18 that still fits 64 bits.
    const struct {
        const char* text;
        std::uint64_t numerator, denominator;
    } good[] = {
        {"0", 0, 1},        {"1", 1, 1},           {"0.5", 5, 10},   {".5", 5, 10},  {"1.", 1, 1},
        {"1.000", 1, 1},    {"0.250", 25, 100},    {"00.03", 3, 100}, {"0.", 0, 1}, {"0.99", 99, 100},
        {"0.000000000000000001", 1, 1000000000000000000ULL},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        share_limit limit;
        std::string problem;
        ASSERT_TRUE(parse_share_limit(c.text, limit, problem)) << problem;
        EXPECT_TRUE(limit.given);
        EXPECT_EQ(compare_fractions(limit.numerator, limit.denominator, c.numerator, c.denominator), 0);
        // The text stays as written because the summary of loci left out quotes it, as in "outside
        // 0.125-0.875".
        EXPECT_EQ(limit.text, c.text);
    }
    // Form is judged as well as value: "1e-2" and " 0.5" are refused though both amount to shares
    // within range. The last case is well formed with 19 decimals, one too many, and so has its
    // own message.
    const struct {
        const char* text;
        const char* problem;
    } bad[] = {
        {"", "not a number from 0 to 1"},      {".", "not a number from 0 to 1"},
        {"1.5", "not a number from 0 to 1"},   {"2", "not a number from 0 to 1"},
        {"10", "not a number from 0 to 1"},    {"1.0001", "not a number from 0 to 1"},
        {"-0", "not a number from 0 to 1"},    {"+0.5", "not a number from 0 to 1"},
        {"1e-2", "not a number from 0 to 1"},  {"0,5", "not a number from 0 to 1"},
        {" 0.5", "not a number from 0 to 1"},  {"0.5 ", "not a number from 0 to 1"},
        {"0..5", "not a number from 0 to 1"},  {"NaN", "not a number from 0 to 1"},
        {"0.0000000000000000001", "more than 18 decimals"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.text);
        share_limit limit;
        std::string problem;
        EXPECT_FALSE(parse_share_limit(c.text, limit, problem));
        EXPECT_EQ(problem, c.problem);
        // A refused text must not turn its filter on.
        EXPECT_FALSE(limit.given);
    }
}

TEST(ShareLimits, FewestScoredIsAWholeNumber)
{
    // The long run of nines is beyond 64 bits too, so it must be reported as too large rather than
    // wrap into an accepted number.
    const struct {
        const char* text;
        bool good;
        std::int64_t value;
        const char* problem;
    } cases[] = {
        {"0", true, 0, ""},          {"1", true, 1, ""},  {"007", true, 7, ""},
        {"2147483647", true, 2147483647, ""},
        {"2147483648", false, 0, "above 2147483647"},
        {"99999999999999999999999", false, 0, "above 2147483647"},
        {"-1", false, 0, "not a whole number of at least 0"},
        {"1.0", false, 0, "not a whole number of at least 0"},
        {"", false, 0, "not a whole number of at least 0"},
        {"x", false, 0, "not a whole number of at least 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No case expects -5, so a parser that returned true without storing a value would be
        // caught.
        std::int64_t value = -5;
        std::string problem;
        EXPECT_EQ(parse_min_scored(c.text, value, problem), c.good);
        if (c.good) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(problem, c.problem);
    }
}

TEST(Fractions, ComparedExactly)
{
    const std::uint64_t big = std::numeric_limits<std::uint64_t>::max();
    // In the third case 3 * 333333333333333333 is 999999999999999999, just below 10^18, so 1/3 is
    // the larger. For the first pair near the 64-bit limit, the cross products (big - 1)^2 and big
    // * (big - 2) differ by exactly 1, which a comparison in double would lose.
    const struct {
        std::uint64_t a, b, c, d;
        int expected;
    } cases[] = {
        {1, 8, 125, 1000, 0},
        {1, 8, 1250001, 10000000, -1},
        {1, 3, 333333333333333333ULL, 1000000000000000000ULL, 1},
        {0, 5, 0, 1, 0},
        {0, 5, 1, 1000000000000000000ULL, -1},
        {7, 7, 1, 1, 0},
        {99, 100, 1, 1, -1},
        {2, 4, 1, 2, 0},
        {3, 9, 1, 3, 0},
        // Products of these would overflow 64 bits.
        {big - 1, big, big - 2, big - 1, 1},
        {big - 2, big - 1, big - 1, big, -1},
        {big, big, 1, 1, 0},
        {1, big, 1, big - 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "/" << c.b << " against " << c.c << "/" << c.d);
        EXPECT_EQ(compare_fractions(c.a, c.b, c.c, c.d), c.expected);
        // Swapping the sides must flip the sign, and equal fractions must stay 0.
        EXPECT_EQ(compare_fractions(c.c, c.d, c.a, c.b), -c.expected);
    }
}

// An empty text leaves that limit not given, and so does a negative min_scored. Parse results are
// not looked at here, so callers must pass limits that parse.
locus_filters limits(const char* min_freq, const char* max_freq, const char* max_missing, std::int64_t min_scored,
                     bool monomorphic)
{
    locus_filters filters;
    std::string problem;
    filters.drop_monomorphic = monomorphic;
    if (*min_freq != '\0')
        parse_share_limit(min_freq, filters.min_band_freq, problem);
    if (*max_freq != '\0')
        parse_share_limit(max_freq, filters.max_band_freq, problem);
    if (*max_missing != '\0')
        parse_share_limit(max_missing, filters.max_missing, problem);
    // 0 counts as a given filter, one that no locus can fail; -1 means no filter.
    filters.min_scored_given = min_scored >= 0;
    filters.min_scored = min_scored;
    return filters;
}

// Two populations of 4: the loci of the locus table's cases.
const band_count_table five_loci = {{{4, 0}, {4, 0}}, {{3, 1}, {4, 0}}, {{1, 1}, {0, 0}}, {{2, 2}, {2, 2}},
                                    {{0, 4}, {1, 3}}};

TEST(LocusFilters, KeptLociInTheirOrderAndWhatWasLeftOut)
{
    // Each pair is absent, then present. Present over scored gives band frequencies 0, 0.125, 0.5,
    // 0.5 and 0.875 for loci 10 to 14, so the limits 0.125-0.875 keep loci 11 and 14: a value on a
    // limit passes. Locus 12 has 2 of 8 scored, a missing share of 0.75, and nobody scored in the
    // second population.
    const struct {
        const char* title;
        locus_filters filters;
        index_list kept; // of loci_index {10, 11, 12, 13, 14}
        // A locus is counted under one reason only: with every filter on, locus 10 is both
        // monomorphic and below 0.125, yet adds only to the monomorphic count.
        const char* summary;
        // Stays 1 in each case, since locus 10 is counted whether or not a filter leaves it out.
        std::size_t monomorphic;
    } cases[] = {
        {"no filter", limits("", "", "", -1, false), {10, 11, 12, 13, 14}, "left out 0 of 5 loci", 1},
        {"monomorphic", limits("", "", "", -1, true), {11, 12, 13, 14}, "left out 1 of 5 loci: 1 monomorphic", 1},
        {"band frequency on both limits", limits("0.125", "0.875", "", -1, false), {11, 12, 13, 14},
         "left out 1 of 5 loci: 1 with band frequency outside 0.125-0.875", 1},
        {"band frequency within", limits("0.13", "0.87", "", -1, false), {12, 13},
         "left out 3 of 5 loci: 3 with band frequency outside 0.13-0.87", 1},
        {"band frequency above", limits("", "0.5", "", -1, false), {10, 11, 12, 13},
         "left out 1 of 5 loci: 1 with band frequency above 0.5", 1},
        {"missing share on the limit", limits("", "", "0.75", -1, false), {10, 11, 12, 13, 14},
         "left out 0 of 5 loci", 1},
        {"missing share above", limits("", "", "0.7499", -1, false), {10, 11, 13, 14},
         "left out 1 of 5 loci: 1 with missing share above 0.7499", 1},
        {"every population scored", limits("", "", "", 1, false), {10, 11, 13, 14},
         "left out 1 of 5 loci: 1 with fewer than 1 scored in a population", 1},
        {"none scored fewer than 0", limits("", "", "", 0, false), {10, 11, 12, 13, 14}, "left out 0 of 5 loci", 1},
        {"every filter", limits("0.125", "0.8", "0.75", 1, true), {11, 13},
         "left out 3 of 5 loci: 1 monomorphic, 1 with band frequency outside 0.125-0.8, "
         "1 with fewer than 1 scored in a population",
         1},
    };
    const name_list names = {"P", "Q"};
    const index_list sizes = {4, 4};
    const index_list loci_index = {10, 11, 12, 13, 14};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh copy for each case, because keep_checked_loci cuts the counts in place.
        band_count_table counts = five_loci;
        const locus_check_list checks = check_loci(counts, names, sizes, c.filters);
        ASSERT_EQ(checks.size(), 5u);
        EXPECT_EQ(left_out_summary(checks, c.filters), c.summary);
        EXPECT_EQ(monomorphic_count(checks), c.monomorphic);
        // The 99 must be gone afterwards: the list is replaced, not appended to.
        index_list kept = {99};
        keep_checked_loci(checks, loci_index, counts, kept);
        EXPECT_EQ(kept, c.kept);
        // The counts kept are those of the loci kept, in their order.
        ASSERT_EQ(counts.size(), c.kept.size());
        // Kept indices start at 10, so index 13 stands for row 3 of five_loci.
        for (std::size_t j = 0; j < kept.size(); ++j)
            EXPECT_EQ(counts[j], five_loci[static_cast<std::size_t>(kept[j] - 10)]);
    }
}

// The count of monomorphic loci from the table and from the same counts in
// the engine's columns (absent then present, per population): a locus where
// nobody was scored is monomorphic too, and a band absent from one population
// and present in the other is not.
TEST(LocusFilters, MonomorphicFromTheTableAndFromColumns)
{
    band_count_table counts = five_loci;
    counts.push_back({{0, 0}, {0, 0}});
    counts.push_back({{3, 0}, {0, 2}});
    // Both sums of present reach 4294967294, past a signed 32-bit number; the locus is still
    // monomorphic.
    counts.push_back({{0, 2147483647}, {0, 2147483647}});
    const std::size_t loci = counts.size();
    index_list columns(2 * 2 * loci);
    for (std::size_t j = 0; j < loci; ++j) {
        for (std::size_t i = 0; i < 2; ++i) {
            // With 8 loci, locus 3 of the second population has its absent count at 2 * 1 * 8 + 3
            // = 19 and its present count at 27.
            columns[2 * i * loci + j] = counts[j][i].first;
            columns[(2 * i + 1) * loci + j] = counts[j][i].second;
        }
    }
    // The three are the first of five_loci, the one nobody scored and the one with the band
    // present throughout.
    EXPECT_EQ(monomorphic_loci(counts, {4, 4}), 3u);
    EXPECT_EQ(monomorphic_columns(columns.data(), loci, 2), 3u);
    EXPECT_EQ(monomorphic_columns(columns.data(), 0, 2), 0u);
}

TEST(LocusFilters, SumsOverThePopulations)
{
    // Sizes beyond 32 bits when summed; one population without a score.
    const band_count_table counts = {{{2000000000, 100000000}, {2000000000, 0}, {0, 0}}};
    const locus_check_list checks =
        check_loci(counts, {"A", "B", "C"}, {2147483647, 2147483647, 5}, limits("", "", "", -1, false));
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_EQ(checks[0].individuals, 4294967299LL);
    EXPECT_EQ(checks[0].absent, 4000000000LL);
    EXPECT_EQ(checks[0].present, 100000000);
    // 4294967299 individuals less 4100000000 scored; the 5 of the unscored population count as
    // missing.
    EXPECT_EQ(missing_at(checks[0]), 194967299);
    EXPECT_EQ(checks[0].populations_unscored, 1);
    // Without a filter given, an unscored population is recorded but does not leave the locus out.
    EXPECT_EQ(checks[0].why, left_out::no);
    EXPECT_EQ(checks[0].reason, "");
}

} // namespace
