// The loci left out before an outlier scan: monomorphic ones, band
// frequencies outside limits, too many missing scores, a population scored
// too rarely. Applied once to the counted selection, so that every file of the
// run holds the same loci kept, in the selection's order. Shares are compared
// as fractions of whole numbers: a locus on a limit is treated alike on every
// platform.
#pragma once

#include "common/collections.h"
#include "common/locus_checks.h"

#include <cstdint>
#include <string>

// A share from 0 to 1 as written on the command line: numerator over a power
// of ten.
struct share_limit {
    bool given = false;
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
    std::string text; // as written, for the messages
};

struct locus_filters {
    bool drop_monomorphic = false;
    share_limit min_band_freq;
    share_limit max_band_freq;
    share_limit max_missing;
    bool min_scored_given = false;
    std::int64_t min_scored = 0;
};

bool any_locus_filter(const locus_filters& filters);

// "0.05", "1", ".5", "0.250" as a share; false, with problem saying why, for
// anything that is not a plain decimal number from 0 to 1 (at most 18
// decimals).
bool parse_share_limit(const std::string& text, share_limit& limit, std::string& problem);

// A whole number from 0 to 2147483647; false, with problem saying why,
// otherwise.
bool parse_min_scored(const std::string& text, std::int64_t& value, std::string& problem);

// a / b against c / d, exactly (b and d above 0): -1 below, 0 equal, 1 above.
int compare_fractions(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d);

// One check per entry of band_counts: pair i of an entry is population i
// (pop_names[i], pop_sizes[i] individuals). The sums over the populations,
// and whether the filters leave the locus out, and why.
locus_check check_locus(const locus_counts& counts, std::int64_t individuals, const name_list& pop_names,
                        const index_list& pop_sizes, const locus_filters& filters);
locus_check_list check_loci(const band_count_table& band_counts, const name_list& pop_names,
                            const index_list& pop_sizes, const locus_filters& filters);

// Removes the entries left out from band_counts, in place and in order, and
// gives the loci kept (from loci_index, the selection the checks were made
// on) in kept_loci.
void keep_checked_loci(const locus_check_list& checks, const index_list& loci_index,
                       band_count_table& band_counts, index_list& kept_loci);

// "left out 17 of 100 loci: 10 monomorphic, 7 with band frequency outside
// 0.01-0.99", for the console.
std::string left_out_summary(const locus_check_list& checks, const locus_filters& filters);

// How many checks are of monomorphic loci.
std::size_t monomorphic_count(const locus_check_list& checks);

// The same count from the table, for a run that keeps no checks.
std::size_t monomorphic_loci(const band_count_table& band_counts, const index_list& pop_sizes);

// The same count from counts laid out by locus in columns, as the engine
// tallies them: loci columns, then for each population a row of the absent
// counts and a row of the present ones.
std::size_t monomorphic_columns(const std::int32_t* counts, std::size_t loci, std::size_t populations);
