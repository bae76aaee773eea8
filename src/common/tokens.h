// Tokens of an AFLP-SURV line and the integer test and conversion of a token.
//
// Separators are exactly space, tab, CR and LF; a token is a maximal run of
// other bytes, numbered from 1. A token beyond the line's last is empty.
#pragma once

#include "common/characters.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The position of the first separator at or after position, or the size.
inline std::size_t find_separator(std::string_view line, std::size_t position)
{
    const std::size_t size = line.size();
    while (position < size && !is_separator(static_cast<unsigned char>(line[position])))
        ++position;
    return position;
}

// Token 1 of the line, empty when the line holds only separators or nothing.
std::string first_token(const std::string& line);

// Token n (counted from 1) of the line, empty when the line has fewer tokens.
std::string nth_token(const std::string& line, long n);

// The integer test: true for the empty token and for digits with at most one
// minus sign before every digit; VT and FF are passed over where another
// character follows them.
bool is_integer_token(std::string_view token);

// The value of a token that passed the integer test: white space passed over,
// an optional sign, the digits up to the first other character; 0 without a
// digit; clamped to the signed 32-bit range.
std::int32_t token_value(std::string_view token);

// The integer test and the conversion in one pass, for the scores of a data
// line. False when the token fails the test; value is then unchanged.
inline bool parse_score(std::string_view token, std::int32_t& value)
{
    // Nearly every score is a few plain digits, perhaps after a minus sign.
    const char* p = token.data();
    const char* const end = p + token.size();
    const bool negative = p != end && *p == '-';
    p += negative;
    std::int64_t magnitude = 0;
    while (p != end && is_digit(static_cast<unsigned char>(*p))) {
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > 2147483648LL)
            magnitude = 2147483648LL; // clamped as it grows: no overflow
        ++p;
    }
    if (p != end) {
        if (!is_integer_token(token))
            return false;
        value = token_value(token);
        return true;
    }
    if (negative)
        value = static_cast<std::int32_t>(-magnitude);
    else
        value = magnitude > 2147483647LL ? 2147483647 : static_cast<std::int32_t>(magnitude);
    return true;
}

// The token that starts at or after position (separators passed over);
// position is left just after it. Empty at the end of the line.
inline std::string_view next_token(std::string_view line, std::size_t& position)
{
    const std::size_t size = line.size();
    std::size_t start = position;
    while (start < size && is_separator(static_cast<unsigned char>(line[start])))
        ++start;
    const std::size_t stop = find_separator(line, start);
    position = stop;
    return line.substr(start, stop - start);
}
