// The engine's own copy of the scores of a large file: one byte per score, its
// class, 1 where the band is present (score above 0), 0 where it is absent
// (score 0), -1 where the score is missing (below 0). Counting reads nothing
// else of a score, and a byte is a quarter of the memory of the 32-bit score:
// writing hundreds of megabytes of rows and reading them back was most of a
// run on one or two cores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The rows of one block of data lines, row_length classes each, one after
// the other.
struct class_chunk {
    std::unique_ptr<std::int8_t[]> bytes;
    std::size_t room = 0; // bytes
    std::size_t rows = 0;
};

struct band_class_rows {
    std::size_t row_length = 0; // classes per row: the declared loci
    std::vector<std::unique_ptr<std::int8_t[]>> chunks; // the rows' memory, block by block in file order
    std::vector<const std::int8_t*> rows; // where each row starts (nullptr for rows of no loci)
};

// The class of a score.
inline std::int8_t band_class(std::int32_t score)
{
    return static_cast<std::int8_t>((score > 0) - (score < 0));
}

// Appends the rows of chunk (moved from it) to kept.
void keep_chunk(class_chunk& chunk, band_class_rows& kept);
