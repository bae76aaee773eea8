// The AFLP-SURV data file: a header line (declared population count, declared
// loci count L), then one data line per individual (label, a name, L band
// scores), up to the first line holding "END" or the end of the file.
#pragma once

#include "common/collections.h"

#include <cstdint>
#include <string>
#include <string_view>

// Reads the file at path, appending one label and one row of L scores per data
// line, and returns the declared population count. On any fault the message is
// shown on standard output and written to "errmsg.txt", and the process ends
// with exit status -1: it returns only after a complete read.
std::int32_t read_aflp_surv(const std::string& path, label_list& pop_labels, band_row_list& band_rows);

// The same read, raising the fault's message (a std::string) instead of ending
// the process. The guard of read_aflp_surv is the only difference.
std::int32_t read_aflp_surv_unguarded(const std::string& path, label_list& pop_labels,
                                      band_row_list& band_rows);

// Reads the band scores of one data line into a row of L scores
// (tokens 3 to L+2; missing ones 0). False when a score fails the integer test.
bool parse_band_scores(std::string_view line, std::int32_t loci, band_row& row);
