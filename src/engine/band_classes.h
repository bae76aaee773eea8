// The engine's own copy of the scores of a large file: of each score only its
// class, two bits: the band present (score above 0), absent (score 0), or
// neither (missing, below 0). Counting reads nothing else of a score. A row
// holds two bit planes of its loci, one bit per locus each: the present
// plane, then the absent plane. Writing hundreds of megabytes of 32-bit
// scores and reading them back was most of a run on one or two cores; two
// bits a score take a sixteenth of that memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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
    std::size_t room = 0; // bytes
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
void for_each_row_run(const band_class_rows& kept, std::size_t row, std::size_t stop, const Visit& visit)
{
    if (row >= stop || kept.chunks.empty())
        return;
    const auto after = std::upper_bound(kept.chunk_starts.begin(), kept.chunk_starts.end(), row);
    std::size_t chunk = static_cast<std::size_t>(after - kept.chunk_starts.begin()) - 1;
    const std::size_t row_bytes = class_row_bytes(kept.row_length);
    while (row < stop) {
        const std::size_t chunk_end =
            chunk + 1 < kept.chunk_starts.size() ? kept.chunk_starts[chunk + 1] : kept.row_total;
        const std::size_t run_end = std::min(stop, chunk_end);
        visit(kept.chunks[chunk].get() + (row - kept.chunk_starts[chunk]) * row_bytes, run_end - row);
        row = run_end;
        ++chunk;
    }
}

// Where row r (below row_total, of a row_length above 0) starts.
inline const std::uint8_t* class_row(const band_class_rows& kept, std::size_t r)
{
    const std::uint8_t* found = nullptr;
    for_each_row_run(kept, r, r + 1, [&](const std::uint8_t* first, std::size_t) { found = first; });
    return found;
}

// The class of a score: 1 present, 0 absent, -1 missing.
inline std::int8_t band_class(std::int32_t score)
{
    return static_cast<std::int8_t>((score > 0) - (score < 0));
}

// The class of locus k (below row_length) of a row, as band_class gives it.
inline std::int8_t class_at(const std::uint8_t* row, std::size_t row_length, std::size_t k)
{
    const unsigned bit = 1u << (k % 8);
    if ((row[k / 8] & bit) != 0)
        return 1;
    return (row[plane_bytes(row_length) + k / 8] & bit) != 0 ? 0 : -1;
}

// Appends the rows of chunk (moved from it) to kept.
void keep_chunk(class_chunk& chunk, band_class_rows& kept);
