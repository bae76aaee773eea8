// What the plain reader notices in a data file beyond the counts: lines that
// do not hold the header's number of scores, blank lines, scores above 1 and
// an END inside a token. The counts stay what the layout gives; the notes
// only tell the user. Lines are numbered from 1, the header being line 1.
#pragma once

#include <cstdint>
#include <string>

// Data lines (or scores) of one kind: how many, and the line of the first.
struct noticed_lines {
    std::uint64_t count = 0;
    std::uint64_t first_line = 0;
};

inline void notice(noticed_lines& lines, std::uint64_t line)
{
    if (lines.count++ == 0)
        lines.first_line = line;
}

struct reading_notes {
    std::int32_t loci = 0;      // the header's count, 0 where it is 0 or below
    noticed_lines short_lines;  // fewer band scores than loci (blank lines not counted)
    noticed_lines long_lines;   // values after locus `loci`
    noticed_lines blank_lines;  // empty, or only blanks, tabs and CRs
    noticed_lines high_scores;  // band scores above 1, counted one by one
    std::string high_token;     // the first of them as written, cut
    std::int32_t high_locus = 0; // its locus, from 1
    std::uint64_t end_line = 0; // the line that ended the data, where its first token is not END
    std::string end_token;      // that line's first token holding END, cut
    std::string fault_detail;   // where the fault is, for the line after its message
    std::string header_line;    // as read, for the marker names after its two counts
};

// The reading warnings on standard output, each at most once, in a fixed
// order: short lines, long lines, blank lines, scores above 1, END.
void print_reading_warnings(const reading_notes& notes);
