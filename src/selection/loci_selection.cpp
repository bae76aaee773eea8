#include "selection/loci_selection.h"

#include "common/characters.h"
#include "common/console_input.h"
#include "common/platform.h"
#include "common/shown_text.h"
#include "common/fatal_error.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

namespace {

enum class number_read { taken, not_a_number, input_ended };

constexpr std::size_t shown_most = 40; // bytes of a failed read that the warning shows

// The list's characters one at a time: from the lines of the keyboard, each
// followed by its line break, or from a stream, which is never held in
// memory beyond its own buffer (a locus file may be a device that never ends).
struct list_input {
    const line_source* lines = nullptr;
    std::string line;
    std::size_t position = 0;
    bool line_break = false; // the break after line is still to be handed out
    std::streambuf* stream = nullptr;
};

// The next character, not taken; -1 at the end of input.
int peek_char(list_input& in)
{
    if (in.stream != nullptr) {
        const auto c = in.stream->sgetc();
        return std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())
                   ? -1
                   : static_cast<unsigned char>(std::char_traits<char>::to_char_type(c));
    }
    for (;;) {
        if (in.position < in.line.size())
            return static_cast<unsigned char>(in.line[in.position]);
        if (in.line_break)
            return '\n';
        if (!(*in.lines)(in.line))
            return -1;
        in.position = 0;
        in.line_break = true;
    }
}

// Takes the character peek_char showed, keeping the first bytes of the read in text.
void take_char(list_input& in, int c, std::string& text)
{
    if (text.size() < shown_most)
        text.push_back(static_cast<unsigned char>(c));
    if (in.stream != nullptr)
        in.stream->sbumpc();
    else if (in.position < in.line.size())
        ++in.position;
    else
        in.line_break = false;
}

// Reads one decimal integer the way a stream's >> does: white space (line
// breaks included) passed over, an optional sign, one or more digits, in the
// signed 32-bit range; the number ends before the first other character. A
// read that fails takes what stands there up to the next white space (at most
// 40 bytes), in text.
number_read read_number(list_input& in, std::string& text, std::int32_t& value)
{
    int c = peek_char(in);
    while (c >= 0 && is_white_space(static_cast<unsigned char>(c))) {
        std::string passed;
        take_char(in, c, passed);
        c = peek_char(in);
    }
    if (c < 0)
        return number_read::input_ended;
    text.clear();
    const bool negative = c == '-';
    if (c == '+' || c == '-') {
        take_char(in, c, text);
        c = peek_char(in);
    }
    bool digits = false;
    std::int64_t magnitude = 0;
    while (c >= 0 && is_digit(static_cast<unsigned char>(c)) && magnitude <= 2147483648LL) {
        magnitude = magnitude * 10 + (c - '0');
        digits = true;
        take_char(in, c, text);
        c = peek_char(in);
    }
    if (digits && magnitude <= (negative ? 2147483648LL : 2147483647LL)) {
        value = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
        return number_read::taken;
    }
    while (c >= 0 && !is_white_space(static_cast<unsigned char>(c)) && text.size() < shown_most) {
        take_char(in, c, text);
        c = peek_char(in);
    }
    return number_read::not_a_number;
}

// A list cut short by something that is not a number (a comma typed between
// numbers, a word) would otherwise pass for a complete one: the user is warned
// where it ended and how many loci it holds.
void warn_about_list_end(const std::string& text, std::size_t taken)
{
    std::cout << "WARNING: the locus list ends at \"" << shown_name(text) << "\", which is not a locus number; loci taken: " << taken << "\n";
}

void read_list(list_input& in, index_list& loci_index, bool show_prompt)
{
    if (show_prompt)
        std::cout << "Intro loci index <Intro>. Type 0 to finish \n";
    std::string text;
    text.reserve(shown_most);
    std::int32_t value = 0;
    std::size_t taken = 0;
    number_read result = number_read::taken;
    while ((result = read_number(in, text, value)) == number_read::taken && value >= 1) {
        loci_index.push_back(value - 1);
        ++taken;
    }
    if (result == number_read::not_a_number)
        warn_about_list_end(text, taken);
}

