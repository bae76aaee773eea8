// Numbers as the tool's files and messages write them: plain decimal
// integers, and shares with four decimals. Whole numbers only: the same
// digits on every platform and in every locale.
#pragma once

#include <cstdint>
#include <string>

// The longest text of format_decimal: a signed 64-bit number.
const std::size_t decimal_room = 20;

// format_decimal for the values it does not write itself.
char* format_wide_decimal(char* out, std::int64_t value);

// value in plain decimal from out on (decimal_room bytes free); returns the
// end of the digits. Inline: the band-count text is mostly counts below 100,
// and a call for each of them costs more than writing its digits.
inline char* format_decimal(char* out, std::int64_t value)
{
    if (value < 0 || value >= 100)
        return format_wide_decimal(out, value);
    const auto small = static_cast<unsigned>(value);
    if (small < 10) {
        *out = static_cast<char>('0' + small);
        return out + 1;
    }
    out[0] = static_cast<char>('0' + small / 10);
    out[1] = static_cast<char>('0' + small % 10);
    return out + 2;
}

void append_decimal(std::string& text, std::int64_t value);

// numerator / denominator with four decimals, a half at the fifth decimal
// rounded up ("0.0313" for 1 of 32); nothing where denominator is 0.
// Exact while denominator is below 2^60.
void append_four_decimals(std::string& text, std::uint64_t numerator, std::uint64_t denominator);

// The longest text of format_four_decimals.
const std::size_t four_decimals_room = decimal_room + 5;

// append_four_decimals from out on (four_decimals_room bytes free); returns
// the end of the text (out where denominator is 0).
char* format_four_decimals(char* out, std::uint64_t numerator, std::uint64_t denominator);
