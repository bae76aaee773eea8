#include "output/bayescan_writer.h"

#include "common/decimal_text.h"
#include "output/gathered_text.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// The longest line "j N B": three numbers, two spaces and the line end.
const std::size_t line_room = 3 * decimal_room + 3;

// The line "j N B" of the locus at 0-based position from out on (line_room
// bytes free); returns its end. The one formatter of the line, for the whole
// file and for a slice's text alike.
char* format_locus_line(char* out, std::size_t position, std::int32_t absent, std::int32_t present)
{
    out = format_decimal(out, static_cast<std::int64_t>(position + 1));
    *out++ = ' ';
    out = format_decimal(out, std::int64_t{absent} + present);
    *out++ = ' ';
    out = format_decimal(out, present);
    *out++ = '\n';
    return out;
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

std::size_t format_bayescan_loci(std::size_t first, const std::int32_t* absent, const std::int32_t* present,
                                 std::size_t loci, std::vector<char>& text, std::size_t at)
{
    std::size_t used = std::min(at, text.size());
    char* const start = text_room(text, used, loci * line_room);
    char* out = start;
    for (std::size_t k = 0; k < loci; ++k)
        out = format_locus_line(out, first + k, absent[k], present[k]);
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
