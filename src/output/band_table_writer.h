// The CSV table of the band counts, for R and spreadsheets (RFC 4180 fields):
// the header line
//   position,locus,population,individuals,absent,present,missing,band_frequency
// then one row per selected locus and population in the band-count file's
// order. It also names the band-count file's blocks (position) and lines
// (population).
#pragma once

#include "common/collections.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

// Writes the whole table: entry j of band_counts is the locus loci_index[j]
// (0-based; written from 1), pair i of an entry the population pop_names[i]
// of pop_sizes[i] individuals. missing is the population's size less absent
// less present; band_frequency present / (absent + present) with four
// decimals, empty where nobody was scored.
void write_band_table(std::ostream& out, const band_count_table& band_counts, const index_list& loci_index,
                      const name_list& pop_names, const index_list& pop_sizes);

// The field as RFC 4180 writes it: in double quotes, each inner one doubled,
// when it holds a comma, a double quote, CR or LF; else as it is.
std::string csv_field(std::string_view text);

// present / (absent + present) with four decimals, the half rounded up
// ("0.0313" for 1 of 32); "" where both are 0.
std::string band_frequency_text(std::int64_t absent, std::int64_t present);
