#include "output/bayescan_writer.h"

#include "common/decimal_text.h"
#include "output/gathered_text.h"

#include <cstdint>
#include <string>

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
    append_decimal(text, static_cast<std::int64_t>(position + 1));
    text += ' ';
    append_decimal(text, std::int64_t{pair.first} + pair.second);
    text += ' ';
    append_decimal(text, pair.second);
    text += '\n';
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
