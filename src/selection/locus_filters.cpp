/*
 * Turns typed limits into exact fractions, tallies each locus's band counts over the populations,
 * and decides which loci a set of filters leaves out and for what reason. check_loci yields one
 * verdict per row of the count table, in row order. keep_checked_loci relies on that order to
 * match verdicts to rows while it shrinks the table in place, so it needs the verdicts of that
 * same, not yet shrunk table. The summary text is built from the same verdicts. Limits are strict:
 * a share equal to its limit passes.
 */
#include "selection/locus_filters.h"

#include "common/decimal_text.h"

#include <algorithm>
#include <utility>

namespace {

// Whether text holds only decimal digits from from to to.
bool all_digits(const std::string& text, std::size_t from, std::size_t to)
{
    // An empty range passes, so a caller that needs at least one digit has to test for that
    // itself.
    for (std::size_t k = from; k < to; ++k) {
        if (text[k] < '0' || text[k] > '9')
            return false;
    }
    return true;
}

// The caller must have checked the digits and bounded how many there are, since nothing here stops
// value from wrapping. An empty range gives 0, which is how ".5" gets its whole part.
std::uint64_t digits_value(const std::string& text, std::size_t from, std::size_t to)
{
    std::uint64_t value = 0;
    for (std::size_t k = from; k < to; ++k)
        value = value * 10 + static_cast<std::uint64_t>(text[k] - '0');
    return value;
}

// Exact, as both sides stay integer fractions: 5 of 100 is not below a limit of 0.05. The
// denominator must not be 0.
bool below(const share_limit& limit, std::uint64_t numerator, std::uint64_t denominator)
{
    return compare_fractions(numerator, denominator, limit.numerator, limit.denominator) < 0;
}

bool above(const share_limit& limit, std::uint64_t numerator, std::uint64_t denominator)
{
    return compare_fractions(numerator, denominator, limit.numerator, limit.denominator) > 0;
}

// side brings its own spaces, and the limit appears as the user typed it. The decimals are for
// reading; the decision was already made on the exact fractions.
std::string share_text(const char* what, std::int64_t numerator, std::int64_t denominator, const char* side,
                       const share_limit& limit)
{
    std::string text = what;
    text += ' ';
    append_four_decimals(text, static_cast<std::uint64_t>(numerator), static_cast<std::uint64_t>(denominator));
    return text + side + limit.text;
}

// The first filter, in the order they are listed, that leaves the locus out.
void judge(locus_check& check, const locus_counts& counts, const name_list& pop_names, const index_list& pop_sizes,
           const locus_filters& filters)
{
    const std::int64_t scored = scored_at(check);
    const std::int64_t missing = missing_at(check);
    // The first match returns, so a locus failing several filters gets one reason and is counted
    // once in left_out_summary.
    if (filters.drop_monomorphic && is_monomorphic(check)) {
        check.why = left_out::monomorphic;
        check.reason = "monomorphic";
        return;
    }
    // Where nobody was scored there is no band frequency to compare.
    const auto present = static_cast<std::uint64_t>(check.present);
    const auto scored_count = static_cast<std::uint64_t>(scored);
    if (scored > 0 && filters.min_band_freq.given && below(filters.min_band_freq, present, scored_count)) {
        check.why = left_out::band_frequency_below;
        check.reason = share_text("band frequency", check.present, scored, " below ", filters.min_band_freq);
        return;
    }
    if (scored > 0 && filters.max_band_freq.given && above(filters.max_band_freq, present, scored_count)) {
        check.why = left_out::band_frequency_above;
        check.reason = share_text("band frequency", check.present, scored, " above ", filters.max_band_freq);
        return;
    }
    // missing is tested for a negative value before the cast, which would turn it into a huge
    // unsigned number and put the share above any limit.
    if (check.individuals > 0 && missing >= 0 && filters.max_missing.given &&
        above(filters.max_missing, static_cast<std::uint64_t>(missing),
              static_cast<std::uint64_t>(check.individuals))) {
        check.why = left_out::missing_share_above;
        check.reason = share_text("missing share", missing, check.individuals, " above ", filters.max_missing);
        return;
    }
    if (!filters.min_scored_given)
        return;
    // The smallest population can decide: one with too few scored leaves the locus out, however
    // many the others have. The first such population is the one named.
    for (std::size_t i = 0; i < counts.size() && i < pop_sizes.size(); ++i) {
        // Widened before the addition, so the sum is formed in 64 bits.
        const std::int64_t here = std::int64_t{counts[i].first} + counts[i].second;
        if (here < filters.min_scored) {
            check.why = left_out::too_few_scored;
            check.reason = "population " + (i < pop_names.size() ? pop_names[i] : std::string()) + ": " +
                           std::to_string(here) + " scored, fewer than " + std::to_string(filters.min_scored);
            return;
        }
    }
}

std::string band_frequency_words(const locus_filters& filters)
{
    // Needs at least one band frequency limit to be given, because the last return assumes the
    // maximum. left_out_summary calls it when a locus was left out by such a limit.
    if (filters.min_band_freq.given && filters.max_band_freq.given)
        return "outside " + filters.min_band_freq.text + "-" + filters.max_band_freq.text;
    if (filters.min_band_freq.given)
        return "below " + filters.min_band_freq.text;
    return "above " + filters.max_band_freq.text;
}

} // namespace

