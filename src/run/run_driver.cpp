#include "run/run_driver.h"

#include "common/collections.h"
#include "common/console_input.h"
#include "common/platform.h"
#include "input/aflp_surv_reader.h"
#include "output/band_count_table.h"
#include "output/band_count_writer.h"
#include "run/fatal_error.h"
#include "run/output_file.h"
#include "selection/loci_selection.h"
#include "selection/pop_selection.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#ifndef BANDCOUNT_VERSION
#define BANDCOUNT_VERSION "0.0.0"
#endif

namespace {

const char* const usage_text =
    "Usage: bandcount [DATA-FILE]\n"
    "       bandcount --help | -h | --version\n"
    "\n"
    "Reads an AFLP-SURV data file and writes the band-count file \"infile\" into the\n"
    "current directory: for each selected locus and population, how many\n"
    "individuals lack the band (score 0) and how many show it (above 0). Scores\n"
    "below 0 are missing and count in neither.\n"
    "\n"
    "Without DATA-FILE the file name is asked for (one word). Three questions\n"
    "follow; only y or Y means yes:\n"
    "  Use all populations (Y/N)  no: type the names, one per line, then end of\n"
    "                             input (Ctrl+Z then Enter on Windows, Ctrl+D on\n"
    "                             Linux and macOS)\n"
    "  Use all loci (Y/N)         no: the next question\n"
    "  Read loci indexes from keyboard (Y/N)?\n"
    "                             yes: type locus numbers (1 = first score), then 0\n"
    "                             no: read them from \"loci.txt\", ended by 0\n"
    "Answers can be piped: printf 'y\\ny\\n' | bandcount mydata.txt\n"
    "\n"
    "Options, taken only when no file of that name exists:\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a complete run, 255 (-1) after a fault. A fault's\n"
    "message is shown and, except for a missing \"loci.txt\" and lack of memory,\n"
    "also written to \"errmsg.txt\". \"infile\" is replaced only by a complete run.\n";

// --help and --version, unless a data file of that name exists.
void answer_option(int argc, char** argv)
{
    if (argc != 2)
        return;
    const std::string argument = argv[1];
    if (argument != "--help" && argument != "-h" && argument != "--version")
        return;
    if (path_exists(argument))
        return;
    std::cout << (argument == "--version" ? version_text() + "\n" : std::string(usage_text));
    std::cout.flush();
    end_process(0);
}

std::string obtain_data_path(int argc, char** argv)
{
    if (argc == 2)
        return argv[1];
    std::cout << "Input File Name ";
    std::string path;
    console_read_word(path);
    console_discard_char();
    return path;
}

void read_loci_from_file(index_list& loci_index)
{
    std::ifstream loci_file;
    if (!path_is_directory("loci.txt"))
        loci_file.open("loci.txt", std::ios::in | std::ios::binary);
    if (!loci_file.is_open())
        print_error_and_exit("\n\nERROR: Can not find loci input file: loci.txt!");
    read_loci_index(loci_file, loci_index);
    loci_file.close();
}

void ask_loci(index_list& loci_index)
{
    if (ask_yes("Read loci indexes from keyboard (Y/N)?"))
        read_loci_index([](std::string& line) { return console_read_line(line) || !line.empty(); },
                        loci_index);
    else
        read_loci_from_file(loci_index);
}

void check_loci_in_range(const index_list& loci_index, std::size_t locus_count)
{
    const long long beyond = first_locus_beyond(loci_index, locus_count);
    if (beyond == 0)
        return;
    show_and_write_errmsg_and_exit("ERROR: locus " + std::to_string(beyond) + " is beyond the " +
                                   std::to_string(locus_count) + " loci of the data file");
}

// All populations: one per run of equal labels. When the header declares a
// different number, every run still gets its own slot, and the user is told.
void select_all_populations(std::int32_t declared, const label_list& pop_labels, label_list& pop_names,
                            index_list& pop_sizes, index_list& run_starts)
{
    list_pop_runs(pop_labels, pop_names);
    const std::size_t runs = pop_names.size();
    if (declared < 0 || static_cast<std::size_t>(declared) != runs)
        std::cout << "WARNING: populations declared in the header: " << declared
                  << ", found in the data file: " << runs << "\n";
    pop_sizes.assign(runs, 0);
    count_run_sizes(pop_labels, pop_sizes);
    list_run_starts(pop_labels, run_starts);
}

// Loci are counted and written a slice at a time: the table of counts then
// never holds more than one slice, where the whole table of a file with a
// million loci would take about a third of the memory of its scores.
const std::size_t loci_per_slice = 65536;

// The loci of slice `number` of loci_index.
void take_slice(const index_list& loci_index, std::size_t number, index_list& slice)
{
    const std::size_t first = number * loci_per_slice;
    const auto begin = loci_index.begin() + static_cast<std::ptrdiff_t>(first);
    slice.assign(begin, begin + static_cast<std::ptrdiff_t>(std::min(loci_per_slice, loci_index.size() - first)));
}

// The selection's collections, as the counting of every slice reads them.
struct count_inputs {
    const label_list& pop_names;
    const label_list& pop_labels;
    const band_row_list& band_rows;
    const index_list& pop_sizes;
    const index_list& run_starts;
};

// A slice counted on a thread of its own while the slice before is written:
// the file system takes its time over the writing of a large file.
struct background_count {
    std::thread thread;
    std::exception_ptr failure;
    background_count() = default;
    background_count(const background_count&) = delete;
    background_count& operator=(const background_count&) = delete;
    ~background_count()
    {
        if (thread.joinable())
            thread.join(); // also on the way out of an exception
    }
};

void start_count(background_count& count, band_count_table& band_counts, const index_list& slice,
                 const count_inputs& in)
{
    const auto recount = [&band_counts, &slice, &in] {
        recount_band_counts(band_counts, slice, in.pop_names, in.pop_labels, in.band_rows, in.pop_sizes,
                            in.run_starts);
    };
    try {
        count.thread = std::thread([&count, recount] {
            try {
                recount();
            } catch (...) {
                count.failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        recount(); // no thread to be had: counted here, before the writing
    }
}

// Waits for the count and passes on what it raised (out of memory).
void finish_count(background_count& count)
{
    if (count.thread.joinable())
        count.thread.join();
    if (count.failure)
        std::rethrow_exception(count.failure);
}

void convert_and_write(const index_list& loci_index, const label_list& pop_names,
                       const label_list& pop_labels, const band_row_list& band_rows,
                       const index_list& pop_sizes, const index_list& run_starts)
{
    std::ofstream out;
    if (!open_pending_output(out)) {
        std::cout << "can not find output file\n";
        write_errmsg_and_exit("can not find output file");
    }
    write_band_count_header(out, pop_sizes.size(), loci_index.size());
    // Two tables in turn: one is written while the next slice is counted into
    // the other, into the entries of the slice before last after the first two.
    const count_inputs in{pop_names, pop_labels, band_rows, pop_sizes, run_starts};
    const std::size_t slice_count = (loci_index.size() + loci_per_slice - 1) / loci_per_slice;
    band_count_table tables[2];
    index_list slices[2];
    if (slice_count > 0) {
        take_slice(loci_index, 0, slices[0]);
        tabulate_band_counts(tables[0], slices[0], pop_names, pop_labels, band_rows, pop_sizes, run_starts);
    }
    for (std::size_t number = 0; number < slice_count; ++number) {
        background_count next;
        if (number + 1 < slice_count) {
            index_list& next_slice = slices[(number + 1) % 2];
            take_slice(loci_index, number + 1, next_slice);
            start_count(next, tables[(number + 1) % 2], next_slice, in);
        }
        write_band_count_blocks(out, tables[number % 2]);
        finish_count(next);
    }
    if (!commit_pending_output(out)) {
        std::cout << "can not write output file\n";
        write_errmsg_and_exit("can not write output file");
    }
}

[[noreturn]] void run_guarded(int argc, char** argv)
{
    label_list pop_labels, pop_names;
    band_row_list band_rows;
    index_list loci_index, pop_sizes, run_starts;

    const std::string path = obtain_data_path(argc, argv);
    const bool all_populations = ask_yes("\nUse all populations (Y/N)");
    if (!all_populations)
        ask_pop_names(pop_names);
    const bool all_loci = ask_yes("Use all loci (Y/N)");
    if (!all_loci)
        ask_loci(loci_index);

    std::cout << "\n\nstoring the data...\n";
    const std::int32_t declared = read_aflp_surv(path, pop_labels, band_rows);
    const std::size_t locus_count = band_rows.front().size();
    if (all_loci) {
        loci_index.reserve(locus_count);
        for (std::size_t k = 0; k < locus_count; ++k)
            loci_index.push_back(static_cast<std::int32_t>(k));
    } else {
        check_loci_in_range(loci_index, locus_count);
    }

    std::cout << "\nselecting pops and loci...\n";
    if (all_populations) {
        select_all_populations(declared, pop_labels, pop_names, pop_sizes, run_starts);
    } else {
        pop_sizes.assign(pop_names.size(), 0);
        count_named_pop_sizes(pop_names, pop_labels, pop_sizes);
    }

    std::cout << "\nconverting formats...\n";
    convert_and_write(loci_index, pop_names, pop_labels, band_rows, pop_sizes, run_starts);
    print_banner(std::cout, "DONE");
    std::cout.flush();
    // The collections are not freed one by one: the process ends here.
    end_process(0);
}

} // namespace

std::string version_text()
{
    return std::string("bandcount ") + BANDCOUNT_VERSION;
}

bool ask_yes(const std::string& prompt)
{
    std::cout << prompt;
    std::string answer;
    console_read_line(answer);
    for (char& c : answer) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return answer == "y";
}

void print_banner(std::ostream& out, const std::string& message)
{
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
    answer_option(argc, argv);
    try {
        try {
            run_guarded(argc, argv);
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
