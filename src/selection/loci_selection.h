// Which loci are converted: 1-based locus numbers, typed or read from
// "loci.txt", ended by a value below 1.
#pragma once

#include "common/collections.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <string>
#include <vector>

// Hands out the next line of the input without its line break; false when the
// input holds no more characters.
using line_source = std::function<bool(std::string& line)>;

// Shows the prompt (unless show_prompt is false: a run without the dialogue),
// then appends number - 1 for each number read, in order, until a value below
// 1 or the first read that fails (not a number, a number outside the signed
// 32-bit range, end of input). Nothing after that is used. A list ended by a
// read that fails on something other than the end of input gets a warning
// line naming what stood there (up to the next white space, at most 40 bytes)
// and how many loci were taken.
void read_loci_index(const line_source& next_line, index_list& loci_index, bool show_prompt = true);

// The same, reading from a stream such as the opened "loci.txt".
void read_loci_index(std::istream& in, index_list& loci_index, bool show_prompt = true);

// The locus dialogue once all loci were declined and the keyboard question
// answered: the numbers typed at the keyboard, or read from "loci.txt".
void ask_loci(bool from_keyboard, index_list& loci_index);

// The numbers of a locus file (--loci-file, or "loci.txt" in the dialogue,
// which shows the prompt); a file that cannot be opened ends the run on the
// console alone.
void read_loci_from_file(const std::string& name, index_list& loci_index, bool show_prompt);

// The first locus number (1-based) in loci_index that is not below locus_count,
// or 0 when every index is in range.
long long first_locus_beyond(const index_list& loci_index, std::size_t locus_count);

// A range A-B of 1-based locus numbers, first <= last; a single number N is N-N.
// A list of them (--loci 3,7,10-12) costs memory only once it is expanded,
// after the data file's number of loci is known.
struct locus_range {
    std::int32_t first;
    std::int32_t last;
};
using locus_range_list = std::vector<locus_range>;

// "3,7,10-12" as ranges of locus numbers in the order given, repeats kept.
// False, with problem naming it, for an empty item, a number below 1, a
// backward range, a number too large or anything else that is not a number.
bool parse_locus_list(const std::string& list, locus_range_list& ranges, std::string& problem);

// The first locus number of the expanded list that is above locus_count, or 0
// when there is none; from the ranges' ends alone.
long long first_locus_beyond(const locus_range_list& ranges, std::size_t locus_count);

// Whether no locus comes twice in the expanded list.
bool loci_all_different(const locus_range_list& ranges);

// Appends each range's loci, 0-based, in order.
void expand_locus_ranges(const locus_range_list& ranges, index_list& loci_index);
