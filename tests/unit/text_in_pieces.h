// The engine's line parse over a text in memory, read a piece of piece_bytes
// at a time (0: the whole text at once) as the reader reads a block of the file.
#pragma once

#include "engine/fast_lines.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

inline bool parse_data_lines_to_classes(std::string_view text, std::int32_t loci, const name_list& missing_words,
                                        label_list& pop_labels, class_chunk& chunk, bool& hand_back,
                                        std::size_t piece_bytes = 0)
{
    std::vector<char> buffer;
    piece_text pieces;
    pieces.buffer = &buffer;
    pieces.piece_bytes = piece_bytes != 0 ? piece_bytes : std::max<std::size_t>(text.size(), 1);
    pieces.left = text.size();
    pieces.source = &text;
    pieces.read_at = [](void* source, char* to, std::size_t size, std::uint64_t offset) {
        std::memcpy(to, static_cast<std::string_view*>(source)->data() + offset, size);
        return static_cast<long long>(size);
    };
    return parse_data_lines_to_classes(pieces, loci, missing_words, pop_labels, chunk, hand_back);
}