// A plain decimal number of at least one digit; a leading '-' gives a negative
// one. status: 0 a number, 1 not a number, 2 above the signed 32-bit range.
int read_locus_number(const std::string& text, long long& value)
{
    std::size_t at = text.size() > 1 && text[0] == '-' ? 1 : 0;
    if (at == text.size())
        return 1;
    value = 0;
    // Digits after the range is left are still checked, not added.
    for (; at < text.size(); ++at) {
        if (text[at] < '0' || text[at] > '9')
            return 1;
        if (value <= INT32_MAX)
            value = value * 10 + (text[at] - '0');
    }
    if (text[0] == '-')
        value = -value;
    return value > INT32_MAX ? 2 : 0;
}

// One number of the item as a locus (1 and up); problem names what is wrong.
bool read_locus(const std::string& text, const std::string& item, long long& locus, std::string& problem)
{
    const int status = read_locus_number(text, locus);
    if (status == 1)
        problem = "'" + item + "' is not a number";
    else if (status == 2)
        problem = text + " is too large";
    else if (locus < 1)
        problem = text + " is below 1";
    return problem.empty();
}

// One item of a locus list: N or A-B. The '-' of a range is looked for after
// the first character, so that "-3" reads as a number below 1.
bool add_locus_item(const std::string& item, locus_range_list& ranges, std::string& problem)
{
    if (item.empty()) {
        problem = "empty item";
        return false;
    }
    const std::size_t dash = item.find('-', 1);
    long long first = 0, last = 0;
    if (!read_locus(item.substr(0, dash), item, first, problem))
        return false;
    if (dash != std::string::npos) {
        if (!read_locus(item.substr(dash + 1), item, last, problem))
            return false;
        if (first > last) {
            problem = "range " + item + " runs backwards";
            return false;
        }
    } else {
        last = first;
    }
    ranges.push_back({static_cast<std::int32_t>(first), static_cast<std::int32_t>(last)});
    return true;
}

} // namespace

void read_loci_index(const line_source& next_line, index_list& loci_index, bool show_prompt)
{
    list_input in;
    in.lines = &next_line;
    read_list(in, loci_index, show_prompt);
}

void read_loci_index(std::istream& in, index_list& loci_index, bool show_prompt)
{
    list_input input;
    input.stream = in.rdbuf();
    read_list(input, loci_index, show_prompt);
}

void ask_loci(bool from_keyboard, index_list& loci_index)
{
    if (from_keyboard)
        read_loci_index([](std::string& line) { return console_read_line(line) || !line.empty(); },
                        loci_index);
    else
        read_loci_from_file("loci.txt", loci_index, true);
}

void read_loci_from_file(const std::string& name, index_list& loci_index, bool show_prompt)
{
    std::ifstream loci_file;
    errno = path_is_directory(name) ? EISDIR : 0;
    if (errno == 0)
        loci_file.open(name, std::ios::in | std::ios::binary);
    if (!loci_file.is_open()) {
        const int reason = errno;
        print_error_and_exit("\n\nERROR: Can not find loci input file: " + name + "!",
                             shown_name(name) + ": " + system_reason(reason));
    }
    read_loci_index(loci_file, loci_index, show_prompt);
    loci_file.close();
}

long long first_locus_beyond(const index_list& loci_index, std::size_t locus_count)
{
    for (const std::int32_t index : loci_index) {
        if (index < 0 || static_cast<std::size_t>(index) >= locus_count)
            return static_cast<long long>(index) + 1;
    }
    return 0;
}

long long first_locus_beyond(const locus_range_list& ranges, std::size_t locus_count)
{
    const auto count = static_cast<long long>(locus_count);
    for (const locus_range& range : ranges) {
        if (range.first > count)
            return range.first;
        if (range.last > count)
            return count + 1;
    }
    return 0;
}

bool loci_all_different(const locus_range_list& ranges)
{
    locus_range_list sorted = ranges;
    std::sort(sorted.begin(), sorted.end(),
              [](const locus_range& a, const locus_range& b) { return a.first < b.first; });
    for (std::size_t k = 1; k < sorted.size(); ++k) {
        if (sorted[k].first <= sorted[k - 1].last)
            return false;
    }
    return true;
}

void expand_locus_ranges(const locus_range_list& ranges, index_list& loci_index)
{
    for (const locus_range& range : ranges) {
        for (std::int64_t locus = range.first; locus <= range.last; ++locus)
            loci_index.push_back(static_cast<std::int32_t>(locus - 1));
    }
}

bool parse_locus_list(const std::string& list, locus_range_list& ranges, std::string& problem)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        if (!add_locus_item(list.substr(start, comma - start), ranges, problem))
            return false;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}
