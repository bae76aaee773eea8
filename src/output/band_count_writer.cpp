/*
 * Writes band counts as text: a header with the two table sizes, then one block per locus, made of
 * a line "2", one "absent present" line per population and a blank line. Blocks are formatted
 * through raw pointers, so room for the widest possible text is set aside first and only the part
 * used is kept. The same block layout is produced from a table to a stream or from a flat array
 * into a character buffer.
 */
#include "output/band_count_writer.h"

#include "common/decimal_text.h"
#include "output/gathered_text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Longest text of one pair line: two signed 32-bit numbers, a space, "\n".
const std::size_t pair_line_room = 24;

// Appends "absent present\n" at out (pair_line_room bytes free); returns its end.
char* append_count_pair(char* out, std::int32_t absent, std::int32_t present)
{
    out = format_decimal(out, absent);
    *out++ = ' ';
    out = format_decimal(out, present);
    *out++ = '\n';
    return out;
}

// The widest text of one entry's block.
std::size_t block_room(std::size_t pairs)
{
    // The 3 covers "2", its line feed and the closing line feed; two populations need at most 3 +
    // 2 * 24 = 51 bytes.
    return 3 + pairs * pair_line_room;
}

// The block of one entry from out on (block_room bytes free); returns its end.
char* append_block(char* out, const locus_counts& counts)
{
    *out++ = '2';
    *out++ = '\n';
    for (const count_pair& pair : counts)
        out = append_count_pair(out, pair.first, pair.second);
    *out++ = '\n';
    return out;
}

} // namespace

void write_band_count_file(std::ostream& out, const band_count_table& band_counts, std::size_t pop_count)
{
    // The first entry speaks for the whole table, so every entry must hold the same number of
    // pairs for the header to match the blocks; pop_count matters only when there are no loci.
    const std::size_t populations = band_counts.empty() ? pop_count : band_counts.front().size();
    write_band_count_header(out, populations, band_counts.size());
    write_band_count_blocks(out, band_counts);
}

void write_band_count_header(std::ostream& out, std::size_t pop_count, std::size_t locus_count)
{
    gathered_text gathered{out, "0\n"};
    append_decimal(gathered.text, static_cast<std::int64_t>(pop_count));
    gathered.text += '\n';
    append_decimal(gathered.text, static_cast<std::int64_t>(locus_count));
    gathered.text += "\n\n";
    flush_gathered(gathered);
}

void write_band_count_blocks(std::ostream& out, const band_count_table& band_counts)
{
    gathered_text gathered{out, {}};
    std::string& text = gathered.text;
    text.reserve(gathered_bytes + block_room(band_counts.empty() ? 0 : band_counts.front().size()));
    for (const locus_counts& counts : band_counts) {
        const std::size_t used = text.size();
        // Grown to the widest case, then cut back below: the single pair 3, 12 uses 8 of 27 bytes.
        // The pointer is taken after the resize, which may move the text.
        text.resize(used + block_room(counts.size()));
        const char* const end = append_block(&text[used], counts);
        text.resize(static_cast<std::size_t>(end - text.data()));
        flush_when_full(gathered);
    }
    flush_gathered(gathered);
}

std::size_t format_band_count_columns(const std::int32_t* counts, std::size_t loci, std::size_t populations,
                                      std::vector<char>& text, std::size_t at)
{
    // An offset past the end is pulled back to the end, so no gap is left.
    std::size_t used = std::min(at, text.size());
    for (std::size_t j = 0; j < loci; ++j) {
        char* const start = text_room(text, used, block_room(populations));
        char* end = start;
        *end++ = '2';
        *end++ = '\n';
        // Each population has two runs of loci values, absent then present: with 3 loci,
        // population 1 at locus 1 reads counts[7] and counts[10].
        for (std::size_t i = 0; i < populations; ++i)
            end = append_count_pair(end, counts[2 * i * loci + j], counts[(2 * i + 1) * loci + j]);
        *end++ = '\n';
        used += static_cast<std::size_t>(end - start);
    }
    // This is the offset just past the last block, not the number of bytes added; text is not
    // trimmed to it here.
    return used;
}
