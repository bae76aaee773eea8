#include "output/bayescan_writer.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace {

// The text is gathered and handed to the stream in large writes: one write
// per line costs more than the formatting.
const std::size_t flush_at = std::size_t{1} << 20;

void append_number(std::string& text, std::int64_t value)
{
    char digits[24];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end.ptr);
}

void flush_if_full(std::ostream& out, std::string& text)
{
    if (text.size() < flush_at)
        return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    text.clear();
}

} // namespace

void write_bayescan_file(std::ostream& out, const band_count_table& band_counts, std::size_t pop_count)
{
    const std::size_t populations = band_counts.empty() ? pop_count : band_counts.front().size();
    std::string text = "[loci]=";
    append_number(text, static_cast<std::int64_t>(band_counts.size()));
    text += "\n\n[populations]=";
    append_number(text, static_cast<std::int64_t>(populations));
    text += "\n\n";
    text.reserve(flush_at + 64);
    for (std::size_t i = 0; i < populations; ++i) {
        text += "[pop]=";
        append_number(text, static_cast<std::int64_t>(i + 1));
        text += '\n';
        for (std::size_t j = 0; j < band_counts.size(); ++j) {
            // An entry with fewer pairs counts nobody there.
            const count_pair pair = i < band_counts[j].size() ? band_counts[j][i] : count_pair(0, 0);
            append_number(text, static_cast<std::int64_t>(j + 1));
            text += ' ';
            append_number(text, std::int64_t{pair.first} + pair.second);
            text += ' ';
            append_number(text, pair.second);
            text += '\n';
            flush_if_full(out, text);
        }
        text += '\n';
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}
