// The command line for scripts and pipelines: options instead of the
// dialogue's answers. Both fill the same run_choices, from which the rest of
// the run follows.
#pragma once

#include "common/collections.h"
#include "selection/loci_selection.h"
#include "selection/locus_filters.h"

#include <string>
#include <vector>

// What a run converts and where it writes, chosen by the dialogue or by the
// options.
struct run_choices {
    std::string data_path;
    bool all_populations = true;
    name_list pop_names; // typed or --pop, in order; used when !all_populations
    bool all_loci = true;
    index_list loci_index; // 0-based; used when !all_loci
    // --loci: expanded into loci_index once the data file's loci are known.
    locus_range_list locus_ranges;
    // --loci-file: read like "loci.txt", before the data file.
    bool loci_from_file = false;
    std::string loci_file;
    std::string output_path = "infile";
    // --bayescan, --table: BayeScan's input and the CSV table, written in the
    // same run from the same counts; empty when not asked for.
    std::string bayescan_path;
    std::string table_path;
    // --locus-table: one row per selected locus, before the filters, with why
    // each one left out was left out; empty when not asked for.
    std::string locus_table_path;
    // --drop-monomorphic, --min-band-freq, ...: the loci that every file of
    // the run leaves out.
    locus_filters filters;
    // --missing: band scores written exactly so are read as missing (-1).
    name_list missing_tokens;
    // Option mode: one summary line before the banner.
    bool summary = false;
};

// The options read from a command line, or what stops the run before it starts.
struct parsed_command_line {
    run_choices choices;
    bool help = false;
    bool version = false;
    std::string problem; // the usage error, empty when there is none
};

// The text of --help: the dialogue and the options, beside the parser that
// reads them.
const char* usage_text();

// Options are read when there are two or more arguments, or a single one that
// starts with '-' (but is not "-" alone) and names no existing file: a run
// option, or a mistyped one to be reported. Otherwise the dialogue runs as it
// always has.
bool reads_options(const std::vector<std::string>& args);

// The arguments after the program name, in order. --help, -h and --version
// stop the reading where they stand.
parsed_command_line parse_command_line(const std::vector<std::string>& args);
