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

enum class number_read { taken, not_a_number, input_ended };

// Reads one decimal integer the way a stream's >> does: white space (line
// breaks included) passed over, an optional sign, one or more digits, in the
// signed 32-bit range. A number never spans lines. start: where the number
// (or what stands in its place) begins in line.
number_read read_number(const line_source& next_line, std::string& line, std::size_t& position,
                        std::size_t& start, std::int32_t& value)
{
    for (;;) {
        while (position < line.size() && is_white_space(line[position]))
            ++position;
        if (position < line.size())
            break;
        if (!next_line(line))
            return number_read::input_ended;
        position = 0;
    }
    start = position;
    bool negative = false;
    if (line[position] == '+' || line[position] == '-') {
        negative = line[position] == '-';
        ++position;
    }
    if (position == line.size() || !is_digit(line[position]))
        return number_read::not_a_number;
    std::int64_t magnitude = 0;
    for (; position < line.size() && is_digit(line[position]); ++position) {
        magnitude = magnitude * 10 + (line[position] - '0');
        if (magnitude > 2147483648LL)
            return number_read::not_a_number;
    }
    if (!negative && magnitude > 2147483647LL)
        return number_read::not_a_number;
    value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
    return number_read::taken;
}

// A list cut short by something that is not a number (a comma typed between
// numbers, a word) would otherwise pass for a complete one: the user is told
// where it ended and how many loci it holds.
void warn_about_list_end(const std::string& line, std::size_t start, std::size_t taken)
{
    const std::size_t most = 40;
    std::size_t end = start;
    while (end < line.size() && end - start < most && !is_white_space(line[end]))
        ++end;
    std::cout << "WARNING: the locus list ends at \"";
    std::cout.write(line.data() + start, static_cast<std::streamsize>(end - start));
    std::cout << "\", which is not a locus number; loci taken: " << taken << "\n";
}

} // namespace

void read_loci_index(const line_source& next_line, index_list& loci_index, bool show_prompt)
{
    if (show_prompt)
        std::cout << "Intro loci index <Intro>. Type 0 to finish \n";
    std::string line;
    std::size_t position = 0;
    std::size_t start = 0;
    std::int32_t value = 0;
    std::size_t taken = 0;
    number_read result = number_read::taken;
    while ((result = read_number(next_line, line, position, start, value)) == number_read::taken &&
           value >= 1) {
        loci_index.push_back(value - 1);
        ++taken;
    }
    if (result == number_read::not_a_number)
        warn_about_list_end(line, start, taken);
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
