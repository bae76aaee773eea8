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

void append_four_decimals(std::string& text, std::uint64_t numerator, std::uint64_t denominator)
{
    if (denominator == 0)
        return;
    std::uint64_t whole = numerator / denominator;
    std::uint64_t rest = numerator % denominator;
    std::uint64_t decimals = 0;
    // Digit by digit: rest stays below the denominator, so nothing overflows.
    for (int k = 0; k < 4; ++k) {
        rest *= 10;
        decimals = decimals * 10 + rest / denominator;
        rest %= denominator;
    }
    if (2 * rest >= denominator && ++decimals == 10000) {
        decimals = 0;
        ++whole;
    }
    append_decimal(text, static_cast<std::int64_t>(whole));
    char digits[5] = {'.', '0', '0', '0', '0'};
    for (int k = 4; k >= 1; --k, decimals /= 10)
        digits[k] = static_cast<char>('0' + decimals % 10);
    text.append(digits, 5);
}
