#include "output/bayescan_writer.h"

#include "common/decimal_text.h"
#include "output/gathered_text.h"

#include <cstdint>
#include <string>

void write_bayescan_file(std::ostream& out, const band_count_table& band_counts, std::size_t pop_count)
{
    const std::size_t populations = band_counts.empty() ? pop_count : band_counts.front().size();
    gathered_text gathered{out, "[loci]="};
    std::string& text = gathered.text;
    append_decimal(text, static_cast<std::int64_t>(band_counts.size()));
    text += "\n\n[populations]=";
    append_decimal(text, static_cast<std::int64_t>(populations));
    text += "\n\n";
    text.reserve(gathered_bytes + 64);
    for (std::size_t i = 0; i < populations; ++i) {
        text += "[pop]=";
        append_decimal(text, static_cast<std::int64_t>(i + 1));
        text += '\n';
        for (std::size_t j = 0; j < band_counts.size(); ++j) {
            // An entry with fewer pairs counts nobody there.
            const count_pair pair = i < band_counts[j].size() ? band_counts[j][i] : count_pair(0, 0);
            append_decimal(text, static_cast<std::int64_t>(j + 1));
            text += ' ';
            append_decimal(text, std::int64_t{pair.first} + pair.second);
            text += ' ';
            append_decimal(text, pair.second);
            text += '\n';
            flush_when_full(gathered);
        }
        text += '\n';
    }
    flush_gathered(gathered);
}
