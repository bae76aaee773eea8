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

// Appends the first row (0-based) of each run, in file order.
void list_run_starts(const label_list& pop_labels, index_list& run_starts);

// Appends one name per run, in file order, from the runs' first rows.
void name_runs(const label_list& pop_labels, const index_list& run_starts, name_list& pop_names);

// Writes the size of each run of rows rows into the slots of pop_sizes, in
// order (the run driver gives it one slot per run); with fewer slots the last
// run goes into the last slot. Writes nothing outside pop_sizes.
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

// All populations: one per run of equal labels, with its name, its first row
// and its size; every run gets a slot, also where the header declares another
// number of populations. Warns, on standard output, when the declared number
// differs from the runs found, and then when labels come back in later runs.
void select_all_populations(std::int32_t declared, const label_list& pop_labels, name_list& pop_names,
                            index_list& pop_sizes, index_list& run_starts);

// The first row of each typed population (-1 where no label bears the name),
// one slot per name, for the counting and the writing of the table. The labels
// are scanned once.
void list_named_pop_starts(const name_list& pop_names, const label_list& pop_labels, index_list& pop_starts);

// Where labels come back after other labels: how many labels form two or more
// runs, and of the first further run in the file (its start, the start of its
// label's first run). further_run is -1 when every label forms one run.
struct repeated_runs {
    std::size_t labels = 0;
    std::int32_t further_run = -1;
    std::int32_t first_run = -1;
};
repeated_runs find_repeated_runs(const label_list& pop_labels, const index_list& run_starts);

// Tells the user, on standard output, of typed names that would silently count
// nothing or too little: first one line for each typed entry that no label
// bears, then one for each whose label forms two or more separate runs (only
// the first is counted), both in typed order. The labels are scanned once.
void warn_about_typed_pop_names(const name_list& pop_names, const label_list& pop_labels);

// The table (table_path, empty where none is written) holds each name as it
// is, which R reads back exactly; a spreadsheet may take a name that begins
// as a formula does (=, +, @, - before a digit) for one: the user is warned.
void warn_about_formula_names(const name_list& pop_names, const std::string& table_path);

// The same for the marker names of the selected loci (each locus once), which
// the tables (tables: their names, "t.csv and l.csv", empty where none is
// written) hold too.
void warn_about_formula_markers(const name_list& marker_names, const index_list& loci_index,
                                const std::string& tables);

// The last warnings of the selection: a band-count file that will hold no
// population, or no locus, whatever the reason; with no locus, BayeScan's
// input (bayescan_path, empty where none is written) is one BayeScan cannot
// read.
void warn_about_empty_selection(std::size_t populations, std::size_t loci, const std::string& bayescan_path);
