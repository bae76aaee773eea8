#include "run/run_driver.h"

#include "common/collections.h"
#include "common/console_input.h"
#include "common/console_output.h"
#include "common/platform.h"
#include "common/shown_text.h"
#include "engine/engine.h"
#include "input/aflp_surv_reader.h"
#include "output/band_count_table.h"
#include "output/band_count_writer.h"
#include "output/band_table_writer.h"
#include "output/bayescan_writer.h"
#include "output/locus_table_writer.h"
#include "run/command_line.h"
#include "common/fatal_error.h"
#include "output/output_file.h"
#include "output/run_outputs.h"
#include "output/run_outputs.h"
#include "selection/loci_selection.h"
#include "selection/locus_filters.h"
#include "selection/pop_selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef BANDCOUNT_VERSION
// Stands in when the build defines no version.
#define BANDCOUNT_VERSION "0.0.0"
#endif

namespace {

[[noreturn]] void print_help_or_version(bool version)
{
    std::cout << (version ? version_text() + "\n" : std::string(usage_text()));
    std::cout.flush();
    end_process(0);
}

// --help and --version as the one argument, unless a data file of that name exists.
void answer_option(const std::vector<std::string>& args)
{
    // With more arguments, --help and --version are left to parse_command_line.
    if (args.size() != 1)
        return;
    const std::string& argument = args[0];
    if (argument != "--help" && argument != "-h" && argument != "--version")
        return;
    if (path_exists(argument))
        return;
    print_help_or_version(argument == "--version");
}

std::string obtain_data_path(const std::vector<std::string>& args)
{
    // Only the dialogue comes here, so there is either one argument, the path, or none.
    if (args.size() == 1)
        return args[0];
    std::cout << "Input File Name ";
    std::string path;
    console_read_word(path);
    // Drops the one character after the word. A line break left there would be an empty answer to
    // the first question, which ask_yes takes as no.
    console_discard_char();
    return path;
}

// The dialogue: every choice is asked for before the data file is read.
void ask_choices(const std::vector<std::string>& args, run_choices& choices)
{
    choices.data_path = obtain_data_path(args);
    choices.all_populations = ask_yes("\nUse all populations (Y/N)");
    if (!choices.all_populations)
        ask_pop_names(choices.pop_names);
    choices.all_loci = ask_yes("Use all loci (Y/N)");
    if (!choices.all_loci) {
        const bool from_keyboard = ask_yes("Read loci indexes from keyboard (Y/N)?");
        // Kept for the fault that may name it later, as --loci-file is.
        if (!from_keyboard)
            choices.loci_file = "loci.txt";
        ask_loci(from_keyboard, choices.loci_index);
    }
}

// A usage error: nothing is read or written, and standard output stays empty.
[[noreturn]] void end_with_usage_error(const std::string& problem)
{
    std::cerr << "bandcount: " << problem << "\nTry 'bandcount --help'.\n";
    std::cerr.flush();
    end_process(2);
}

// Option mode: the choices from the command line; standard input is never read.
void take_options(const std::vector<std::string>& args, run_choices& choices)
{
    parsed_command_line line = parse_command_line(args);
    if (line.help || line.version)
        print_help_or_version(line.version);
    if (!line.problem.empty())
        end_with_usage_error(line.problem);
    choices = std::move(line.choices);
    // Any output on standard output takes it from the console text.
    for (const std::string* path :
         {&choices.output_path, &choices.bayescan_path, &choices.table_path, &choices.locus_table_path}) {
        if (names_standard_output(*path)) {
            send_console_to_standard_error();
            break;
        }
    }
    if (choices.loci_from_file)
        read_loci_from_file(choices.loci_file, choices.loci_index, false);
}

// A locus beyond the data file's loci ends the run (beyond: its 1-based
// number, 0 for none). The detail names where the loci are counted, and the
// locus file the number came from.
void check_loci_in_range(const run_choices& choices, long long beyond, std::size_t locus_count)
{
    if (beyond == 0)
        return;
    const std::string loci = std::to_string(locus_count) + " loci";
    const std::string header = shown_name(choices.data_path) + ", line 1: the header gives " + loci;
    show_and_write_errmsg_and_exit("ERROR: locus " + std::to_string(beyond) + " is beyond the " + loci +
                                       " of the data file",
                                   choices.loci_file.empty()
                                       ? header
                                       : header + "; locus " + std::to_string(beyond) + " is in " +
                                             shown_name(choices.loci_file));
}

// The run's outputs, the band-count file first.
std::vector<std::string> output_paths(const run_choices& choices)
{
    std::vector<std::string> paths = {choices.output_path};
    for (const std::string* extra : {&choices.bayescan_path, &choices.table_path, &choices.locus_table_path}) {
        if (!extra->empty())
            paths.push_back(*extra);
    }
    return paths;
}

// The runs whose every locus is counted before anything is written: the
// filters and the locus checks need every locus's counts.
bool table_needed_whole(const run_choices& choices)
{
    return !choices.locus_table_path.empty() || any_locus_filter(choices.filters);
}

// Whether some locus of the data file's locus_count is given twice (all of
// them are within that count by now).
bool loci_repeat(const index_list& loci_index, std::size_t locus_count)
{
    std::vector<bool> seen(locus_count);
    for (const std::int32_t locus : loci_index) {
        const auto at = static_cast<std::size_t>(locus);
        if (locus < 0 || at >= locus_count || seen[at])
            return true;
        seen[at] = true;
    }
    return false;
}

// BayeScan's input and the table are written a slice of loci at a time only
// where their table would make this many slices of the plan's least size:
// BayeScan's input then counts every population once more, which costs less
// than the whole table's memory only where that table is large.
const std::size_t slices_worth_streaming = 32;

// Whether the engine counts the whole table from its classes, as the plain
// path always does: where the run asks for it, where no population is
// selected, where a locus is given twice (counted once, then copied), and
// for BayeScan's input and the table of a small table. Otherwise the
// band-count file, BayeScan's input and the table are counted and written a
// slice of loci at a time.
bool whole_table_needed(const run_plan& plan, const run_choices& choices, const index_list& loci_index,
                        std::size_t locus_count, std::size_t populations)
{
    const bool extras = !choices.bayescan_path.empty() || !choices.table_path.empty();
    return table_needed_whole(choices) || loci_index.empty() || populations == 0 ||
           (extras && loci_index.size() * populations < slices_worth_streaming * plan.slice_pairs) ||
           (!choices.all_loci && loci_repeat(loci_index, locus_count));
}

// What the checks of the loci found, on the console after the files are
// written: what the filters left out, the monomorphic loci among those
// selected, and a selection that the filters emptied.
void print_locus_checks(const run_choices& choices, const locus_check_list& checks, std::size_t monomorphic,
                        std::size_t selected, std::size_t loci_written)
{
    if (any_locus_filter(choices.filters))
        std::cout << left_out_summary(checks, choices.filters) << "\n";
    if (!choices.filters.drop_monomorphic && monomorphic > 0)
        std::cout << monomorphic << " of the " << selected << " selected loci are monomorphic in the selection\n";
    // The populations were warned of after the selection already.
    if (loci_written == 0 && selected > 0)
        warn_about_empty_selection(1, 0, choices.bayescan_path);
}

// The output at path, opened; none where path is empty (not asked for).
std::ostream* open_asked(const run_choices& choices, const std::string& path)
{
    return path.empty() ? nullptr : &open_output(path, choices.data_path, choices.loci_file);
}

// The band-count file, BayeScan's input and the table where asked for, a
// slice of loci at a time from the engine's classes (BayeScan's input, which
// lists the loci population by population, one population at a time);
// returns how many of the loci are monomorphic.
std::size_t write_by_slices(const run_plan& plan, const run_choices& choices, const index_list& loci_index,
                            const name_list& marker_names, const name_list& pop_names,
                            const band_class_rows& classes, const index_list& pop_sizes,
                            const index_list& pop_starts)
{
    std::ostream& counts = *open_asked(choices, choices.output_path);
    std::ostream* const bayescan = open_asked(choices, choices.bayescan_path);
    std::ostream* const table = open_asked(choices, choices.table_path);
    write_band_count_header(counts, pop_sizes.size(), loci_index.size());
    std::vector<slice_output> outputs;
    std::string text;
    const name_list population_fields = table != nullptr ? band_table_populations(pop_names, pop_sizes) : name_list();
    if (table != nullptr) {
        append_band_table_header(text);
        table->write(text.data(), static_cast<std::streamsize>(text.size()));
        outputs.push_back({*table, [&](const std::int32_t* tallies, std::size_t loci, std::size_t first, std::size_t,
                                       std::vector<char>& rows, std::size_t at) {
                               return format_band_table_columns(tallies, loci, first, loci_index, marker_names,
                                                                population_fields, pop_sizes, rows, at);
                           }});
    }
    if (bayescan != nullptr) {
        text.clear();
        append_bayescan_header(text, loci_index.size(), pop_sizes.size());
        bayescan->write(text.data(), static_cast<std::streamsize>(text.size()));
        // Each population's lines from its own rows alone.
        outputs.push_back({*bayescan,
                           [&](const std::int32_t* tallies, std::size_t loci, std::size_t first, std::size_t population,
                               std::vector<char>& lines, std::size_t at) {
                               return format_bayescan_loci(population, first, tallies, tallies + loci, loci,
                                                           loci_index.size(), lines, at);
                           },
                           true});
    }
    return engine_write_band_counts(plan, &counts, loci_index, classes, pop_starts, pop_sizes, outputs);
}

// The band-count file and the extra files asked for, from one table, all of
// them with the loci that the filters keep; returns how many that is.
std::size_t write_from_table(const run_choices& choices, band_count_table& band_counts, const index_list& loci_index,
                             const name_list& marker_names, const name_list& pop_names, const index_list& pop_sizes)
{
    const bool filtered = any_locus_filter(choices.filters);
    // The checks are kept only where the filters or the locus table need them.
    const bool checked = filtered || !choices.locus_table_path.empty();
    const std::size_t selected = band_counts.size();
    locus_check_list checks;
    if (checked)
        checks = check_loci(band_counts, pop_names, pop_sizes, choices.filters);
    // Warned of in option mode, whatever files were asked for.
    const bool warned = choices.summary;
    const std::size_t monomorphic = checked  ? monomorphic_count(checks)
                                    : warned ? monomorphic_loci(band_counts, pop_sizes)
                                             : 0;
    index_list kept_loci;
    if (filtered)
        keep_checked_loci(checks, loci_index, band_counts, kept_loci);
    const index_list& written_loci = filtered ? kept_loci : loci_index;
    // All of them opened before any is written: one that cannot be opened
    // ends the run before the others take the time to be written.
    std::ostream& counts = *open_asked(choices, choices.output_path);
    std::ostream* const bayescan = open_asked(choices, choices.bayescan_path);
    std::ostream* const table = open_asked(choices, choices.table_path);
    std::ostream* const locus_table = open_asked(choices, choices.locus_table_path);
    write_band_count_file(counts, band_counts, pop_sizes.size());
    if (bayescan != nullptr)
        write_bayescan_file(*bayescan, band_counts, pop_sizes.size());
    if (table != nullptr)
        write_band_table(*table, band_counts, written_loci, marker_names, pop_names, pop_sizes);
    if (locus_table != nullptr)
        write_locus_table(*locus_table, checks, loci_index, marker_names);
    close_outputs(output_paths(choices));
    if (warned)
        print_locus_checks(choices, checks, monomorphic, selected, band_counts.size());
    return band_counts.size();
}

// The counts, then the band-count file (and the extra files): from the
// classes the engine read, where it read them, else the plain table counted
// whole. Returns how many loci the files hold.
std::size_t convert_and_write(const run_plan& plan, const run_choices& choices, const index_list& loci_index,
                              const name_list& marker_names, const name_list& pop_names,
                              const band_row_list& band_rows, const band_class_rows* classes,
                              const index_list& pop_sizes, const index_list& pop_starts)
{
    if (classes != nullptr && !whole_table_needed(plan, choices, loci_index, classes->row_length, pop_sizes.size())) {
        const std::size_t monomorphic =
            write_by_slices(plan, choices, loci_index, marker_names, pop_names, *classes, pop_sizes, pop_starts);
        close_outputs(output_paths(choices));
        if (choices.summary)
            print_locus_checks(choices, {}, monomorphic, loci_index.size(), loci_index.size());
        return loci_index.size();
    }
    band_count_table band_counts;
    if (classes != nullptr)
        engine_count_table(plan, band_counts, loci_index, *classes, pop_starts, pop_sizes);
    else
        tabulate_band_counts(band_counts, loci_index, pop_starts, band_rows, pop_sizes);
    return write_from_table(choices, band_counts, loci_index, marker_names, pop_names, pop_sizes);
}

// The files that hold marker names: "t.csv and l.csv", empty where neither is written.
std::string tables_written(const run_choices& choices)
{
    std::vector<std::string> tables;
    for (const std::string* path : {&choices.table_path, &choices.locus_table_path}) {
        if (!path->empty())
            tables.push_back(*path);
    }
    return files_written(tables);
}

// Option mode: the marker names of the header, where it gives one per locus;
// where it gives some but not one per locus, a line says they are not used.
name_list take_marker_names(const run_choices& choices, const std::string& header_line, std::size_t locus_count)
{
    name_list marker_names;
    if (!choices.summary)
        return marker_names;
    const std::size_t named =
        read_marker_names(header_line, static_cast<std::int32_t>(locus_count), marker_names);
    if (named > 0 && marker_names.empty())
        std::cout << "the header names " << named << " markers for " << locus_count
                  << " loci: marker names not used\n";
    return marker_names;
}

// "converted N populations (NAME S, ...) and L loci into FILE": the first ten
// populations by name, so that a run over thousands stays one short line.
void print_summary(const name_list& pop_names, const index_list& pop_sizes, std::size_t loci,
                   const std::string& files)
{
    const std::size_t listed = pop_sizes.size() < 10 ? pop_sizes.size() : 10;
    std::cout << "converted " << pop_sizes.size() << " populations (";
    for (std::size_t i = 0; i < listed; ++i)
        std::cout << (i == 0 ? "" : ", ") << shown_name(pop_names[i]) << ' ' << pop_sizes[i];
    if (pop_sizes.size() > listed)
        std::cout << ", ...";
    std::cout << ") and " << loci << " loci into " << files << "\n";
}

// Everything after the choices, the same for the dialogue and the options:
// reading, sizing, selection, conversion, writing, banner.
[[noreturn]] void read_count_and_write(run_choices& choices)
{
    label_list pop_labels;
    band_row_list band_rows;
    band_class_rows classes; // the rows instead, where the engine reads them
    index_list pop_sizes;
    index_list pop_starts; // the first row of each population
    // References into choices: with "all" chosen, these lists are filled below, so the conversion
    // sees explicit names and positions whichever way they were chosen.
    name_list& pop_names = choices.pop_names;
    index_list& loci_index = choices.loci_index;

    std::cout << "\n\nstoring the data...\n";
    const run_plan plan = plan_run(choices.data_path);
    std::int32_t declared = 0;
    std::string header_line;
    // The one choice of path: the engine reads a large file, unless it hands
    // it back; then the plain reader reads it from scratch, and every fault
    // and warning is its own.
    const bool by_engine =
        plan.engine_reads && engine_read_aflp_surv(plan, choices.data_path, choices.missing_tokens, declared,
                                                   pop_labels, classes, &header_line) == engine_read_end::complete;
    if (!by_engine) {
        pop_labels = label_list{};
        classes = band_class_rows{};
        reading_notes notes;
        declared = read_aflp_surv(choices.data_path, pop_labels, band_rows, choices.missing_tokens, notes);
        print_reading_warnings(notes);
        header_line = std::move(notes.header_line);
    }
    const std::size_t locus_count = by_engine ? classes.row_length : band_rows.front().size();
    const name_list marker_names = take_marker_names(choices, header_line, locus_count);
    if (choices.all_loci) {
        loci_index.reserve(locus_count);
        for (std::size_t k = 0; k < locus_count; ++k)
            loci_index.push_back(static_cast<std::int32_t>(k));
    } else if (!choices.locus_ranges.empty()) {
        check_loci_in_range(choices, first_locus_beyond(choices.locus_ranges, locus_count), locus_count);
        expand_locus_ranges(choices.locus_ranges, loci_index);
    } else {
        check_loci_in_range(choices, first_locus_beyond(loci_index, locus_count), locus_count);
    }

    std::cout << "\nselecting pops and loci...\n";
    if (choices.all_populations) {
        select_all_populations(declared, pop_labels, pop_names, pop_sizes, pop_starts);
    } else {
        pop_sizes.assign(pop_names.size(), 0);
        count_named_pop_sizes(pop_names, pop_labels, pop_sizes);
        list_named_pop_starts(pop_names, pop_labels, pop_starts);
        warn_about_typed_pop_names(pop_names, pop_labels);
    }
    warn_about_formula_names(pop_names, choices.table_path);
    warn_about_formula_markers(marker_names, loci_index, tables_written(choices));
    warn_about_empty_selection(pop_sizes.size(), loci_index.size(), choices.bayescan_path);

    std::cout << "\nconverting formats...\n";
    const std::size_t loci_written =
        convert_and_write(plan, choices, loci_index, marker_names, pop_names, band_rows, by_engine ? &classes : nullptr,
                          pop_sizes, pop_starts);
    if (choices.summary)
        print_summary(pop_names, pop_sizes, loci_written, files_written(output_paths(choices)));
    print_banner(std::cout, "DONE");
    std::cout.flush();
    // The collections are not freed one by one: the process ends here.
    end_process(0);
}

[[noreturn]] void run_guarded(const std::vector<std::string>& args)
{
    run_choices choices;
    if (reads_options(args))
        take_options(args, choices);
    else
        ask_choices(args, choices);
    set_files_read(choices.data_path, choices.loci_file);
    read_count_and_write(choices);
}

} // namespace

