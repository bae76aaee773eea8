#include "common/decimal_text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// "00" to "99": two digits a step, half the divisions of one a step.
constexpr char digit_pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

// The digits of magnitude, whose last digit goes just before end.
void put_digits_before(char* end, std::uint64_t magnitude)
{
    while (magnitude >= 100) {
        const auto pair = static_cast<std::size_t>(magnitude % 100);
        magnitude /= 100;
        end -= 2;
        std::memcpy(end, digit_pairs + 2 * pair, 2);
    }
    if (magnitude >= 10)
        std::memcpy(end - 2, digit_pairs + 2 * magnitude, 2);
    else
        end[-1] = static_cast<char>('0' + magnitude);
}

} // namespace

char* format_wide_decimal(char* out, std::int64_t value)
{
    const bool negative = value < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    if (negative)
        *out++ = '-';
    // Written in place from the count of digits: no copy of them (a call of
    // memcpy for each number cost the long files' positions more than their
    // digits).
    std::size_t digits = 1;
    for (std::uint64_t rest = magnitude; rest >= 10; rest /= 10)
        ++digits;
    put_digits_before(out + digits, magnitude);
    return out + digits;
}

void append_decimal(std::string& text, std::int64_t value)
{
    char digits[decimal_room];
    text.append(digits, format_decimal(digits, value));
}

namespace {

// Below this, 20000 * numerator + denominator fits in 64 bits.
const std::uint64_t one_division_bound = std::uint64_t{1} << 44;

// floor((20000 n + d) / 2d) is floor(10000 n / d), plus one where the
// remainder is at least half of d: the share's four decimals rounded (a half
// at the fifth decimal up) in one division, below one_division_bound.
constexpr std::uint64_t scaled_share(std::uint64_t numerator, std::uint64_t denominator)
{
    return (20000 * numerator + denominator) / (2 * denominator);
}

// The whole part and the four decimals digit by digit, where one division
// would overflow: rest stays below denominator.
void four_decimals_by_digits(std::uint64_t numerator, std::uint64_t denominator, std::uint64_t& whole,
                             std::uint64_t& decimals)
{
    whole = numerator / denominator;
    std::uint64_t rest = numerator % denominator;
    decimals = 0;
    for (int k = 0; k < 4; ++k) {
        rest *= 10;
        decimals = decimals * 10 + rest / denominator;
        rest %= denominator;
    }
    if (2 * rest >= denominator && ++decimals == 10000) {
        decimals = 0;
        ++whole;
    }
}

// The shares of fewer scored than this, as in most populations of AFLP data
// (the band frequency of each population at each locus), are copied from
// their texts made at compile time: quicker than a division for each row of
// a large table.
constexpr std::uint64_t small_share_bound = 64;

// "W.DDDD" of a share of at most 1, and two bytes to copy it as one word.
using share_text = std::array<char, 8>;

// Share n of d (n <= d < small_share_bound) at d (d + 1) / 2 + n.
constexpr std::array<share_text, small_share_bound * (small_share_bound + 1) / 2> small_share_texts()
{
    std::array<share_text, small_share_bound * (small_share_bound + 1) / 2> texts{};
    for (std::uint64_t d = 1; d < small_share_bound; ++d) {
        for (std::uint64_t n = 0; n <= d; ++n) {
            const std::uint64_t scaled = scaled_share(n, d);
            share_text& text = texts[d * (d + 1) / 2 + n];
            text[0] = static_cast<char>('0' + scaled / 10000);
            text[1] = '.';
            std::uint64_t decimals = scaled % 10000;
            for (std::size_t k = 5; k >= 2; --k, decimals /= 10)
                text[k] = static_cast<char>('0' + decimals % 10);
        }
    }
    return texts;
}

constexpr std::array<share_text, small_share_bound * (small_share_bound + 1) / 2> small_shares = small_share_texts();

} // namespace

char* format_four_decimals(char* out, std::uint64_t numerator, std::uint64_t denominator)
{
    if (denominator == 0)
        return out;
    if (denominator < small_share_bound && numerator <= denominator) {
        std::memcpy(out, small_shares[denominator * (denominator + 1) / 2 + numerator].data(), sizeof(share_text));
        return out + 6;
    }
    std::uint64_t whole = 0, decimals = 0;
    if (numerator < one_division_bound && denominator < one_division_bound) {
        const std::uint64_t scaled = scaled_share(numerator, denominator);
        whole = scaled / 10000;
        decimals = scaled % 10000;
    } else {
        four_decimals_by_digits(numerator, denominator, whole, decimals);
    }
    out = format_decimal(out, static_cast<std::int64_t>(whole));
    out[0] = '.';
    std::memcpy(out + 1, digit_pairs + 2 * (decimals / 100), 2);
    std::memcpy(out + 3, digit_pairs + 2 * (decimals % 100), 2);
    return out + 5;
}

void append_four_decimals(std::string& text, std::uint64_t numerator, std::uint64_t denominator)
{
    char digits[four_decimals_room];
    text.append(digits, format_four_decimals(digits, numerator, denominator));
}
