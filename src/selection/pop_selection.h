// Which populations are converted, and how many individuals each has.
// A run is a stretch of consecutive individuals with equal labels.
#pragma once

#include "common/collections.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

// Shows the prompt once, then appends one name per typed line (blanks and case
// kept, an empty line is an empty name) until end of input; a last line cut by
// end of input is discarded. Standard input is then reset for the next answer.
void ask_pop_names(name_list& pop_names);

// Appends one name per run of equal adjacent labels, in file order.
void list_pop_runs(const label_list& pop_labels, name_list& pop_names);

// Writes the size of each run into the slots of pop_sizes, in order (the run
// driver gives it one slot per run). Writes nothing outside pop_sizes.
void count_run_sizes(const label_list& pop_labels, index_list& pop_sizes);

// Appends the first row (0-based) of each run, in file order.
void list_run_starts(const label_list& pop_labels, index_list& run_starts);

// list_pop_runs and count_run_sizes from the run starts of the rows'
// labels, for a caller that has them: the labels are then scanned once.
void name_runs(const label_list& pop_labels, const index_list& run_starts, name_list& pop_names);
void size_runs(std::size_t rows, const index_list& run_starts, index_list& pop_sizes);

// The first run of a label: its first row and its size.
struct pop_run {
    std::int32_t start;
    std::int32_t size;
};
// Each label's first run, by label (views into pop_labels, which must outlive it).
using first_run_map = std::unordered_map<std::string_view, pop_run>;

// Fills first_runs in one pass over the labels.
void find_first_runs(const label_list& pop_labels, first_run_map& first_runs);

// Writes into slot i the size of the first run whose label equals pop_names[i]
// (0 when no label does).
void count_named_pop_sizes(const name_list& pop_names, const label_list& pop_labels,
                           index_list& pop_sizes);

// Tells the user, on standard output, of typed names that would silently count
// nothing or too little: first one line for each typed entry that no label
// bears, then one for each whose label forms two or more separate runs (only
// the first is counted), both in typed order. The labels are scanned once.
void warn_about_typed_pop_names(const name_list& pop_names, const label_list& pop_labels);
