// BayeScan's input for dominant binary markers, from the same band counts as
// the band-count file:
//   [loci]=L, an empty line, [populations]=P, an empty line, then per
//   population i (1 to P) the line [pop]=i, one line "j N B" per locus j (1 to
//   L, in the band-count file's order), and an empty line.
// N is the number of individuals scored at the locus (absent + present), B
// those with the band (present).
#pragma once

#include "common/collections.h"

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The file in parts, for counts written a slice of loci at a time: the lines
// of [loci] and [populations] with their empty lines; the line [pop]=i of
// population i (0-based; written from 1); the line "j N B" of the locus at
// 0-based position j. After each population's loci comes an empty line.
void append_bayescan_header(std::string& text, std::size_t loci, std::size_t populations);
void append_bayescan_population(std::string& text, std::size_t population);
void append_bayescan_locus(std::string& text, std::size_t position, const count_pair& pair);

// The lines "j N B" of population `population` (0-based) at `loci` loci
// from 0-based position first on, the k-th of them with absent[k] and
// present[k] (a population's tallies of a run of loci): after the line
// [pop]=i where the run begins at the first locus, before the population's
// empty line where it ends at the last of `total` loci. Formatted into text
// from byte `at` on (at most text.size(); the bytes before it stay), text
// made larger where it has too little room, never smaller; returns the end
// of the text formatted. For slices formatted on a thread of their own, to
// be written in turn after the file's header.
std::size_t format_bayescan_loci(std::size_t population, std::size_t first, const std::int32_t* absent,
                                 const std::int32_t* present, std::size_t loci, std::size_t total,
                                 std::vector<char>& text, std::size_t at);

// Writes the whole file. P is taken from the first entry, as in the
// band-count file; with no entry at all (no locus selected) it is pop_count.
void write_bayescan_file(std::ostream& out, const band_count_table& band_counts, std::size_t pop_count);
