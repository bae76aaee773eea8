/*
 * Turns the tallies left by the reader into sentences for the user; it only reads the notes, so it
 * belongs after the reading, and notes with every tally at zero print nothing.
 */
#include "input/reading_notes.h"

#include "common/shown_text.h"

#include <iostream>

void print_reading_warnings(const reading_notes& notes)
{
    std::ostream& out = std::cout;
    const std::int32_t loci = notes.loci;
    // Scores that a line lacks stay 0 in its row, hence absent and not missing: with 5 loci, a
    // line of 3 scores leaves the last two at 0.
    if (notes.short_lines.count > 0)
        out << "WARNING: " << notes.short_lines.count << " data lines hold fewer band scores than the " << loci
            << " loci of the header (the first is line " << notes.short_lines.first_line
            << "); their missing scores were counted as absent\n";
    if (notes.long_lines.count > 0)
        out << "WARNING: " << notes.long_lines.count << " data lines hold more values than the " << loci
            << " loci of the header (the first is line " << notes.long_lines.first_line
            << "); the values after locus " << loci << " were not read\n";
    // A blank line still adds a row of zeros, and the reader does not count it as short too.
    if (notes.blank_lines.count > 0)
        out << "WARNING: " << notes.blank_lines.count
            << " blank data lines were read as individuals with an empty population label and every band absent"
               " (the first is line "
            << notes.blank_lines.first_line << ")\n";
    // Counts scores, not lines: a line holding 2 and 3 adds two.
    if (notes.high_scores.count > 0)
        out << "WARNING: " << notes.high_scores.count << " band scores are above 1 (the first is \""
            << shown_name(notes.high_token) << "\" at line " << notes.high_scores.first_line << ", locus " << notes.high_locus
            << "); every score above 0 was counted as present\n";
    if (notes.end_line > 0)
        out << "WARNING: line " << notes.end_line << " ends the data because \"" << shown_name(notes.end_token)
            << "\" contains END; it and the lines after it were not read\n";
}
