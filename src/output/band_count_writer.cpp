#include "output/band_count_writer.h"

#include "run/fatal_error.h"

#include <string>

namespace {

// Plain decimal digits into the end of a buffer; returns the first digit.
char* format_decimal(char* end, std::int64_t value)
{
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        *--end = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--end = '-';
    return end;
}

void write_number_line(std::ostream& out, std::int64_t value, const char* line_end)
{
    char digits[24];
    char* const end = digits + sizeof digits;
    const char* const first = format_decimal(end, value);
    out.write(first, end - first);
    out << line_end;
}

} // namespace

void write_band_count_file(std::ostream& out, const band_count_table& band_counts, std::size_t pop_count)
{
    try {
        const std::size_t populations = band_counts.empty() ? pop_count : band_counts.front().size();
        out.write("0\n", 2);
        write_number_line(out, static_cast<std::int64_t>(populations), "\n");
        write_number_line(out, static_cast<std::int64_t>(band_counts.size()), "\n\n");
        for (const locus_counts& counts : band_counts) {
            out.write("2\n", 2);
            write_locus_counts(out, counts);
            out.write("\n", 1);
        }
    } catch (const std::string& message) {
        write_errmsg_and_exit(message);
    }
}

void write_locus_counts(std::ostream& out, const locus_counts& counts)
{
    try {
        for (const count_pair& pair : counts)
            write_count_pair(out, pair.first, pair.second);
    } catch (const std::string& message) {
        write_errmsg_and_exit(message);
    }
}

void write_count_pair(std::ostream& out, std::int32_t absent, std::int32_t present)
{
    try {
        // One write per line: formatting through the stream is several times slower.
        char line[24];
        char* const end = line + sizeof line;
        *(end - 1) = '\n';
        char* first = format_decimal(end - 1, present);
        *--first = ' ';
        first = format_decimal(first, absent);
        out.write(first, end - first);
    } catch (const std::string& message) {
        write_errmsg_and_exit(message);
    }
}