bool any_locus_filter(const locus_filters& filters)
{
    return filters.drop_monomorphic || filters.min_band_freq.given || filters.max_band_freq.given ||
           filters.max_missing.given || filters.min_scored_given;
}

bool parse_share_limit(const std::string& text, share_limit& limit, std::string& problem)
{
    // Without a point the decimals become an empty range at the end of the text. A second point
    // falls among the decimals and fails the digit check.
    const std::size_t point = text.find('.');
    const std::size_t whole_end = point == std::string::npos ? text.size() : point;
    const std::size_t decimals_start = point == std::string::npos ? text.size() : point + 1;
    std::size_t decimals_end = text.size();
    const bool digits = all_digits(text, 0, whole_end) && all_digits(text, decimals_start, text.size());
    // The length test refuses "" and ".", which hold no digit, while ".5" and "1." pass.
    if (!digits || whole_end + (text.size() - decimals_start) == 0) {
        problem = "not a number from 0 to 1";
        return false;
    }
    // Trailing zeros change nothing, and leading ones neither.
    while (decimals_end > decimals_start && text[decimals_end - 1] == '0')
        --decimals_end;
    std::size_t whole_start = 0;
    // Stops before the last whole digit, so "00" still leaves one 0 to read.
    while (whole_start + 1 < whole_end && text[whole_start] == '0')
        ++whole_start;
    // With at most 18 decimals the denominator is at most 10^18, which fits in 64 bits. Trailing
    // zeros are already gone and do not count towards the 18.
    if (decimals_end - decimals_start > 18) {
        problem = "more than 18 decimals";
        return false;
    }
    // Refuses two or more whole digits, a digit above 1, and 1 followed by a nonzero decimal.
    // "1.00" passes because its decimals were trimmed to nothing.
    if (whole_end - whole_start > 1 || (whole_end > whole_start && text[whole_start] > '1') ||
        (whole_end > whole_start && text[whole_start] == '1' && decimals_end > decimals_start)) {
        problem = "not a number from 0 to 1";
        return false;
    }
    std::uint64_t denominator = 1;
    for (std::size_t k = decimals_start; k < decimals_end; ++k)
        denominator *= 10;
    limit.given = true;
    // "0.050" is trimmed to the decimals "05", so the denominator is 100 and the numerator 0 * 100
    // + 5, giving 5/100.
    limit.numerator = digits_value(text, whole_start, whole_end) * denominator +
                      digits_value(text, decimals_start, decimals_end);
    limit.denominator = denominator;
    limit.text = text;
    return true;
}

bool parse_min_scored(const std::string& text, std::int64_t& value, std::string& problem)
{
    if (text.empty() || !all_digits(text, 0, text.size())) {
        problem = "not a whole number of at least 0";
        return false;
    }
    std::size_t start = 0;
    while (start + 1 < text.size() && text[start] == '0')
        ++start;
    // The length is tested first, so digits_value sees at most 10 digits and cannot wrap.
    // "0002147483648" has 10 digits after its zeros and is refused by value.
    if (text.size() - start > 10 || digits_value(text, start, text.size()) > 2147483647) {
        problem = "above 2147483647";
        return false;
    }
    value = static_cast<std::int64_t>(digits_value(text, start, text.size()));
    return true;
}

// Gives -1, 0 or 1 as a/b is below, equal to or above c/d; b and d must not be 0. For 1/20 and
// 3/50 the whole parts are both 0, so 20/1 and 50/3 are compared next with sign -1: 20 is above
// 16, and the result is -1.
int compare_fractions(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    // Whole parts first, then the remainders' reciprocals, which compare the
    // other way round (Euclid's steps): nothing is multiplied, so nothing
    // overflows.
    int sign = 1;
    for (;;) {
        const std::uint64_t whole_ab = a / b, whole_cd = c / d;
        if (whole_ab != whole_cd)
            return whole_ab < whole_cd ? -sign : sign;
        a %= b;
        c %= d;
        // A zero remainder settles the order here, which also keeps the swap from making it a
        // divisor.
        if (a == 0 || c == 0)
            return a == c ? 0 : a == 0 ? -sign : sign;
        std::swap(a, b);
        std::swap(c, d);
        sign = -sign;
    }
}

locus_check check_locus(const locus_counts& counts, std::int64_t individuals, const name_list& pop_names,
                        const index_list& pop_sizes, const locus_filters& filters)
{
    locus_check check;
    check.individuals = individuals;
    // pop_sizes serves for its length alone here; the number of individuals comes in ready summed,
    // so check_loci adds it up once for the whole table.
    for (std::size_t i = 0; i < counts.size() && i < pop_sizes.size(); ++i) {
        check.absent += counts[i].first;
        check.present += counts[i].second;
        if (counts[i].first == 0 && counts[i].second == 0)
            ++check.populations_unscored;
    }
    // Must follow the loop, since the filters work on the totals gathered there.
    judge(check, counts, pop_names, pop_sizes, filters);
    return check;
}

