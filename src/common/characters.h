// The character tests of every reader: the data file's lines, the answers
// typed at the console, the locus numbers. Plain byte tests, never the
// locale's, so that a file reads the same everywhere.
#pragma once

// What separates the tokens of a data line: space, tab, CR and LF.
inline bool is_separator(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// White space as the numbers and words read pass it over: the separators
// plus VT and FF.
inline bool is_white_space(unsigned char c)
{
    return is_separator(c) || c == '\v' || c == '\f';
}

inline bool is_digit(unsigned char c)
{
    return c >= '0' && c <= '9';
}
