#include "output/band_count_writer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Longest text of one pair line: two signed 32-bit numbers, a space, "\n".
const std::size_t pair_line_room = 24;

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

// Appends value in plain decimal at out; returns the end of the digits.
char* append_decimal(char* out, std::int64_t value)
{
    if (value >= 0 && value < 100) { // most counts of most populations
        const auto small = static_cast<unsigned>(value);
        if (small < 10) {
            *out = static_cast<char>('0' + small);
            return out + 1;
        }
        out[0] = static_cast<char>('0' + small / 10);
        out[1] = static_cast<char>('0' + small % 10);
        return out + 2;
    }
    char digits[24];
    char* const end = digits + sizeof digits;
    const char* const first = format_decimal(end, value);
    std::memcpy(out, first, static_cast<std::size_t>(end - first));
    return out + (end - first);
}

// Appends "absent present\n" at out (pair_line_room bytes free); returns its end.
char* append_count_pair(char* out, std::int32_t absent, std::int32_t present)
{
    out = append_decimal(out, absent);
    *out++ = ' ';
    out = append_decimal(out, present);
    *out++ = '\n';
    return out;
}

void write_number_line(std::ostream& out, std::int64_t value, const char* line_end)
{
    char digits[24];
    char* const end = digits + sizeof digits;
    const char* const first = format_decimal(end, value);
    out.write(first, end - first);
    out << line_end;
}

// The text of the file is gathered here and handed to the stream in large
// writes: one write per line costs more than the formatting.
const std::size_t buffer_size = std::size_t{1} << 20;

// Writes the buffer up to used to out; returns the buffer's start.
char* flush_buffer(std::ostream& out, std::vector<char>& buffer, const char* used)
{
    out.write(buffer.data(), used - buffer.data());
    return buffer.data();
}

// Appends the pair lines of one entry at used, flushing as the buffer fills;
// returns the end of what it appended.
char* append_locus_counts(std::ostream& out, const locus_counts& counts, std::vector<char>& buffer, char* used)
{
    const char* const limit = buffer.data() + buffer.size() - pair_line_room;
    for (const count_pair& pair : counts) {
        if (used > limit)
            used = flush_buffer(out, buffer, used);
        used = append_count_pair(used, pair.first, pair.second);
    }
    return used;
}

} // namespace

void write_band_count_file(std::ostream& out, const band_count_table& band_counts, std::size_t pop_count)
{
    const std::size_t populations = band_counts.empty() ? pop_count : band_counts.front().size();
    write_band_count_header(out, populations, band_counts.size());
    write_band_count_blocks(out, band_counts);
}

void write_band_count_header(std::ostream& out, std::size_t pop_count, std::size_t locus_count)
{
    out.write("0\n", 2);
    write_number_line(out, static_cast<std::int64_t>(pop_count), "\n");
    write_number_line(out, static_cast<std::int64_t>(locus_count), "\n\n");
}

void write_band_count_blocks(std::ostream& out, const band_count_table& band_counts)
{
    std::vector<char> buffer(buffer_size);
    char* used = buffer.data();
    const char* const limit = buffer.data() + buffer.size() - 2;
    for (const locus_counts& counts : band_counts) {
        if (used > limit)
            used = flush_buffer(out, buffer, used);
        used[0] = '2';
        used[1] = '\n';
        used = append_locus_counts(out, counts, buffer, used + 2);
        if (used > limit)
            used = flush_buffer(out, buffer, used);
        *used++ = '\n';
    }
    flush_buffer(out, buffer, used);
}

// Room for need more bytes after the first used bytes of text; returns where
// they go. The text grows a step at a time beyond what it holds: room for the
// widest text of every entry at once would be several times the text, and
// all of it would be touched.
char* text_room(std::vector<char>& text, std::size_t used, std::size_t need)
{
    const std::size_t step = std::size_t{64} << 10;
    if (text.size() - used < need)
        text.resize(std::max(used + need, text.size() + step));
    return text.data() + used;
}

std::size_t format_band_count_blocks(const band_count_table& band_counts, std::vector<char>& text,
                                     std::size_t at)
{
    std::size_t used = std::min(at, text.size());
    for (const locus_counts& counts : band_counts) {
        // Room for the entry's widest text: its pairs then need no checks.
        char* const start = text_room(text, used, 3 + counts.size() * pair_line_room);
        char* end = start;
        *end++ = '2';
        *end++ = '\n';
        for (const count_pair& pair : counts)
            end = append_count_pair(end, pair.first, pair.second);
        *end++ = '\n';
        used += static_cast<std::size_t>(end - start);
    }
    return used;
}

std::size_t format_band_count_columns(const std::int32_t* counts, std::size_t loci, std::size_t populations,
                                      std::vector<char>& text, std::size_t at)
{
    std::size_t used = std::min(at, text.size());
    for (std::size_t j = 0; j < loci; ++j) {
        char* const start = text_room(text, used, 3 + populations * pair_line_room);
        char* end = start;
        *end++ = '2';
        *end++ = '\n';
        for (std::size_t i = 0; i < populations; ++i)
            end = append_count_pair(end, counts[2 * i * loci + j], counts[(2 * i + 1) * loci + j]);
        *end++ = '\n';
        used += static_cast<std::size_t>(end - start);
    }
    return used;
}
