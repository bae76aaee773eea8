#include "output/bayescan_writer.h"

#include "common/decimal_text.h"
#include "output/gathered_text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The longest line "j N B": three numbers, two spaces and the line end.
const std::size_t line_room = 3 * decimal_room + 3;

// What follows a line's position, " N B" and the line end, from out on
// (line_room bytes free); returns its end.
char* format_line_end(char* out, std::int32_t absent, std::int32_t present)
{
    *out++ = ' ';
    out = format_decimal(out, std::int64_t{absent} + present);
    *out++ = ' ';
    out = format_decimal(out, present);
    *out++ = '\n';
    return out;
}

// The ends of the lines of fewer scored than this (most populations of AFLP
// data) are copied from texts made once by format_line_end, one for each N
// and B: formatting each cost more than the rest of the line.
const std::int32_t small_scored = 64;

// An entry of those texts: the end of a line, its length in the last byte.
const std::size_t line_end_entry = 8;

// The entry of N scored and B present (B at most N).
std::size_t line_end_index(std::int64_t scored, std::int32_t present)
{
    return (static_cast<std::size_t>(scored) * static_cast<std::size_t>(scored + 1) / 2 +
            static_cast<std::size_t>(present)) *
           line_end_entry;
}

const char* small_line_ends()
{
    static const std::string ends = [] {
        std::string made(line_end_index(small_scored, 0), '\0');
        char text[line_room];
        for (std::int32_t scored = 0; scored < small_scored; ++scored) {
            for (std::int32_t present = 0; present <= scored; ++present) {
                const auto length = static_cast<std::size_t>(format_line_end(text, scored - present, present) - text);
                std::memcpy(&made[line_end_index(scored, present)], text, length);
                made[line_end_index(scored, present) + line_end_entry - 1] = static_cast<char>(length);
            }
        }
        return made;
    }();
    return ends.data();
}

// The line "j N B" of the locus at 0-based position from out on (line_room
// bytes free); returns its end.
char* format_locus_line(char* out, std::size_t position, std::int32_t absent, std::int32_t present)
{
    out = format_decimal(out, static_cast<std::int64_t>(position + 1));
    return format_line_end(out, absent, present);
}

// Positions of up to eight digits, the lines of a slice, are counted up in
// a word whose byte k is digit k and which is stored whole: formatted anew
// they cost more than the rest of the line, and counted up in memory a byte
// at a time they are read back by a wider load that waits for those bytes.
const std::size_t word_digits = 8;

// The word of value (its first eight digits); digits receives its count of
// digits.
std::uint64_t digit_word(std::size_t value, std::size_t& digits)
{
    char text[decimal_room];
    digits = static_cast<std::size_t>(format_decimal(text, static_cast<std::int64_t>(value)) - text);
    std::uint64_t word = 0;
    for (std::size_t k = 0; k < digits && k < word_digits; ++k)
        word |= std::uint64_t{static_cast<unsigned char>(text[k])} << (8 * k);
    return word;
}

// The word's digits from out on, the whole word stored (8 bytes of room).
void store_word(char* out, std::uint64_t word)
{
    for (std::size_t k = 0; k < word_digits; ++k)
        out[k] = static_cast<char>(word >> (8 * k));
}

// The number of `digits` digits in word counted up by one; false where it
// needs one more digit (word is then anything).
bool count_up_word(std::uint64_t& word, std::size_t digits)
{
    for (std::size_t k = digits; k-- > 0;) {
        const std::size_t shift = 8 * k;
        if (((word >> shift) & 0xFF) != '9') {
            word += std::uint64_t{1} << shift;
            return true;
        }
        word -= std::uint64_t{9} << shift; // '9' becomes '0'
    }
    return false;
}

} // namespace

void append_bayescan_header(std::string& text, std::size_t loci, std::size_t populations)
{
    text += "[loci]=";
    append_decimal(text, static_cast<std::int64_t>(loci));
    text += "\n\n[populations]=";
    append_decimal(text, static_cast<std::int64_t>(populations));
    text += "\n\n";
}

void append_bayescan_population(std::string& text, std::size_t population)
{
    text += "[pop]=";
    append_decimal(text, static_cast<std::int64_t>(population + 1));
    text += '\n';
}

void append_bayescan_locus(std::string& text, std::size_t position, const count_pair& pair)
{
    const std::size_t used = text.size();
    make_room(text, line_room);
    text.resize(used + line_room);
    const char* const end = format_locus_line(&text[used], position, pair.first, pair.second);
    text.resize(static_cast<std::size_t>(end - text.data()));
}

std::size_t format_bayescan_loci(std::size_t population, std::size_t first, const std::int32_t* absent,
                                 const std::int32_t* present, std::size_t loci, std::size_t total,
                                 std::vector<char>& text, std::size_t at)
{
    std::size_t used = std::min(at, text.size());
    if (first == 0) {
        std::string line;
        append_bayescan_population(line, population);
        std::copy(line.begin(), line.end(), text_room(text, used, line.size()));
        used += line.size();
    }
    char* const start = text_room(text, used, loci * line_room + 1);
    char* out = start;
    std::size_t digits = 0;
    std::uint64_t word = digit_word(first + 1, digits);
    const char* const ends = small_line_ends();
    for (std::size_t k = 0; k < loci; ++k) {
        if (digits > word_digits) {
            out = format_locus_line(out, first + k, absent[k], present[k]);
            continue;
        }
        store_word(out, word);
        out += digits;
        const std::int64_t scored = std::int64_t{absent[k]} + present[k];
        if (absent[k] >= 0 && present[k] >= 0 && scored < small_scored) {
            const char* const entry = ends + line_end_index(scored, present[k]);
            std::memcpy(out, entry, line_end_entry);
            out += static_cast<unsigned char>(entry[line_end_entry - 1]);
        } else {
            out = format_line_end(out, absent[k], present[k]);
        }
        if (!count_up_word(word, digits))
            word = digit_word(first + k + 2, digits);
    }
    if (first + loci == total)
        *out++ = '\n';
    return used + static_cast<std::size_t>(out - start);
}

void write_bayescan_file(std::ostream& out, const band_count_table& band_counts, std::size_t pop_count)
{
    const std::size_t populations = band_counts.empty() ? pop_count : band_counts.front().size();
    gathered_text gathered{out, {}};
    std::string& text = gathered.text;
    append_bayescan_header(text, band_counts.size(), populations);
    text.reserve(gathered_bytes + 64);
    for (std::size_t i = 0; i < populations; ++i) {
        append_bayescan_population(text, i);
        for (std::size_t j = 0; j < band_counts.size(); ++j) {
            // An entry with fewer pairs counts nobody there.
            append_bayescan_locus(text, j, i < band_counts[j].size() ? band_counts[j][i] : count_pair(0, 0));
            flush_when_full(gathered);
        }
        text += '\n';
    }
    flush_gathered(gathered);
}
