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
#include <ostream>

// Writes the whole file. P is taken from the first entry, as in the
// band-count file; with no entry at all (no locus selected) it is pop_count.
void write_bayescan_file(std::ostream& out, const band_count_table& band_counts, std::size_t pop_count);
