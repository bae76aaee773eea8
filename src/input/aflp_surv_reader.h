// The AFLP-SURV data file: a header line (declared population count, declared
// loci count L), then one data line per individual (label, a name, L band
// scores), up to the first line holding "END" or the end of the file.
#pragma once

#include "common/collections.h"
#include "input/progress.h"
#include "input/reading_notes.h"

#include <cstdint>
#include <string>
#include <string_view>

// Reads the file at path, appending one label and one row of L scores per data
// line, and returns the declared population count. Band scores written exactly
// as one of missing_tokens are read as missing (-1), and what the lines show
// beyond their counts goes to notes, for the warnings after the reading. On
// any fault the message is shown on standard output, followed by a line on
// standard error that says where the fault is, and written to "errmsg.txt",
// and the process ends with exit status -1: it returns only after a complete
// read. While the file is read, standard error shows the progress line where
// it is a terminal.
std::int32_t read_aflp_surv(const std::string& path, label_list& pop_labels, band_row_list& band_rows,
                            const name_list& missing_tokens, reading_notes& notes);

// The same read, raising the fault's message (a std::string) instead of
// ending the process, with the fault's detail in notes.fault_detail. The guard
// of read_aflp_surv is the only difference.
std::int32_t read_aflp_surv_unguarded(const std::string& path, label_list& pop_labels, band_row_list& band_rows,
                                      const name_list& missing_tokens, reading_notes& notes,
                                      read_progress& progress);

// What one data line holds beside its scores, as read_band_scores finds it.
struct line_scores {
    std::int32_t given = 0;           // band scores on the line, at most L
    bool more_values = false;         // a token after the L scores
    std::int32_t high = 0;            // scores above 1
    std::int32_t first_high = -1;     // the locus (from 0) of the first, -1 for none
    std::string_view first_high_token;
    std::int32_t bad_locus = -1;      // the locus (from 0) of a score that fails the integer test
    std::string_view bad_token;
};

// Reads the band scores of one data line into a row of L scores
// (tokens 3 to L+2; missing ones 0), a score written exactly as one of
// missing_tokens (sorted, as the reader sorts them) as -1, and tells in seen
// what the line holds beside its scores (views into line). False when a score
// fails the integer test.
bool read_band_scores(std::string_view line, std::int32_t loci, const name_list& missing_tokens, band_row& row,
                      line_scores& seen);

// The loci's marker names in a header line (as an exporter from R writes
// them, "45 138 AAC_CAN_83.0 AAC_CAN_85.0 ..."): when the line holds, after
// its two counts, exactly one more token per locus, those tokens, bytes as
// written, into marker_names; else none. Returns how many tokens follow the
// two counts.
std::size_t read_marker_names(std::string_view header_line, std::int32_t loci, name_list& marker_names);
