// The engine's copy of the scores of a large file: of each score only its
// class, two bits: the band present (score above 0), absent (score 0), or
// neither (missing, below 0 or a missing word). Counting reads nothing else
// of a score. A row holds two bit planes of its loci, one bit per locus
// each: the present plane, then the absent plane; a missing score is in
// neither.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The class of a score as the parse gives it, a byte each, before the row's
// planes are packed from them.
const std::uint8_t class_absent = 0;
const std::uint8_t class_present = 1;
const std::uint8_t class_missing = 2;

// The bytes of one plane of a row of row_length loci.
inline std::size_t plane_bytes(std::size_t row_length)
{
    return (row_length + 7) / 8;
}

// The bytes of a row: its two planes.
inline std::size_t class_row_bytes(std::size_t row_length)
{
    return 2 * plane_bytes(row_length);
}

// The rows of one block of data lines, one after the other.
struct class_chunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0; // bytes
    std::size_t rows = 0;
};

// The rows of a file, the chunks of its blocks in file order. A chunk's rows
// lie one after the other: no place is kept for each row.
struct band_class_rows {
    std::size_t row_length = 0; // loci per row: the declared loci
    std::size_t row_total = 0;  // rows, those of no loci too
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks; // the chunks that hold rows (none for rows of no loci)
    std::vector<std::size_t> chunk_starts; // the first row of each chunk
};

// Calls visit(first, count) for each run of rows [row, stop) that lie one
// after the other in a chunk: first is where the run's first row starts.
template <typename Visit>
void for_each_row_run(const band_class_rows& classes, std::size_t row, std::size_t stop, const Visit& visit)
{
    if (row >= stop || classes.chunks.empty())
        return;
    const auto after = std::upper_bound(classes.chunk_starts.begin(), classes.chunk_starts.end(), row);
    std::size_t chunk = static_cast<std::size_t>(after - classes.chunk_starts.begin()) - 1;
    const std::size_t row_bytes = class_row_bytes(classes.row_length);
    while (row < stop) {
        const std::size_t chunk_end =
            chunk + 1 < classes.chunk_starts.size() ? classes.chunk_starts[chunk + 1] : classes.row_total;
        const std::size_t run_end = std::min(stop, chunk_end);
        visit(classes.chunks[chunk].get() + (row - classes.chunk_starts[chunk]) * row_bytes, run_end - row);
        row = run_end;
        ++chunk;
    }
}

// The class of locus k (below row_length) of a row.
inline std::uint8_t class_at(const std::uint8_t* row, std::size_t row_length, std::size_t k)
{
    const unsigned bit = 1u << (k % 8);
    if ((row[k / 8] & bit) != 0)
        return class_present;
    return (row[plane_bytes(row_length) + k / 8] & bit) != 0 ? class_absent : class_missing;
}

// Appends the rows of chunk (moved from it) to classes.
void keep_chunk(class_chunk& chunk, band_class_rows& classes);
