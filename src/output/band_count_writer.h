// The band-count file "infile": 0, the number of populations P, the number of
// loci L and an empty line; then per locus a block: "2", P lines
// "absent present", an empty line.
#pragma once

#include "common/collections.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

// Writes the whole file. P is taken from the first entry; with no entry at all
// (no locus selected) it is pop_count.
void write_band_count_file(std::ostream& out, const band_count_table& band_counts,
                           std::size_t pop_count = 0);

// The file in parts, for a table counted a slice of loci at a time: lines 1 to
// 4 (0, P, L, the empty line), then the blocks of each slice's entries in turn.
void write_band_count_header(std::ostream& out, std::size_t pop_count, std::size_t locus_count);
void write_band_count_blocks(std::ostream& out, const band_count_table& band_counts);

// The text that write_band_count_blocks writes, for the blocks of `loci`
// loci counted population by population (as the engine tallies them): for
// population i of `populations`, the absent counts of the loci are
// counts[2 * i * loci + j] and their present counts counts[(2 * i + 1) * loci
// + j], j from 0. Formatted into text from byte `at` on (at most
// text.size(); the bytes before it stay), text made larger where it has too
// little room, never smaller; returns the end of the text formatted. For
// slices formatted on a thread of their own, to be written in turn.
std::size_t format_band_count_columns(const std::int32_t* counts, std::size_t loci, std::size_t populations,
                                      std::vector<char>& text, std::size_t at = 0);

