// Numbers as the tool's files and messages write them: plain decimal
// integers, and shares with four decimals. Whole numbers only: the same
// digits on every platform and in every locale.
#pragma once

#include <cstdint>
#include <string>

// The longest text of format_decimal: a signed 64-bit number.
const std::size_t decimal_room = 20;

// value in plain decimal from out on (decimal_room bytes free); returns the
// end of the digits.
char* format_decimal(char* out, std::int64_t value);

void append_decimal(std::string& text, std::int64_t value);

// numerator / denominator with four decimals, a half at the fifth decimal
// rounded up ("0.0313" for 1 of 32); nothing where denominator is 0.
// Exact while denominator is below 2^60.
void append_four_decimals(std::string& text, std::uint64_t numerator, std::uint64_t denominator);
