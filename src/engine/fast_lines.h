// The engine's parse of the data lines: the same tokens, integer test and
// conversion as the plain reader's line loop, taken 16 bytes at a time where
// the line allows it (the kernels of line_kernels.h).
#pragma once

#include "common/collections.h"
#include "common/tokens.h"
#include "engine/band_classes.h"
#include "engine/line_kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#include <string_view>

// The position of the first separator at or after position, or the size.
inline std::size_t find_separator_fast(std::string_view line, std::size_t position)
{
    const std::size_t size = line.size();
    // Labels and names are often a dozen bytes: one step instead of a dozen.
    // Scores are mostly one byte: that case first.
    if (size - position >= 2 && is_separator(static_cast<unsigned char>(line[position + 1])))
        return is_separator(static_cast<unsigned char>(line[position])) ? position : position + 1;
    while (size - position >= 16) {
        const unsigned bits = line_kernels::separator_bits(line.data() + position);
        if (bits != 0)
            return position + static_cast<std::size_t>(count_trailing_zeros(bits));
        position += 16;
    }
    while (position < size && !is_separator(static_cast<unsigned char>(line[position])))
        ++position;
    return position;
}

// The token that starts at or after position (separators passed over);
// position is left just after it. Empty at the end of the line.
inline std::string_view next_token_fast(std::string_view line, std::size_t& position)
{
    const std::size_t size = line.size();
    std::size_t start = position;
    while (start < size && is_separator(static_cast<unsigned char>(line[start])))
        ++start;
    const std::size_t stop = find_separator_fast(line, start);
    position = stop;
    return line.substr(start, stop - start);
}

// A block of data lines as the parse takes it, a piece at a time, so that
// the bytes read stay in a core's cache however long the lines: the bytes in
// hand are [begin, end) of buffer (none at first), the block's next `left`
// bytes lie in source from offset on. A token cut at the end of the bytes in
// hand is carried to the front of the buffer and the next piece read after it.
struct piece_text {
    const char* begin = nullptr;
    const char* end = nullptr;
    const char* first_end = nullptr; // the first "END" in hand, else end
    // The line in parse: at p, to be parsed up to stop, its line feed or the
    // block's end, or, where it goes on past the bytes in hand (cut), just
    // after their last separator.
    const char* p = nullptr;
    const char* stop = nullptr;
    bool cut = false;
    bool holds_end = false; // "END" found in the line so far
    std::vector<char>* buffer = nullptr;
    std::size_t piece_bytes = 1;
    std::uint64_t offset = 0;
    std::uint64_t left = 0;
    // Reads size bytes of source from offset on; the bytes read, -1 on an error.
    long long (*read_at)(void* source, char* to, std::size_t size, std::uint64_t offset) = nullptr;
    void* source = nullptr;
    bool read_failed = false; // a read failed or came short: the parse stopped there
};

// Parses the data lines of text (whole lines, the last one's line feed
// optional) in order, a label each into pop_labels and the classes of its
// scores (see band_classes.h) a row each appended to chunk. A score token
// that is not an integer is missing where it is one of missing_words
// (sorted). False
// at a line holding "END", which ends the data before any of its scores is
// read; true when text ran out. A line for the plain reader ends the parse
// with it: hand_back is then set and the line's individual is not stored.
// Such a line is one the plain reader faults on or warns about: a score that
// fails the integer test and is no missing word; a blank line (empty, or
// only separators); fewer band scores than loci; more values than loci (a
// token beyond token loci + 2); a score above 1 among those read; a line
// holding "END" whose first token is not END itself.
bool parse_data_lines_to_classes(piece_text& text, std::int32_t loci, const name_list& missing_words,
                                 label_list& pop_labels, class_chunk& chunk, bool& hand_back);
