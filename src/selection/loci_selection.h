// Which loci are converted: 1-based locus numbers, typed or read from
// "loci.txt", ended by a value below 1.
#pragma once

#include "common/collections.h"

#include <functional>
#include <istream>
#include <string>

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

// The first locus number (1-based) in loci_index that is not below locus_count,
// or 0 when every index is in range.
long long first_locus_beyond(const index_list& loci_index, std::size_t locus_count);
