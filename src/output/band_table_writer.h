// The CSV table of the band counts, for R and spreadsheets (RFC 4180 fields):
// the header line
//   position,locus,marker,population,individuals,absent,present,missing,band_frequency
// then one row per locus written and population in the band-count file's
// order. It also names the band-count file's blocks (position) and lines
// (population).
#pragma once

#include "common/collections.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// Writes the whole table: entry j of band_counts is the locus loci_index[j]
// (0-based; written from 1), with its marker name from marker_names where
// there are any; pair i of an entry the population pop_names[i] of
// pop_sizes[i] individuals. missing is the population's size less absent
// less present; band_frequency present / (absent + present) with four
// decimals, empty where nobody was scored.
void write_band_table(std::ostream& out, const band_count_table& band_counts, const index_list& loci_index,
                      const name_list& marker_names, const name_list& pop_names, const index_list& pop_sizes);

// The table in parts, for counts written a slice of loci at a time: its
// header line, and the rows of the entry at 0-based position j (the locus
// loci_index[j]), as write_band_table writes them. population_fields, from
// band_table_populations once per run, holds each population's fields that
// are the same on every locus: its name as a CSV field and its size, each
// with its comma.
void append_band_table_header(std::string& text);
name_list band_table_populations(const name_list& pop_names, const index_list& pop_sizes);
void append_band_table_locus(std::string& text, std::size_t position, const locus_counts& counts,
                             const index_list& loci_index, const name_list& marker_names,
                             const name_list& population_fields, const index_list& pop_sizes);

// The same rows for `loci` loci from 0-based position first on, counted
// population by population as format_band_count_columns takes them (for
// population i, counts[2 * i * loci + j] absent and counts[(2 * i + 1) *
// loci + j] present), formatted into text from byte `at` on (at most
// text.size(); the bytes before it stay), text made larger where it has too
// little room, never smaller; returns the end of the text formatted. For
// slices formatted on a thread of their own, to be written in turn.
std::size_t format_band_table_columns(const std::int32_t* counts, std::size_t loci, std::size_t first,
                                      const index_list& loci_index, const name_list& marker_names,
                                      const name_list& population_fields, const index_list& pop_sizes,
                                      std::vector<char>& text, std::size_t at);

// The marker name of the locus at 0-based position locus; empty where there
// are no names.
std::string_view marker_of(const name_list& marker_names, std::int64_t locus);
