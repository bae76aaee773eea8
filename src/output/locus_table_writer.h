// The CSV table of the selected loci before any filter, for looking at each
// locus over the selected populations (the band table's rules for fields,
// line ends and four decimals): the header line
//   locus,marker,individuals,absent,present,missing,band_frequency,commonest_share,populations_unscored,kept,position,reason
// then one row per selected locus in the selection's order. band_frequency is
// present / (absent + present), commonest_share max(absent, present) /
// (absent + present), both empty where nobody was scored; position is the
// locus's place in the files written, empty where it was left out.
#pragma once

#include "common/collections.h"
#include "common/locus_checks.h"

#include <ostream>

// Check j is of the locus loci_index[j] (0-based; written from 1), named
// from marker_names where there are any.
void write_locus_table(std::ostream& out, const locus_check_list& checks, const index_list& loci_index,
                       const name_list& marker_names);
