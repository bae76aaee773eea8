#include "selection/loci_selection.h"

#include <cstdint>
#include <iostream>

namespace {

bool is_white_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads one decimal integer the way a stream's >> does: white space (line
// breaks included) passed over, an optional sign, one or more digits, in the
// signed 32-bit range. A number never spans lines. False when the read fails.
bool read_number(const line_source& next_line, std::string& line, std::size_t& position,
                 std::int32_t& value)
{
    for (;;) {
        while (position < line.size() && is_white_space(line[position]))
            ++position;
        if (position < line.size())
            break;
        if (!next_line(line))
            return false;
        position = 0;
    }
    bool negative = false;
    if (line[position] == '+' || line[position] == '-') {
        negative = line[position] == '-';
        ++position;
    }
    if (position == line.size() || !is_digit(line[position]))
        return false;
    std::int64_t magnitude = 0;
    for (; position < line.size() && is_digit(line[position]); ++position) {
        magnitude = magnitude * 10 + (line[position] - '0');
        if (magnitude > 2147483648LL)
            return false;
    }
    if (!negative && magnitude > 2147483647LL)
        return false;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return true;
}

} // namespace

void read_loci_index(const line_source& next_line, index_list& loci_index, bool show_prompt)
{
    if (show_prompt)
        std::cout << "Intro loci index <Intro>. Type 0 to finish \n";
    std::string line;
    std::size_t position = 0;
    std::int32_t value = 0;
    while (read_number(next_line, line, position, value) && value >= 1)
        loci_index.push_back(value - 1);
}

void read_loci_index(std::istream& in, index_list& loci_index, bool show_prompt)
{
    read_loci_index([&in](std::string& line) { return static_cast<bool>(std::getline(in, line)); },
                    loci_index, show_prompt);
}

long long first_locus_beyond(const index_list& loci_index, std::size_t locus_count)
{
    for (const std::int32_t index : loci_index) {
        if (index < 0 || static_cast<std::size_t>(index) >= locus_count)
            return static_cast<long long>(index) + 1;
    }
    return 0;
}
