// What a run found at each selected locus over the selected populations, and
// whether the locus goes into the files: one check per entry of the band
// counts, in the selection's order. The filters fill it; the locus table and
// the console read it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Why a locus was left out; the first of the filters, in this order, that
// leaves it out.
enum class left_out {
    no,
    monomorphic,
    band_frequency_below,
    band_frequency_above,
    missing_share_above,
    too_few_scored, // some population has fewer scored individuals than asked
};

struct locus_check {
    std::int64_t individuals = 0; // the selected populations' sizes, summed
    std::int64_t absent = 0;
    std::int64_t present = 0;
    std::int64_t populations_unscored = 0; // populations with nobody scored there
    left_out why = left_out::no;
    std::string reason; // why in words, empty where kept
};

using locus_check_list = std::vector<locus_check>;

inline std::int64_t scored_at(const locus_check& check)
{
    return check.absent + check.present;
}

inline std::int64_t missing_at(const locus_check& check)
{
    return check.individuals - check.absent - check.present;
}

// Every scored individual with the same phenotype, or nobody scored.
inline bool is_monomorphic(const locus_check& check)
{
    return check.absent == 0 || check.present == 0;
}