std::string version_text()
{
    return std::string("bandcount ") + BANDCOUNT_VERSION;
}

// Compares the whole line, so "Y" is a yes while "yes" is a no.
bool ask_yes(const std::string& prompt)
{
    std::cout << prompt;
    std::string answer;
    // The result is not looked at: whatever text arrived is the answer, and an empty one means no.
    console_read_line(answer);
    for (char& c : answer) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return answer == "y";
}

void print_banner(std::ostream& out, const std::string& message)
{
    // A string thrown while printing is handled here, so the function does not depend on a guard
    // in its caller.
    try {
        const char* const rule = "--------------------------------------------\n";
        out << "\n\n" << message << "\n\n" << rule;
        out << version_text() << ": AFLP band counts from AFLP-SURV data files\n";
        out << rule << "\n";
    } catch (const std::string& fatal) {
        write_errmsg_and_exit(fatal);
    }
}

void run_bandcount(int argc, char** argv)
{
    platform_init();
    // No output of an earlier run stays pending (the tests and fuzz targets
    // run the tool many times in one process, each run ended by a hook).
    discard_pending_outputs();
    const std::vector<std::string> args(argv + 1, argv + argc);
    answer_option(args);
    prepare_process_end();
    try {
        try {
            run_guarded(args);
        } catch (const std::string& message) {
            write_errmsg_and_exit(message);
        }
    } catch (const std::bad_alloc&) {
        exit_out_of_memory();
    } catch (const std::length_error&) {
        // A collection asked to grow beyond what can be held.
        exit_out_of_memory();
    }
}
