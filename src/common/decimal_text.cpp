#include "common/decimal_text.h"

#include <cstring>

char* format_wide_decimal(char* out, std::int64_t value)
{
    char digits[decimal_room];
    char* first = digits + sizeof digits;
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--first = '-';
    const auto size = static_cast<std::size_t>(digits + sizeof digits - first);
    std::memcpy(out, first, size);
    return out + size;
}

void append_decimal(std::string& text, std::int64_t value)
{
    char digits[decimal_room];
    text.append(digits, format_decimal(digits, value));
}

namespace {

// Below this, 20000 * numerator + denominator fits in 64 bits.
const std::uint64_t one_division_bound = std::uint64_t{1} << 44;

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

} // namespace

char* format_four_decimals(char* out, std::uint64_t numerator, std::uint64_t denominator)
{
    if (denominator == 0)
        return out;
    std::uint64_t whole = 0, decimals = 0;
    if (numerator < one_division_bound && denominator < one_division_bound) {
        // floor((20000 n + d) / 2d) is floor(10000 n / d), plus one where the
        // remainder is at least half of d: the same rounding in one division.
        const std::uint64_t scaled = (20000 * numerator + denominator) / (2 * denominator);
        whole = scaled / 10000;
        decimals = scaled % 10000;
    } else {
        four_decimals_by_digits(numerator, denominator, whole, decimals);
    }
    out = format_decimal(out, static_cast<std::int64_t>(whole));
    out[0] = '.';
    for (int k = 4; k >= 1; --k, decimals /= 10)
        out[k] = static_cast<char>('0' + decimals % 10);
    return out + 5;
}

void append_four_decimals(std::string& text, std::uint64_t numerator, std::uint64_t denominator)
{
    char digits[four_decimals_room];
    text.append(digits, format_four_decimals(digits, numerator, denominator));
}