std::int64_t individuals_of(const index_list& pop_sizes)
{
    std::int64_t individuals = 0;
    for (const std::int32_t size : pop_sizes)
        individuals += size;
    return individuals;
}

locus_check_list check_loci(const band_count_table& band_counts, const name_list& pop_names,
                            const index_list& pop_sizes, const locus_filters& filters)
{
    locus_check_list checks;
    checks.reserve(band_counts.size());
    const std::int64_t individuals = individuals_of(pop_sizes);
    for (const locus_counts& counts : band_counts)
        checks.push_back(check_locus(counts, individuals, pop_names, pop_sizes, filters));
    return checks;
}

std::size_t monomorphic_loci(const band_count_table& band_counts, const index_list& pop_sizes)
{
    std::size_t count = 0;
    // No names and a default set of filters are passed, as the tally is what is_monomorphic needs.
    for (const locus_counts& counts : band_counts)
        count += is_monomorphic(check_locus(counts, 0, {}, pop_sizes, {}));
    return count;
}

std::size_t monomorphic_columns(const std::int32_t* counts, std::size_t loci, std::size_t populations)
{
    // Counts are never negative: a locus's sum is 0 exactly where each of its
    // counts is, so the populations' rows are OR-ed together a run of loci at
    // a time, in loops that vectorize (summing column by column cost the
    // engine's slices as much as counting them).
    const std::size_t run = 256;
    std::size_t count = 0;
    for (std::size_t first = 0; first < loci; first += run) {
        const std::size_t width = std::min(run, loci - first);
        std::int32_t absent[run] = {};
        std::int32_t present[run] = {};
        for (std::size_t i = 0; i < populations; ++i) {
            // Each population holds two rows of loci counts, absent then present. With 300 loci,
            // population 1 and first 256, the absent row starts at 600 + 256 = 856 and the present
            // row at 1156.
            const std::int32_t* const absent_row = counts + 2 * i * loci + first;
            const std::int32_t* const present_row = absent_row + loci;
            for (std::size_t j = 0; j < width; ++j) {
                absent[j] |= absent_row[j];
                present[j] |= present_row[j];
            }
        }
        // A locus with both counts 0, where nobody was scored, is counted too, and once.
        for (std::size_t j = 0; j < width; ++j)
            count += absent[j] == 0 || present[j] == 0;
    }
    return count;
}

void keep_checked_loci(const locus_check_list& checks, const index_list& loci_index,
                       band_count_table& band_counts, index_list& kept_loci)
{
    kept_loci.clear();
    std::size_t kept = 0;
    for (std::size_t j = 0; j < checks.size() && j < band_counts.size(); ++j) {
        if (checks[j].why != left_out::no)
            continue;
        // kept never passes j, so a row is overwritten only after it has been handled. The test
        // avoids moving a row onto itself.
        if (kept != j)
            band_counts[kept] = std::move(band_counts[j]);
        ++kept;
        // Records which locus each remaining row stands for: with loci_index 4, 7, 9 and the
        // second left out, kept_loci becomes 4, 9. It must be a different list from loci_index, as
        // it is cleared at the start.
        kept_loci.push_back(j < loci_index.size() ? loci_index[j] : 0);
    }
    band_counts.resize(std::min(kept, band_counts.size()));
}

std::string left_out_summary(const locus_check_list& checks, const locus_filters& filters)
{
    std::size_t monomorphic = 0, band_frequency = 0, missing = 0, scored = 0;
    for (const locus_check& check : checks) {
        monomorphic += check.why == left_out::monomorphic;
        band_frequency += check.why == left_out::band_frequency_below || check.why == left_out::band_frequency_above;
        missing += check.why == left_out::missing_share_above;
        scored += check.why == left_out::too_few_scored;
    }
    const std::size_t total = monomorphic + band_frequency + missing + scored;
    std::string text = "left out " + std::to_string(total) + " of " + std::to_string(checks.size()) + " loci";
    // The texts are built even for counts of 0, so band_frequency_words is guarded against a run
    // with no band frequency limit.
    const std::pair<std::size_t, std::string> parts[] = {
        {monomorphic, "monomorphic"},
        {band_frequency, "with band frequency " + (band_frequency > 0 ? band_frequency_words(filters) : "")},
        {missing, "with missing share above " + filters.max_missing.text},
        {scored, "with fewer than " + std::to_string(filters.min_scored) + " scored in a population"},
    };
    // The colon appears with the first nonzero part, so a run that leaves nothing out ends at
    // "loci". Otherwise it reads like "left out 3 of 10 loci: 2 monomorphic, 1 with fewer than 5
    // scored in a population".
    const char* separator = ": ";
    for (const auto& part : parts) {
        if (part.first == 0)
            continue;
        text += separator + std::to_string(part.first) + " " + part.second;
        separator = ", ";
    }
    return text;
}

std::size_t monomorphic_count(const locus_check_list& checks)
{
    // Goes by the counts and not by why, so monomorphic loci that were kept are included.
    std::size_t count = 0;
    for (const locus_check& check : checks)
        count += is_monomorphic(check);
    return count;
}
